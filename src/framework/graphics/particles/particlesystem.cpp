/*
 * Builds emitters and affectors from a node and advances them and the particles in fixed steps,
 * however irregularly update is called. Each step runs emitters, then affectors, then particles,
 * so a new particle is already moved in the step that spawned it. All three lists go through
 * stepLiving, which drops an entry on the pass after the one in which it finished.
 */
#include "framework/graphics/particles/particlesystem.h"

#include <algorithm>
#include <cmath>

#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particleattractionaffector.h"
#include "framework/graphics/particles/particleemitter.h"
#include "framework/graphics/particles/particlegravityaffector.h"
#include "framework/graphics/particles/particlemath.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Drops the finished entries and steps the others, in order, in one pass; entries appended
// while it runs (particles from this step's bursts) are kept and visited too.
template<typename T, typename Step>
void stepLiving(std::vector<std::shared_ptr<T>>& items, Step&& stepItem)
{
    // Slots below kept hold the survivors: with A, a finished B and C, A stays in slot 0, C moves
    // to slot 1 and the resize cuts the list to 2.
    size_t kept = 0;
    // Uses an index and reads size() afresh, because an append may reallocate the vector and
    // invalidate iterators.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->isFinished())
            continue;
        if (kept != i)
            items[kept] = std::move(items[i]);
        stepItem(*items[kept]);
        ++kept;
    }
    items.resize(kept);
}

} // namespace

ParticleSystem::ParticleSystem() :
    ParticleSystem(g_clock.seconds()) { }

ParticleSystem::ParticleSystem(float now) :
    m_lastUpdate(now) { }

void ParticleSystem::load(const ZTMLNodePtr& node)
{
    for (const ZTMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "Emitter") {
            auto emitter = std::make_shared<ParticleEmitter>();
            emitter->load(child);
            m_emitters.push_back(std::move(emitter));
        } else if (tag.find("Affector") != std::string::npos) {
            ParticleAffectorPtr affector;
            if (tag == "GravityAffector")
                affector = std::make_shared<GravityAffector>();
            else if (tag == "AttractionAffector")
                affector = std::make_shared<AttractionAffector>();
            // A tag that contains "Affector" but names neither kind is ignored.
            if (!affector)
                continue;
            affector->load(child);
            m_affectors.push_back(std::move(affector));
        }
    }
}

void ParticleSystem::update()
{
    update(g_clock.seconds());
}

void ParticleSystem::update(float now)
{
    const float elapsed = now - m_lastUpdate;
    if (elapsed < particles::STEP_SECONDS)
        return;
    // Affectors alone do not keep a system alive; an emitter without an end does, even while no
    // particle lives.
    if (m_particles.empty() && m_emitters.empty()) {
        m_finished = true;
        return;
    }
    // The remainder stays owed: 0.05 seconds after the last update, 3 steps run and about 0.0002
    // seconds carry over. After a 10 second stall all 602 due steps count as settled here, though
    // only 60 run.
    m_lastUpdate = now - std::fmod(elapsed, particles::STEP_SECONDS);
    const float due = std::floor(elapsed / particles::STEP_SECONDS);
    // Compared as a float first, because casting a value beyond int's range is undefined.
    const int steps = due < MAX_STEPS_PER_UPDATE ? static_cast<int>(due) : MAX_STEPS_PER_UPDATE;
    for (int i = 0; i < steps; ++i)
        step();
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void ParticleSystem::step()
{
    stepEmitters();
    stepAffectors();
    stepParticles();
}

void ParticleSystem::stepEmitters()
{
    stepLiving(m_emitters, [this](ParticleEmitter& emitter) { emitter.step(*this, particles::STEP_SECONDS); });
}

void ParticleSystem::stepAffectors()
{
    stepLiving(m_affectors, [](ParticleAffector& affector) { affector.step(particles::STEP_SECONDS); });
}

void ParticleSystem::stepParticles()
{
    stepLiving(m_particles, [this](Particle& particle) {
        // Affectors act in document order, and before the particle's own step.
        for (const ParticleAffectorPtr& affector : m_affectors)
            affector->affect(particle, particles::STEP_SECONDS);
        particle.step(particles::STEP_SECONDS);
    });
}

void ParticleSystem::render() const
{
    for (const ParticlePtr& particle : m_particles)
        particle->render();
}
