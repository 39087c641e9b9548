/*
 * Places a map view inside a widget and passes scripts' camera, drawing and query calls on to it.
 * The widget's own state is the zoom, the aspect ratio and the rectangle the map fills: zooming
 * goes through updateVisibleDimension, which tells the view how many tiles to show, and resizing
 * goes through updateMapRect, which fits the rectangle into the padding area. Each calls the other
 * under opposite settings of m_keepAspectRatio. In a frame, updateFrame hands the resulting
 * rectangle to the view, draw records the map's pools, and drawSelf cuts the hole in the interface
 * through which the map is seen.
 */
#include "client/world/widgets/uimap.h"

#include <algorithm>
#include <cmath>

#include <GL/glew.h>

#include "client/data/gameconfig.h"
#include "client/world/model/creature.h"
#include "client/world/views/lightview.h"
#include "client/world/model/map.h"
#include "client/world/views/mapview.h"
#include "client/world/model/tile.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/window/mouse.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uimanager.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Where the camera stands on the sea floor the map is cleared to the sea's blue.
constexpr Color SEA_COLOR(0xFFA54C27u);

// Rect widths and heights count both edges.
bool isValidRect(const Rect& rect) { return rect.left() <= rect.right() && rect.top() <= rect.bottom(); }

}

// Zoom and ratio start from the view's own dimension, so the first update keeps its shape. The
// view is registered with g_map here and has to be removed again in the destructor.
UIMap::UIMap() :
    m_mapView(std::make_shared<MapView>())
{
    setDraggable(true);
    const Size dimension = m_mapView->getVisibleDimension();
    m_aspectRatio = static_cast<float>(dimension.width()) / static_cast<float>(dimension.height());
    m_zoom = static_cast<uint16_t>(dimension.height());
    // A one-pixel rectangle counts as valid and has a height of 1, so updateVisibleDimension can
    // divide by it before the first layout.
    m_mapRect = Rect(0, 0, 1, 1);
    g_map.addMapView(m_mapView);
}

UIMap::~UIMap() { g_map.removeMapView(m_mapView); }

// ---- camera and floors

void UIMap::movePixels(int x, int y) { m_mapView->movePixels(x, y); }
void UIMap::followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
void UIMap::setCameraPosition(const Position& pos) { m_mapView->setCameraPosition(pos); }
Position UIMap::getCameraPosition() const { return m_mapView->getCameraPosition(); }
CreaturePtr UIMap::getFollowingCreature() const { return m_mapView->getFollowingCreature(); }

void UIMap::lockVisibleFloor(int floor) { m_mapView->lockVisibleFloor(floor); }
void UIMap::unlockVisibleFloor() { m_mapView->unlockVisibleFloor(); }
void UIMap::setFloorViewMode(int mode) { m_mapView->setFloorViewMode(static_cast<Lmc::FloorViewMode>(mode)); }
int UIMap::getFloorViewMode() const { return m_mapView->getFloorViewMode(); }
void UIMap::setFloorFading(uint16_t milliseconds) { m_mapView->setFloorFading(milliseconds); }

// ---- drawing options

void UIMap::setDrawNames(bool enable) { m_mapView->setDrawNames(enable); }
bool UIMap::isDrawingNames() const { return m_mapView->isDrawingNames(); }
void UIMap::setDrawHealthBars(bool enable) { m_mapView->setDrawHealthBars(enable); }
bool UIMap::isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
void UIMap::setDrawManaBar(bool enable) { m_mapView->setDrawManaBar(enable); }
bool UIMap::isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
void UIMap::setDrawHarmony(bool enable) { m_mapView->setDrawHarmony(enable); }
void UIMap::setDrawLights(bool enable) { m_mapView->setDrawLights(enable); }
bool UIMap::isDrawingLights() const { return m_mapView->isDrawingLights(); }

void UIMap::setLimitVisibleDimension(bool enable)
{
    m_mapView->setLimitVisibleDimension(enable);
    // Applies the current zoom again, so that the view gets a dimension under the new limit
    // setting.
    updateVisibleDimension();
}

bool UIMap::isLimitedVisibleDimension() const { return m_mapView->isLimitedVisibleDimension(); }

void UIMap::setDrawViewportEdge(bool enable)
{
    // The view clears its visible dimension, so the one applied next is never taken as
    // unchanged and refreshes the effective edge flag.
    m_mapView->setDrawViewportEdge(enable);
    updateVisibleDimension();
}

// Reports the edge setting in effect in the view, which can differ from the one last requested.
bool UIMap::isDrawingViewportEdge() const { return m_mapView->isDrawingViewportEdgeEffective(); }

void UIMap::setShader(std::string_view name, float fadein, float fadeout)
{
    m_mapView->setShader(std::string(name), fadein, fadeout);
}
PainterShaderProgramPtr UIMap::getShader() const { return m_mapView->getShader(); }
PainterShaderProgramPtr UIMap::getNextShader() const { return m_mapView->getNextShader(); }
bool UIMap::isSwitchingShader() const { return m_mapView->isSwitchingShader(); }

void UIMap::setMinimumAmbientLight(float intensity)
{
    m_mapView->setMinimumAmbientLight(intensity);
    m_mapView->updateLight();
}

float UIMap::getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }

void UIMap::setShadowFloorIntensity(float intensity)
{
    m_mapView->setShadowFloorIntensity(intensity);
    // The light is refreshed at once, as for the minimum ambient light, instead of waiting for
    // another change to do it.
    m_mapView->updateLight();
}

void UIMap::setDrawHighlightTarget(bool enable) { m_mapView->setDrawHighlightTarget(enable); }
void UIMap::setCursorAnimations(bool enable) { m_mapView->setCursorAnimations(enable); }
void UIMap::setAntiAliasingMode(int mode) { m_mapView->setAntiAliasingMode(static_cast<Lmc::AntialiasingMode>(mode)); }

void UIMap::setCrosshairTexture(const std::string& path) { m_mapView->setCrosshairTexture(path); }

void UIMap::clearTiles() { m_mapView->clearForegroundTiles(); }

// ---- queries

CreatureVector UIMap::getSpectators(bool multiFloor) const { return m_mapView->getSpectators(multiFloor); }
CreatureVector UIMap::getSightSpectators(bool multiFloor) const { return m_mapView->getSightSpectators(multiFloor); }
bool UIMap::isInRange(const Position& pos) const { return m_mapView->isInRange(pos); }
Point UIMap::getTilePoint(const Position& pos) const { return m_mapView->getTilePoint(pos); }
Rect UIMap::getTileRect(const Position& pos) const { return m_mapView->getTileRect(pos); }
Position UIMap::getPosition(const Point& mousePos) const { return m_mapView->getPosition(mousePos); }

TilePtr UIMap::getTile(const Point& mousePos) const { return m_mapView->topTileAt(getPosition(mousePos)); }

// ---- zoom and geometry

Size UIMap::getVisibleDimension() const { return m_mapView->getVisibleDimension(); }

// Sets the dimension directly and leaves m_zoom as it is; the next zoom change computes a new
// dimension from m_zoom and the ratio stored here. The height must not be zero, since the ratio
// divides by it.
void UIMap::setVisibleDimension(const Size& visibleDimension)
{
    m_mapView->setVisibleDimension(visibleDimension);
    m_aspectRatio = static_cast<float>(visibleDimension.width()) / static_cast<float>(visibleDimension.height());
    if (m_keepAspectRatio)
        updateMapRect();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    // Takes the ratio from the dimension now shown, so switching this on freezes the current
    // shape. Switching it off lets updateMapRect fill the whole area and recompute the dimension.
    if (enable) {
        const Size dimension = getVisibleDimension();
        m_aspectRatio = static_cast<float>(dimension.width()) / static_cast<float>(dimension.height());
    }
    updateMapRect();
}

void UIMap::setLimitVisibleRange(bool limit)
{
    // Makes a difference only while the aspect ratio is not kept: the stored ratio is then used in
    // place of the shape of the map rectangle.
    m_limitVisibleRange = limit;
    updateVisibleDimension();
}

bool UIMap::setZoom(int zoom)
{
    // Clamped as an int before narrowing, so that with the default limits -5 becomes 3 and 70000
    // becomes 513 instead of wrapping. Unlike zoomIn and zoomOut, this does not call onZoomChange.
    m_zoom = static_cast<uint16_t>(std::clamp<int>(zoom, m_maxZoomIn, m_maxZoomOut));
    updateVisibleDimension();
    return false;
}

bool UIMap::zoomIn()
{
    // Steps by 2, or by 1 where 2 would pass the limit: with a limit of 3, zoom 5 goes to 3, zoom
    // 4 also goes to 3, and zoom 3 returns false unchanged. The subtraction is done in int, so it
    // cannot wrap below zero.
    const int step = m_zoom - 2 >= m_maxZoomIn ? 2 : 1;
    if (m_zoom - step < m_maxZoomIn)
        return false;
    const uint16_t oldZoom = m_zoom;
    m_zoom = static_cast<uint16_t>(m_zoom - step);
    updateVisibleDimension();
    // Called after the dimension is updated, so a script that queries the widget here sees the new
    // state.
    callLuaField("onZoomChange", m_zoom, oldZoom);
    return true;
}

bool UIMap::zoomOut()
{
    // The mirror of zoomIn: with a limit of 513, zoom 511 steps by 2 and zoom 512 by 1, both
    // ending at 513.
    const int step = m_maxZoomOut < m_zoom + 2 ? 1 : 2;
    if (m_zoom + step > m_maxZoomOut)
        return false;
    const uint16_t oldZoom = m_zoom;
    // The step just tested, so that the zoom never passes the limit.
    m_zoom = static_cast<uint16_t>(m_zoom + step);
    updateVisibleDimension();
    callLuaField("onZoomChange", m_zoom, oldZoom);
    return true;
}

// Turns the zoom, which is the height in tiles, into the dimension for the view. The width follows
// the stored ratio, or the shape of the map rectangle when neither the ratio nor the range is
// fixed.
void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    // The validity check also guards the division, since a valid rectangle is at least one pixel
    // high.
    if (!m_limitVisibleRange && !m_keepAspectRatio && isValidRect(m_mapRect))
        ratio = static_cast<float>(m_mapRect.width()) / static_cast<float>(m_mapRect.height());

    // Both sides are made odd so that there is a middle column and row. Zoom 12 with a ratio of
    // 1.5 gives 18 by 12, which becomes 19 by 13.
    int width = static_cast<int>(m_zoom * ratio);
    if (width % 2 == 0)
        ++width;
    int height = m_zoom;
    if (height % 2 == 0)
        ++height;

    m_mapView->setVisibleDimension(Size(width, height));

    // updateMapRect calls back only when the ratio is not kept, the opposite of this condition, so
    // the two functions cannot recurse endlessly. Keep the conditions opposite when changing
    // either one.
    if (m_keepAspectRatio)
        updateMapRect();
}

// Fits the map rectangle into the padding area, centred, and derives its scaled copy from it.
void UIMap::updateMapRect()
{
    const Rect padding = getPaddingRect();
    // Leaves one pixel on each side for the border that drawSelf puts around the map.
    const int availableWidth = padding.width() - 2;
    const int availableHeight = padding.height() - 2;

    Size size(availableWidth, availableHeight);
    if (m_keepAspectRatio) {
        const int visibleWidth = static_cast<int>(m_zoom * m_aspectRatio);
        if (visibleWidth != 0 && m_zoom != 0) {
            // Tries the full height first and falls back to the full width. With 800 by 600
            // available, zoom 12 and ratio 1.5, w is 600 * 18 / 12 = 900, which is too wide, so
            // the size becomes 800 by 800 * 12 / 18 = 533. Multiplying before dividing keeps the
            // integer result precise.
            const int w = availableHeight * visibleWidth / m_zoom;
            if (w <= availableWidth)
                size = Size(w, availableHeight);
            else
                size = Size(availableWidth, availableWidth * m_zoom / visibleWidth);
        }
    }

    // Edges are inclusive, hence the size minus one. Padding from 0 to 801 with a width of 800
    // gives 400 - 399 = 1, so the map covers 1 to 800 and one pixel stays free on both sides.
    const int left = (padding.left() + padding.right()) / 2 - (size.width() - 1) / 2;
    const int top = (padding.top() + padding.bottom()) / 2 - (size.height() - 1) / 2;
    m_mapRect = Rect(left, top, size.width(), size.height());

    // The scaled rectangle is the one updateFrame passes to the view, while drawSelf uses the
    // unscaled one. Fractions are cut: at density 1.5, left 1 stays 1 and width 800 becomes 1200.
    const float density = g_window.getDisplayDensity();
    const int scaledLeft = static_cast<int>(left * density);
    const int scaledTop = static_cast<int>(top * density);
    m_mapRectScaled = Rect(scaledLeft, scaledTop, static_cast<int>(size.width() * density),
        static_cast<int>(size.height() * density));

    // Has to come after m_mapRect is set, because the dimension may take its ratio from that
    // rectangle.
    if (!m_keepAspectRatio)
        updateVisibleDimension();
}

// ---- widget events

void UIMap::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "draw-lights")
            setDrawLights(node->value<bool>());
    }
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapRect();
}

bool UIMap::onMousePress(const Point& mousePos, Fw::MouseButton button) { return UIWidget::onMousePress(mousePos, button); }

bool UIMap::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    // Release and wheel events go straight to the script, whose answer is returned; the base class
    // is not called, as it is for a press.
    return callLuaField<bool>("onMouseRelease", mousePos, button);
}

bool UIMap::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return callLuaField<bool>("onMouseWheel", mousePos, direction);
}

void UIMap::restoreDefaultCursor() const
{
    // Leaves the cursor alone when the view does not animate it, or when g_mouse reports that it
    // has been changed.
    if (!m_mapView->isCursorAnimationsEnabled() || g_mouse.isCursorChanged())
        return;
    // A negative id means that no cursor is registered as "default"; the window's own cursor is
    // used then.
    const int cursor = g_mouse.getCursorId("default");
    if (cursor >= 0)
        g_window.setMouseCursor(cursor);
    else
        g_window.restoreMouseCursor();
}

void UIMap::onHoverChange(bool hovered)
{
    // The script hears of the change first, before the cursor or the highlight is touched, and
    // also when the pointer is over no valid position.
    callLuaField("onHoverChange", hovered);
    if (!hovered) {
        restoreDefaultCursor();
        return;
    }
    // The hover event carries no coordinates, so the pointer position is taken from the window.
    const Position pos = m_mapView->getPosition(g_window.getMousePosition());
    if (pos.isInvalidMarker())
        return;
    m_mapView->clearHighlight();
    m_mapView->highlightPosition(pos);
    m_mapView->setMousePosition(pos);
    m_mapView->chooseCursor(pos);
}

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    const Position pos = m_mapView->getPosition(mousePos);
    // Off the map the move is reported as not handled and the script is not called.
    if (pos.isInvalidMarker()) {
        if (isHovered())
            restoreDefaultCursor();
        return false;
    }
    if (isHovered()) {
        // The highlight moves only when the pointer reaches another position, but the cursor is
        // chosen on every move, as what lies under a resting pointer's tile may change.
        if (pos != m_mapView->getMousePosition()) {
            m_mapView->clearHighlight();
            m_mapView->highlightPosition(pos);
            m_mapView->setMousePosition(pos);
        }
        m_mapView->chooseCursor(pos);
    }
    return callLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

// ---- drawing

void UIMap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    // One pixel larger than the map on every side, which is the room updateMapRect kept free.
    g_drawPool.addBoundingRect(
        Rect(m_mapRect.left() - 1, m_mapRect.top() - 1, m_mapRect.width() + 2, m_mapRect.height() + 2), Color::black);
    // With blending off the transparent rectangle replaces the UI pixels: the map shows through.
    g_drawPool.addAction([] { glDisable(GL_BLEND); });
    g_drawPool.addFilledRect(m_mapRect, Color::alpha);
    // Blending must be on again for whatever the pool draws after the map area.
    g_drawPool.addAction([] { glEnable(GL_BLEND); });
}

void UIMap::draw(DrawPoolType type)
{
    switch (type) {
    case DrawPoolType::MAP: {
        // A grabbed mouse counts as tracking even when the pointer is outside the widget. The
        // value is captured by copy, so the floors pass uses the state at the time of this call.
        const bool tracking = isHovered() || g_ui.isMouseGrabbed();
        const Position camera = m_mapView->getCameraPosition();
        const Color clearColor = camera.z == g_gameConfig.getMapSeaFloor() ? SEA_COLOR : Color::black;
        g_drawPool.preDraw(
            DrawPoolType::MAP, [this, tracking] { m_mapView->drawFloors(tracking); },
            [this] { m_mapView->registerEvents(); }, m_mapView->getWidgetRect(), m_mapView->getSourceRect(),
            clearColor);
        // The creature information was recorded by the floors pass.
        g_drawPool.preDraw(
            DrawPoolType::CREATURE_INFORMATION, [] {}, nullptr, Rect(), Rect(), Color::alpha);
        break;
    }
    case DrawPoolType::LIGHT:
        g_drawPool.preDraw(
            DrawPoolType::LIGHT, [this] { m_mapView->drawLights(); }, nullptr, Rect(), Rect(),
            Color::alpha);
        break;
    case DrawPoolType::FOREGROUND_MAP:
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND_MAP, [this] { m_mapView->drawForeground(); }, nullptr,
            Rect(), Rect(), Color::alpha);
        break;
    default:
        break;
    }
}

void UIMap::updateFrame()
{
    m_mapView->updateScreenMapping(m_mapRectScaled, isHovered());
    m_mapView->updateVisibleTiles();
}
