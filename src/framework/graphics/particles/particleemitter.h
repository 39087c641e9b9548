#pragma once

#include "framework/core/point.h"
#include "framework/graphics/particles/particledeclarations.h"
#include "framework/ztml/declarations.h"

// Spawns bursts of particles of one type at a fixed rate, after its delay and for its duration
// (0 or less: for ever). Logic thread.
class ParticleEmitter
{
public:
    // Throws "emitter didn't provide a valid particle type" when the node names no registered
    // particle type, ZTMLException for a value that does not convert.
    void load(const ZTMLNodePtr& node);
    // Appends the particles due by now to the system.
    void step(ParticleSystem& system, float step);

    const Point& getPosition() const { return m_position; }
    float getDuration() const { return m_duration; }
    float getDelay() const { return m_delay; }
    float getElapsed() const { return m_elapsed; }
    float getBurstRate() const { return m_burstRate; }
    int getBurstCount() const { return m_burstCount; }
    int getCurrentBurst() const { return m_currentBurst; }
    const ParticleTypePtr& getParticleType() const { return m_particleType; }
    bool isFinished() const { return m_finished; }
    bool isActive() const { return m_active; }

private:
    void burst(ParticleSystem& system) const;

    Point m_position;
    float m_duration{ -1.f };
    float m_delay{ 0.f };
    float m_elapsed{ 0.f };
    float m_burstRate{ 1.f };
    int m_currentBurst{ 0 };
    int m_burstCount{ 32 };
    bool m_finished{ false };
    bool m_active{ false };
    ParticleTypePtr m_particleType;
};
