#pragma once

#include "framework/graphics/particles/particleaffector.h"

// Accelerates particles along one direction; the default 270 degrees pulls them down the screen.
class GravityAffector : public ParticleAffector
{
public:
    void load(const ZTMLNodePtr& node) override;
    void affect(Particle& particle, float step) override;

    float getAngle() const { return m_angle; }
    float getGravity() const { return m_gravity; }

private:
    float m_angle{ 0.f };
    float m_gravity{ 0.f };
};
