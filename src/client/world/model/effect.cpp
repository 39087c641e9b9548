#include "client/world/model/effect.h"

#include <algorithm>
#include <limits>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/inputfaults.h"
#include "client/protocolsettings.h"
#include "client/data/lightsink.h"
#include "client/world/model/map.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"

namespace {

// This effect plays four times slower than the others.
constexpr uint32_t SLOW_EFFECT_ID = 33;

int ticksPerFrame(uint32_t id)
{
    const int ticks = g_gameConfig.getEffectTicksPerFrame();
    return id == SLOW_EFFECT_ID ? ticks * 4 : ticks;
}

// Play time of the effect's frames without its own animation timings.
int legacyDuration(uint32_t id, const ThingType& type)
{
    const int phases = type.getMovingAnimator() ? type.getMovingAnimator()->getPhaseCount() : type.getAnimationPhases();
    return ticksPerFrame(id) * phases;
}

// Play time of one run of the animator: every phase at its longest, for each loop.
int animatorDuration(const SpriteAnimator& animator)
{
    int total = 0;
    for (const auto& duration : animator.getDurations())
        total += duration.max;
    return total * std::max(1, animator.getLoopCount());
}

int positiveMod(int64_t value, int count)
{
    const int64_t m = value % count;
    return static_cast<int>(m < 0 ? m + count : m);
}

} // namespace

Effect::~Effect() = default;

ThingType* Effect::getThingType() const
{
    return g_things.rawThingType(m_id, ThingCategoryEffect);
}

void Effect::setId(uint32_t id)
{
    if (const uint16_t known = knownTypeId(id, ThingCategoryEffect))
        m_id = known;
}

void Effect::setPosition(const Position& position, uint8_t stackPos)
{
    if (m_id == 0)
        return;
    Thing::setPosition(position, stackPos);
    const auto* type = getThingType();
    const int px = type ? type->getNumPatternX() : 0;
    const int py = type ? type->getNumPatternY() : 0;
    if (px == 0 || py == 0) {
        // A message's effect list can place many.
        if (firstInputFault(InputFault::EffectWithoutSprites))
            g_logger.warning("Failed to send magic effect {}. No sprites declared.", m_id);
        return;
    }
    m_patternX = static_cast<uint8_t>(positiveMod(position.x, px));
    m_patternY = static_cast<uint8_t>(positiveMod(position.y, py));
}

int64_t Effect::getElapsedTime() const
{
    return g_clock.millis() - m_animationTimer.start;
}

void Effect::onAppear()
{
    auto* type = getThingType();
    int duration = 0;
    if (type && g_protocolSettings.has(GameFeature::AnimationBlock) && type->getIdleAnimator()) {
        // Endless animations play one run: an effect sent by the server must not stay forever.
        duration = animatorDuration(*type->getIdleAnimator());
    } else if (type) {
        // Without timings of its own the effect plays at the frame rate of the setup.
        duration = legacyDuration(m_id, *type);
    }
    m_duration = static_cast<uint16_t>(std::clamp(duration, 0, int{ std::numeric_limits<uint16_t>::max() }));

    m_animationTimer.start = g_clock.millis();
    m_animationTimer.stopped = false;

    if (m_permanent)
        return;
    auto self = std::static_pointer_cast<Effect>(shared_from_this());
    g_dispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME, [self] { g_map.removeThing(self); }, m_duration);
}

int Effect::currentPhase(ThingType& type, const ProtocolContext& settings)
{
    if (!m_animate)
        return 0;
    if (settings.has(GameFeature::AnimationBlock)) {
        auto* animator = type.getIdleAnimator();
        return animator ? animator->getPhaseAt(m_animationTimer, 1.0f) : -1;
    }
    const int phases = type.getAnimationPhases();
    const int64_t phase = getElapsedTime() / std::max(ticksPerFrame(m_id), 1);
    return static_cast<int>(std::min<int64_t>(phase, phases - 1));
}

void Effect::draw(const Point& dest, bool drawThings, LightSink* lightView)
{
    auto* type = getThingType();
    if (!type || !canDraw(Color::white) || isOwnerHidden() || getElapsedTime() < m_startDelay)
        return;

    // Effect widgets draw on the UI pass's worker thread: the settings' published snapshot.
    const auto settings = g_protocolSettings.snapshot();
    const int phase = currentPhase(*type, *settings);
    if (phase < 0)
        return;

    const int px = type->getNumPatternX();
    const int py = type->getNumPatternY();
    if (type->isNull() || type->getAnimationPhases() <= 0 || px <= 0 || py <= 0)
        return;

    const Position& center = g_map.getCentralPosition();
    const int64_t dx = int64_t{ m_position.x } - center.x;
    const int64_t dy = int64_t{ m_position.y } - center.y;
    int xPattern;
    int yPattern;
    if (settings->has(GameFeature::EffectPhaseByTime)) {
        xPattern = positiveMod(dx, px);
        yPattern = positiveMod(dy, py);
    } else {
        xPattern = (1 - px) - static_cast<int>(static_cast<uint32_t>(dx) % static_cast<uint32_t>(px));
        if (xPattern < 0)
            xPattern += px;
        yPattern = static_cast<int>(static_cast<uint32_t>(dy) % static_cast<uint32_t>(py));
    }
    // With more than two x patterns the formula above can still fall below 0: such a frame
    // does not exist, and reading it would take a neighbour's sprite or run off the sheet.
    if (xPattern < 0 || xPattern >= px) {
        if (!m_patternWarned)
            g_logger.warning("Effect {} has no x pattern {} of {}", m_id, xPattern, px);
        m_patternWarned = true;
        return;
    }
    m_patternX = static_cast<uint8_t>(xPattern);
    m_patternY = static_cast<uint8_t>(yPattern);

    if (drawThings && m_shaderId)
        g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);
    type->draw(dest, 0, m_patternX, m_patternY, 0, phase, Color::white, drawThings, lightView);
}
