#pragma once

#include "client/world/model/map.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"

// What a map view hands to the tiles and creatures it draws so that the information above a
// creature lands in screen coordinates: the widget rectangle, the source origin, the stretch
// from source to widget, the pool scale, and the camera with its aware range.
struct MapPosInfo
{
    Rect rect;
    Rect srcRect;
    Point drawOffset;
    float horizontalStretchFactor{ 1.f };
    float verticalStretchFactor{ 1.f };
    float scaleFactor{ 1.f };
    Position camera;
    AwarenessRange awareRange;

    // The camera's floor and the aware range around it, with the same margins as the drawing.
    bool isInRange(const Position& pos) const
    {
        return camera.z == pos.z && pos.x >= camera.x - (awareRange.left - 1) && pos.x <= camera.x + (awareRange.right - 2)
            && pos.y >= camera.y - (awareRange.top - 1) && pos.y <= camera.y + (awareRange.bottom - 2);
    }
};
