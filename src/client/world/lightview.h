#pragma once

#include <vector>

#include "client/declarations.h"
#include "framework/core/point.h"

// The light of one map view. For now it only collects the light sources of a frame; the light
// map and its drawing are built on top of this list by the map view.
// Used by the thread that records the view's frame.
class LightView
{
public:
    struct Source
    {
        Point center;
        Light light;
        float intensityFactor{ 1.0f };
    };

    void addLightSource(const Point& center, const Light& light, float intensityFactor = 1.0f);
    const std::vector<Source>& getSources() const { return m_sources; }
    void clear() { m_sources.clear(); }

private:
    std::vector<Source> m_sources;
};
