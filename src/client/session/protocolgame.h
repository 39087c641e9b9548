#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/net/protocol.h"

// The game world's protocol: logs the character in, reads every server message into the world
// model and the session, and sends the player's actions. Logic thread only.
class ProtocolGame : public Protocol
{
public:
    // ---- connection, login, the message dispatcher, pings, extended opcodes ----
    // What the login packet carries; set by the session before it connects.
    void setLoginData(const std::string& account, const std::string& password, const std::string& authenticatorToken,
        const std::string& sessionKey, const std::string& characterName);

    // Reads one game message: opcode after opcode, each offered to the Lua field "onOpcode" first.
    void parseMessage(const InputMessagePtr& msg);

    // Throws stdext::exception when the credentials do not fit the RSA block or no key is set.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // Refused (logged) until the server has enabled extended opcodes.
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);
    void sendLogout();
    void sendEnterGame();
    void sendPing();
    void sendPingBack();
    void sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange);
    void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode);

    bool isGameInitialized() const { return m_gameInitialized; }
    void setGameInitialized(bool initialized) { m_gameInitialized = initialized; }
    bool isMapKnown() const { return m_mapKnown; }
    void setMapKnown(bool known) { m_mapKnown = known; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    uint32_t getRecivedPacketsCount() const { return m_recivedPacketsCount; }
    uint32_t getRecivedPacketsSize() const { return m_recivedPacketsSize; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    // Taken from the session at connect; tests set it directly.
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    // The recorder of the session; the world-name line is kept out of it, so that the login
    // packet is the first message it sees and leaves out.
    void setPacketRecorder(const PacketRecorderPtr& recorder);
    // The logic clock's milliseconds when the connection was made or last delivered a message.
    int64_t getLastRecvTime() const { return m_lastRecvTime; }

protected:
    // The connection counts as active now: at connect and with every message.
    void stampActivity();
    void onConnect() override;
    void onRecv(const InputMessagePtr& inputMessage) override;
    void onError(const std::error_code& error) override;

public:
    // ---- map description, creature updates, effects, missiles and world light ----

    // ---- the local player's data and movement messages ----
    void sendWalk(Lmc::Direction direction);
    void sendAutoWalk(const std::vector<Lmc::Direction>& path);
    void sendTurn(Lmc::Direction direction);
    void sendStop();
    // The byte that carries one direction inside the auto-walk message (0 for none).
    static uint8_t pathStepCode(Lmc::Direction direction);

    // ---- containers, inventory, item information and trade; item actions ----

    // ---- talk, channels and text messages; combat, social and service actions ----

private:
    // The handler of each server opcode (null: unhandled). Every area of messages adds its own
    // handlers in its own file; the dispatcher builds the table once.
    using MessageHandler = void (ProtocolGame::*)(const InputMessagePtr&);
    using MessageHandlers = std::array<MessageHandler, 256>;
    static void addSessionHandlers(MessageHandlers& handlers);
    static void addWorldHandlers(MessageHandlers& handlers);
    static void addPlayerHandlers(MessageHandlers& handlers);
    static void addContainerHandlers(MessageHandlers& handlers);
    static void addTalkHandlers(MessageHandlers& handlers);

    // ---- connection and login state ----
    // Session messages: login replies, pings, death, extended opcodes, server errors.
    void parsePendingGame(const InputMessagePtr& msg);
    void parseLogin(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseSessionEnd(const InputMessagePtr& msg);
    void parseIgnoredFlags(const InputMessagePtr& msg);
    void parseBugReport(const InputMessagePtr& msg);
    void parseOfflineTrainingDialog(const InputMessagePtr& msg);
    void parseNpcChatWindow(const InputMessagePtr& msg);
    void parsePing(const InputMessagePtr& msg);
    void parsePingBack(const InputMessagePtr& msg);
    void parseServerPing(const InputMessagePtr& msg);
    void parseChallenge(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseFeatures(const InputMessagePtr& msg);
    void parseServerError(const InputMessagePtr& msg);
    void parseNothing(const InputMessagePtr& msg);
    // A login packet that cannot be built is logged and ends the session; false then.
    bool trySendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // Logs a failed parse and appends it to "packet.log".
    void logParseFailure(const InputMessagePtr& msg, int opcode, int prevOpcode, std::string_view error);

    bool m_extendedOpcodesEnabled{ false };
    bool m_gameInitialized{ false };
    bool m_mapKnown{ false };
    bool m_firstRecv{ true };
    uint32_t m_recivedPacketsCount{ 0 };
    uint32_t m_recivedPacketsSize{ 0 };
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    LocalPlayerPtr m_localPlayer;
    PacketRecorderPtr m_packetRecorder;
    int64_t m_lastRecvTime{ 0 };

    // ---- map and creature reading state ----

    // ---- player state ----
    void parsePlayerInfo(const InputMessagePtr& msg);
    void parsePlayerStats(const InputMessagePtr& msg);
    void parsePlayerSkills(const InputMessagePtr& msg);
    void parsePlayerState(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parsePlayerModes(const InputMessagePtr& msg);
    void parseRestingAreaState(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    // Messages whose values the client does not use: read and dropped.
    void parseIgnoredValues(const InputMessagePtr& msg);
    void parseIgnoredValue(const InputMessagePtr& msg);
    void parseIgnoredList(const InputMessagePtr& msg);
    void parseIgnoredByte(const InputMessagePtr& msg);

    // ---- container state ----

    // ---- talk and social state ----
};
