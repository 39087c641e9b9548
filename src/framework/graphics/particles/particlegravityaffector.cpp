/*
 * Reads a direction and a strength from the affector's node, then adds strength times step to a
 * particle's velocity along that direction while the affector is active.
 */
#include "framework/graphics/particles/particlegravityaffector.h"

#include <cmath>

#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particlemath.h"
#include "framework/graphics/particles/particlereader.h"
#include "framework/ztml/ztmlnode.h"

void GravityAffector::load(const ZTMLNodePtr& node)
{
    ParticleAffector::load(node);
    // The defaults are set here, not in the members, so they hold only after load; the node's keys
    // then replace them.
    m_angle = particles::degreesToRadians(270.f);
    m_gravity = 9.8f;
    for (const ZTMLNodePtr& child : node->children()) {
        if (child->tag() == "angle")
            m_angle = particles::readDegrees(*child);
        else if (child->tag() == "gravity")
            m_gravity = particles::readFloat(*child);
    }
}

void GravityAffector::affect(Particle& particle, float step)
{
    if (!isActive())
        return;
    const float pull = m_gravity * step;
    PointF velocity = particle.getVelocity();
    // At 270 degrees the cosine is about 0 and the sine -1, so a 0.0166 second step takes about
    // 0.163 off y.
    velocity.x += std::cos(m_angle) * pull;
    velocity.y += std::sin(m_angle) * pull;
    particle.setVelocity(velocity);
}
