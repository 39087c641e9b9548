/*
 * Moves a creature between squares over time and decides when it counts as arrived or gone.
 * onAppear compares the new position with the old one and starts walk() for a single step;
 * nextWalkUpdate then re-arms itself, turning elapsed time into pixels, an offset, a leg frame and
 * a drawing tile until the step ends in terminateWalk. Step lengths are cached per speed and
 * ground speed, and several readers use the cached values directly, so getStepDuration has to run
 * before them. Leaving is put off through the dispatcher, so that a creature taken off and put
 * back at once is not reported as gone. Most scheduled callbacks hold the creature and thereby
 * keep it alive until they run or are dropped.
 */
#include <algorithm>
#include <cmath>

#include "client/data/gameconfig.h"
#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/sound/gamesounds.h"
#include "client/world/model/creature.h"
#include "client/world/model/localplayer.h"
#include "framework/core/blockcache.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "client/world/model/worldsession.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"

namespace {

// Interned once: every creature a map area brings or takes fires these.
const LuaEventName ON_SPEED_CHANGE{ "onSpeedChange" };
const LuaEventName ON_APPEAR{ "onAppear" };
const LuaEventName ON_WALK{ "onWalk" };
const LuaEventName ON_DISAPPEAR{ "onDisappear" };
const LuaEventName ON_POSITION_CHANGE{ "onPositionChange" };

// Used for a missing tile and also for a tile whose ground speed is 0, which would make a step
// take no time.
constexpr uint16_t NO_TILE_GROUND_SPEED = 150;
// In milliseconds: a slow step is still redrawn about 60 times a second.
constexpr int MAX_UPDATE_INTERVAL = 16;

// Relies on the four diagonals standing together in the enumeration, from NorthEast to NorthWest.
bool isDiagonal(Lmc::Direction direction) { return direction >= Lmc::NorthEast && direction <= Lmc::NorthWest; }

// One factor of 0 is enough to switch the formula off, so plain speed is used until the session
// has all three.
bool usesSpeedFormula()
{
    return g_protocolSettings.has(GameFeature::SpeedFormula) && worldSession().getSpeedFactor(0) != 0 && worldSession().getSpeedFactor(1) != 0
        && worldSession().getSpeedFactor(2) != 0;
}
}

// A description takes most creatures off their squares and puts them back, and the return cancels
// the disappearance: one event per creature, re-armed, spares an event and a callback per leave.
// It runs, cancelled or not, before it may be posted again.
class Creature::LeaveEvent final : public Event
{
public:
    explicit LeaveEvent(Creature& creature) :
        Event(DEFAULT_NAME, nullptr), m_creature(creature) { }

    bool isQueued() const { return m_queued; }
    void setQueued(bool queued) { m_queued = queued; }
    // For an event that is out of the queue. Rearming one still waiting there would bring a
    // cancelled departure back to life.
    void rearm()
    {
        m_canceled = false;
        m_executed = false;
    }

    void execute() override
    {
        // Cleared before anything else, even for a cancelled event: disappear() calls scripts, and
        // a creature leaving again from there must be able to post this event anew.
        m_queued = false;
        if (m_canceled || m_executed)
            return;
        m_executed = true;
        m_creature.disappear();
    }

private:
    // A plain reference, as the creature owns this event and a counted pointer back would keep
    // both alive for good.
    Creature& m_creature;
    bool m_queued{ false };
};

// Setting the speed it already has does nothing, so scripts hear of real changes alone. They are
// called last, when the formula speed and a running walk already follow the new value.
void Creature::setSpeed(uint16_t speed)
{
    if (speed == m_speed)
        return;

    const uint16_t oldSpeed = m_speed;
    m_speed = speed;

    if (usesSpeedFormula()) {
        const double k1 = worldSession().getSpeedFactor(0), k2 = worldSession().getSpeedFactor(1), k3 = worldSession().getSpeedFactor(2);
        const auto doubled = static_cast<uint16_t>(speed * 2);
        // With factors 100, -50 and 1, a speed of 100 gives 100 * ln(100 - 50) + 1 = 392.2,
        // rounded to 392. The logarithm of a negative number is not a number, which a clamp lets
        // through and an integer can't hold, hence the separate test.
        if (doubled > -k2) {
            // The factors come from the server: a result past the speed range is held at its ends.
            const double formula = std::floor(k1 * std::log(doubled / 2 + k2) + k3 + 0.5);
            m_formulaSpeed = std::isnan(formula) ? 1 : static_cast<uint16_t>(std::clamp(formula, 1.0, 65535.0));
        } else {
            m_formulaSpeed = 1;
        }
    }

    // Applies the new pace at once instead of at the next timed update.
    if (m_walking)
        nextWalkUpdate();

    callLuaField(ON_SPEED_CHANGE, speed, oldSpeed);
}

// Expects a speed other than 0, which getStepDuration checks first, since both possible divisors
// come down to it.
void Creature::updateStepDurationCache(uint16_t groundSpeed)
{
    m_cachedSpeed = m_speed;
    m_cachedGroundSpeed = groundSpeed;

    int divisor = usesSpeedFormula() ? m_formulaSpeed : m_speed;
    // The formula speed is 0 until a speed arrives with the formula in force.
    if (divisor == 0)
        divisor = m_speed;

    const uint16_t version = g_protocolSettings.clientVersion();
    const bool forceNewFormula = g_gameConfig.isForcingNewWalkingFormula();
    // Ground speed 150 at speed 220 gives 150000 / 220 = 681 ms. With a beat of 50 this is rounded
    // up to 700, so a step ends on a beat of the server.
    int64_t duration = int64_t{ groundSpeed } * 1000 / divisor;
    const int beat = worldSession().getServerBeat();
    // A beat of 0 would divide by zero: the duration is then left as computed.
    if ((forceNewFormula || version >= 860) && beat > 0)
        duration = ((duration + beat - 1) / beat) * beat;

    const int spriteSize = std::max<int>(1, g_gameConfig.getSpriteSize());
    // Old versions make a diagonal step twice as long; later ones, or a forced new formula, take
    // the factor from the settings, separately for players and other creatures.
    const double factor = version <= 810 && !forceNewFormula ? 2.0
        : isPlayer()                                         ? g_gameConfig.getPlayerDiagonalWalkSpeed()
                                                             : g_gameConfig.getCreatureDiagonalWalkSpeed();

    // The three cached values are 16-bit; the interval is taken before the narrowing.
    m_walkUpdateInterval = static_cast<uint16_t>(std::min<int64_t>(duration / spriteSize, MAX_UPDATE_INTERVAL));
    // For a step of 700 ms and 32 pixels the interval above is 700 / 32 = 21, held to 16, and a
    // factor of 2 makes the diagonal 1400.
    m_diagonalStepDuration = static_cast<uint16_t>(static_cast<int64_t>(duration * factor));
    m_stepDuration = static_cast<uint16_t>(duration);
}

// Looks up the ground, refreshes the cache if ground or speed changed, and returns the step time
// in milliseconds. A direction picks which neighbouring square's ground counts; without one it is
// the target of the last step. Whether the step is diagonal is read from the last step in both
// cases. Speed 0 gives 0, which callers must not divide by.
uint16_t Creature::getStepDuration(bool ignoreDiagonal, Lmc::Direction dir)
{
    if (m_speed == 0)
        return 0;

    Position groundPosition = dir == Lmc::InvalidDirection ? m_lastStepToPosition : m_position.translatedToDirection(dir);
    // A neighbour outside the map falls back to the square the creature stands on.
    if (!groundPosition.isValid(g_gameConfig.getMapMaxZ()))
        groundPosition = m_position;

    uint16_t groundSpeed = NO_TILE_GROUND_SPEED;
    if (const TilePtr tile = g_map.getTile(groundPosition))
        groundSpeed = tile->getGroundSpeed();
    if (groundSpeed == 0)
        groundSpeed = NO_TILE_GROUND_SPEED;

    if (groundSpeed != m_cachedGroundSpeed || m_speed != m_cachedSpeed)
        updateStepDurationCache(groundSpeed);

    int duration = ignoreDiagonal || !isDiagonal(m_lastStepDirection) ? m_stepDuration : m_diagonalStepDuration;

    if (m_cameraFollowing && isLocalPlayer()) {
        const auto* player = static_cast<LocalPlayer*>(this);
        // Adds 10 ms per step walked ahead, and at least 10: a count of 3 gives 30.
        duration += 10 * std::max<int>(1, static_cast<int>(player->getPreWalkCount()));
    }
    return static_cast<uint16_t>(duration);
}

// Measured against the straight step time, also on a diagonal, and not held at 1: it goes on
// growing after the step's time is over.
float Creature::getStepProgress() const
{
    if (m_stepDuration == 0)
        return 0.f;
    return static_cast<float>(g_clock.millis() - m_walkTimer) / m_stepDuration;
}

// Goes negative when the step is overdue. Here a diagonal step counts with its longer time.
float Creature::getStepTicksLeft() const
{
    const int duration = isDiagonal(m_lastStepDirection) ? m_diagonalStepDuration : m_stepDuration;
    return static_cast<float>(duration - (g_clock.millis() - m_walkTimer));
}

int64_t Creature::getWalkTicksElapsed() const { return g_clock.millis() - m_walkTimer; }

// Starts a step whose target the creature already occupies on the map. The last-step fields are
// set before nextWalkUpdate, which reads them for ground speed and diagonal time.
void Creature::walk(const Position& oldPos, const Position& newPos)
{
    if (oldPos == newPos)
        return;

    m_lastStepDirection = oldPos.getDirectionFromPosition(newPos);
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    setDirection(m_lastStepDirection);

    m_walking = true;
    m_walkTimer = g_clock.millis();
    // advanceWalk never lowers this count, so without the reset a step begun during another would
    // start part of the way along.
    m_walkedPixels = 0;
    m_pendingTurn = Lmc::InvalidDirection;
    // The pending finish would set the legs to the standing pose in the middle of this step.
    // Dropping it keeps them moving from one step to the next.
    cancelEvent(m_walkFinishEvent);

    nextWalkUpdate();
}

// Harmless on a standing creature: nothing is changed and no finish event is scheduled.
void Creature::haltWalk()
{
    if (m_walking)
        terminateWalk();
}

// One tick of the walk, which schedules the next. It is also called directly by walk() and
// setSpeed(), so the waiting event is cancelled first; otherwise two chains would run side by
// side.
void Creature::nextWalkUpdate()
{
    cancelEvent(m_walkUpdateEvent);

    advanceWalk();
    onWalking();

    // advanceWalk may just have finished the step.
    if (!m_walking)
        return;

    // The pointer is cleared before the next tick, which would otherwise try to cancel the event
    // that is running.
    auto callback = [self = self()] {
        self->m_walkUpdateEvent = nullptr;
        self->nextWalkUpdate();
    };
    // The creature the camera follows is updated again as soon as the dispatcher allows, for
    // smooth scrolling; others wait for their interval.
    if (m_cameraFollowing)
        m_walkUpdateEvent = g_dispatcher.addEvent(std::move(callback));
    else
        m_walkUpdateEvent = g_dispatcher.scheduleEvent(std::move(callback), m_walkUpdateInterval);
}

void Creature::advanceWalk()
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // The straight step time is used for diagonals too, so the pixels are covered early and the
    // rest of a diagonal step is spent standing. The call also refreshes the cached durations for
    // this tick.
    const uint16_t duration = getStepDuration(true);

    int pixels = spriteSize;
    if (duration > 0) {
        const float elapsed = static_cast<float>(g_clock.millis() - m_walkTimer);
        // At 640 ms for 32 pixels a pixel takes 20 ms, so 210 ms gives 10. A step with no duration
        // jumps straight to its end.
        pixels = std::min(static_cast<int>(elapsed / (static_cast<float>(duration) / spriteSize)), spriteSize);
    }
    // Never back within a step, even when the clock goes back.
    m_walkedPixels = static_cast<uint8_t>(std::max<int>(m_walkedPixels, pixels));

    advanceWalkFrame();

    const Point oldOffset = m_walkOffset;
    const int w = m_walkedPixels;
    m_walkOffset = Point();
    // The position is already the target, so the offset points back to where the creature came
    // from and shrinks to 0. Going north with 10 of 32 pixels walked, it is drawn 22 pixels below
    // its square.
    switch (m_direction) {
    case Lmc::North:
        m_walkOffset.y = spriteSize - w;
        break;
    case Lmc::South:
        m_walkOffset.y = w - spriteSize;
        break;
    case Lmc::East:
        m_walkOffset.x = w - spriteSize;
        break;
    case Lmc::West:
        m_walkOffset.x = spriteSize - w;
        break;
    case Lmc::NorthEast:
        m_walkOffset = Point(w - spriteSize, spriteSize - w);
        break;
    case Lmc::SouthEast:
        m_walkOffset = Point(w - spriteSize, w - spriteSize);
        break;
    case Lmc::SouthWest:
        m_walkOffset = Point(spriteSize - w, w - spriteSize);
        break;
    case Lmc::NorthWest:
        m_walkOffset = Point(spriteSize - w, spriteSize - w);
        break;
    default:
        break;
    }

    // Has to follow the new offset, from which the drawing tile is worked out.
    moveDrawTile();

    if (m_cameraFollowing && oldOffset != m_walkOffset)
        g_map.notificateCameraMove();

    if (m_walkedPixels >= spriteSize)
        terminateWalk();
}

// Moves the legs on by one frame when the current one has been shown long enough. The phase is 0
// when standing and runs from 1 to the number of phases while walking. Walking ticks and the
// static walk's cycle both call it.
void Creature::advanceWalkFrame()
{
    if (m_outfit.category != ThingCategoryCreature)
        return;

    ThingType* type = nullptr;
    // A mounted creature moves with the frames of its mount; one with no usable type falls back to
    // the rider's.
    if (m_outfit.mount != 0) {
        const auto& mountType = g_things.getThingType(m_outfit.mount, ThingCategoryCreature);
        if (mountType && !mountType->isNull())
            type = mountType.get();
    }
    if (!type)
        type = getThingType();
    if (!type)
        return;

    const bool animationBlock = g_protocolSettings.has(GameFeature::AnimationBlock);
    int phases = type->getMovingAnimator() ? type->getMovingAnimator()->getPhaseCount() : type->getAnimationPhases();
    // The first phase is the standing pose.
    if (!animationBlock && phases >= 3)
        --phases;
    if (phases <= 0)
        return;

    const int64_t now = g_clock.millis();
    // The pixels are done but the step's time is not, as at the end of a diagonal, so the creature
    // stands for the remainder.
    if (now - m_walkTimer < getStepDuration() && m_walkedPixels == g_gameConfig.getSpriteSize()) {
        m_walkAnimationPhase = 0;
        return;
    }

    const int duration = m_staticWalkDuration != 0 ? m_staticWalkDuration
        : isDiagonal(m_lastStepDirection)          ? m_diagonalStepDuration
                                                   : m_stepDuration;
    int divisor = phases;
    int lower = 20;
    const int upper = phases < 3 ? 205 : 80;
    // 400 ms over 8 phases gives 50 ms a frame. With AnimationBlock the divisor is 8 / 1.5 = 5 and
    // a frame lasts 80 ms. The limits stop very fast or slow steps from making the legs blur or
    // freeze.
    if (animationBlock && phases > 2) {
        divisor = static_cast<int>(phases / 1.5);
        lower = 30;
    }
    const int interval = std::clamp(duration / divisor, lower, upper);

    if (now - m_footStepTimer >= interval) {
        // After the last phase it goes back to 1, skipping the standing pose. The foot timer is
        // separate from the walk timer, so the rhythm carries over into the next step.
        m_walkAnimationPhase = m_walkAnimationPhase >= phases ? 1 : m_walkAnimationPhase + 1;
        m_footStepTimer = now;
    }
}

// Picks the tile that draws the creature while it is between squares, by finding where the lower
// right pixel of its sprite falls in the three by three tiles around its position. At 32 pixels,
// without displacement, a standing creature gives 63, in the middle column; at the start of a step
// east the offset of -32 gives 31, the column to the west.
void Creature::moveDrawTile()
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    const bool ignoreDisplacement = g_protocolSettings.has(GameFeature::SignedDisplacement);
    const int px = 2 * spriteSize - 1 + (m_walkOffset.x - (ignoreDisplacement ? 0 : getDisplacementX()));
    const int py = 2 * spriteSize - 1 + (m_walkOffset.y - (ignoreDisplacement ? 0 : getDisplacementY()));

    TilePtr candidate;
    bool found = false;
    for (int i = 0; i < 3 && !found; ++i) {
        for (int j = 0; j < 3 && !found; ++j) {
            if (px >= i * spriteSize && px <= i * spriteSize + spriteSize - 1 && py >= j * spriteSize
                && py <= j * spriteSize + spriteSize - 1) {
                candidate = g_map.getTile(Position(m_position.x + i - 1, m_position.y + j - 1, m_position.z));
                found = true;
            }
        }
    }

    // In the first half of these two diagonals the pixel test is overruled: going north-west the
    // creature stays with the tile it has, or its target if it has none, and going south-east it
    // stays with the square it left.
    if (m_walkedPixels < spriteSize / 2) {
        if (m_direction == Lmc::NorthWest)
            candidate = m_walkingTile ? m_walkingTile : g_map.getTile(m_position);
        else if (m_direction == Lmc::SouthEast)
            candidate = g_map.getTile(Position(m_position.x - 1, m_position.y - 1, m_position.z));
    }

    if (candidate == m_walkingTile)
        return;

    // It is taken off the old tile before it joins the new one, so two tiles don't draw it at
    // once. Without a tile at the new place it belongs to none.
    const CreaturePtr creature = self();
    if (m_walkingTile)
        m_walkingTile->removeWalkingCreature(creature);
    if (candidate) {
        candidate->addWalkingCreature(creature);
        const Position& tilePosition = candidate->getPosition();
        if (m_cameraFollowing && tilePosition.isValid(g_gameConfig.getMapMaxZ()))
            g_map.notificateTileUpdate(tilePosition, creature, false);
    }
    m_walkingTile = candidate;
}

// Ends the step and puts the creature squarely on its position. It can be reached from within
// advanceWalk, so callers have to look at m_walking again afterwards.
void Creature::terminateWalk()
{
    cancelEvent(m_walkUpdateEvent);

    // A turn asked for during the step is applied now, since the direction decides which way the
    // walk offset runs.
    if (m_pendingTurn != Lmc::InvalidDirection) {
        setDirection(m_pendingTurn);
        m_pendingTurn = Lmc::InvalidDirection;
    }

    if (m_walkingTile) {
        m_walkingTile->removeWalkingCreature(self());
        m_walkingTile = nullptr;
    }

    m_walkedPixels = 0;
    m_walkOffset = Point();
    m_walking = false;

    cancelEvent(m_walkFinishEvent);
    // The standing pose comes one server beat later. If the next step begins before that, walk()
    // cancels this and the legs don't stop in between.
    m_walkFinishEvent = g_dispatcher.scheduleEvent(
        [self = self()] {
            self->m_walkAnimationPhase = 0;
            self->m_walkFinishEvent = nullptr;
        },
        worldSession().getServerBeat());
}

// Standing, it is the height of the creature's own tile; walking, that of the tile drawing it, or
// a value sliding between the two ends of the step if the feature is on.
int Creature::getDrawElevation()
{
    if (!m_walkingTile) {
        const TilePtr tile = g_map.getTile(m_position);
        return tile ? tile->getDrawElevation() : 0;
    }

    const int elevation = m_walkingTile->getDrawElevation();
    // The light pass asks on a worker thread: the settings' published snapshot.
    if (!g_protocolSettings.snapshot()->has(GameFeature::ElevationFollowsStep))
        return elevation;

    const TilePtr fromTile = g_map.getTile(m_lastStepFromPosition);
    const TilePtr toTile = g_map.getTile(m_lastStepToPosition);
    // With equal heights, or an end of the step not on the map, there is nothing to slide between.
    if (!fromTile || !toTile || fromTile->getDrawElevation() == toTile->getDrawElevation())
        return elevation;

    const int from = fromTile->getDrawElevation();
    const int to = toTile->getDrawElevation();
    const int duration = isDiagonal(m_lastStepDirection) ? m_diagonalStepDuration : m_stepDuration;
    // From height 0 to 8 in a 700 ms step, 350 ms gives a progress of 0.5 and a height of 4.
    // Holding the progress between 0 and 1 keeps the height within its ends when the step runs
    // late.
    const float progress = duration > 0 ? std::clamp(static_cast<float>(g_clock.millis() - m_walkTimer) / duration, 0.f, 1.f) : 1.f;
    return static_cast<int>(from + (to - from) * progress);
}

// Moves the legs on the spot, with duration as the length of an imagined step; 0 stops them. A
// creature that isn't drawn or is almost transparent is left alone.
void Creature::setStaticWalking(uint16_t duration)
{
    const ThingType* type = getThingType();
    if (!type || !m_drawEnabled || m_id == 0 || type->getOpacity() <= 0.003f)
        return;

    // The cycle uses the same event field as a real walk, so starting one ends the other.
    cancelEvent(m_walkUpdateEvent);
    m_staticWalkDuration = duration;

    if (duration == 0) {
        m_walkAnimationPhase = 0;
        return;
    }

    // A duration of 400 ms over 32 pixels gives a tick every 12 ms; the result stays between 1 and
    // 16.
    const int period = std::max(1, std::min(duration / g_gameConfig.getSpriteSize(), MAX_UPDATE_INTERVAL));
    // The callback needs its own event to cancel it, but that exists only after cycleEvent
    // returns, so it is handed over through this holder. A weak pointer keeps the event from
    // owning itself.
    auto cycle = std::make_shared<std::weak_ptr<ScheduledEvent>>();
    const ScheduledEventPtr event = g_dispatcher.cycleEvent(
        [self = self(), cycle] {
            self->advanceWalkFrame();
            // Nobody else holds the creature: the cycle would keep it alive for nothing.
            if (self.use_count() == 1) {
                if (const auto running = cycle->lock()) {
                    running->cancel();
                    if (self->m_walkUpdateEvent == running)
                        self->m_walkUpdateEvent = nullptr;
                }
            }
        },
        period);
    *cycle = event;
    m_walkUpdateEvent = event;
}

void Creature::jump(int height, int duration)
{
    // A jump asked for in mid-air is ignored.
    if (m_jumpOffset.x != 0 || m_jumpOffset.y != 0)
        return;

    m_jumpTimer = g_clock.millis();
    m_jumpHeight = static_cast<float>(height);
    m_jumpDuration = static_cast<float>(duration);
    updateJump();
}

// Sets the height for the current time and schedules itself for the moment it changes by a pixel,
// so a slow part of the jump costs few updates.
void Creature::updateJump()
{
    m_jumpEvent = nullptr;
    const int64_t t = g_clock.millis() - m_jumpTimer;
    if (t >= m_jumpDuration || m_jumpHeight == 0) {
        m_jumpOffset = PointF();
        return;
    }

    // The height is a parabola, 0 at both ends and highest halfway. For a height of 20 over 200
    // ms, a is -0.002 and b is 0.4, so at 100 ms it is -20 + 40 = 20.
    const float a = -4 * m_jumpHeight / (m_jumpDuration * m_jumpDuration);
    const float b = 4 * m_jumpHeight / m_jumpDuration;
    const double h = static_cast<double>(a) * t * t + static_cast<double>(b) * t;
    m_jumpOffset = PointF(static_cast<float>(h), static_cast<float>(h));

    if (m_cameraFollowing)
        g_map.notificateCameraMove();

    // The next update is when the height reaches the next whole pixel.
    const int half = static_cast<int>(m_jumpDuration * 0.5);
    int direction = t < half ? 1 : (t == half ? 0 : -1);
    int64_t next = t;
    for (int i = 1; i <= 2; ++i) {
        // Solves the parabola for the time of the target height; the sign of the root picks the
        // rising or the falling side. In the example above, 1 pixel from the start is reached
        // after 2.5 ms, rounded to 3. A target above the top gives a root of 0 and so the halfway
        // point. If the answer is the present millisecond, a second pixel is tried.
        const double target = std::round(h) + i * direction;
        const double root = std::sqrt(std::max(0.0, static_cast<double>(b) * b + 4.0 * a * target));
        next = std::llround((root * direction - b) / (2.0 * a));
        if (next < half)
            direction = 1;
        else if (next > half)
            direction = -1;
        if (next != t)
            break;
    }

    // At least one millisecond, so that a frozen clock cannot spin the dispatcher.
    const int delay = static_cast<int>(std::clamp<int64_t>(next - t, 1, static_cast<int64_t>(m_jumpDuration)));
    m_jumpEvent = g_dispatcher.scheduleEvent([self = self()] { self->updateJump(); }, delay);
}

// Whatever a script returns is popped again, as it would otherwise pile up on the Lua stack.
void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    if (isLocalPlayer())
        g_gameSounds.onLocalPlayerMove(oldPos, newPos);
    // Looked up on every change, without the event cache: scripts assign it at any time.
    if (const int results = luaCallLuaField(ON_POSITION_CHANGE, newPos, oldPos); results > 0)
        g_lua.pop(results);
}

// Sorts an arrival into four cases: back after being removed, unchanged, a step to a neighbouring
// square, or a jump elsewhere. The old position was stored by onDisappear, so a creature put back
// on its square within the same update raises no event.
void Creature::onAppear()
{
    // Comes first, so that a departure still waiting can't remove a creature that has returned.
    cancelDisappearance();

    if (m_cameraFollowing && m_position != m_oldPosition)
        g_map.notificateCameraMove();

    if (m_removed) {
        haltWalk();
        m_removed = false;
        callLuaField(ON_APPEAR);
    } else if (m_position == m_oldPosition) {
        return;
    } else if (m_position.z == m_oldPosition.z && std::abs(m_position.x - m_oldPosition.x) <= 1
        && std::abs(m_position.y - m_oldPosition.y) <= 1 && m_allowAppearWalk) {
        // The permission covers one step and is used up here; until it is given again, even a
        // neighbouring square counts as a jump.
        m_allowAppearWalk = false;
        walk(m_oldPosition, m_position);
        callLuaField(ON_WALK, m_oldPosition, m_position);
    } else {
        // Scripts are told of a departure and an arrival, as though the creature had been removed,
        // though m_removed stays false.
        haltWalk();
        callLuaField(ON_DISAPPEAR);
        callLuaField(ON_APPEAR);
    }
}

// Notes the square left and puts the actual departure off to the dispatcher, which gives onAppear
// the chance to cancel it.
void Creature::onDisappear()
{
    cancelDisappearance();
    m_oldPosition = m_position;

    if (!m_leaveEvent)
        m_leaveEvent = std::allocate_shared<LeaveEvent>(BlockAllocator<LeaveEvent>(), *this);
    if (!m_leaveEvent->isQueued()) {
        // The cancel at the top of this method has marked the event too, so it must be rearmed
        // before posting or it would run without effect.
        m_leaveEvent->rearm();
        // The queue's pointer shares the creature's ownership: it keeps the creature alive until
        // the event has run, and the creature holds no pointer to itself.
        m_leaveEvent->setQueued(g_dispatcher.postEvent(EventPtr(self(), m_leaveEvent.get())));
        return;
    }
    // Left again before the cancelled one was polled: that one keeps its place in the queue.
    m_disappearEvent = g_dispatcher.addEvent([self = self()] { self->disappear(); });
}

// Carries out a departure that nobody cancelled. The creature is marked as removed before scripts
// are called, so that a return from there is handled as a fresh arrival.
void Creature::disappear()
{
    m_removed = true;
    haltWalk();
    callLuaField(ON_DISAPPEAR);
    // The local player keeps its position after leaving the map; others get an empty one.
    if (!isLocalPlayer())
        setPosition(Position());
    m_oldPosition = Position();
    m_disappearEvent = nullptr;

    worldSession().forgetCreature(*this);
}

// Covers both ways a departure can wait. The shared event is merely marked and keeps its place in
// the queue, where it runs without effect.
void Creature::cancelDisappearance()
{
    if (m_leaveEvent)
        m_leaveEvent->cancel();
    cancelEvent(m_disappearEvent);
}
