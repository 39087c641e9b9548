#pragma once

#include "framework/core/point.h"
#include "framework/graphics/particles/particleaffector.h"

// Accelerates particles toward a point of the effect (away from it when repelling), and
// brakes them by a percentage of their velocity per second.
class AttractionAffector : public ParticleAffector
{
public:
    void load(const ZTMLNodePtr& node) override;
    void affect(Particle& particle, float step) override;

    const Point& getPosition() const { return m_position; }
    float getAcceleration() const { return m_acceleration; }
    float getVelocityReductionPercent() const { return m_reduction; }
    bool isRepelling() const { return m_repel; }

private:
    Point m_position;
    float m_acceleration{ 0.f };
    float m_reduction{ 0.f };
    bool m_repel{ false };
};
