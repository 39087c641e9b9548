/*
 * Holds the state of one particle, which step advances and render draws. A step has to come before
 * the first render, because the rectangle and size are computed there. Apart from step,
 * setVelocity is the only public way to change a particle, and the next step turns the new
 * velocity into movement.
 */
#pragma once

#include <vector>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/compositionmode.h"
#include "framework/graphics/particles/particledeclarations.h"

// One particle. Positions are pixels relative to the effect's origin with y growing downward;
// velocity and acceleration count their vertical component upward.
// Logic thread (stepping), or the thread recording the pool that draws it.
class Particle
{
public:
    Particle(const PointF& position, const Size& startSize, const Size& finalSize, const PointF& velocity,
        const PointF& acceleration, float duration, float ignorePhysicsAfter, std::vector<Color> colors,
        std::vector<float> colorStops, CompositionMode compositionMode, TexturePtr texture,
        AnimatedTexturePtr animatedTexture);

    void step(float step);
    // Into the current draw pool, in the effect's coordinates.
    void render() const;

    const PointF& getPosition() const { return m_position; }
    const PointF& getVelocity() const { return m_velocity; }
    void setVelocity(const PointF& velocity) { m_velocity = velocity; }
    const PointF& getAcceleration() const { return m_acceleration; }
    const Rect& getRect() const { return m_rect; }
    const Color& getColor() const { return m_color; }
    const Size& getSize() const { return m_size; }
    const Size& getStartSize() const { return m_startSize; }
    const Size& getFinalSize() const { return m_finalSize; }
    float getDuration() const { return m_duration; }
    float getElapsed() const { return m_elapsed; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    const TexturePtr& getTexture() const { return m_texture; }
    bool isFinished() const { return m_finished; }

private:
    void updateColor();
    void updateSize();
    void updatePosition(float step);
    void updateRect();

    // Used up from the front: the blend in progress runs between entries 0 and 1.
    std::vector<Color> m_colors;
    // Fractions of the duration, not seconds: 0.25 in a life of 4 seconds is second 1.
    std::vector<float> m_colorStops;
    TexturePtr m_texture;
    // Supplies the drawn frame, but only when m_texture is set too.
    AnimatedTexturePtr m_animatedTexture;
    PointF m_position;
    PointF m_velocity;
    PointF m_acceleration;
    Rect m_rect;
    Color m_color{ Color::white };
    Size m_size;
    Size m_startSize;
    Size m_finalSize;
    // Negative means endless; zero finishes on the first step.
    float m_duration;
    // Age from which updatePosition does nothing, while colour and size go on changing. Negative
    // means never.
    float m_ignorePhysicsAfter;
    float m_elapsed{ 0.f };
    CompositionMode m_compositionMode;
    bool m_finished{ false };
};
