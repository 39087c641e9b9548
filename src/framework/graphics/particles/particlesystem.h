#pragma once

#include <cstddef>
#include <vector>

#include "framework/graphics/particles/particledeclarations.h"
#include "framework/ztml/declarations.h"

// The emitters, affectors and particles of one "System" node of an effect, advanced in fixed
// steps of particles::STEP_SECONDS. Logic thread; drawn by the thread recording the pool.
class ParticleSystem
{
public:
    // A stall (a hidden window, a debugger) is caught up by at most this many steps per update,
    // about one second of simulated time; the rest of the stalled time is skipped.
    static constexpr int MAX_STEPS_PER_UPDATE = 60;
    // Documents may ask for any burst count and rate; a system holds at most this many live
    // particles and spawns no more until some have finished.
    static constexpr size_t MAX_PARTICLES = 16384;

    // The clock's seconds now.
    ParticleSystem();
    explicit ParticleSystem(float now);

    // Reads the emitters and affectors of a "System" node; the loaders' errors propagate.
    void load(const ZTMLNodePtr& node);
    // Runs the steps due by the clock (by `now`), keeping the fraction of a step for later.
    void update();
    void update(float now);
    void step();
    // Into the current draw pool, in the effect's coordinates.
    void render() const;

    // False, and the particle dropped, when the system is full.
    bool addParticle(ParticlePtr particle)
    {
        if (isFull())
            return false;
        m_particles.push_back(std::move(particle));
        return true;
    }
    bool isFull() const { return m_particles.size() >= MAX_PARTICLES; }

    bool isFinished() const { return m_finished; }
    float getLastUpdate() const { return m_lastUpdate; }
    const std::vector<ParticlePtr>& getParticles() const { return m_particles; }
    const std::vector<ParticleEmitterPtr>& getEmitters() const { return m_emitters; }
    const std::vector<ParticleAffectorPtr>& getAffectors() const { return m_affectors; }

private:
    void stepEmitters();
    void stepAffectors();
    void stepParticles();

    bool m_finished{ false };
    float m_lastUpdate;
    std::vector<ParticlePtr> m_particles;
    std::vector<ParticleEmitterPtr> m_emitters;
    std::vector<ParticleAffectorPtr> m_affectors;
};
