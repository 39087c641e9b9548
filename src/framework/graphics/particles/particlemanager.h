#pragma once

#include <list>
#include <string>
#include <unordered_map>

#include "framework/core/hash.h"
#include "framework/graphics/particles/particledeclarations.h"

// The effect and particle types imported from particle documents (.ztps), and the running
// effects, which it advances once per logic pass. Logic thread (imports made while the script
// modules load at start-up run on the main thread, before the logic loop exists).
class ParticleManager
{
public:
    using EffectTypeMap = std::unordered_map<std::string, ParticleEffectTypePtr, stdext::string_hash, std::equal_to<>>;
    using ParticleTypeMap = std::unordered_map<std::string, ParticleTypePtr, stdext::string_hash, std::equal_to<>>;

    // Registers every "Effect" and "Particle" of the document, a later definition replacing
    // an earlier one of the same name. Never throws: a failure is logged and gives false, and
    // the definitions read before it stay registered.
    bool importParticle(const std::string& file);
    // Instantiates a registered effect type and runs it; null (the reason logged) on failure.
    ParticleEffectPtr createEffect(const std::string& name);
    // Takes every occurrence of the effect out of the running effects.
    void removeEffect(const ParticleEffectPtr& effect);
    // Empties the running effects and both registries.
    void terminate();

    // Advances every running effect by the clock (by `now`) and drops the finished ones.
    void poll();
    void poll(float now);

    ParticleTypePtr getParticleType(std::string_view name) const;
    ParticleEffectTypePtr getEffectType(std::string_view name) const;
    const EffectTypeMap& getEffectsTypes() const { return m_effectTypes; }
    const ParticleTypeMap& getParticleTypes() const { return m_particleTypes; }
    const std::list<ParticleEffectPtr>& getEffects() const { return m_effects; }

private:
    EffectTypeMap m_effectTypes;
    ParticleTypeMap m_particleTypes;
    std::list<ParticleEffectPtr> m_effects;
};

extern ParticleManager g_particles;
