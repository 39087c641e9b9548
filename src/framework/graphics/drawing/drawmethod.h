#pragma once

#include <cstdint>

#include "framework/core/point.h"
#include "framework/core/rect.h"

// The geometry of one drawing call, before it becomes vertices.
struct DrawMethod
{
    enum Type : uint32_t
    {
        RECT = 0,
        TRIANGLE = 1,
        REPEATED_RECT = 2,
        BOUNDING_RECT = 3,
    };

    Type type{ RECT };
    Rect dest;
    Rect src;
    Point a, b, c;
    // Bounding rectangles only: the outline's width, measured inwards.
    uint16_t lineWidth{ 0 };
    // Repeated rectangles only: the part of the plane that can be seen (DrawPool::add sets it);
    // tiles outside it are left out, and none are added while it is invalid.
    Rect view;
};
