#pragma once

#include "client/declarations.h"
#include "framework/core/point.h"

// Where the drawing of things leaves the lights of what it draws; the map's light view is one.
class LightSink
{
public:
    virtual void addLightSource(const Point& center, const Light& light, float intensityFactor = 1.0f) = 0;

protected:
    ~LightSink() = default;
};
