/*
 * Keeps the state of the game session and tells scripts when it changes. Version changes are
 * checked here, stored in g_protocolSettings and then announced, while combat modes, targets and
 * GM actions are stored in the session before their events fire, so a handler that reads the
 * session back finds the new values. resetSession returns the session to its starting values,
 * closes its containers and stops its timed events. The single g_game instance links itself to the
 * world model when constructed and unlinks when destroyed.
 */
#include "client/session/game.h"

#include <cctype>

#include "client/data/gameconfig.h"
#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/container.h"
#include "client/session/protocolgame.h"
#include "client/world/model/creature.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/worldsession.h"
#include "framework/core/exception.h"
#include "framework/services/scheduledevent.h"
#include "framework/net/gamesessionhooks.h"

Game g_game;

Game::Game() { linkWorld(); }

Game::~Game() { setWorldSession(nullptr); }

void Game::checkVersion(uint16_t version, std::string_view what, std::string_view What) const
{
    // Comes before the range check, so even version 0, which skips that check, is refused while
    // online.
    if (isOnline())
        throw stdext::exception("Unable to change {} version while online", what);
    if (version != 0 && (version < 740 || version > g_gameConfig.getLastSupportedVersion()))
        throw stdext::exception("{} version {} not supported", What, version);
}

void Game::setClientVersion(uint16_t version)
{
    // The current version returns before any check, so setting it again is harmless online and
    // fires no event.
    if (version == getClientVersion())
        return;
    checkVersion(version, "client", "Client");
    g_protocolSettings.setClientVersion(version);
    gameevents::callGameEvent("onClientVersionChange", version);
}

void Game::setProtocolVersion(uint16_t version)
{
    if (version == getProtocolVersion())
        return;
    checkVersion(version, "protocol", "Protocol");
    g_protocolSettings.setProtocolVersion(version);
    // Rebuilt before the event, so handlers already run with the message modes of the new version.
    ProtocolGame::buildMessageModesMap(version);
    gameevents::callGameEvent("onProtocolVersionChange", version);
}

uint16_t Game::getOs() const
{
    if (m_customOs != 0)
        return m_customOs;
#ifdef _WIN32
    return 11;
#else
    return 10;
#endif
}

ContainerPtr Game::getContainer(int id)
{
    // operator[] enters a null entry for an unknown id, so this lookup can grow the table.
    // findEmptyContainerId still counts such an entry as free.
    return m_containers[id];
}

// With ids 0 and 1 open and 2 absent, it enters null under 2 and returns 2. The id isn't reserved:
// a second call returns 2 again until a container is stored there.
int Game::findEmptyContainerId()
{
    int id = 0;
    while (true) {
        const auto it = m_containers.find(id);
        if (it == m_containers.end()) {
            m_containers[id] = nullptr;
            return id;
        }
        if (!it->second)
            return id;
        ++id;
    }
}

bool Game::isAttacking() const
{
    // The target pointer can outlast the creature's removal, so a removed creature doesn't count
    // as attacked.
    return m_attackingCreature && !m_attackingCreature->isRemoved();
}

bool Game::isFollowing() const
{
    return m_followingCreature && !m_followingCreature->isRemoved();
}

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    if (creature == m_attackingCreature)
        return;
    // Holds the previous target for the event, since the member is overwritten first.
    const CreaturePtr old = m_attackingCreature;
    m_attackingCreature = creature;
    gameevents::callGameEvent("onAttackingCreatureChange", creature, old);
}

void Game::setFollowingCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature)
        return;
    const CreaturePtr old = m_followingCreature;
    m_followingCreature = creature;
    gameevents::callGameEvent("onFollowingCreatureChange", creature, old);
}

std::string Game::formatCreatureName(std::string_view name) const
{
    std::string formatted(name);
    if (!g_protocolSettings.has(GameFeature::FormatCreatureName) || formatted.empty())
        return formatted;
    bool wordStart = true;
    for (char& c : formatted) {
        // Only a space starts a new word and other letters keep their case: "two-headed bEAR"
        // becomes "Two-headed BEAR". The unsigned char cast matters because toupper is undefined
        // for negative values other than EOF.
        if (wordStart)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        wordStart = c == ' ';
    }
    return formatted;
}

void Game::processPlayerModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    // All four modes are stored before the first event, so no handler sees a mix of old and new.
    // The events fire even for unchanged values.
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeFight;
    m_pvpMode = pvpMode;
    gameevents::callGameEvent("onFightModeChange", fightMode);
    gameevents::callGameEvent("onChaseModeChange", chaseMode);
    gameevents::callGameEvent("onSafeFightChange", safeFight);
    gameevents::callGameEvent("onPVPModeChange", pvpMode);
}

void Game::processGMActions(const std::vector<uint8_t>& actions)
{
    m_gmActions = actions;
    gameevents::callGameEvent("onGMActions", actions);
}

void Game::processLogin(uint16_t serverBeat, bool canReportBugs, bool exivaOptionsAllowed)
{
    m_serverBeat = serverBeat;
    m_canReportBugs = canReportBugs;
    m_exivaOptionsAllowed = exivaOptionsAllowed;
}

void Game::processDeath()
{
    // Stays set until resetSession clears it.
    m_dead = true;
}

void Game::resetSession()
{
    m_online = false;
    m_dead = false;
    m_pendingGame = false;
    m_safeFight = true;
    m_canReportBugs = false;
    m_exivaOptionsAllowed = false;
    m_fightMode = 2;
    m_chaseMode = 0;
    m_pvpMode = 0;
    m_serverBeat = 50;
    m_actionSequence = 0;

    // Assigned directly rather than through the setters, so a reset fires no target change events.
    m_attackingCreature = nullptr;
    m_followingCreature = nullptr;
    m_localPlayer = nullptr;
    m_unjustifiedPoints = {};
    m_pingsSent = 0;
    m_pingsReceived = 0;
    m_ping = -1;
    resetWalkDelayMeasurement();

    // Taken out first: a script's "onClose" may reach back into the table.
    const auto containers = std::move(m_containers);
    // A moved-from map has an unspecified content, so it is cleared explicitly. The local map
    // keeps the containers alive while they close, and its null entries are skipped.
    m_containers.clear();
    for (const auto& [id, container] : containers) {
        if (container)
            container->onClose();
    }

    // Cancelled before the pointer is dropped, as the pointer is the session's handle for doing
    // so.
    if (m_pingEvent) {
        m_pingEvent->cancel();
        m_pingEvent = nullptr;
    }
    if (m_checkConnectionEvent) {
        m_checkConnectionEvent->cancel();
        m_checkConnectionEvent = nullptr;
    }
    m_vips.clear();
    m_gmActions.clear();

    const Size& viewport = g_gameConfig.getMapViewPort();
    AwarenessRange range;
    // The range reaches one tile further right and down: a viewport of 8 by 6 gives left 8, top 6,
    // right 9, bottom 7. Sizes must stay below 255 for the added tile to fit in a byte.
    range.left = static_cast<uint8_t>(viewport.width());
    range.top = static_cast<uint8_t>(viewport.height());
    range.right = static_cast<uint8_t>(viewport.width() + 1);
    range.bottom = static_cast<uint8_t>(viewport.height() + 1);
    g_map.setAwareRange(range);
}

void Game::installSessionHooks()
{
    // Both providers read their value when called, so later version or world changes show without
    // installing them again.
    GameSessionHooks::setClientVersionProvider([] { return g_protocolSettings.clientVersion(); });
    GameSessionHooks::setWorldNameProvider([] { return g_game.getWorldName(); });
}
