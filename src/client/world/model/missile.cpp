/*
 * Flies a missile sprite between two tiles. setPath fixes the pattern, pixel delta, duration and
 * start time, then schedules the removal; draw works out the current place from the clock, so
 * nothing has to be updated between frames. setDirection changes the sprite pattern alone and
 * leaves timer, delta and removal as they are.
 */
#include "client/world/model/missile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/lightsink.h"
#include "client/world/model/map.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"

namespace {

// Column and row in a three by three pattern grid. The direction table leaves out the centre, 1
// and 1, which stands in when there is no valid direction.
struct PatternPair
{
    uint8_t x;
    uint8_t y;
};

// Sprite pattern of each flight direction, North .. NorthWest.
constexpr PatternPair DIRECTION_PATTERNS[]{ { 1, 0 }, { 2, 1 }, { 1, 2 }, { 0, 1 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 0 } };

} // namespace

Missile::~Missile() = default;

ThingType* Missile::getThingType() const
{
    return g_things.rawThingType(m_id, ThingCategoryMissile);
}

void Missile::setId(uint32_t id)
{
    m_id = knownTypeId(id, ThingCategoryMissile);
}

void Missile::setPath(const Position& fromPosition, const Position& toPosition)
{
    m_position = fromPosition;
    // In 64 bits: positions from scripts may lie far apart.
    const int64_t dx = int64_t(toPosition.x) - fromPosition.x;
    const int64_t dy = int64_t(toPosition.y) - fromPosition.y;
    // Squared as doubles, because the square of a very large 64-bit difference could overflow.
    const double length = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
    const float r = static_cast<float>(length);
    // Needs a missile already owned by a shared_ptr. The captured pointer keeps it alive until the
    // removal event has run.
    auto self = std::static_pointer_cast<Missile>(shared_from_this());
    // Source and target coincide: there is no flight, and the removal is queued rather than done
    // inside this call.
    if (r == 0.0f) {
        m_delta = Point();
        g_dispatcher.addEvent([self] { g_map.removeThing(self); });
        return;
    }

    m_direction = fromPosition.getDirectionFromPosition(toPosition);
    const auto pattern = m_direction < Lmc::InvalidDirection ? DIRECTION_PATTERNS[m_direction] : PatternPair{ 1, 1 };
    m_patternX = pattern.x;
    m_patternY = pattern.y;

    // Time grows with the square root of the distance: at 50 ticks per frame, 4 tiles take 200 ms
    // and 16 tiles take 400 ms.
    m_duration = std::sqrt(r) * 2.0f * g_gameConfig.getMissileTicksPerFrame();
    const int spriteSize = g_gameConfig.getSpriteSize();
    const auto pixels = [spriteSize](int64_t tiles) {
        // Multiplied in 64 bits and clamped before narrowing, so a huge distance cannot wrap to
        // the opposite sign.
        return static_cast<int>(std::clamp<int64_t>(tiles * spriteSize, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    m_delta = Point(pixels(dx), pixels(dy));
    m_animationTimer.start = g_clock.millis();
    m_animationTimer.stopped = false;
    // The fraction is cut off, so one diagonal step of 1.41 gives 1; the cap keeps the value
    // within a byte.
    m_distance = static_cast<uint8_t>(std::min(length, 255.0));

    g_dispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME, [self] { g_map.removeThing(self); }, static_cast<int32_t>(m_duration));
}

void Missile::setDirection(Lmc::Direction direction)
{
    m_direction = direction;
    const auto pattern = m_direction < Lmc::InvalidDirection ? DIRECTION_PATTERNS[m_direction] : PatternPair{ 1, 1 };
    m_patternX = pattern.x;
    m_patternY = pattern.y;
}

void Missile::draw(const Point& dest, bool drawThings, LightSink* lightView)
{
    auto* type = getThingType();
    if (!type || !canDraw(Color::white) || isOwnerHidden() || type->isNull() || type->getAnimationPhases() <= 0)
        return;

    // A zero duration counts as arrived, which also avoids dividing by zero.
    const float fraction = m_duration > 0 ? static_cast<float>(g_clock.millis() - m_animationTimer.start) / m_duration : 1.0f;

    const bool mapPool = DrawPoolManager::getCurrentType() == DrawPoolType::MAP;
    if (mapPool)
        g_drawPool.setDrawOrder(DrawOrder::FOURTH);
    if (drawThings && m_shaderId)
        g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);

    const float scale = g_drawPool.getScaleFactor();
    // Cut to whole unscaled pixels before scaling: a delta of 32 at fraction 0.3 gives 9, and at
    // scale 1.5 that becomes 13, not 14.
    const Point at(dest.x + static_cast<int>(static_cast<int>(m_delta.x * fraction) * scale),
        dest.y + static_cast<int>(static_cast<int>(m_delta.y * fraction) * scale));
    type->draw(at, 0, m_patternX, m_patternY, 0, 0, Color::white, drawThings, lightView);

    if (mapPool)
        g_drawPool.setDrawOrder(DrawOrder::FIRST);
}
