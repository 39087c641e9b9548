#pragma once

#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/compositionmode.h"
#include "framework/graphics/particles/particledeclarations.h"
#include "framework/ztml/declarations.h"

// How one particle looks and moves, read from a "Particle" node of a particle document.
// Angles are kept in radians, except the defaults, which are the raw number 360.
class ParticleType
{
public:
    // Lower and upper bound of a random draw; either may be the larger.
    struct Range
    {
        float min;
        float max;
    };

    // Applies the node's keys in order; throws ZTMLException for a value that does not
    // convert and stdext::exception when the colours do not match their stops.
    void load(const ZTMLNodePtr& node);

    const std::string& getName() const { return m_name; }
    const std::vector<Color>& getColors() const { return m_colors; }
    const std::vector<float>& getColorStops() const { return m_colorStops; }
    const TexturePtr& getTexture() const { return m_texture; }
    const AnimatedTexturePtr& getAnimatedTexture() const { return m_animatedTexture; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    const Size& getStartSize() const { return m_startSize; }
    const Size& getFinalSize() const { return m_finalSize; }
    const Range& getSizeMultiplier() const { return m_sizeMultiplier; }
    const Range& getPositionRadius() const { return m_positionRadius; }
    const Range& getPositionAngle() const { return m_positionAngle; }
    const Range& getVelocity() const { return m_velocity; }
    const Range& getVelocityAngle() const { return m_velocityAngle; }
    const Range& getAcceleration() const { return m_acceleration; }
    const Range& getAccelerationAngle() const { return m_accelerationAngle; }
    const Range& getDuration() const { return m_duration; }
    float getIgnorePhysicsAfter() const { return m_ignorePhysicsAfter; }

private:
    void loadTexture(const ZTMLNodePtr& node);

    std::string m_name;
    std::vector<Color> m_colors;
    std::vector<float> m_colorStops;
    TexturePtr m_texture;
    AnimatedTexturePtr m_animatedTexture;
    CompositionMode m_compositionMode{ CompositionMode::NORMAL };
    Size m_startSize{ 32, 32 };
    Size m_finalSize{ 32, 32 };
    Range m_sizeMultiplier{ 1.f, 1.f };
    Range m_positionRadius{ 0.f, 3.f };
    Range m_positionAngle{ 0.f, 360.f };
    Range m_velocity{ 32.f, 64.f };
    Range m_velocityAngle{ 0.f, 360.f };
    Range m_acceleration{ 32.f, 64.f };
    Range m_accelerationAngle{ 0.f, 360.f };
    Range m_duration{ 0.f, 10.f };
    float m_ignorePhysicsAfter{ -1.f };
};
