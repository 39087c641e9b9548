/*
 * Handles the timing, placement and drawing of an effect shown with its owner, either an image or
 * a thing type, and of the child effects it carries. Each frame update runs first and leaves the
 * phase in m_lastPhase and the image frame in m_frame; draw then only reads them, so recording a
 * pass does not advance the animation. The slide begun by move is measured from the same timer
 * that thing animations can run on. Bounce, pulse and fade are separate waves worked out from the
 * clock while drawing.
 */
#include "client/world/model/attachedeffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/lightsink.h"
#include "client/world/model/luafieldscopy.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/texturemanager.h"

namespace {
// The direction checks in this class compare with this bound before indexing m_offsetDirections,
// so it must stay below that array's 8 entries.
constexpr uint8_t LAST_DIRECTION = Lmc::NorthWest;
}

// The value climbs and falls by one unit per speed / 100 milliseconds, so a larger speed is
// slower. With minHeight 0, height 10, speed 200 and scale 1, 30 ms give t = 15 and a result of 0
// + 10 - |10 - 15| = 5, on the way down. Speed must not be 0 here; draw tests isActive first.
int AttachedEffect::Oscillator::getValue(float scale, int64_t now) const
{
    const int a = static_cast<int>(minHeight * scale);
    const int h = static_cast<int>(height * scale);
    // A small scale can truncate the height to 0 (1 * 0.5), and the modulo below would then divide
    // by zero.
    if (h <= 0)
        return a;
    const auto t = static_cast<int64_t>((now - timer) / (speed / 100.0));
    return static_cast<int>(a + h - std::abs(h - static_cast<int>(t % (2 * h))));
}

AttachedEffect::AttachedEffect()
{
    m_animationTimer.start = g_clock.millis();
    m_frameTimer.restart(m_animationTimer.start);
}

AttachedEffect::AttachedEffect(const AttachedEffect& other) = default;

// The copy takes m_effects as shared pointers, so a clone and its source hold the same child
// objects. The loop count is copied as it stands.
AttachedEffectPtr AttachedEffect::clone()
{
    auto copy = std::make_shared<AttachedEffect>(*this);
    copyLuaFields(*this, *copy);
    copy->m_frame = 0;
    // Otherwise a clone of an effect already updated this round would miss its own update. For the
    // same reason update must not be given round 0, the value a new effect starts with.
    copy->m_updateRound = 0;
    copy->restartTimers();
    if (!copy->m_texturePath.empty())
        copy->m_texture.reset(); // fetched again on its first draw, from its own first frame
    return copy;
}

// One clock reading starts all the timers, so the waves and the animation begin together.
void AttachedEffect::restartTimers()
{
    const int64_t now = g_clock.millis();
    m_animationTimer = AnimationTimer{ now, false };
    m_frameTimer.restart(now);
    m_bounce.timer = now;
    m_pulse.timer = now;
    m_fade.timer = now;
}

ThingType* AttachedEffect::getThingType() const
{
    if (m_thingId == 0 || m_thingCategory >= ThingInvalidCategory)
        return nullptr;
    return g_things.rawThingType(m_thingId, m_thingCategory);
}

void AttachedEffect::setImage(const std::string& path, bool smooth)
{
    m_texturePath = path;
    m_smooth = smooth;
    m_texture.reset();
}

// A load that yields null is tried again on the next call, because only m_texture itself is
// tested.
void AttachedEffect::ensureTexture()
{
    if (!m_texture && !m_texturePath.empty())
        m_texture = g_textures.getTexture(m_texturePath, m_smooth);
}

Lmc::Direction AttachedEffect::getDirection() const { return static_cast<Lmc::Direction>(m_direction); }

// getCurrentDirControl indexes with m_direction unchecked, so the clamp has to happen here.
void AttachedEffect::setDirection(Lmc::Direction direction)
{
    m_direction = std::min<uint8_t>(direction, LAST_DIRECTION);
}

// The wave starts at minHeight, and setting it again restarts it. A height or speed of 0 switches
// it off. The same holds for setPulse and setFade.
void AttachedEffect::setBounce(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_bounce = { minHeight, height, speed, g_clock.millis() };
}

void AttachedEffect::setPulse(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_pulse = { minHeight, height, speed, g_clock.millis() };
}

void AttachedEffect::setFade(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_fade = { minHeight, height, speed, g_clock.millis() };
}

void AttachedEffect::setOnTop(bool onTop)
{
    for (auto& control : m_offsetDirections)
        control.onTop = onTop;
}

void AttachedEffect::setOffset(int16_t x, int16_t y)
{
    for (auto& control : m_offsetDirections) {
        control.x = x;
        control.y = y;
    }
}

void AttachedEffect::setOnTopByDir(Lmc::Direction direction, bool onTop)
{
    if (direction > LAST_DIRECTION) {
        g_logger.warning("AttachedEffect::setOnTopByDir: invalid direction {}", static_cast<int>(direction));
        return;
    }
    m_offsetDirections[direction].onTop = onTop;
}

// Replaces the whole entry: leaving out onTop puts this direction behind the owner even if
// setOnTopByDir had raised it.
void AttachedEffect::setDirOffset(Lmc::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (direction > LAST_DIRECTION) {
        g_logger.warning("AttachedEffect::setDirOffset: invalid direction {}", static_cast<int>(direction));
        return;
    }
    m_offsetDirections[direction] = { onTop, x, y };
}

const AttachedEffect::DirControl& AttachedEffect::getDirControl(Lmc::Direction direction) const
{
    return m_offsetDirections[std::min<uint8_t>(direction, LAST_DIRECTION)];
}

void AttachedEffect::setShader(std::string_view name) { m_shader = g_shaders.getShader(name); }

// Children must not form a cycle, since draw follows them recursively without a check.
void AttachedEffect::attachEffect(const AttachedEffectPtr& effect)
{
    if (effect)
        m_effects.push_back(effect);
}

void AttachedEffect::move(const Position& from, const Position& to)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // Tiles become pixels: with 32-pixel sprites, going from x 100 to x 102 gives 64. The floor is
    // ignored.
    m_moveOffset = Point((to.x - from.x) * spriteSize, (to.y - from.y) * spriteSize);
    m_animationTimer = AnimationTimer{ g_clock.millis(), false };
}

// Not a plain read: it can advance m_frame and restart m_animationTimer, so the draws use the
// stored phase instead. An image takes precedence over a thing type.
int AttachedEffect::computePhase()
{
    if (m_texture) {
        if (!m_texture->isAnimatedTexture())
            return 0;
        const auto& animated = static_cast<const AnimatedTexture&>(*m_texture);
        animated.get(m_frame, m_frameTimer);
        return static_cast<int>(m_frame);
    }

    ThingType* type = getThingType();
    if (!type)
        return 0;

    const float speed = m_speed / 100.f;
    SpriteAnimator* animator = type->getIdleAnimator();
    if (!animator && type->isAnimateAlways())
        animator = type->getMovingAnimator();
    if (animator)
        return speed > 0 ? animator->getPhaseAt(m_animationTimer, speed) : 0;

    const int phases = type->getAnimationPhases();
    if (m_thingCategory == ThingCategoryEffect) {
        if (phases == 0 || m_speed == 0)
            return 0;
        // At 100 ticks per frame and speed 2 a phase lasts 50 ms, so 120 ms after the start the
        // phase is 2. The lower bound of 1 keeps the division below valid at high speeds.
        const int ticks = std::max(static_cast<int>(g_gameConfig.getEffectTicksPerFrame() / speed), 1);
        const int64_t now = g_clock.millis();
        const int phase = static_cast<int>(std::min<int64_t>((now - m_animationTimer.start) / ticks, phases - 1));
        // Restarting on the last phase makes the following calls count from 0 again, which is the
        // return that update counts as a loop.
        if (phase >= phases - 1)
            m_animationTimer = AnimationTimer{ now, false };
        return phase;
    }

    // Runs on the global clock, so effects with equal phase counts and speeds stay in step
    // whenever they were attached. With 3 phases at speed 1, d is 333, and clock 2500 gives 2500 %
    // 999 = 502, phase 1.
    if (m_thingCategory == ThingCategoryCreature && type->isAnimateAlways() && phases > 0 && m_speed > 0) {
        const int d = std::max(static_cast<int>(1000 / phases / speed), 1);
        return static_cast<int>((g_clock.millis() % (phases * d)) / d);
    }
    return 0;
}

int AttachedEffect::getCurrentAnimationPhase()
{
    ensureTexture();
    return computePhase();
}

void AttachedEffect::drawLight(const Point& dest, LightSink* lightView)
{
    // Passing the effect's own layer makes the layer test in draw succeed. Children are not
    // reached on this path.
    if (lightView)
        draw(dest, getCurrentDirControl().onTop, lightView, false);
}

void AttachedEffect::update(uint32_t round)
{
    if (m_updateRound == round)
        return;
    m_updateRound = round;
    // A transform effect is never drawn, nor are its children.
    if (m_transform)
        return;

    ensureTexture();
    // A loop count of 0 means every cycle has been shown: the phase stays where it ended.
    if ((m_texture || getThingType()) && m_loop != 0) {
        const int phase = computePhase();
        // Only a return to 0 from another phase counts, so the first 0 costs nothing: with loop 2,
        // the phases 0 1 2 0 1 2 0 end it at the last 0. Negative counts run forever.
        if (m_loop > 0 && phase != m_lastPhase && phase == 0)
            --m_loop;
        m_lastPhase = static_cast<uint8_t>(phase);
    }
    for (const auto& effect : m_effects)
        effect->update(round);
}

void AttachedEffect::draw(const Point& dest, bool onTop, LightSink* lightView, bool drawThings)
{
    if (m_transform)
        return;

    ThingType* type = getThingType();
    if (!m_texture && !type) {
        // With nothing of its own to show, the effect acts as a container, and its children choose
        // their layer themselves.
        if (drawThings)
            for (const auto& effect : m_effects)
                effect->draw(dest, onTop, lightView, true);
        return;
    }

    // This return also skips the children, so a child with its own image or thing shows only when
    // its layer matches this effect's.
    if (getCurrentDirControl().onTop != onTop)
        return;
    if (!m_canDrawOnUI && g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND)
        return;

    // Every cycle has been shown; the update step detaches the effect.
    if (m_loop == 0)
        return;
    const int phase = m_lastPhase;
    if (!m_texture && (type->isNull() || type->getAnimationPhases() == 0))
        return;

    const float scale = g_drawPool.getScaleFactor();
    const int64_t now = g_clock.millis();
    bool pulsed = false;
    bool faded = false;
    if (drawThings) {
        if (m_shader)
            g_drawPool.setShaderProgram(m_shader, true);
        if (m_opacity < 100)
            g_drawPool.setOpacity(m_opacity / 100.f, true);
        if (m_pulse.isActive()) {
            // At scale 1 a pulse of minimum 0 and height 50 swings the factor between 1.0 and 1.5.
            // The local scale keeps the earlier value for the offsets and for the restore at the
            // end.
            g_drawPool.setScaleFactor(scale + m_pulse.getValue(scale, now) / 100.f);
            pulsed = true;
        }
        if (m_fade.isActive()) {
            g_drawPool.setOpacity(std::clamp(m_fade.getValue(scale, now) / 100.f, 0.f, 1.f));
            faded = true;
        }
    }

    const auto& control = getCurrentDirControl();
    Point point(dest.x - static_cast<int>(control.x * scale), dest.y - static_cast<int>(control.y * scale));
    if (m_moveOffset != Point()) {
        // Halfway through a 500 ms duration an offset of 64 gives 32 pixels at scale 1. A duration
        // of 0 jumps straight to the end, and the effect stays there afterwards.
        const float progress = m_duration > 0
            ? std::min(static_cast<float>(now - m_animationTimer.start) / m_duration, 1.f)
            : 1.f;
        point.x += static_cast<int>(static_cast<int>(m_moveOffset.x * progress) * scale);
        point.y += static_cast<int>(static_cast<int>(m_moveOffset.y * progress) * scale);
    }
    if (m_bounce.isActive()) {
        const int bounce = m_bounce.getValue(scale, now);
        point.x -= bounce;
        point.y -= bounce;
    }

    // The light sits at dest, not point, so offsets, slide and bounce do not move it.
    if (lightView && m_light.intensity > 0)
        lightView->addLightSource(dest, m_light);

    const bool onMapPool = g_drawPool.getCurrentType() == DrawPoolType::MAP;
    const DrawOrder previousOrder = onMapPool ? g_drawPool.getDrawOrder() : DrawOrder::FIRST;
    if (onMapPool)
        g_drawPool.setDrawOrder(m_drawOrder);

    if (type && !m_texture) {
        type->draw(point, 0, m_direction, 0, 0, phase, Color::white, drawThings, lightView);
    } else if (drawThings && m_texture) {
        TexturePtr texture = m_texture;
        if (m_texture->isAnimatedTexture()) {
            const auto& frames = static_cast<const AnimatedTexture&>(*m_texture).getFrames();
            if (m_frame < frames.size())
                texture = frames[m_frame];
        }
        // A size of -1 by -1 means the image's own size; any other size stretches the whole
        // texture to fit.
        const Size size = (m_size.width() == -1 && m_size.height() == -1) ? m_texture->getSize() : m_size;
        const Size scaled(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale));
        g_drawPool.addTexturedRect(Rect(point.x, point.y, scaled.width(), scaled.height()), texture,
            Rect(0, 0, texture->getWidth(), texture->getHeight()));
    }

    if (onMapPool)
        g_drawPool.setDrawOrder(previousOrder);

    if (!drawThings)
        return;
    // Restored before the children draw, because each child reads the pool's scale factor and
    // would otherwise add its pulse to this one.
    if (pulsed)
        g_drawPool.setScaleFactor(scale);
    if (faded)
        g_drawPool.setOpacity(1.f);

    // Children start from dest, so they do not inherit this effect's offset, slide or bounce.
    for (const auto& effect : m_effects)
        effect->draw(dest, onTop, lightView, true);
}
