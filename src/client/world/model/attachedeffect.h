#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/data/spriteanimator.h"
#include "client/declarations.h"
#include "client/outfit.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/drawpooltype.h"
#include "framework/graphics/images/texturetimer.h"
#include "framework/lua/luaobject.h"

// An animated thing type or an image drawn together with its owner (a thing or a tile), with
// its own offsets, timing, light, loop count and lifetime. Logic thread, except draw and
// drawLight, which run on whichever thread records a pass that shows the effect: they only read
// what update brought up to date before the frame was recorded.
class AttachedEffect : public LuaObject
{
public:
    // Per-direction placement: drawn before (onTop false) or after the owner, at an offset that
    // points up and left.
    struct DirControl
    {
        bool onTop{ false };
        int32_t x{ 0 };
        int32_t y{ 0 };
    };

    // A triangle wave between minimum and minimum + height; active when height and speed are both set.
    struct Oscillator
    {
        uint8_t minHeight{ 0 };
        uint8_t height{ 0 };
        uint16_t speed{ 0 };
        int64_t timer{ 0 }; // clock milliseconds

        bool isActive() const { return height > 0 && speed > 0; }
        int getValue(float scale, int64_t now) const;
    };

    AttachedEffect();
    AttachedEffect(const AttachedEffect& other);
    ~AttachedEffect() override = default;

    // A copy with restarted timers and frame, its image fetched again.
    AttachedEffectPtr clone();

    // Once per frame before it is recorded: fetches the image, takes the phase the frame shows and
    // counts a loop each time the phase comes back to 0; then the same for the children. A second
    // call with the same round changes nothing, so an effect reached twice counts once.
    void update(uint32_t round);

    // Draws at dest in the layer `onTop`; without drawThings only the lights are emitted.
    void draw(const Point& dest, bool onTop, LightSink* lightView, bool drawThings = true);
    void drawLight(const Point& dest, LightSink* lightView);

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    uint16_t getThingId() const { return m_thingId; }
    ThingCategory getThingCategory() const { return m_thingCategory; }
    void setThing(uint16_t thingId, ThingCategory category)
    {
        m_thingId = thingId;
        m_thingCategory = category;
    }
    // The thing type of thing id and category; null for an image effect or an unknown id.
    ThingType* getThingType() const;

    const std::string& getTexturePath() const { return m_texturePath; }
    bool isSmooth() const { return m_smooth; }
    // Sets the image path and smooth flag; the texture is loaded when first drawn.
    void setImage(const std::string& path, bool smooth);
    const TexturePtr& getTexture() const { return m_texture; }

    float getSpeed() const { return m_speed / 100.f; }
    void setSpeed(float speed) { m_speed = static_cast<uint8_t>(speed * 100); }
    float getOpacity() const { return m_opacity / 100.f; }
    void setOpacity(float opacity) { m_opacity = static_cast<uint8_t>(opacity * 100); }
    const Size& getSize() const { return m_size; }
    void setSize(const Size& size) { m_size = size; }

    bool isHidingOwner() const { return m_hideOwner; }
    void setHideOwner(bool v) { m_hideOwner = v; }
    bool isTransform() const { return m_transform; }
    void setTransform(bool v) { m_transform = v; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation; }
    void setDisableWalkAnimation(bool v) { m_disableWalkAnimation = v; }
    bool isPermanent() const { return m_permanent; }
    void setPermanent(bool v) { m_permanent = v; }
    bool isFollowingOwner() const { return m_followOwner; }
    void setFollowOwner(bool v) { m_followOwner = v; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool v) { m_canDrawOnUI = v; }

    uint16_t getDuration() const { return m_duration; }
    void setDuration(uint16_t duration) { m_duration = duration; }
    int8_t getLoop() const { return m_loop; }
    void setLoop(int8_t loop) { m_loop = loop; }

    Lmc::Direction getDirection() const;
    // Directions past the last one are clamped to it.
    void setDirection(Lmc::Direction direction);

    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed);
    void setPulse(uint8_t minHeight, uint8_t height, uint16_t speed);
    void setFade(uint8_t minHeight, uint8_t height, uint16_t speed);
    const Oscillator& getBounce() const { return m_bounce; }
    const Oscillator& getPulse() const { return m_pulse; }
    const Oscillator& getFade() const { return m_fade; }

    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setOnTopByDir(Lmc::Direction direction, bool onTop);
    void setDirOffset(Lmc::Direction direction, int8_t x, int8_t y, bool onTop = false);
    const DirControl& getDirControl(Lmc::Direction direction) const;
    const DirControl& getCurrentDirControl() const { return m_offsetDirections[m_direction]; }

    // The shader manager's program of that name, or none.
    void setShader(std::string_view name);
    const PainterShaderProgramPtr& getShader() const { return m_shader; }

    // Child effects drawn with this one (no hooks, no events).
    void attachEffect(const AttachedEffectPtr& effect);
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const { return m_effects; }

    DrawOrder getDrawOrder() const { return m_drawOrder; }
    void setDrawOrder(DrawOrder order) { m_drawOrder = order; }
    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }

    // The creature outfit a transform effect replaces, kept by the creature.
    const Outfit& getOutfit() const { return m_outfit; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }

    // Slides the effect from one position to another over its duration.
    void move(const Position& from, const Position& to);
    const Point& getMoveOffset() const { return m_moveOffset; }

    // The phase of the clock now; applies no loop rule.
    int getCurrentAnimationPhase();
    // The phase the last update took, which the draws show.
    uint8_t getLastPhase() const { return m_lastPhase; }

private:
    int computePhase();
    void ensureTexture();
    void restartTimers();

    int8_t m_loop{ -1 };
    uint8_t m_speed{ 100 };
    uint8_t m_opacity{ 100 };
    uint8_t m_lastPhase{ 0 };
    DrawOrder m_drawOrder{ DrawOrder::THIRD };
    uint16_t m_id{ 0 };
    uint16_t m_duration{ 0 };
    uint32_t m_frame{ 0 };
    // The round of the last update.
    uint32_t m_updateRound{ 0 };
    bool m_hideOwner{ false };
    bool m_transform{ false };
    bool m_canDrawOnUI{ true };
    bool m_disableWalkAnimation{ false };
    bool m_permanent{ false };
    bool m_smooth{ true };
    bool m_followOwner{ false };
    Outfit m_outfit;
    Light m_light;
    uint16_t m_thingId{ 0 };
    ThingCategory m_thingCategory{ ThingInvalidCategory };
    Size m_size{ -1, -1 };
    AnimationTimer m_animationTimer;
    // Frame clock of an animated image, restarted with the animation timer.
    TextureTimer m_frameTimer;
    uint8_t m_direction{ 0 };
    std::array<DirControl, 8> m_offsetDirections{};
    std::string m_texturePath;
    Oscillator m_bounce;
    Oscillator m_pulse;
    Oscillator m_fade;
    PainterShaderProgramPtr m_shader;
    TexturePtr m_texture;
    std::string m_name;
    std::vector<AttachedEffectPtr> m_effects;
    Point m_moveOffset;
};
