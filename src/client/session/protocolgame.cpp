#include "client/session/protocolgame.h"

#include <asio/error.hpp>

#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/world/model/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"

namespace {
constexpr uint16_t WORLD_NAME_LINE_VERSION = 1200;
constexpr uint16_t FIRST_BYTE_SKIP_VERSION = 1405;
}

const std::string_view ProtocolGame::CONNECTION_CLOSED_TEXT = "The server closed the connection";

void ProtocolGame::setLoginData(const std::string& account, const std::string& password, const std::string& authenticatorToken,
    const std::string& sessionKey, const std::string& characterName)
{
    m_accountName = account;
    m_accountPassword = password;
    m_authenticatorToken = authenticatorToken;
    m_sessionKey = sessionKey;
    m_characterName = characterName;
}

void ProtocolGame::setPacketRecorder(const PacketRecorderPtr& recorder)
{
    m_packetRecorder = recorder;
    setRecorder(recorder);
}

void ProtocolGame::stampActivity()
{
    m_lastRecvTime = g_clock.millis();
}

void ProtocolGame::onConnect()
{
    m_firstRecv = true;
    stampActivity();

    if (g_protocolSettings.clientVersion() >= WORLD_NAME_LINE_VERSION) {
        const auto message = std::make_shared<OutputMessage>();
        message->addBytes(g_game.getWorldName() + "\n");
        // The recorder skips the first message it sees, which must be the login packet.
        setRecorder(nullptr);
        send(message, true);
        setRecorder(m_packetRecorder);
        enabledSequencedPackets();
    }

    callLuaField("onConnect");

    m_localPlayer = g_game.getLocalPlayer();

    if (g_protocolSettings.has(GameFeature::ProtocolChecksum))
        enableChecksum();

    if (!g_protocolSettings.has(GameFeature::ChallengeOnLogin) && !trySendLoginPacket(0, 0))
        return;

    recv();
}

bool ProtocolGame::trySendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    try {
        sendLoginPacket(challengeTimestamp, challengeRandom);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Login failed: {}", e.what());
        // Ended after the running callback, which still holds this protocol.
        g_dispatcher.addEventEx("Event", [] { g_game.processGameEnd(); });
        return false;
    }
}

void ProtocolGame::onRecv(const InputMessagePtr& inputMessage)
{
    ++m_recivedPacketsCount;
    m_recivedPacketsSize += inputMessage->getMessageSize();
    stampActivity();

    if (m_firstRecv) {
        m_firstRecv = false;
        if (g_protocolSettings.clientVersion() >= FIRST_BYTE_SKIP_VERSION) {
            inputMessage->skipBytes(1);
        } else if (g_protocolSettings.has(GameFeature::MessageSizeCheck)) {
            const int size = inputMessage->getU16();
            if (size != inputMessage->getUnreadSize()) {
                g_logger.traceError("invalid message size");
                return;
            }
        }
    }

    // A frame whose messages overrun the poll's receive budget goes on in a later poll and asks
    // for the next frame itself when it is done.
    if (parseMessages(inputMessage, -1, true))
        recv();
}

void ProtocolGame::onError(const std::error_code& error)
{
    if (g_game.getProtocolGame()) {
        // A close by the server is an error the player must hear of, unless it answers a logout:
        // refused logins, kicks and crashed servers all end the connection without a word.
        const bool closed = error == asio::error::make_error_code(asio::error::eof);
        if (!closed || !m_logoutSent) {
            const std::string text = closed ? std::string(CONNECTION_CLOSED_TEXT) : error.message();
            g_logger.warning("Game server connection: {} ({})", text, error.value());
            gameevents::callGameEvent("onConnectionError", text, error.value());
        }
        g_game.processGameEnd();
    }
    disconnect();
}
