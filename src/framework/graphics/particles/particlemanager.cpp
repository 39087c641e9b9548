/*
 * Keeps two registries by name, filled from particle documents, and the list of running effects.
 * An import registers each definition once it has loaded; createEffect looks a type up, loads an
 * effect from it and adds it to the list that poll walks. Both turn a std::exception into a log
 * entry and a failure result, so callers have to check what they get back.
 */
#include "framework/graphics/particles/particlemanager.h"

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"

ParticleManager g_particles;

bool ParticleManager::importParticle(const std::string& file)
{
    try {
        const ZTMLDocumentPtr document = ZTMLDocument::parse(ResourceManager::guessFilePath(file, "ztps"));
        for (const ZTMLNodePtr& node : document->children()) {
            if (node->tag() == "Effect") {
                auto effectType = std::make_shared<ParticleEffectType>();
                effectType->load(node);
                // Reached only if load did not throw, so a broken definition leaves an earlier one
                // of the same name in place.
                m_effectTypes[effectType->getName()] = effectType;
            } else if (node->tag() == "Particle") {
                auto particleType = std::make_shared<ParticleType>();
                particleType->load(node);
                // Replaces the registry entry only: an emitter already loaded holds its own
                // pointer to the older type.
                m_particleTypes[particleType->getName()] = particleType;
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Could not load particles file {}: {}", file, e.what());
        return false;
    }
}

ParticleEffectPtr ParticleManager::createEffect(const std::string& name)
{
    try {
        auto effect = std::make_shared<ParticleEffect>();
        effect->load(getEffectType(name));
        // Joins the list after loading, so an effect whose load throws is never polled.
        m_effects.push_back(effect);
        return effect;
    } catch (const std::exception& e) {
        g_logger.error("Failed to create effect '{}': {}", name, e.what());
        return nullptr;
    }
}

void ParticleManager::removeEffect(const ParticleEffectPtr& effect)
{
    m_effects.remove(effect);
}

void ParticleManager::terminate()
{
    m_effects.clear();
    m_effectTypes.clear();
    m_particleTypes.clear();
}

void ParticleManager::poll()
{
    poll(g_clock.seconds());
}

void ParticleManager::poll(float now)
{
    // Ending takes three passes: an update marks the last system finished, the next pass erases
    // that system, and the one after finds the effect without systems and erases it.
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        auto& systems = (*it)->getSystems();
        if (systems.empty()) {
            it = m_effects.erase(it);
            continue;
        }
        for (size_t i = 0; i < systems.size();) {
            if (systems[i]->isFinished()) {
                // The next system slides into slot i, so i must not advance.
                systems.erase(systems.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // Held while it runs, whatever happens to the effect's vector meanwhile.
            const ParticleSystemPtr system = systems[i];
            system->update(now);
            ++i;
        }
        ++it;
    }
}

ParticleTypePtr ParticleManager::getParticleType(std::string_view name) const
{
    // The map's hash and equality accept a string_view, so the lookup builds no std::string.
    const auto it = m_particleTypes.find(name);
    return it != m_particleTypes.end() ? it->second : nullptr;
}

ParticleEffectTypePtr ParticleManager::getEffectType(std::string_view name) const
{
    const auto it = m_effectTypes.find(name);
    return it != m_effectTypes.end() ? it->second : nullptr;
}
