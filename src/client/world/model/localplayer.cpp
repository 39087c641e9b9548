/*
 * Moves the player ahead of the server's answers and drives auto-walks. preWalk queues predicted
 * squares and animates them at once; walk then either ticks off the front of the queue or drops it
 * in favour of the server's move, and a timer empties it after a delay. autoWalk stores a goal and
 * starts a search whose answer, handled in onAutoWalkResult, goes to the session as a list of
 * directions. cancelWalk undoes predictions and may schedule another attempt. The queue, the goal
 * and the walk lock are the shared state: getPosition, canWalk and onPositionChange all depend on
 * the queue.
 */
#include "client/world/model/localplayer.h"

#include <algorithm>

#include "client/lua/luagamevalues.h"
#include "client/world/model/worldsession.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/scheduledevent.h"
#include "framework/lua/luainterface.h"

LocalPlayer::~LocalPlayer()
{
    // The timers hold the player themselves, so they are gone or cancelled here; drop what is left.
    if (m_adjustInvalidPosEvent)
        m_adjustInvalidPosEvent->cancel();
    if (m_autoWalkEvent)
        m_autoWalkEvent->cancel();
}

LocalPlayerPtr LocalPlayer::selfPlayer() { return std::static_pointer_cast<LocalPlayer>(self()); }

Position LocalPlayer::getPosition() { return m_preWalkQueue.empty() ? m_position : m_preWalkQueue.back(); }

// The later end wins, so a lock is never shortened here: with the end at 1000 and the clock at
// 900, 50 more millis leave 1000, while 250 move it to 1150.
void LocalPlayer::extendWalkLock(int millis) { m_walkLockTime = std::max<int64_t>(m_walkLockTime, g_clock.millis() + millis); }

void LocalPlayer::lockWalk(uint16_t millis) { extendWalkLock(millis); }

bool LocalPlayer::isWalkLocked() const { return m_walkLockTime != 0 && g_clock.millis() < m_walkLockTime; }

bool LocalPlayer::canWalk(bool ignoreLock)
{
    if (isDead())
        return false;

    if (isWalkLocked() && !ignoreLock)
        return false;

    // A limit of 0 allows no step while the predicted square differs from the stored one.
    // Otherwise the queue length is compared with the limit: with a limit of 2, a queue of 3 is
    // refused.
    const uint8_t maxSteps = worldSession().getWalkMaxSteps();
    if (maxSteps != 0) {
        if (m_preWalkQueue.size() > maxSteps)
            return false;
    } else if (getPosition() != m_position) {
        return false;
    }

    if (m_walking) {
        // An auto-walk in progress skips the step timing below.
        if (isAutoWalking())
            return true;
        if (!m_preWalkQueue.empty())
            return false;
    }

    return getWalkTicksElapsed() >= getStepDuration(true);
}

void LocalPlayer::preWalk(Lmc::Direction direction)
{
    // Read before the push, because getPosition gives the back of the queue once it holds a step.
    const Position from = getPosition();
    const Position to = from.translatedToDirection(direction);
    m_preWalkQueue.push_back(to);

    // These must be the base versions: the walk override would take this for the server's move and
    // pop or clear the queue, and the onPositionChange override returns while a step is queued.
    Creature::walk(from, to);
    Creature::onPositionChange(to, from);
    registerAdjustInvalidPosEvent();
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    m_autoWalkRetries = 0;

    // The server confirmed the oldest predicted step, which is already animated: with A and B
    // queued, a move to A leaves B. A move to another square discards the whole queue and is
    // walked as the server says.
    if (!m_preWalkQueue.empty() && m_preWalkQueue.front() == newPos) {
        m_preWalkQueue.pop_front();
        return;
    }

    cancelAdjustInvalidPosEvent();
    m_preWalkQueue.clear();
    m_serverWalking = true;
    Creature::walk(oldPos, newPos);
}

int LocalPlayer::getAdjustInvalidPosDelay()
{
    // A step of 500 ms with a ping of 80 gives 600; with a ping of 950 the sum is 1050, held to
    // 1000.
    const int stepDuration = getStepDuration(true);
    return std::min(std::max(stepDuration, static_cast<int>(worldSession().getPing())) + 100, MAX_ADJUST_DELAY);
}

void LocalPlayer::cancelAdjustInvalidPosEvent()
{
    if (m_adjustInvalidPosEvent) {
        m_adjustInvalidPosEvent->cancel();
        m_adjustInvalidPosEvent = nullptr;
    }
}

void LocalPlayer::registerAdjustInvalidPosEvent()
{
    // One timer serves the whole queue, so each new pre-walk step restarts the delay.
    cancelAdjustInvalidPosEvent();
    m_adjustInvalidPosEvent = g_dispatcher.scheduleEventEx(
        "ScheduledEvent",
        [self = selfPlayer()] {
            // Emptying the queue is the undo itself: getPosition falls back to m_position.
            self->m_preWalkQueue.clear();
            worldSession().clearWalkDelay();
            self->m_adjustInvalidPosEvent = nullptr;
        },
        getAdjustInvalidPosDelay());
}

void LocalPlayer::onWalking()
{
    if (m_preWalkQueue.empty())
        return;

    const TilePtr tile = g_map.getTile(m_preWalkQueue.back());
    if (!tile)
        return;

    // A copy: the cancel below ends the walk, which changes the tile's list.
    const std::vector<CreaturePtr> walkers = tile->getWalkingCreatures();
    for (const CreaturePtr& creature : walkers) {
        if (creature.get() == this)
            continue;
        if (creature->getPosition() != getPosition() || creature->isPassable())
            continue;

        // Runs the pending adjust event, which empties the queue, so the getPosition below gives
        // the stored square and not the predicted one.
        cancelWalk(Lmc::InvalidDirection);

        const Position position = getPosition();
        if (!position.isInvalidMarker()) {
            for (const MapObserverPtr& view : g_map.getMapViews()) {
                if (view->getHighlightedTile() && view->getHighlightedTile()->getPosition() == position)
                    view->clearHighlight();
                view->requestVisibleTilesCacheUpdate();
            }
        }
        return;
    }
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    m_serverWalking = false;
    callLuaField("onWalkFinish");
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    if (!m_preWalkQueue.empty())
        return;

    Creature::onPositionChange(newPos, oldPos);

    if (newPos == m_autoWalkDestination)
        stopAutoWalk();
    else if (isAutoWalking() && newPos == m_lastAutoWalkPosition)
        autoWalk(m_autoWalkDestination, false);

    m_serverWalking = false;
}

void LocalPlayer::cancelWalk(Lmc::Direction direction)
{
    // Tested before the adjust event runs, since that event empties the queue this condition
    // depends on.
    if (m_walking && !m_preWalkQueue.empty())
        terminateWalk();

    g_map.onCameraMove();

    if (m_adjustInvalidPosEvent && !m_adjustInvalidPosEvent->isCanceled() && !m_adjustInvalidPosEvent->isExecuted()) {
        // The callback drops the stored reference; this one keeps the event alive while it runs.
        const ScheduledEventPtr event = m_adjustInvalidPosEvent;
        event->execute();
    }

    extendWalkLock(WALK_LOCK_ON_CANCEL);

    // A scheduled retry keeps the cancel quiet: no turn and no onCancelWalk.
    if (retryAutoWalk())
        return;

    if (direction != Lmc::InvalidDirection)
        setDirection(direction);

    callLuaField("onCancelWalk", direction);
}

bool LocalPlayer::retryAutoWalk()
{
    if (!isAutoWalking())
        return false;

    // Stopping a follow also stops the auto-walk, so the goal is taken first.
    const Position destination = m_autoWalkDestination;
    worldSession().stop();

    // Counts 0 to 3 still schedule an attempt, 200 ms from now; walk sets the count back to 0 when
    // the server moves the player.
    if (m_autoWalkRetries <= MAX_AUTOWALK_RETRIES) {
        if (m_autoWalkEvent)
            m_autoWalkEvent->cancel();
        m_autoWalkEvent = g_dispatcher.scheduleEventEx(
            "ScheduledEvent", [self = selfPlayer(), destination] { self->autoWalk(destination, true); }, 200);
        ++m_autoWalkRetries;
        return true;
    }

    m_autoWalkDestination = Position();
    return false;
}

bool LocalPlayer::autoWalk(const Position& destination, bool retry)
{
    m_autoWalkDestination = Position();
    m_lastAutoWalkPosition = Position();
    if (m_autoWalkEvent) {
        m_autoWalkEvent->cancel();
        m_autoWalkEvent = nullptr;
    }

    if (!retry)
        m_autoWalkRetries = 0;

    if (destination == m_position)
        return true;

    // Stored before the search, because onAutoWalkResult drops an answer whose destination differs
    // from it, such as one that arrives after the goal was replaced or stopped.
    m_autoWalkDestination = destination;
    g_map.findPathAsync(m_position, destination,
        [self = selfPlayer()](const PathFindResultPtr& result) { self->onAutoWalkResult(result); });

    if (!retry)
        extendWalkLock(WALK_LOCK_ON_CANCEL);
    return true;
}

void LocalPlayer::onAutoWalkResult(const PathFindResultPtr& result)
{
    if (!result || result->destination != m_autoWalkDestination)
        return;

    if (result->status != Lmc::PathFindResultOk) {
        // With a count of 0 a failed search is reported at once. During retries another search
        // follows, after 300 ms at count 1 and 500 ms at count 3.
        if (m_autoWalkRetries >= 1 && m_autoWalkRetries <= MAX_AUTOWALK_RETRIES) {
            m_autoWalkEvent = g_dispatcher.scheduleEventEx(
                "ScheduledEvent",
                [self = selfPlayer(), destination = result->destination] { self->autoWalk(destination, true); },
                m_autoWalkRetries * 100 + 200);
            return;
        }
    } else if (!result->path.empty()) {
        std::vector<Lmc::Direction> path = result->path;
        if (path.size() > MAX_AUTOWALK_STEPS)
            path.resize(MAX_AUTOWALK_STEPS);

        // A leg that stops short of the goal (a cut path, unseen squares) is continued from its end.
        Position end = result->origin;
        for (const Lmc::Direction direction : path)
            end = end.translatedToDirection(direction);
        if (end != m_autoWalkDestination)
            m_lastAutoWalkPosition = end;

        worldSession().autoWalk(path, result->origin);
        return;
    }

    // Reached by a failed search and also by a successful one with an empty path, so the status
    // passed on can be PathFindResultOk.
    m_autoWalkDestination = Position();
    callLuaField("onAutoWalkFail", result->status);
}

void LocalPlayer::stopAutoWalk()
{
    m_autoWalkDestination = Position();
    m_lastAutoWalkPosition = Position();
    if (m_autoWalkEvent)
        m_autoWalkEvent->cancel();
}
