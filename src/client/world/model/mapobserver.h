#pragma once

#include <memory>
#include <string>

#include "client/declarations.h"
#include "framework/core/position.h"

// What the map tells the views that show it: tiles that changed, the camera, the light, and the
// highlight of a tile that went away. The map views above implement it. Logic thread only.
class MapObserver
{
public:
    virtual void onTileUpdate(const Position& pos, const ThingPtr& thing, bool removed) = 0;
    virtual void onCameraMove() = 0;
    virtual void onShiftChange(bool shiftPressed) = 0;
    virtual void requestVisibleTilesCacheUpdate() = 0;
    virtual void requestUpdateCoveredTiles() = 0;
    virtual void followCreature(const CreaturePtr& creature) = 0;
    virtual const TilePtr& getHighlightedTile() const = 0;
    virtual void clearHighlight() = 0;
    virtual void updateLight() = 0;
    virtual void setShader(const std::string& name, float fadeIn, float fadeOut) = 0;

protected:
    ~MapObserver() = default;
};

using MapObserverPtr = std::shared_ptr<MapObserver>;
