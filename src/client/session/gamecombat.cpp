/*
 * Keeps the player's attack and follow targets and the four fight modes, and tells the server when
 * they change. A target change checks readiness, updates the local state, stops auto-walking and
 * sends the request. A mode change stores the value, sends the modes together and then calls the
 * script event.
 */
#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/clientopcodes.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/creature.h"
#include "client/world/model/localplayer.h"
#include "framework/net/outputmessage.h"

namespace {
// Protocols before this one number attack and follow requests themselves.
constexpr uint16_t TARGET_ID_SEQUENCE_VERSION = 963;
}

void Game::attack(CreaturePtr creature)
{
    if (!isReadyForAction() || creature == m_localPlayer)
        return;
    // Attacking the current target again cancels it: null goes on to clear the state and is sent
    // as id 0.
    if (creature && creature == m_attackingCreature)
        creature = nullptr;
    // Only one target may stand at a time, so the follow is ended first with its own request. The
    // null argument keeps follow from calling back into attack.
    if (creature && isFollowing())
        follow(nullptr);

    setAttackingCreature(creature);
    m_localPlayer->stopAutoWalk();
    sendTargetRequest(ClientOpcode::Attack, creature);
}

void Game::follow(CreaturePtr creature)
{
    if (!isReadyForAction() || creature == m_localPlayer)
        return;
    if (creature && creature == m_followingCreature)
        creature = nullptr;
    if (creature && isAttacking())
        attack(nullptr);

    setFollowingCreature(creature);
    m_localPlayer->stopAutoWalk();
    sendTargetRequest(ClientOpcode::Follow, creature);
}

void Game::sendTargetRequest(uint8_t opcode, const CreaturePtr& creature)
{
    // Older protocols count each request, cancels included; from 963 on the number is the target's
    // id, and a cancel leaves the last one in place. Switching from following to attacking thus
    // raises the old counter by two.
    if (g_protocolSettings.protocolVersion() < TARGET_ID_SEQUENCE_VERSION)
        ++m_actionSequence;
    else if (creature)
        m_actionSequence = creature->getId();

    const auto msg = m_protocolGame->newMessage(opcode);
    msg->addU32(creature ? creature->getId() : 0);
    if (g_protocolSettings.has(GameFeature::AttackSequence))
        msg->addU32(m_actionSequence);
    m_protocolGame->send(msg);
}

void Game::cancelAttackAndFollow()
{
    if (!isReadyForAction())
        return;
    // The state is cleared directly, since going through attack and follow would send a separate
    // request for each.
    if (isFollowing())
        setFollowingCreature(nullptr);
    if (isAttacking())
        setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    m_protocolGame->send(m_protocolGame->newMessage(ClientOpcode::CancelAttackAndFollow));
    gameevents::callGameEvent("onCancelAttackAndFollow");
}

void Game::sendFightModes()
{
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
}

void Game::setFightMode(Lmc::FightModes mode)
{
    if (!isReadyForAction() || mode == m_fightMode)
        return;
    m_fightMode = mode;
    sendFightModes();
    gameevents::callGameEvent("onFightModeChange", mode);
}

void Game::setChaseMode(Lmc::ChaseModes mode)
{
    if (!isReadyForAction() || mode == m_chaseMode)
        return;
    m_chaseMode = mode;
    sendFightModes();
    gameevents::callGameEvent("onChaseModeChange", mode);
}

void Game::setSafeFight(bool on)
{
    if (!isReadyForAction() || on == m_safeFight)
        return;
    m_safeFight = on;
    sendFightModes();
    gameevents::callGameEvent("onSafeFightChange", on);
}

void Game::setPVPMode(Lmc::PVPModes mode)
{
    if (!isReadyForAction() || !g_protocolSettings.has(GameFeature::PVPMode) || mode == m_pvpMode)
        return;
    m_pvpMode = mode;
    sendFightModes();
    gameevents::callGameEvent("onPVPModeChange", mode);
}
