#pragma once

#include <functional>

#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/poolstate.h"

// One entry of a pool's frame: vertices drawn with a state, or an action run at that point
// of the replay.
struct DrawObject
{
    std::function<void()> action;
    CoordsBufferPtr coords;
    PoolState state;
};
