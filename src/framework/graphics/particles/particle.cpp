/*
 * Ages one particle step by step and records it for drawing. Each step sets the colour and size
 * from the time elapsed so far, moves the position, builds the rectangle from the new size and
 * position, and only then adds the step to the clock. The first step therefore shows the particle
 * at age zero. render changes nothing in the particle and draws the rectangle and colour that the
 * last step left.
 */
#include "framework/graphics/particles/particle.h"

#include <algorithm>
#include <cstdint>

#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/particles/particlemath.h"

namespace {

// The fraction is cut, not rounded: halfway from 0 to 1 gives 127. The mask keeps the result in
// one byte so that it can be shifted into a packed colour.
uint32_t mixComponent(float from, float to, float fraction)
{
    return static_cast<uint32_t>((from * (1.f - fraction) + to * fraction) * 255.f) & 0xFF;
}

} // namespace

Particle::Particle(const PointF& position, const Size& startSize, const Size& finalSize, const PointF& velocity,
    const PointF& acceleration, float duration, float ignorePhysicsAfter, std::vector<Color> colors,
    std::vector<float> colorStops, CompositionMode compositionMode, TexturePtr texture,
    AnimatedTexturePtr animatedTexture) :
    m_colors(std::move(colors)),
    m_colorStops(std::move(colorStops)),
    m_texture(std::move(texture)),
    m_animatedTexture(std::move(animatedTexture)),
    m_position(position),
    m_velocity(velocity),
    m_acceleration(acceleration),
    m_startSize(startSize),
    m_finalSize(finalSize),
    m_duration(duration),
    m_ignorePhysicsAfter(ignorePhysicsAfter),
    m_compositionMode(compositionMode)
{ }

// The end is noticed on the step after the duration is reached: with duration 1 and steps of 0.5,
// two steps update and the third finishes. A negative duration never finishes.
void Particle::step(float step)
{
    // Also ends a zero duration before anything divides by it.
    if (m_duration >= 0 && m_elapsed >= m_duration) {
        m_finished = true;
        return;
    }
    if (m_animatedTexture)
        m_animatedTexture->update();
    updateColor();
    updateSize();
    updatePosition(step);
    updateRect();
    m_elapsed += step;
}

void Particle::updateColor()
{
    // Colours and stops pair by index; without a full pairing the colour stays white.
    if (m_colors.empty() || m_colors.size() != m_colorStops.size())
        return;
    const float t = m_elapsed / m_duration;
    if (m_colors.size() >= 2 && t < m_colorStops[1]) {
        // Stops that do not rise, and times before the first stop (endless particles run
        // backwards), keep the fraction inside the two colours.
        const float span = m_colorStops[1] - m_colorStops[0];
        const float fraction = span > 0 ? std::clamp((t - m_colorStops[0]) / span, 0.f, 1.f) : 0.f;
        const Color& from = m_colors[0];
        const Color& to = m_colors[1];
        // Red takes the lowest byte and alpha the highest, so opaque red is 0xFF0000FF.
        m_color = Color(mixComponent(from.rF(), to.rF(), fraction) | mixComponent(from.gF(), to.gF(), fraction) << 8 | mixComponent(from.bF(), to.bF(), fraction) << 16 | mixComponent(from.aF(), to.aF(), fraction) << 24);
    } else if (m_colors.size() >= 2) {
        // Dropping the passed stop keeps the current segment at indexes 0 and 1. The colour stays
        // as it was for this step, and at most one stop goes per step.
        m_colors.erase(m_colors.begin());
        m_colorStops.erase(m_colorStops.begin());
    } else if (m_color.rgba() != m_colors.front().rgba()) {
        m_color = m_colors.front();
    }
}

void Particle::updateSize()
{
    // The growth rate is cut to whole pixels per second before it is applied.
    const auto dimension = [this](int start, int final) {
        const float change = static_cast<float>(int64_t{ final } - start);
        // Growing from 10 to 15 in 2 seconds gives a rate of 2, not 2.5, so the size is 13 after
        // 1.5 seconds. The difference is taken in 64 bits because it can exceed an int.
        const int rate = particles::truncate(change / m_duration);
        return particles::truncate(static_cast<double>(start) + particles::truncate(static_cast<float>(rate) * m_elapsed));
    };
    m_size = Size(dimension(m_startSize.width(), m_finalSize.width()), dimension(m_startSize.height(), m_finalSize.height()));
}

void Particle::updatePosition(float step)
{
    if (m_ignorePhysicsAfter >= 0 && m_elapsed >= m_ignorePhysicsAfter)
        return;
    // The position uses the velocity from before this step's acceleration: velocity 10,
    // acceleration 10 and step 0.5 move x by 5, then leave velocity 15.
    m_position.x += m_velocity.x * step;
    m_position.y -= m_velocity.y * step;
    m_velocity.x += m_acceleration.x * step;
    m_velocity.y += m_acceleration.y * step;
}

void Particle::updateRect()
{
    // Centres the rectangle on the position. The right and bottom edges are inclusive: x 100 and
    // width 10 give 95 to 104.
    const int64_t left = int64_t{ particles::truncate(m_position.x) } - m_size.width() / 2;
    const int64_t top = int64_t{ particles::truncate(m_position.y) } - m_size.height() / 2;
    m_rect.setLeft(particles::truncate(static_cast<double>(left)));
    m_rect.setTop(particles::truncate(static_cast<double>(top)));
    m_rect.setRight(particles::truncate(static_cast<double>(left + m_size.width() - 1)));
    m_rect.setBottom(particles::truncate(static_cast<double>(top + m_size.height() - 1)));
}

void Particle::render() const
{
    if (!m_texture) {
        g_drawPool.addFilledRect(m_rect, m_color);
        return;
    }
    const TexturePtr* source = &m_texture;
    if (m_animatedTexture) {
        const auto& frames = m_animatedTexture->getFrames();
        const uint32_t frame = m_animatedTexture->getCurrentFrame();
        // A frame index out of range or an empty frame draws nothing.
        if (frame >= frames.size() || !frames[frame])
            return;
        source = &frames[frame];
    }
    // Chosen only once a picture will be drawn, so that a skipped one leaves the mode to nobody.
    g_drawPool.setCompositionMode(m_compositionMode, true);
    g_drawPool.addTexturedRect(m_rect, *source, Rect(0, 0, (*source)->getWidth(), (*source)->getHeight()), m_color);
}
