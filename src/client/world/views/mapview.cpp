/*
 * Keeps the geometry of a map view and translates between tiles, framebuffer pixels and window
 * points. A new visible dimension ends in updateGeometry(), which derives the scale, tile size,
 * ranges and light view from it. updateScreenMapping() then fills m_posInfo from the widget's
 * rectangle and the camera; pointToPosition() and getTilePoint() read it, so it has to run before
 * them. Camera changes mostly just raise refresh flags for later work, and changes to the map
 * pool's framebuffer are queued on g_mainDispatcher. The examples below take a view of 15 x 11
 * tiles of 32 pixels at scale 1.
 */
#include "client/world/views/mapview.h"

#include <algorithm>
#include <cmath>

#include "client/data/gameconfig.h"
#include "client/world/model/creature.h"
#include "client/world/views/lightview.h"
#include "client/world/model/tile.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/workerpool.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/framebuffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/window/win32window.h"

namespace {

DrawPool* mapPool() { return g_drawPool.get(DrawPoolType::MAP); }

// The corners are inclusive, hence the 1: a rectangle from 0 to 479 is 480 wide.
int width(const Rect& r) { return r.right() - r.left() + 1; }
int height(const Rect& r) { return r.bottom() - r.top() + 1; }

} // namespace

MapView::MapView(size_t workerSlices) :
    m_lightView(std::make_shared<LightView>(Size(-1, -1)))
{
    const int64_t now = g_clock.millis();
    const size_t floors = size_t(g_gameConfig.getMapMaxZ()) + 1;
    m_floors.resize(floors);
    for (auto& floor : m_floors)
        floor.fadeStart = now;
    // Read once: the refresh splits its slices by this count for the view's whole life.
    const size_t workers = workerSlices != 0 ? workerSlices : std::max<size_t>(1, workerPoolSize());
    // One set of floors for each worker slice, so slices can be filled without sharing a list.
    m_workerBuffers.assign(workers, std::vector<FloorData>(floors));
    m_shaderSwitchTime = now;
    setVisibleDimension(Size(15, 11));
}

MapView::~MapView() = default;

void MapView::onTileUpdate(const Position&, const ThingPtr&, bool) { requestVisibleTilesCacheUpdate(); }

void MapView::onCameraMove()
{
    m_refreshScreenMapping = true;
    if (!isFollowingCreature())
        return;
    const Lmc::Direction direction = m_followingCreature->isWalking() ? m_followingCreature->getLastStepDirection() : Lmc::InvalidDirection;
    // Slots 0 to 7 hold the range for a step in that direction; larger values share slot 8, which
    // keeps the index inside the table.
    m_viewPort = m_viewPortDirection[direction < 8 ? direction : 8];
}

// ---- geometry

void MapView::setVisibleDimension(const Size& visibleDimension)
{
    if (visibleDimension == m_visibleDimension)
        return;
    // An odd size leaves one tile in the exact centre for the camera.
    if (visibleDimension.width() % 2 != 1 || visibleDimension.height() % 2 != 1) {
        g_logger.traceError("visible dimension must be odd");
        return;
    }
    if (visibleDimension.width() < 3 || visibleDimension.height() < 3) {
        g_logger.traceError("reach max zoom in");
        return;
    }

    m_drawViewportEdge = m_drawViewportEdgeSetting;
    const AwarenessRange& aware = g_map.getAwareRange();
    // Beyond twice the aware range, for example at 17 tiles with aware.left at 8, the request is
    // either refused or drawn with the viewport edge forced on, whatever the setting says.
    if (visibleDimension.width() > 2 * aware.left || visibleDimension.height() > 2 * aware.top) {
        if (m_limitVisibleDimension)
            return;
        m_drawViewportEdge = true;
    }
    updateGeometry(visibleDimension);
}

void MapView::updateGeometry(const Size& visibleDimension)
{
    float scale = m_antiAliasingMode == Lmc::AntialiasingSmoothRetro ? 2.0f : 1.0f;
    int side = std::max(visibleDimension.width(), visibleDimension.height());
    m_largeView = side > LARGE_VIEW_SIDE;
    m_smallView = !m_largeView;
    DrawPool* pool = mapPool();
    if (pool)
        pool->setGroupByState(m_largeView);

    // Huge views draw at a smaller scale so that the framebuffer stays within the texture limit.
    while (side > 100) {
        // A side of 251 is halved to 125 and then 62, so a scale of 1 becomes 0.25 and 32-pixel
        // sprites take 8 pixels.
        side /= 2;
        scale *= 0.5f;
    }
    if (pool)
        pool->setScale(scale);
    m_poolScale = scale;

    const auto tileSize = static_cast<uint16_t>(g_gameConfig.getSpriteSize() * m_poolScale);
    // Three extra tiles per axis leave a border for scrolling during a step: 18 x 14 tiles, or 576
    // x 448 pixels.
    const int fbWidth = static_cast<int>((visibleDimension.width() + 3) * float(tileSize));
    const int fbHeight = static_cast<int>((visibleDimension.height() + 3) * float(tileSize));
    const int maxTexture = g_graphics.getMaxTextureSize();
    if (maxTexture > 0 && (fbWidth > maxTexture || fbHeight > maxTexture)) {
        g_logger.traceError("reached max zoom out");
        return;
    }

    m_visibleDimension = visibleDimension;
    m_drawDimension = Size(visibleDimension.width() + 3, visibleDimension.height() + 3);
    m_tileSize = tileSize;
    // The camera's tile in the drawn grid: (8, 6) for 18 x 14, which is the middle of the visible
    // columns 1 to 15 and rows 1 to 11.
    m_virtualCenterOffset = Point(static_cast<int>(m_drawDimension.width() * 0.5) - 1,
        static_cast<int>(m_drawDimension.height() * 0.5) - 1);
    m_rectDimension = Rect(0, 0, fbWidth, fbHeight);

    if (const DrawPool* light = g_drawPool.get(DrawPoolType::LIGHT); light && light->isEnabled())
        m_lightView->resize(lightViewSize(), m_tileSize);

    // The sizes are copied into the event and the pool is looked up when it runs, because that may
    // be after this method has returned.
    g_mainDispatcher.addEventEx("Event", [fbWidth, fbHeight] {
        if (DrawPool* map = mapPool())
            map->resize(Size(fbWidth, fbHeight));
    });

    const AwarenessRange& aware = g_map.getAwareRange();
    // Half the drawn grid less one, capped by the aware range: up to 8 to the left and 9 to the
    // right for 18 columns.
    m_spectatorRange.left = static_cast<uint8_t>(std::min<int>(m_drawDimension.width() / 2 - 1, aware.left));
    m_spectatorRange.top = static_cast<uint8_t>(std::min<int>(m_drawDimension.height() / 2 - 1, aware.top));
    m_spectatorRange.right = static_cast<uint8_t>(m_spectatorRange.left + 1);
    m_spectatorRange.bottom = static_cast<uint8_t>(m_spectatorRange.top + 1);

    AwarenessRange viewport;
    // Capped at 254 so that adding 1 for the right and bottom still fits in a byte.
    viewport.left = static_cast<uint8_t>(std::min(m_drawDimension.width() / 2, 254));
    viewport.top = static_cast<uint8_t>(std::min(m_drawDimension.height() / 2, 254));
    viewport.right = static_cast<uint8_t>(viewport.left + 1);
    viewport.bottom = static_cast<uint8_t>(viewport.top + 1);
    // This overwrites the ranges given to setViewPort(), which must be set again after a geometry
    // change.
    m_viewPortDirection.fill(viewport);
    m_viewPort = viewport;

    m_refreshVisibleTiles = true;
    m_refreshScreenMapping = true;
}

Size MapView::lightViewSize() const
{
    const AwarenessRange& aware = g_map.getAwareRange();
    Size size(2 * aware.left + 1, 2 * aware.top + 1);
    // With an aware range of 8 x 6 the size is 17 x 13, too small for an 18 x 14 grid, so the
    // whole draw dimension is taken.
    if (m_drawDimension.width() > size.width() || m_drawDimension.height() > size.height())
        size = m_drawDimension;
    return size;
}

void MapView::setAntiAliasingMode(Lmc::AntialiasingMode mode)
{
    m_antiAliasingMode = mode;
    g_mainDispatcher.addEventEx("Event", [smooth = mode != Lmc::AntialiasingDisabled] {
        if (DrawPool* pool = mapPool(); pool && pool->hasFrameBuffer())
            pool->getFrameBuffer()->setSmooth(smooth);
    });
    // Called directly because setVisibleDimension() returns early for an unchanged size, while the
    // retro mode doubles the scale and so the tile size.
    updateGeometry(m_visibleDimension);
}

void MapView::setDrawViewportEdge(bool draw)
{
    m_drawViewportEdgeSetting = draw;
    // The widget applies its visible dimension again; 0 x 0 makes sure it is not the same.
    m_visibleDimension = Size(0, 0);
}

// ---- screen mapping

void MapView::updateScreenMapping(const Rect& widgetRect, bool hovered)
{
    const Position camera = getCameraPosition();
    // Checked first, since a moved camera forces the mapping below even when the widget's
    // rectangle is the same.
    if (camera != m_lastCameraPosition) {
        m_lastCameraPosition = camera;
        m_refreshVisibleTiles = true;
        m_refreshScreenMapping = true;
    }

    if (widgetRect != m_posInfo.rect || m_refreshScreenMapping) {
        m_refreshScreenMapping = false;
        m_posInfo.rect = widgetRect;
        m_posInfo.srcRect = calcFramebufferSource(Size(width(widgetRect), height(widgetRect)));
        m_posInfo.drawOffset = m_posInfo.srcRect.topLeft();
        m_posInfo.horizontalStretchFactor = width(widgetRect) / static_cast<float>(width(m_posInfo.srcRect));
        m_posInfo.verticalStretchFactor = height(widgetRect) / static_cast<float>(height(m_posInfo.srcRect));
        m_posInfo.scaleFactor = m_poolScale;
        m_posInfo.camera = camera;
        m_posInfo.awareRange = m_spectatorRange;

        // Needs m_posInfo.rect set above. The tile under a resting mouse changes too when the
        // camera moves, so the highlight is looked up here.
        const Position mouse = pointToPosition(g_window.getMousePosition());
        if (mouse != m_mousePosition) {
            m_mousePosition = mouse;
            // highlightPosition() replaces m_highlightedTile without unselecting it, so the old
            // tile has to be released first.
            clearHighlight();
            highlightPosition(m_mousePosition);
        }
    }
    m_posInfo.camera = camera;

    if (hovered && m_mousePosition.isValid(g_gameConfig.getMapMaxZ()))
        chooseCursor(m_mousePosition);
}

Rect MapView::calcFramebufferSource(const Size& destSize)
{
    // The border left of the visible part: (18 - 15 - 1) / 2 is one tile, 32 pixels.
    const int borderX = static_cast<int>(
        static_cast<int>((m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5) * float(m_tileSize));
    const int borderY = static_cast<int>(
        static_cast<int>((m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5) * float(m_tileSize));

    Point offset;
    if (isFollowingCreature()) {
        const Point& walk = m_followingCreature->getWalkOffset();
        offset = Point(static_cast<int>(walk.x * m_poolScale), static_cast<int>(walk.y * m_poolScale));
    } else if (m_moveOffset.x != 0 || m_moveOffset.y != 0) {
        offset = Point(static_cast<int>(m_moveOffset.x * m_poolScale), static_cast<int>(m_moveOffset.y * m_poolScale));
    }
    int x = borderX + offset.x;
    int y = borderY + offset.y;

    const int fullWidth = static_cast<int>(m_visibleDimension.width() * float(m_tileSize));
    const int fullHeight = static_cast<int>(m_visibleDimension.height() * float(m_tileSize));
    int w = fullWidth;
    int h = fullHeight;
    if (destSize.width() != 0 && destSize.height() != 0) {
        // The largest centred part with the widget's proportions: for 800 x 400 the width would be
        // 704, more than 480, so it becomes 480 x 240 and y moves down by 56. A widget without
        // width or height gets the full area.
        w = destSize.width() * fullHeight / destSize.height();
        h = fullHeight;
        if (w > fullWidth) {
            w = fullWidth;
            h = destSize.height() * fullWidth / destSize.width();
        }
    }
    x += (fullWidth - w) / 2;
    y += (fullHeight - h) / 2;
    return Rect(x, y, w, h);
}

// ---- camera

void MapView::followCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature)
        return;
    // Following nobody turns into a free camera where the creature last stood, or at the map's
    // central position if none was followed.
    if (!creature) {
        setCameraPosition(m_followingCreature ? m_followingCreature->getPosition() : g_map.getCentralPosition());
        return;
    }
    // The following flag moves along with the camera, so the old creature gives it up before the
    // new one takes it.
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    m_followingCreature->setCameraFollowing(true);
    m_floorsComputedPosition = Position();
    m_follow = true;
    m_refreshVisibleTiles = true;
}

void MapView::setCameraPosition(const Position& pos)
{
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_follow = false;
    m_customCameraPosition = pos;
    m_followingCreature = nullptr;
    m_refreshVisibleTiles = true;
}

Position MapView::getCameraPosition()
{
    if (isFollowingCreature())
        return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

void MapView::movePixels(int x, int y)
{
    m_moveOffset.x += x;
    m_moveOffset.y += y;
    const int spriteSize = g_gameConfig.getSpriteSize();
    // Whole tiles go to the camera and the rest stays as an offset: 70 pixels make 2 tiles and 6
    // pixels. Division and remainder both round toward zero, so -40 gives -1 and -8 and no
    // movement is lost.
    const int tilesX = m_moveOffset.x / spriteSize;
    const int tilesY = m_moveOffset.y / spriteSize;
    if (tilesX != 0 || tilesY != 0) {
        m_customCameraPosition.x += tilesX;
        m_customCameraPosition.y += tilesY;
        m_moveOffset.x %= spriteSize;
        m_moveOffset.y %= spriteSize;
        m_refreshVisibleTiles = true;
    }
    m_refreshScreenMapping = true;
    if (isFollowingCreature()) {
        const Lmc::Direction direction = m_followingCreature->isWalking() ? m_followingCreature->getLastStepDirection() : Lmc::InvalidDirection;
        m_viewPort = m_viewPortDirection[direction < 8 ? direction : 8];
    }
}

void MapView::setViewPort(uint8_t direction, const AwarenessRange& range)
{
    if (direction < m_viewPortDirection.size())
        m_viewPortDirection[direction] = range;
}

// ---- screen <-> map

Position MapView::pointToPosition(const Point& windowPoint)
{
    // Window points are scaled by the display density to match the widget's rectangle;
    // getTilePoint() divides by it on the way back.
    const float density = g_window.getDisplayDensity();
    const Point p(static_cast<int>(windowPoint.x * density), static_cast<int>(windowPoint.y * density));
    const Rect& widget = m_posInfo.rect;
    if (!widget.contains(p))
        return {};

    const Position camera = getCameraPosition();
    if (!camera.isValid(g_gameConfig.getMapMaxZ()))
        return {};

    const Rect src = calcFramebufferSource(Size(width(widget), height(widget)));
    const int fx = src.left() + static_cast<int>(width(src) / static_cast<float>(width(widget)) * (p.x - widget.left()));
    const int fy = src.top() + static_cast<int>(height(src) / static_cast<float>(height(widget)) * (p.y - widget.top()));
    const int column = static_cast<int>(fx / m_tileSize);
    const int row = static_cast<int>(fy / m_tileSize);

    // The grid terms come to minus the centre offset: 8 - 18 + 2 = -8, so column 8 is the camera's
    // own x.
    const Position result(camera.x + m_virtualCenterOffset.x - m_drawDimension.width() + 2 + column,
        camera.y + m_virtualCenterOffset.y - m_drawDimension.height() + 2 + row, camera.z);
    if (result.x < 0 && result.y < 0)
        return {};
    return result;
}

TilePtr MapView::topTileAt(const Position& pos)
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (!pos.isValid(maxZ))
        return nullptr;

    const Position& computed = m_floorsComputedPosition;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    // Near the computed position in this mode the asked floor is taken directly, without looking
    // for tiles above it.
    if (m_floorViewMode == Lmc::FloorViewAlwaysWithTransparency && pos.z == computed.z
        && std::abs(pos.x - computed.x) <= range && std::abs(pos.y - computed.y) <= range)
        return g_map.getTile(pos);

    // A tile is covered by the one a step further in x and y for each floor up. From (100, 100, 7)
    // with top floor 5 the search tries (102, 102, 5), (101, 101, 6) and (100, 100, 7).
    Position q = pos;
    const int k = int(pos.z) - int(m_topFloor);
    if (q.x + k >= 0 && q.x + k <= 65535 && q.y + k >= 0 && q.y + k <= 65535 && m_topFloor <= maxZ)
        q = Position(q.x + k, q.y + k, m_topFloor);

    for (int z = m_topFloor; z <= m_highestTouchedFloor; ++z) {
        // Tiles on the computed floor count even when not clickable; those of other floors have to
        // be clickable.
        if (const TilePtr tile = g_map.getTile(q); tile && (tile->getPosition().z == computed.z || tile->isClickable()))
            return tile;
        if (q.x - 1 >= 0 && q.y - 1 >= 0 && q.z + 1 <= maxZ)
            q = Position(q.x - 1, q.y - 1, uint8_t(q.z + 1));
    }
    return nullptr;
}

bool MapView::isInRange(const Position& pos)
{
    const Position camera = getCameraPosition();
    const AwarenessRange& r = m_spectatorRange;
    // The spectator range less its border: 8 and 9 become 7 on both sides, the 15 visible columns.
    // Other floors are out of range.
    return pos.z == camera.z && pos.x >= camera.x - (r.left - 1) && pos.x <= camera.x + (r.right - 2)
        && pos.y >= camera.y - (r.top - 1) && pos.y <= camera.y + (r.bottom - 2);
}

Point MapView::getTilePoint(const Position& pos)
{
    if (!pos.isValid(g_gameConfig.getMapMaxZ()) || !isInRange(pos))
        return {};
    const Position camera = getCameraPosition();
    const float density = g_window.getDisplayDensity();
    const int dz = int(pos.z) - int(camera.z);
    // The inverse of pointToPosition(): with no walk offset the camera's tile gives 8 * 32 - 32 =
    // 224 framebuffer pixels, seven tiles from the left, before stretching.
    const int sx = static_cast<int>(((m_virtualCenterOffset.x + dz + pos.x - camera.x) * m_tileSize - m_posInfo.drawOffset.x)
                       * m_posInfo.horizontalStretchFactor)
        + m_posInfo.rect.left();
    const int sy = static_cast<int>(((m_virtualCenterOffset.y + dz + pos.y - camera.y) * m_tileSize - m_posInfo.drawOffset.y)
                       * m_posInfo.verticalStretchFactor)
        + m_posInfo.rect.top();
    return Point(static_cast<int>(sx / density), static_cast<int>(sy / density));
}

Rect MapView::getTileRect(const Position& pos)
{
    if (!pos.isValid(g_gameConfig.getMapMaxZ()) || !isInRange(pos))
        return {};
    const Point point = getTilePoint(pos);
    const float density = g_window.getDisplayDensity();
    const int w = static_cast<int>(std::lround(m_tileSize * m_posInfo.horizontalStretchFactor / density));
    const int h = static_cast<int>(std::lround(m_tileSize * m_posInfo.verticalStretchFactor / density));
    return Rect(point.x, point.y, std::max(w, 1), std::max(h, 1));
}

std::vector<CreaturePtr> MapView::getSpectators(bool multiFloor)
{
    const AwarenessRange& r = m_spectatorRange;
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, r.left, r.right, r.top, r.bottom);
}

std::vector<CreaturePtr> MapView::getSightSpectators(bool multiFloor)
{
    const AwarenessRange& r = m_spectatorRange;
    // Same trimming as isInRange(), so creatures in the hidden border are left out, unlike in
    // getSpectators().
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, r.left - 1, r.right - 2, r.top - 1, r.bottom - 2);
}

// ---- highlight

void MapView::highlightPosition(const Position& pos)
{
    m_highlightedPosition = pos;
    if (!m_drawHighlightTarget)
        return;
    m_highlightedTile = m_highlightTopTile ? topTileAt(pos) : g_map.getTile(pos);
    if (m_highlightedTile)
        m_highlightedTile->select(m_highlightTopTile ? TileSelectNoFilter : TileSelectFiltered);
}

void MapView::clearHighlight()
{
    if (m_highlightedTile) {
        m_highlightedTile->unselect();
        m_highlightedTile = nullptr;
    }
    m_highlightedPosition = Position();
}

void MapView::setDrawHighlightTarget(bool enable)
{
    if (enable == m_drawHighlightTarget)
        return;
    m_drawHighlightTarget = enable;
    clearHighlight();
}

void MapView::onShiftChange(bool shiftPressed)
{
    if (shiftPressed == m_highlightTopTile)
        return;
    m_highlightTopTile = shiftPressed;
    // The old tile was picked under the other rule; the next highlightPosition() chooses by the
    // new one.
    clearHighlight();
}
