/*
 * Turns movement input into walk, turn and stop messages and measures the walk delay. walk()
 * filters the input and hands it to forceWalk(), which may start the timer before it sends the
 * step; autoWalk() sends a whole path at once. A finished or reset measurement sets
 * m_walkDelayCompleted, which allows the next step to start a new one.
 */
#include "client/lua/luagamevalues.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/creature.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"

bool Game::walk(Lmc::Direction direction)
{
    if (!isReadyForAction() || direction == Lmc::InvalidDirection)
        return false;

    g_lua.callGlobalField("g_game", "onWalk", direction);
    forceWalk(direction);
    return true;
}

void Game::forceWalk(Lmc::Direction direction)
{
    if (!isReadyForAction())
        return;

    // A new measurement starts only if the last one is complete or exactly one pre-walk is
    // pending. Otherwise the earlier send time stands, so further steps do not shorten the delay
    // being measured.
    if (m_walkDelayCompleted != 0 || m_localPlayer->getPreWalkCount() == 1) {
        m_walkSendTime = g_clock.millis();
        m_walkDelayCompleted = 0;
    }

    if (direction < Lmc::InvalidDirection)
        m_protocolGame->sendWalk(direction);

    g_lua.callGlobalField("g_game", "onForceWalk", direction);
}

void Game::autoWalk(const std::vector<Lmc::Direction>& directions, const Position& startPos)
{
    if (!isReadyForAction() || directions.empty())
        return;

    if (directions.size() > LocalPlayer::MAX_AUTOWALK_STEPS) {
        g_logger.error("Auto walk path too great");
        return;
    }

    if (isFollowing())
        follow(nullptr);

    // The first step is shown at once when the player already stands where the path starts.
    const Lmc::Direction first = directions.front();
    const LocalPlayerPtr player = m_localPlayer;
    if (const TilePtr tile = g_map.getTile(startPos.translatedToDirection(first))) {
        if (player->isPreWalking() && player->getPosition() == startPos && tile->isWalkable(false)
            && !player->isWalking() && player->canWalk(true))
            player->preWalk(first);
    }

    g_lua.callGlobalField("g_game", "onAutoWalk", player, directions);
    m_protocolGame->sendAutoWalk(directions);
}

void Game::turn(Lmc::Direction direction)
{
    // Relies on the order of the enum: values after West are refused.
    if (!isReadyForAction() || direction > Lmc::West)
        return;
    m_protocolGame->sendTurn(direction);
}

void Game::stop()
{
    if (!isReadyForAction())
        return;
    if (isFollowing())
        follow(nullptr);
    m_protocolGame->sendStop();
}

void Game::finishWalkDelayMeasurement()
{
    m_walkDelay = static_cast<uint16_t>(g_clock.millis() - m_walkSendTime);
    m_walkDelayCompleted = 1;
}

void Game::resetWalkDelayMeasurement()
{
    // Marking the measurement complete lets the next forceWalk() start afresh.
    m_walkDelayCompleted = 1;
    m_walkSendTime = 0;
    m_walkDelay = 0;
}
