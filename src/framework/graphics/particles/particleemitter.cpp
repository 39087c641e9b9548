/*
 * Turns an emitter node into timed bursts of particles. load fills in the settings and insists on
 * a registered particle type, which burst relies on without testing it again. step adds up
 * simulated time, works out how many bursts should have happened by then and fires the missing
 * ones into the system it is given. The system's particle cap is tested before each burst and
 * again before each particle.
 */
#include "framework/graphics/particles/particleemitter.h"

#include <cmath>

#include "framework/core/exception.h"
#include "framework/core/random.h"
#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlemath.h"
#include "framework/graphics/particles/particlereader.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/ztml/ztmlnode.h"

namespace {

float randomIn(const ParticleType::Range& range)
{
    return stdext::random_range(range.min, range.max);
}

Size scaled(const Size& size, float multiplier)
{
    return Size(particles::truncate(size.width() * multiplier), particles::truncate(size.height() * multiplier));
}

} // namespace

void ParticleEmitter::load(const ZTMLNodePtr& node)
{
    for (const ZTMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "duration")
            m_duration = particles::readFloat(*child);
        else if (tag == "delay")
            m_delay = particles::readFloat(*child);
        else if (tag == "burst-rate")
            m_burstRate = particles::readFloat(*child);
        else if (tag == "burst-count")
            m_burstCount = child->value<int>();
        else if (tag == "particle-type")
            m_particleType = g_particles.getParticleType(child->value());
    }
    // An unregistered name looks up as null, so a particle type must be registered before an
    // emitter that names it is loaded. The last "particle-type" key decides, even when an earlier
    // one was valid.
    if (!m_particleType)
        throw stdext::exception("emitter didn't provide a valid particle type");
}

void ParticleEmitter::step(ParticleSystem& system, float step)
{
    m_elapsed += step;
    // The delay does not eat into the duration: duration 2 and delay 1 end at 3 seconds. The step
    // that reaches the end fires nothing.
    if (m_duration > 0 && m_elapsed >= m_duration + m_delay) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (m_elapsed <= m_delay)
            return;
        m_active = true;
    }
    // A zero rate gives the first burst only; a negative one none.
    const int due = particles::truncate(std::floor((m_elapsed - m_delay) * m_burstRate) + 1);
    // Bursts of no particles are skipped outright: a huge rate would otherwise spin here.
    if (m_burstCount > 0) {
        // Burst n falls due at delay + n / rate. With rate 2 and no delay, 0.6 seconds give
        // floor(1.2) + 1 = 2, so bursts 0 and 1 are out by then.
        for (int burstNumber = m_currentBurst; burstNumber < due && !system.isFull(); ++burstNumber)
            burst(system);
    }
    // Moves on even when the system was full, so bursts missed for lack of room are dropped and
    // not made up later.
    m_currentBurst = due;
}

void ParticleEmitter::burst(ParticleSystem& system) const
{
    const ParticleType& type = *m_particleType;
    // Drawn once per burst: its particles share one origin and differ in duration, velocity,
    // acceleration and size.
    const float radius = randomIn(type.getPositionRadius());
    const float angle = randomIn(type.getPositionAngle());
    // The sum is made in 64 bits, as a saturated int offset plus the position could overflow an
    // int.
    const PointF origin(static_cast<float>(particles::truncate(std::cos(angle) * radius) + int64_t{ m_position.x }),
        static_cast<float>(particles::truncate(std::sin(angle) * radius) + int64_t{ m_position.y }));

    for (int i = 0; i < m_burstCount && !system.isFull(); ++i) {
        const float duration = randomIn(type.getDuration());
        const float speed = randomIn(type.getVelocity());
        const float direction = randomIn(type.getVelocityAngle());
        const PointF velocity(std::cos(direction) * speed, std::sin(direction) * speed);
        const float magnitude = randomIn(type.getAcceleration());
        const float accelerationDirection = randomIn(type.getAccelerationAngle());
        const PointF acceleration(std::cos(accelerationDirection) * magnitude, std::sin(accelerationDirection) * magnitude);
        // One draw serves both sizes, so growth stays in proportion: 32 to 64 with 1.5 becomes 48
        // to 96.
        const float multiplier = randomIn(type.getSizeMultiplier());
        system.addParticle(std::make_shared<Particle>(origin, scaled(type.getStartSize(), multiplier),
            scaled(type.getFinalSize(), multiplier), velocity, acceleration,
            duration, type.getIgnorePhysicsAfter(), type.getColors(),
            type.getColorStops(), type.getCompositionMode(), type.getTexture(),
            type.getAnimatedTexture()));
    }
}
