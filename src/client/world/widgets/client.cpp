/*
 * Ties the map widget to the frame loop: it keeps the current widget behind a mutex, moves UI
 * widgets attached to tiles and things along with the map, and passes each draw pool on to the map
 * or the UI. The widget is looked up by id during the MAP pass and dropped when it is destroyed or
 * the game goes offline. The other map passes do nothing until that lookup has succeeded.
 * canDraw() tells which pools have something to draw, and terminate() takes the game, the map and
 * the loaded data down in order.
 */
#include "client/world/widgets/client.h"

#include <cmath>

#include "client/data/gameconfig.h"
#include "client/data/spriteappearances.h"
#include "client/data/spritemanager.h"
#include "client/data/thingtypemanager.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/world/model/attachableobject.h"
#include "client/world/model/creature.h"
#include "client/world/model/map.h"
#include "client/world/views/mapview.h"
#include "client/world/minimap/minimap.h"
#include "client/world/model/paperdollmanager.h"
#include "client/world/model/tile.h"
#include "client/world/widgets/uimap.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/framebuffer.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/window/win32window.h"
#include "framework/ui/uimanager.h"

Client g_client;

namespace {

constexpr std::string_view MAP_PANEL_ID = "gameMapPanel";
constexpr std::string_view DEFAULT_MAP_SCREENSHOT = "screenshot_map.png";

// A density other than 1 draws the UI scaled: positions shrink the same way.
int scaledByDensity(int n, float density)
{
    if (density == 1.0f)
        return n;
    return static_cast<int>(static_cast<float>(n) - static_cast<float>(n) * (1.0f - 1.0f / density));
}

}

// Hands out a copy of the pointer, so the caller keeps the widget alive and can work without the
// lock even if another thread replaces it meanwhile.
UIMapPtr Client::getMapWidget() const
{
    std::lock_guard lock(m_mapWidgetMutex);
    return m_mapWidget;
}

void Client::setMapWidget(const UIMapPtr& widget)
{
    std::lock_guard lock(m_mapWidgetMutex);
    m_mapWidget = widget;
}

void Client::updateFrame()
{
    // Every pass of the frame may draw an attached effect; they only read what this leaves.
    AttachableObject::updateAttachedEffects();
    const auto mapWidget = getMapWidget();
    if (!mapWidget)
        return;
    // A destroyed widget may still be held here, so it is let go before its view is used.
    if (mapWidget->isDestroyed()) {
        setMapWidget(nullptr);
        return;
    }
    mapWidget->updateFrame();
    placeAttachedWidgets(*mapWidget->getMapView());
}

// Turns the owner's map position into view pixels, then into widget coordinates, and moves the
// attached widget there. Owners that are neither tile nor thing, and those without a position, are
// skipped.
void Client::placeAttachedWidgets(const MapView& view)
{
    const Position& camera = view.getLastCameraPosition();
    const Point& centerOffset = view.getVirtualCenterOffset();
    const Point& origin = view.getSourceOrigin();
    const int tileSize = view.getTileSize();
    bool moved = false;
    for (const auto& [widget, owner] : g_map.getAttachedWidgets()) {
        if (!widget || !owner || widget->isDestroyed() || widget->hasState(Fw::HiddenState))
            continue;

        Position pos;
        if (owner->isTile())
            pos = std::static_pointer_cast<Tile>(owner)->getPosition();
        else if (owner->isThing())
            pos = std::static_pointer_cast<Thing>(owner)->getPosition();
        else
            continue;
        if (pos.isInvalidMarker())
            continue;

        // The floor difference shifts both axes alike. With a centre offset of 8, tiles of 32
        // pixels and the camera at (100, 100, 7), an owner at (102, 100, 6) gets x = (8 - 1 + 2) *
        // 32 = 288, less the origin.
        Point p((centerOffset.x + pos.z - camera.z + pos.x - camera.x) * tileSize - origin.x,
            (centerOffset.y + pos.z - camera.z + pos.y - camera.y) * tileSize - origin.y);
        if (owner->isThing() && std::static_pointer_cast<Thing>(owner)->isCreature()) {
            const auto creature = std::static_pointer_cast<Creature>(owner);
            const float k = g_drawPool.getScaleFactor();
            const int elevation = creature->getDrawElevation();
            const auto& walk = creature->getWalkOffset();
            const PointF jump = creature->getJumpOffset();
            const bool noDisplacement = g_protocolSettings.has(GameFeature::SignedDisplacement);
            const int dx = noDisplacement ? 0 : creature->getDisplacementX();
            const int dy = noDisplacement ? 0 : creature->getDisplacementY();
            // Follows the creature between tiles. At scale 2, without walk or jump, a displacement
            // of 8 and an elevation of 4 give (0 - 8 + 16 - 4) * 2 = 8 pixels. With
            // SignedDisplacement on, the displacement counts as 0.
            p.x += static_cast<int>((walk.x - dx + 16 - elevation) * k) - static_cast<int>(std::round(jump.x * k));
            p.y += static_cast<int>((walk.y - dy - 2 - elevation) * k) - static_cast<int>(std::round(jump.y * k));
        }

        const Rect& viewRect = view.getWidgetRect();
        // The view's pixels are stretched to the widget's size first; margins are added unscaled,
        // left and top pushing one way, right and bottom the other.
        int x = viewRect.left() + static_cast<int>(p.x * view.getHorizontalScale()) + widget->getMarginLeft()
            - widget->getMarginRight();
        int y = viewRect.top() + static_cast<int>(p.y * view.getVerticalScale()) + widget->getMarginTop()
            - widget->getMarginBottom();
        const float density = g_window.getDisplayDensity();
        x = scaledByDensity(x, density);
        y = scaledByDensity(y, density);

        Rect rect = widget->getRect();
        rect.moveTo(x, y);
        // Unmoved widgets are left alone, and however many did move, the foreground is repainted
        // once.
        if (rect != widget->getRect()) {
            widget->disableUpdateTemporarily();
            widget->setRect(rect);
            moved = true;
        }
    }
    if (moved)
        g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void Client::draw(DrawPoolType type)
{
    // The UI is drawn offline as well, so this pool is handled before the online check.
    if (type == DrawPoolType::FOREGROUND) {
        g_ui.render(DrawPoolType::FOREGROUND);
        if (!g_game.isOnline())
            setMapWidget(nullptr);
        return;
    }
    if (!g_game.isOnline()) {
        setMapWidget(nullptr);
        return;
    }

    auto mapWidget = getMapWidget();
    if (mapWidget && mapWidget->isDestroyed()) {
        setMapWidget(nullptr);
        mapWidget = nullptr;
    }
    if (!mapWidget && type == DrawPoolType::MAP) {
        // Only the MAP pass searches the widget tree; the result is kept for the passes and frames
        // that follow.
        if (const auto& root = g_ui.getRootWidget())
            mapWidget = std::dynamic_pointer_cast<UIMap>(root->recursiveGetChildById(MAP_PANEL_ID));
        if (!mapWidget)
            return;
        setMapWidget(mapWidget);
    }
    if (!mapWidget)
        return;

    if (type == DrawPoolType::FOREGROUND_MAP) {
        // Queued map events run before the creature information is drawn, which happens within
        // this pass, ahead of the foreground map itself.
        g_mapDispatcher.poll();
        mapWidget->draw(DrawPoolType::CREATURE_INFORMATION);
    }
    mapWidget->draw(type);
}

bool Client::canDraw(DrawPoolType type) const
{
    const auto canRepaint = [type] {
        const DrawPool* pool = g_drawPool.get(type);
        return pool && pool->canRepaint();
    };
    switch (type) {
    // The map is drawn on every pass while online, without asking its pool; creature information
    // and both foreground pools wait until a repaint is due.
    case DrawPoolType::MAP:
        return g_game.isOnline();
    case DrawPoolType::CREATURE_INFORMATION:
    case DrawPoolType::FOREGROUND_MAP:
        return g_game.isOnline() && canRepaint();
    case DrawPoolType::LIGHT: {
        if (!g_game.isOnline())
            return false;
        const auto mapWidget = getMapWidget();
        return mapWidget && mapWidget->isDrawingLights();
    }
    case DrawPoolType::FOREGROUND:
        return canRepaint();
    default:
        return false;
    }
}

bool Client::isLoadingAsyncTexture() const { return isUsingProtobuf(); }

// Asked by texture builds on any drawing thread: the settings' published snapshot.
bool Client::isUsingProtobuf() const { return g_protocolSettings.snapshot()->usesProtobuf(); }

bool Client::isOnline() const { return g_game.isOnline(); }

void Client::reloadSprites(bool /*async*/)
{
    // The reader keeps its file name after an unload; nothing to reopen without one.
    if (!g_sprites.getFileName().empty())
        g_sprites.openFileHandles();
}

void Client::doMapScreenshot(const std::string& file)
{
    if (!getMapWidget())
        return;
    const DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
    // Without a frame buffer there is no picture to save, and the call ends silently.
    if (!pool || !pool->getFrameBuffer())
        return;
    // Three sprites along each axis: 96 for a sprite size of 32.
    const uint16_t crop = 3 * g_gameConfig.getSpriteSize();
    pool->getFrameBuffer()->doScreenshot(file.empty() ? std::string(DEFAULT_MAP_SCREENSHOT) : file, crop, crop);
}

void Client::setDrawViewportEdge(bool enable)
{
    // With no map widget the setting is dropped, not remembered for a later one.
    if (const auto mapWidget = getMapWidget())
        mapWidget->setDrawViewportEdge(enable);
}

bool Client::isDrawingViewportEdge() const
{
    const auto mapWidget = getMapWidget();
    return mapWidget && mapWidget->isDrawingViewportEdge();
}

void Client::terminate()
{
    // The widget goes first, so calls through this class no longer reach a view whose map and
    // sprites are being torn down. The game config goes last, since map code reads its floor
    // limits and sprite size.
    setMapWidget(nullptr);
    g_game.resetSession();
    g_game.setProtocolGame(nullptr);
    g_map.clean();
    g_minimap.clean();
    g_things.terminate();
    g_sprites.unload();
    g_spriteAppearances.unload();
    g_shaders.clear();
    g_paperdolls.clear();
    g_gameConfig.terminate();
}
