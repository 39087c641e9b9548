#pragma once

#include <functional>

#include "framework/graphics/drawing/drawcoords.h"
#include "framework/graphics/drawing/poolstate.h"

// One entry of a pool's frame: vertices drawn with a state, or an action run at that point
// of the replay.
struct DrawObject
{
    std::function<void()> action;
    DrawCoords coords;
    PoolState state;
};
