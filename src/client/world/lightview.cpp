/*
 * Appends light sources in call order, without merging or filtering them.
 */
#include "client/world/lightview.h"

void LightView::addLightSource(const Point& center, const Light& light, float intensityFactor)
{
    m_sources.push_back({ center, light, intensityFactor });
}
