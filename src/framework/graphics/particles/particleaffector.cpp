/*
 * Draws an affector's delay and duration from the bounds in its node, then counts time to make it
 * active and later finished.
 */
#include "framework/graphics/particles/particleaffector.h"

#include "framework/core/random.h"
#include "framework/graphics/particles/particlereader.h"
#include "framework/ztml/ztmlnode.h"

void ParticleAffector::load(const ZTMLNodePtr& node)
{
    float minDelay = 0.f, maxDelay = 0.f;
    float minDuration = -1.f, maxDuration = -1.f;
    // Keys apply in node order, so a later one wins: "delay" 2 followed by "max-delay" 5 draws
    // from 2 to 5. Without duration keys both bounds stay -1, which means endless.
    for (const ZTMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "delay")
            minDelay = maxDelay = particles::readFloat(*child);
        else if (tag == "min-delay")
            minDelay = particles::readFloat(*child);
        else if (tag == "max-delay")
            maxDelay = particles::readFloat(*child);
        else if (tag == "duration")
            minDuration = maxDuration = particles::readFloat(*child);
        else if (tag == "min-duration")
            minDuration = particles::readFloat(*child);
        else if (tag == "max-duration")
            maxDuration = particles::readFloat(*child);
    }
    m_delay = stdext::random_range(minDelay, maxDelay);
    m_duration = stdext::random_range(minDuration, maxDuration);
}

void ParticleAffector::step(float step)
{
    if (m_duration >= 0 && m_elapsed >= m_delay + m_duration) {
        m_finished = true;
        return;
    }
    // The comparison is strict, so even without a delay the first step leaves the affector
    // inactive.
    if (!m_active && m_elapsed > m_delay)
        m_active = true;
    m_elapsed += step;
}
