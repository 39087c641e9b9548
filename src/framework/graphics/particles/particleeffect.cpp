/*
 * Builds one particle system per "System" node of an effect type and draws them in node order.
 */
#include "framework/graphics/particles/particleeffect.h"

#include "framework/core/exception.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/ztml/ztmlnode.h"

void ParticleEffect::load(const ParticleEffectTypePtr& effectType)
{
    if (!effectType)
        throw stdext::exception("effect type not found");
    // A type without a node gives an effect with no systems.
    if (const ZTMLNodePtr& node = effectType->getNode()) {
        for (const ZTMLNodePtr& child : node->children()) {
            if (child->tag() != "System")
                continue;
            auto system = std::make_shared<ParticleSystem>();
            system->load(child);
            m_systems.push_back(std::move(system));
        }
    }
    // Set last, so an effect whose loading threw has no type.
    m_effectType = effectType;
}

void ParticleEffect::render() const
{
    for (const ParticleSystemPtr& system : m_systems)
        system->render();
}
