/*
 * Changes a particle's velocity toward or away from one point, then brakes it.
 */
#include "framework/graphics/particles/particleattractionaffector.h"

#include <cmath>

#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particlereader.h"
#include "framework/ztml/ztmlnode.h"

void AttractionAffector::load(const ZTMLNodePtr& node)
{
    // The base reads its delay and duration keys from the same children; each loader skips the
    // tags it does not know.
    ParticleAffector::load(node);
    m_acceleration = 32.f;
    m_reduction = 0.f;
    m_repel = false;
    m_position = Point(0, 0);
    for (const ZTMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "acceleration")
            m_acceleration = particles::readFloat(*child);
        else if (tag == "velocity-reduction-percent")
            m_reduction = particles::readFloat(*child);
        else if (tag == "repelish")
            m_repel = child->value<bool>();
    }
}

void AttractionAffector::affect(Particle& particle, float step)
{
    if (!isActive())
        return;
    const PointF& position = particle.getPosition();
    // Vertical velocity counts upward while positions grow downward.
    const float dx = static_cast<float>(m_position.x) - position.x;
    // A particle at y 40 with the point at y 0 gives +40, a push upward.
    const float dy = position.y - static_cast<float>(m_position.y);
    const float distance = std::sqrt(dx * dx + dy * dy);
    // At the point itself there is no direction and the division below would be by zero, so the
    // velocity is left alone, braking included.
    if (distance == 0.f)
        return;
    const float sign = m_repel ? -1.f : 1.f;
    // Dividing by the distance makes the push equally strong near and far. With differences 30 and
    // 40, acceleration 32, step 0.5 and reduction 50, a resting particle gains 9.6 in x, braked to
    // 7.2.
    const auto push = [&](float velocity, float difference) {
        const float pushed = velocity + sign * (difference / distance) * m_acceleration * step;
        return pushed - pushed * m_reduction / 100.f * step;
    };
    const PointF& velocity = particle.getVelocity();
    particle.setVelocity(PointF(push(velocity.x, dx), push(velocity.y, dy)));
}
