#pragma once

#include <vector>

#include "framework/graphics/particles/particledeclarations.h"

// One running instance of an effect type: a particle system per "System" node of the type.
// Logic thread; drawn by the thread recording the pool.
class ParticleEffect
{
public:
    // Throws "effect type not found" without a type, and the loaders' errors.
    void load(const ParticleEffectTypePtr& effectType);
    // Into the current draw pool; the owner translates the pool to the effect's origin first.
    void render() const;

    std::vector<ParticleSystemPtr>& getSystems() { return m_systems; }
    const std::vector<ParticleSystemPtr>& getSystems() const { return m_systems; }
    const ParticleEffectTypePtr& getEffectType() const { return m_effectType; }

private:
    std::vector<ParticleSystemPtr> m_systems;
    ParticleEffectTypePtr m_effectType;
};
