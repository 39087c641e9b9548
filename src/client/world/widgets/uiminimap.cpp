/*
 * Converts between map tiles and screen pixels around a camera, and paints the map behind the
 * child widgets. The camera position and the scale drive everything: a change to either first
 * re-runs the map layout, so that anchored children move, and then notifies Lua. Each foreground
 * draw picks one source, satellite chunks, static chunks or live blocks, and falls back to the
 * live blocks when the wanted pictures are lacking. The tile conversions and the live drawing
 * share viewGrid, which keeps markers, clicks and map blocks aligned.
 */
#include "client/world/widgets/uiminimap.h"

#include <algorithm>
#include <cmath>

#include "client/data/gameconfig.h"
#include "client/lua/luagamevalues.h"
#include "client/world/minimap/minimap.h"
#include "client/world/minimap/satellitemap.h"
#include "client/world/widgets/uimapanchorlayout.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/texture.h"
#include "framework/lua/luainterface.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Floors 0..7 are above ground and take satellite pictures; 7 is the surface.
constexpr int GROUND_FLOOR = 7;
// Chunk coordinates count in units of this many tiles.
constexpr int CHUNK_UNIT = 32;

// The visible columns and rows of the padding rectangle at a scale.
struct ViewGrid
{
    int width;
    int height;
    int columns;
    int rows;
    // The sub-tile offset that centres the grid in the rectangle.
    int offsetX;
    int offsetY;
};

// Columns round down and rows round up, so the offsets can have either sign. For a 100 by 100 area
// at scale 8, 12 columns cover 96 pixels and offsetX is -2, which starts the grid 2 pixels inside
// the left edge; 13 rows cover 104 and offsetY is 2, which starts it 2 pixels above the top.
ViewGrid viewGrid(const Rect& area, float scale)
{
    ViewGrid grid{};
    // Rect edges are inclusive, hence the + 1.
    grid.width = area.right() - area.left() + 1;
    grid.height = area.bottom() - area.top() + 1;
    grid.columns = static_cast<int>(grid.width / scale);
    grid.rows = static_cast<int>(std::ceil(grid.height / scale));
    grid.offsetX = static_cast<int>((static_cast<int>(grid.columns * scale) - grid.width) * 0.5);
    grid.offsetY = static_cast<int>((static_cast<int>(grid.rows * scale) - grid.height) * 0.5);
    return grid;
}

Color rgba(int r, int g, int b, int a) { return Color(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24); }

} // namespace

bool UIMinimap::setZoom(int8_t zoom)
{
    // Asking for the current zoom succeeds even if the limits have since moved past it, and
    // neither the layout nor the hook runs.
    if (zoom == m_zoom)
        return true;
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;

    const int8_t oldZoom = m_zoom;
    m_zoom = zoom;
    // Scale is pixels per tile and doubles with each zoom step: zoom 3 gives 8, zoom 0 gives 1,
    // zoom -2 gives 0.25. Set it before the layout update, which reads it through getTileRect.
    m_scale = std::ldexp(1.0f, zoom);
    updateMapLayout();
    onZoomChange(zoom, oldZoom);
    return true;
}

void UIMinimap::setCameraPosition(const Position& position)
{
    if (position == m_cameraPosition)
        return;

    // The copy is taken before the assignment because the hook reports both positions. The layout
    // runs ahead of the hook, so a handler finds the map layout already updated for the new
    // camera.
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    updateMapLayout();
    onCameraPositionChange(position, oldPosition);
}

bool UIMinimap::floorUp()
{
    // Computed as int so that going up from floor 0 gives -1 and is refused; narrowed to uint8_t
    // first, it would wrap to 255.
    const int floor = m_cameraPosition.z - 1;
    if (floor < 0 || floor > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<uint8_t>(floor)));
    return true;
}

bool UIMinimap::floorDown()
{
    const int floor = m_cameraPosition.z + 1;
    if (floor < 0 || floor > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<uint8_t>(floor)));
    return true;
}

Point UIMinimap::getTilePoint(const Position& position) const
{
    const Rect area = getPaddingRect();
    if (!area.isValid() || position.z != m_cameraPosition.z)
        return { -1, -1 };

    const ViewGrid grid = viewGrid(area, m_scale);
    const int half = static_cast<int>(static_cast<int>(m_scale) * 0.5);
    // The camera's tile has (columns - 1) / 2 columns to its left. With 12 columns and the camera
    // at x 1000, the first column is 995. drawLiveMinimap uses the same formula, and the two must
    // stay equal or markers drift off the map.
    const int firstX = m_cameraPosition.x - (grid.columns - 1) / 2;
    const int firstY = m_cameraPosition.y - (grid.rows - 1) / 2;
    // Continuing that example with left 0, scale 8, offsetX -2 and half 4, tile 1000 lands at 0 +
    // 5 * 8 + 2 + 4 = 46. At scale 1 and below, half is 0.
    return { area.left() + static_cast<int>((position.x - firstX) * m_scale) - grid.offsetX + half,
        area.top() + static_cast<int>((position.y - firstY) * m_scale) - grid.offsetY + half };
}

Rect UIMinimap::getTileRect(const Position& position) const
{
    // Tested here as well because getTilePoint answers (-1, -1) in these cases, which would
    // otherwise become a box around that point.
    if (!getPaddingRect().isValid() || position.z != m_cameraPosition.z)
        return {};

    // The side is the sprite size times the scale, and the box is centred on the tile's point: a
    // side of 32 around x 46 starts at 46 - 15 = 31.
    const int size = static_cast<int>(g_gameConfig.getSpriteSize() * m_scale);
    const Point point = getTilePoint(position);
    return { point.x - (size - 1) / 2, point.y - (size - 1) / 2, size, size };
}

Position UIMinimap::getTilePosition(const Point& point) const
{
    const Rect area = getPaddingRect();
    if (!area.isValid())
        return {};

    const ViewGrid grid = viewGrid(area, m_scale);
    // Undoes getTilePoint without the half tile, so every pixel of a tile maps back to it: x 46
    // gives (46 - 2) / 8 = 5.5, cut to 5, and 1000 + 5 - 5 = 1000.
    const int x = m_cameraPosition.x + static_cast<int>((point.x + grid.offsetX - area.left()) / m_scale) - (grid.columns - 1) / 2;
    const int y = m_cameraPosition.y + static_cast<int>((point.y + grid.offsetY - area.top()) / m_scale) - (grid.rows - 1) / 2;
    return { x, y, m_cameraPosition.z };
}

std::shared_ptr<UIMapAnchorLayout> UIMinimap::getMapLayout() const
{
    // Null both when no layout is set and when the layout is of another type; callers treat the
    // two alike.
    return std::dynamic_pointer_cast<UIMapAnchorLayout>(getLayout());
}

void UIMinimap::updateMapLayout()
{
    if (const auto layout = getMapLayout())
        layout->update();
}

void UIMinimap::anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
    Fw::AnchorEdge hookedEdge)
{
    if (const auto layout = getMapLayout())
        layout->addPositionAnchor(anchoredWidget, anchoredEdge, hookedPosition, hookedEdge);
}

void UIMinimap::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    const auto layout = getMapLayout();
    if (!layout)
        return;
    // Opposite edges are both anchored, so the widget takes its size from the tile's box and not
    // just its place.
    layout->addPositionAnchor(anchoredWidget, Fw::AnchorLeft, hookedPosition, Fw::AnchorLeft);
    layout->addPositionAnchor(anchoredWidget, Fw::AnchorRight, hookedPosition, Fw::AnchorRight);
    layout->addPositionAnchor(anchoredWidget, Fw::AnchorTop, hookedPosition, Fw::AnchorTop);
    layout->addPositionAnchor(anchoredWidget, Fw::AnchorBottom, hookedPosition, Fw::AnchorBottom);
}

void UIMinimap::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    const auto layout = getMapLayout();
    if (!layout)
        return;
    layout->addPositionAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedPosition, Fw::AnchorHorizontalCenter);
    layout->addPositionAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedPosition, Fw::AnchorVerticalCenter);
}

void UIMinimap::setSatelliteMode(bool enable)
{
    if (enable == m_satelliteMode)
        return;
    m_satelliteMode = enable;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIMinimap::setUseStaticMinimap(bool enable)
{
    if (enable == m_useStaticMinimap)
        return;
    m_useStaticMinimap = enable;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIMinimap::setFloorSeparatorOpacity(float opacity)
{
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_floorSeparatorOpacity)
        return;
    m_floorSeparatorOpacity = opacity;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

std::vector<int> UIMinimap::chunkLevelsForScale(float scale)
{
    const int fine = SatelliteMap::lodForScale(scale);
    // The coarse level is drawn first and lies under the fine one, filling in where a fine chunk
    // is absent. A fine level of 16 gives 32 then 16, 32 gives 64 then 32, and 64 stands alone.
    const int coarse = fine == 16 ? 32 : 64;
    if (coarse == fine)
        return { fine };
    return { coarse, fine };
}

void UIMinimap::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Nodes act in the order they are listed, and setZoom checks the limits in force at that
    // moment. With the default limit of 5, a zoom of 6 is accepted only if a max-zoom of at least
    // 6 comes before it.
    for (const ZTMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "zoom")
            setZoom(static_cast<int8_t>(node->value<int>()));
        else if (tag == "max-zoom")
            m_maxZoom = static_cast<int8_t>(node->value<int>());
        else if (tag == "min-zoom")
            m_minZoom = static_cast<int8_t>(node->value<int>());
    }
}

void UIMinimap::onZoomChange(int zoom, int oldZoom) { callLuaField("onZoomChange", zoom, oldZoom); }

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    callLuaField("onCameraPositionChange", position, oldPosition);
}

void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    // The layout needs a shared pointer to its parent, and none exists while the constructor runs,
    // so it is installed here. This happens before the area check, so a minimap without room gets
    // its layout too. A layout of another type is replaced.
    if (!getMapLayout())
        setLayout(std::make_shared<UIMapAnchorLayout>(asUIWidget()));

    const Rect area = getPaddingRect();
    if (!area.isValid())
        return;

    const int floor = m_cameraPosition.z;
    // Each mode needs pictures for this floor. With satellite mode on but no chunks for the floor,
    // the static pictures are tried next if they are enabled, then the live map.
    if (m_satelliteMode && g_satelliteMap.hasChunksForView(floor) && g_satelliteMap.hasSatelliteChunks())
        drawChunks(area, true);
    else if (m_useStaticMinimap && g_satelliteMap.hasMinimapChunksForFloor(floor) && g_satelliteMap.hasMinimapChunks())
        drawChunks(area, false);
    else
        drawLiveMinimap(area);
}

void UIMinimap::drawChunks(const Rect& area, bool satellite)
{
    const Rect oldClip = g_drawPool.getClipRect();
    g_drawPool.setClipRect(area);

    Color background = m_cameraPosition.z == g_gameConfig.getMapSeaFloor() ? rgba(39, 76, 165, 255) : Color::black;
    // The background fades with the widget's colour: at half alpha, 255 becomes about 127.
    background.setAlpha(static_cast<int>(background.a() * m_color.aF()));
    g_drawPool.addFilledRect(area, background);

    const std::vector<int> levels = chunkLevelsForScale(m_scale);
    const Point centre = area.center();
    const int cameraFloor = m_cameraPosition.z;
    // Satellite pictures show the surface floors beneath the camera's floor too; static
    // minimap pictures only the camera's floor.
    const int firstFloor = satellite ? GROUND_FLOOR : cameraFloor;
    // Satellite pictures exist for floors 0 to 7 only; deeper down just the background is shown.
    // The clip is restored on this exit too, or later drawing would stay cut to this area.
    if (satellite && cameraFloor > GROUND_FLOOR)
        return g_drawPool.setClipRect(oldClip);

    // Runs from the deepest floor to the camera's, so the camera's floor ends up on top: satellite
    // mode at floor 5 draws 7, 6, 5. Static mode passes once.
    for (int floor = firstFloor; floor >= cameraFloor; --floor) {
        const float oldOpacity = g_drawPool.getOpacity();
        bool dimmed = false;
        if (floor != cameraFloor) {
            if (m_floorSeparatorOpacity <= 0.0f)
                continue;
            if (m_floorSeparatorOpacity < 1.0f) {
                g_drawPool.setOpacity(m_floorSeparatorOpacity);
                dimmed = true;
            }
        }

        for (const int level : levels) {
            // A level spans level / 32 chunk units. The side rounds up while the corners round
            // down, so neighbours one exact side apart leave no seam at fractional scales.
            const int size = static_cast<int>(std::ceil(level * 0.03125f * SatelliteMap::CHUNK_PIXELS * m_scale));
            for (const SatelliteMap::ChunkKey& key : g_satelliteMap.getChunkList(floor, level, satellite)) {
                // Keys count in 32-tile units: key 31 is tile 992, which for camera 1000, scale 8
                // and centre 50 starts at -8 * 8 + 50 = -14.
                const int x = static_cast<int>(std::floor((CHUNK_UNIT * key.x - m_cameraPosition.x) * m_scale + centre.x));
                const int y = static_cast<int>(std::floor((CHUNK_UNIT * key.y - m_cameraPosition.y) * m_scale + centre.y));
                const Rect dest(x, y, size, size);
                if (!dest.intersects(area))
                    continue;

                SatelliteMap::Chunk& chunk = g_satelliteMap.getChunk(key, satellite);
                // Textures load on first sight, after the intersection test, so chunks out of view
                // cost nothing. The result is kept in the chunk by reference; loadFailed makes a
                // bad chunk fail and warn once instead of on each draw.
                if (!chunk.texture && !chunk.loadFailed) {
                    chunk.texture = g_satelliteMap.loadChunk(chunk);
                    if (!chunk.texture) {
                        chunk.loadFailed = true;
                        if (satellite)
                            g_logger.warning("SatelliteMap: failed to load chunk '{}'", chunk.path);
                        else
                            g_logger.warning("SatelliteMap: failed to load minimap chunk '{}'", chunk.path);
                    }
                }
                if (chunk.texture)
                    g_drawPool.addTexturedRect(dest, chunk.texture,
                        Rect(0, 0, SatelliteMap::CHUNK_PIXELS, SatelliteMap::CHUNK_PIXELS));
            }
        }

        if (dimmed)
            g_drawPool.setOpacity(oldOpacity);
    }

    g_drawPool.setClipRect(oldClip);
}

void UIMinimap::drawLiveMinimap(const Rect& area)
{
    const Rect oldClip = g_drawPool.getClipRect();
    g_drawPool.setClipRect(area);
    g_drawPool.addFilledRect(area, m_color);

    const Position& camera = m_cameraPosition;
    // At scale 1/64 and below, 64 tiles shrink to a pixel or less, so only the fill is drawn. For
    // blocks of at least 64 tiles this also keeps blockPixels, the step of both loops, above zero.
    if (64 * m_scale <= 1.0f || !camera.isValid(g_gameConfig.getMapMaxZ()))
        return g_drawPool.setClipRect(oldClip);

    const ViewGrid grid = viewGrid(area, m_scale);
    const int firstX = camera.x - (grid.columns - 1) / 2;
    const int firstY = camera.y - (grid.rows - 1) / 2;
    // Backs up to a block boundary. For a SIZE of 64, firstX 995 gives 35, so drawing starts at
    // block 960, 35 tiles left of the first column. Past the map's edge the remainder is negative:
    // firstX -5 starts at block 0, shifted 5 tiles right.
    const int skipX = firstX % MinimapBlock::SIZE;
    const int skipY = firstY % MinimapBlock::SIZE;
    const int blockPixels = static_cast<int>(MinimapBlock::SIZE * m_scale);
    const int cornerX = area.left() - static_cast<int>(skipX * m_scale) - grid.offsetX;
    const int cornerY = area.top() - static_cast<int>(skipY * m_scale) - grid.offsetY;

    for (int blockY = firstY - skipY, y = cornerY; y <= area.bottom(); blockY += MinimapBlock::SIZE, y += blockPixels) {
        // Skipping by continue still advances both the block and the pixel counter, which keeps
        // them in step for the next row.
        if (blockY < 0 || blockY > 0xFFFF)
            continue;
        for (int blockX = firstX - skipX, x = cornerX; x <= area.right(); blockX += MinimapBlock::SIZE, x += blockPixels) {
            if (blockX < 0 || blockX > 0xFFFF)
                continue;
            const MinimapBlockPtr block = g_minimap.findBlock(Position(blockX, blockY, camera.z));
            if (!block)
                continue;
            // Refreshed only when a visible block is about to be drawn, so changes elsewhere wait
            // until they come into view.
            if (block->isTextureOutdated())
                block->updateTexture(false, true);
            const TexturePtr& texture = block->getTexture();
            if (!texture)
                continue;
            const Rect dest(x, y, blockPixels, blockPixels);
            if (dest.isValid())
                g_drawPool.addTexturedRect(dest, texture, Rect(0, 0, MinimapBlock::SIZE, MinimapBlock::SIZE));
            else
                g_drawPool.resetOnlyOnceParameters();
        }
    }

    g_drawPool.setClipRect(oldClip);
}
