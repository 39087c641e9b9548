#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/declarations.h"
#include "client/world/map.h"
#include "framework/core/position.h"

// What the map asks of the views that draw it: the marks that make a view rebuild its visible
// tiles or its covered-tile cache on the next frame, the camera (a followed creature or a fixed
// position), the viewport per walking direction of the followed creature, and the highlighted
// tile with the Shift state that clears it. The drawing view is built on top of this.
// Logic thread only.
class MapView : public std::enable_shared_from_this<MapView>
{
public:
    MapView();
    virtual ~MapView() = default;

    // ---- marks read and cleared by the drawing of the next frame
    void requestVisibleTilesCacheUpdate() { m_refreshVisibleTiles = true; }
    bool isVisibleTilesCacheUpdateRequested() const { return m_refreshVisibleTiles; }
    void requestUpdateCoveredTiles() { m_rebuildCoveredTiles = true; }
    bool isCoveredTilesUpdateRequested() const { return m_rebuildCoveredTiles; }
    bool hasCameraMoved() const { return m_cameraMoved; }
    void clearMarks() { m_refreshVisibleTiles = m_rebuildCoveredTiles = m_cameraMoved = false; }

    // A thing was added to or removed from the tile at pos.
    virtual void onTileUpdate(const Position& pos, const ThingPtr& thing, bool removed);
    // The followed creature takes the viewport of its walking direction (8 while standing).
    virtual void onCameraMove();

    // ---- camera
    // None stops following; the camera then stays where the creature was.
    void followCreature(const CreaturePtr& creature);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature != nullptr; }
    void setCameraPosition(const Position& pos);
    Position getCameraPosition();

    // ---- viewports: one per walking direction 0 to 7, and 8 for standing
    void setViewPort(uint8_t direction, const AwarenessRange& range);
    const AwarenessRange& getViewPort() const { return m_viewPort; }

    // ---- highlight
    void setHighlightedTile(const TilePtr& tile) { m_highlightedTile = tile; }
    const TilePtr& getHighlightedTile() const { return m_highlightedTile; }
    void clearHighlight() { m_highlightedTile = nullptr; }
    // A change of the Shift state clears the highlight.
    void onShiftChange(bool shiftPressed);

private:
    std::array<AwarenessRange, 9> m_viewPortDirection;
    AwarenessRange m_viewPort;
    CreaturePtr m_followingCreature;
    Position m_customCameraPosition;
    TilePtr m_highlightedTile;
    bool m_shiftPressed{ false };
    bool m_refreshVisibleTiles{ true };
    bool m_rebuildCoveredTiles{ true };
    bool m_cameraMoved{ true };
};
