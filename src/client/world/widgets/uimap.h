#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/declarations.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/ui/uiwidget.h"

class MapView;
using MapViewPtr = std::shared_ptr<MapView>;
class PainterShaderProgram;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

// The widget that shows the game world through its own map view: where inside the widget the
// map is shown, the zoom and aspect-ratio rules, pointer handling and the map's draw pools.
// Logic thread, except draw(), whose light and foreground-map calls run as pool tasks.
class UIMap : public UIWidget
{
public:
    UIMap();
    ~UIMap() override;

    // Records the map pool (with the creature-information pool), the light pool or the
    // foreground-map pool; other types record nothing.
    void draw(DrawPoolType type);
    void drawSelf(DrawPoolType drawPane) override;

    void movePixels(int x, int y);
    void followCreature(const CreaturePtr& creature);
    void setCameraPosition(const Position& pos);
    Position getCameraPosition() const;
    CreaturePtr getFollowingCreature() const;

    void lockVisibleFloor(int floor);
    void unlockVisibleFloor();
    void setFloorViewMode(int mode);
    int getFloorViewMode() const;
    void setFloorFading(uint16_t milliseconds);

    void setDrawNames(bool enable);
    bool isDrawingNames() const;
    void setDrawHealthBars(bool enable);
    bool isDrawingHealthBars() const;
    void setDrawManaBar(bool enable);
    bool isDrawingManaBar() const;
    void setDrawHarmony(bool enable);
    void setDrawLights(bool enable);
    bool isDrawingLights() const;
    void setLimitVisibleDimension(bool enable);
    bool isLimitedVisibleDimension() const;
    void setDrawViewportEdge(bool enable);
    bool isDrawingViewportEdge() const;

    void setShader(std::string_view name, float fadein, float fadeout);
    PainterShaderProgramPtr getShader() const;
    PainterShaderProgramPtr getNextShader() const;
    bool isSwitchingShader() const;
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const;
    void setShadowFloorIntensity(float intensity);
    void setDrawHighlightTarget(bool enable);
    void setCursorAnimations(bool enable);
    void setAntiAliasingMode(int mode);
    void setCrosshairTexture(const std::string& path);
    void clearTiles();

    CreatureVector getSpectators(bool multiFloor = false) const;
    CreatureVector getSightSpectators(bool multiFloor = false) const;
    bool isInRange(const Position& pos) const;
    Point getTilePoint(const Position& pos) const;
    Rect getTileRect(const Position& pos) const;
    Position getPosition(const Point& mousePos) const;
    TilePtr getTile(const Point& mousePos) const;

    Size getVisibleDimension() const;
    void setVisibleDimension(const Size& visibleDimension);
    void setKeepAspectRatio(bool enable);
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    void setLimitVisibleRange(bool limit);
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }

    void setMaxZoomIn(uint16_t maxZoomIn) { m_maxZoomIn = maxZoomIn; }
    uint16_t getMaxZoomIn() const { return m_maxZoomIn; }
    void setMaxZoomOut(uint16_t maxZoomOut) { m_maxZoomOut = maxZoomOut; }
    uint16_t getMaxZoomOut() const { return m_maxZoomOut; }
    // Clamps to the limits; returns false in every case.
    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    uint16_t getZoom() const { return m_zoom; }
    float getAspectRatio() const { return m_aspectRatio; }

    const Rect& getMapRect() const { return m_mapRect; }
    const Rect& getScaledMapRect() const { return m_mapRectScaled; }
    const MapViewPtr& getMapView() const { return m_mapView; }

    // The per-frame update of the view: screen mapping for the scaled map rectangle, then the
    // visible tiles. Logic thread, before any pool of the frame is recorded.
    void updateFrame();

    void updateVisibleDimension();
    void updateMapRect();
    void restoreDefaultCursor() const;

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onHoverChange(bool hovered) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction) override;

private:
    MapViewPtr m_mapView;
    Rect m_mapRect;
    Rect m_mapRectScaled;
    float m_aspectRatio{ 0 };
    bool m_keepAspectRatio{ true };
    bool m_limitVisibleRange{ false };
    uint16_t m_maxZoomIn{ 3 };
    uint16_t m_maxZoomOut{ 513 };
    uint16_t m_zoom{ 11 };
};
