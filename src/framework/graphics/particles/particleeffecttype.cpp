/*
 * Keeps its own copy of the node, from which ParticleEffect later builds systems, and picks out
 * the name and description.
 */
#include "framework/graphics/particles/particleeffecttype.h"

#include "framework/ztml/ztmlnode.h"

void ParticleEffectType::load(const ZTMLNodePtr& node)
{
    m_node = node->clone();
    for (const ZTMLNodePtr& child : node->children()) {
        if (child->tag() == "name")
            m_name = child->value();
        else if (child->tag() == "description")
            m_description = child->value();
    }
}
