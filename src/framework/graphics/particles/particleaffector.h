#pragma once

#include "framework/graphics/particles/particledeclarations.h"
#include "framework/ztml/declarations.h"

// Pushes the particles of its system once its delay has passed, for its duration (negative:
// for ever). Each effect draws its own delay and duration from the bounds when it is created.
// Logic thread.
class ParticleAffector
{
public:
    virtual ~ParticleAffector() = default;

    // Reads the delay and duration bounds and draws the two values; the kinds add their keys.
    virtual void load(const ZTMLNodePtr& node);
    // Does nothing unless active.
    virtual void affect(Particle& particle, float step) = 0;

    void step(float step);

    bool isFinished() const { return m_finished; }
    bool isActive() const { return m_active; }
    float getDelay() const { return m_delay; }
    float getDuration() const { return m_duration; }
    float getElapsed() const { return m_elapsed; }

private:
    bool m_finished{ false };
    bool m_active{ false };
    float m_delay{ 0.f };
    float m_duration{ -1.f };
    float m_elapsed{ 0.f };
};
