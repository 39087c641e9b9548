#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"
#include "framework/ui/uiwidget.h"

class UIMapAnchorLayout;

// Shows the minimap around its own camera: the live minimap of g_minimap, or the prepared
// satellite and static minimap pictures of g_satelliteMap. Children are placed on map positions
// through the position anchors of its UIMapAnchorLayout, installed on the first drawing.
class UIMinimap : public UIWidget
{
public:
    UIMinimap() = default;

    void drawSelf(DrawPoolType drawPane) override;

    bool zoomIn() { return setZoom(static_cast<int8_t>(m_zoom + 1)); }
    bool zoomOut() { return setZoom(static_cast<int8_t>(m_zoom - 1)); }
    bool setZoom(int8_t zoom);
    // The current zoom is not checked against the new limits.
    void setMixZoom(int8_t minZoom) { m_minZoom = minZoom; }
    void setMaxZoom(int8_t maxZoom) { m_maxZoom = maxZoom; }
    int8_t getMinZoom() const { return m_minZoom; }
    int8_t getMaxZoom() const { return m_maxZoom; }
    int8_t getZoom() const { return m_zoom; }
    float getScale() const { return m_scale; }

    void setCameraPosition(const Position& position);
    const Position& getCameraPosition() const { return m_cameraPosition; }
    bool floorUp();
    bool floorDown();

    // Screen point of a tile's centre; (-1, -1) off the camera's floor or with no room.
    Point getTilePoint(const Position& position) const;
    // Screen box of a tile; empty off the camera's floor or with no room.
    Rect getTileRect(const Position& position) const;
    Position getTilePosition(const Point& point) const;

    // These do nothing before the first drawing (the minimap has no map layout yet).
    void anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
        Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);

    void setSatelliteMode(bool enable);
    bool isSatelliteMode() const { return m_satelliteMode; }
    void setUseStaticMinimap(bool enable);
    bool isUseStaticMinimap() const { return m_useStaticMinimap; }
    void setFloorSeparatorOpacity(float opacity);
    float getFloorSeparatorOpacity() const { return m_floorSeparatorOpacity; }

    // The levels of detail drawn at a scale, coarse first, each once.
    static std::vector<int> chunkLevelsForScale(float scale);

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;
    virtual void onZoomChange(int zoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

private:
    void updateMapLayout();
    std::shared_ptr<UIMapAnchorLayout> getMapLayout() const;
    void drawChunks(const Rect& area, bool satellite);
    void drawLiveMinimap(const Rect& area);

    Position m_cameraPosition;
    float m_scale{ 1.0f };
    int8_t m_zoom{ 0 };
    int8_t m_minZoom{ -5 };
    int8_t m_maxZoom{ 5 };
    bool m_satelliteMode{ false };
    bool m_useStaticMinimap{ false };
    float m_floorSeparatorOpacity{ 1.0f };
};

using UIMinimapPtr = std::shared_ptr<UIMinimap>;
