/*
 * Carries a session from login or record playback to its end. loginWorld() and playRecord() refuse
 * to run while a session exists, reset the old state, create player and protocol, and then start
 * the protocol. processGameStart() marks the session online and starts the ping and connection
 * checks, and processGameEnd() clears the state and drops the protocol. The timers call back
 * through g_game, so they act on the state that object holds when they fire.
 */
#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/scheduledevent.h"
#include "framework/net/connection.h"
#include "framework/net/packetplayer.h"
#include "framework/net/packetrecorder.h"
#include "framework/sound/soundmanager.h"

namespace {
// A connected connection that delivered nothing for this long counts as failing.
constexpr int64_t CONNECTION_SILENCE_LIMIT = 5000;
// With one check per 1000 ms, a silence that reaches 5000 ms is noticed about a second later at
// most.
constexpr int32_t CONNECTION_CHECK_INTERVAL = 1000;
constexpr uint16_t GAME_END_TARGET_FPS = 60;
}

void Game::checkLoginAllowed() const
{
    // The protocol object exists from the start of a login, before m_online is set. Testing both
    // also refuses a second login while the first is still connecting.
    if (m_protocolGame || m_online)
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (g_protocolSettings.protocolVersion() == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");
}

void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
    const std::string& worldHost, uint16_t worldPort, const std::string& characterName,
    const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo)
{
    // This throws before anything is reset, so a refused login leaves the current session
    // untouched.
    checkLoginAllowed();
    resetSession();

    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->callLuaField("onCreate");
    m_localPlayer->setName(characterName);

    m_protocolGame = std::make_shared<ProtocolGame>();
    if (!recordTo.empty())
        m_protocolGame->setPacketRecorder(std::make_shared<PacketRecorder>(recordTo));
    m_protocolGame->setLoginData(account, password, authenticatorToken, sessionKey, characterName);

    m_characterName = characterName;
    m_worldName = worldName;

    // A relay session completes the connection inside this call.
    const ProtocolGamePtr protocol = m_protocolGame;
    // The local copy keeps the protocol alive for the whole call, even if the session drops
    // m_protocolGame meanwhile.
    protocol->connect(worldHost, worldPort);
}

void Game::playRecord(const std::string& file)
{
    checkLoginAllowed();
    // The record is checked before resetSession(), so one without incoming packets throws while
    // the old state is still intact.
    const auto player = std::make_shared<PacketPlayer>(file);
    if (player->getIncomingCount() == 0)
        throw stdext::exception("Invalid record file.");

    resetSession();
    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->setName("Player");
    m_protocolGame = std::make_shared<ProtocolGame>();

    m_characterName = "Player";
    m_worldName = "Record";
    // Runs the protocol's onConnect as if the connection had completed.
    const ProtocolGamePtr protocol = m_protocolGame;
    protocol->playRecord(player);
}

// Ends the attempt at any stage: a logout is sent whenever a protocol exists, online or not.
// forceLogout() does the same but only once the session is online.
void Game::cancelLogin()
{
    if (m_protocolGame)
        m_protocolGame->sendLogout();
    processGameEnd();
}

void Game::forceLogout()
{
    if (!m_online)
        return;
    m_protocolGame->sendLogout();
    processGameEnd();
}

// Sends the request and leaves the session running, since processGameEnd() is not called here.
void Game::safeLogout()
{
    if (!m_online)
        return;
    m_protocolGame->sendLogout();
}

bool Game::isReadyForAction() const
{
    // Callers use m_localPlayer and m_protocolGame without null checks of their own and rely on
    // this test. A dead player is refused even while the connection is up.
    return m_online && m_localPlayer && !m_dead && m_protocolGame && m_protocolGame->isConnected();
}

bool Game::isConnectionOk() const
{
    if (!m_protocolGame)
        return false;
    const ConnectionPtr connection = m_protocolGame->getConnection();
    // Silence is judged only on an established connection, so the answer is true while there is
    // none. Once connected, 4999 ms without data still passes and 5000 ms does not.
    if (!connection || !connection->isConnected())
        return true;
    return g_clock.millis() - m_protocolGame->getLastRecvTime() < CONNECTION_SILENCE_LIMIT;
}

uint32_t Game::getRecivedPacketsCount() const
{
    return m_protocolGame ? m_protocolGame->getRecivedPacketsCount() : 0;
}

uint32_t Game::getRecivedPacketsSize() const
{
    return m_protocolGame ? m_protocolGame->getRecivedPacketsSize() : 0;
}

void Game::changeMapAwareRange(uint8_t xrange, uint8_t yrange)
{
    if (!isReadyForAction() || !g_protocolSettings.has(GameFeature::ChangeMapAwareRange))
        return;
    m_protocolGame->sendChangeMapAwareRange(xrange, yrange);
}

void Game::ping()
{
    // Equal counters mean that no ping is waiting for its answer. A second one in flight would
    // overwrite m_pingTimer and spoil the measurement.
    if (!m_protocolGame || !m_protocolGame->isConnected() || m_pingsSent != m_pingsReceived)
        return;
    if (g_protocolSettings.has(GameFeature::ExtendedClientPing))
        m_protocolGame->sendExtendedOpcode(2, "");
    else
        m_protocolGame->sendPing();
    ++m_pingsSent;
    m_pingTimer = g_clock.micros();
}

void Game::schedulePing()
{
    // Cancelling the pending event first keeps repeated calls from piling up pings.
    if (m_pingEvent)
        m_pingEvent->cancel();
    m_pingEvent = g_dispatcher.scheduleEventEx(
        "ScheduledEvent", [] { g_game.ping(); }, m_pingDelay);
}

void Game::processPingBack()
{
    ++m_pingsReceived;
    if (m_pingsReceived == m_pingsSent) {
        // Integer division cuts to whole milliseconds, so 45900 microseconds count as 45. The
        // event below fires only when this number differs from the last one.
        const int64_t ping = (g_clock.micros() - m_pingTimer) / 1000;
        if (ping != m_ping) {
            m_ping = ping;
            gameevents::callGameEvent("onPingBack", static_cast<double>(ping));
        }
    } else {
        g_logger.error("Got an invalid ping from server");
    }
    schedulePing();
}

void Game::checkConnection()
{
    bool failing = !m_protocolGame;
    if (m_protocolGame) {
        const ConnectionPtr connection = m_protocolGame->getConnection();
        failing = connection && connection->isConnected() && g_clock.millis() - m_protocolGame->getLastRecvTime() >= CONNECTION_SILENCE_LIMIT;
    }
    // Events are raised on a change of state only, so a lasting failure is reported once and not
    // at each check.
    if (failing && !m_connectionFailing) {
        m_connectionFailing = true;
        gameevents::callGameEvent("onConnectionFailing", true);
    } else if (!failing && m_connectionFailing) {
        m_connectionFailing = false;
        gameevents::callGameEvent("onConnectionFailing", false);
    }
}

void Game::processGameStart()
{
    m_online = true;
    g_app.resetTargetFps();

    if (m_protocolGame)
        m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);

    if (g_protocolSettings.has(GameFeature::ClientPing) || g_protocolSettings.has(GameFeature::ExtendedClientPing))
        schedulePing();

    // Without this a second game start would leave two check cycles running.
    if (m_checkConnectionEvent)
        m_checkConnectionEvent->cancel();
    m_checkConnectionEvent = g_dispatcher.cycleEventEx(
        "CycleEvent", [] { g_game.checkConnection(); }, CONNECTION_CHECK_INTERVAL);

    gameevents::callGameEvent("onGameStart");
}

void Game::processEnterGame()
{
    g_dispatcher.addEventEx("Event", [] { g_game.m_pendingGame = false; });
    gameevents::callGameEvent("onEnterGame");
}

void Game::processGameEnd()
{
    // A login that never came online skips this block and only has its protocol dropped below.
    if (m_online) {
        if (g_app.getTargetFps() != GAME_END_TARGET_FPS)
            g_app.setTargetFps(GAME_END_TARGET_FPS);
        g_sounds.stopAll();

        // Cleared before the event, so isReadyForAction() is already false for its handlers. The
        // names are cleared after it and can still be read there.
        m_online = false;
        gameevents::callGameEvent("onGameEnd");

        // Listeners that were told of a failure get the matching all-clear before the state is
        // reset.
        if (m_connectionFailing) {
            m_connectionFailing = false;
            gameevents::callGameEvent("onConnectionFailing", false);
        }

        resetSession();
        m_worldName.clear();
        m_characterName.clear();
        g_map.resetAll();
    }

    if (m_protocolGame) {
        // Dropped first: a disconnect may report back into the session.
        const ProtocolGamePtr protocol = std::move(m_protocolGame);
        m_protocolGame = nullptr;
        protocol->flushFaultCounts();
        protocol->disconnect();
    }
}
