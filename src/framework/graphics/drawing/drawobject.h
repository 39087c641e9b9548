#pragma once

#include <functional>
#include <utility>

#include "framework/graphics/drawing/drawcoords.h"
#include "framework/graphics/drawing/poolstate.h"

// One entry of a pool's frame: vertices drawn with a state, or an action run at that point
// of the replay.
struct DrawObject
{
    // Declared so that emplace_back can make one in place: building an aggregate from
    // parentheses needs C++20's parenthesized aggregate initialization, which clang lacks
    // before version 16.
    DrawObject() = default;
    DrawObject(std::function<void()> action, const DrawCoords& coords, const PoolState& state) :
        action(std::move(action)), coords(coords), state(state) { }

    std::function<void()> action;
    DrawCoords coords;
    PoolState state;
};
