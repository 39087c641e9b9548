#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "client/declarations.h"
#include "client/inputfaults.h"
#include "client/outfit.h"
#include "client/session/families/messagerow.h"
#include "client/session/gameenums.h"
#include "client/session/serveropcodes.h"
#include "framework/core/position.h"
#include "framework/net/protocol.h"

// The game world's protocol: logs the character in, reads every server message into the world
// model and the session, and sends the player's actions. Logic thread only.
class ProtocolGame : public Protocol
{
public:
    // What the scripts' onConnectionError carries when the server closes the connection unasked.
    static const std::string_view CONNECTION_CLOSED_TEXT;

    // ---- connection, login, the message dispatcher, pings, extended opcodes ----
    // What the login packet carries; set by the session before it connects.
    void setLoginData(const std::string& account, const std::string& password, const std::string& authenticatorToken,
        const std::string& sessionKey, const std::string& characterName);

    // Reads one game message: opcode after opcode, each offered to the Lua field "onOpcode" first.
    void parseMessage(const InputMessagePtr& msg);
    // The same from the message's read position; `budgeted` spends the poll's receive budget
    // per message and, when it runs out, continues in a later poll: false then.
    bool parseMessages(const InputMessagePtr& msg, int prevOpcode, bool budgeted);

    // Every message the dispatcher knows, family by family; for an opcode, the first row whose
    // condition holds under the session's settings reads the message.
    static const std::vector<MessageRows>& messageRows();

    // Throws stdext::exception when the credentials do not fit the RSA block or no key is set.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // The same for the server's challenge: a login packet that cannot be built is logged and ends
    // the session; false then.
    bool trySendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // Refused (logged) until the server has enabled extended opcodes.
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);
    void sendLogout();
    void sendEnterGame();
    void sendPing();
    void sendPingBack();
    void sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange);
    void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode);

    // From the first try on: a challenge after it is refused.
    bool isLoginPacketSent() const { return m_loginPacketSent; }
    // For a protocol that takes over a session in the game without logging in itself.
    void setLoginPacketSent() { m_loginPacketSent = true; }
    bool isGameInitialized() const { return m_gameInitialized; }
    void setGameInitialized(bool initialized) { m_gameInitialized = initialized; }
    bool isMapKnown() const { return m_mapKnown; }
    void setMapKnown(bool known) { m_mapKnown = known; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    // The server asked for extended opcodes: sendExtendedOpcode sends from now on.
    void enableExtendedOpcodes() { m_extendedOpcodesEnabled = true; }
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
    // The session ends: the counts of repeated faults held back are told now.
    void flushFaultCounts() { m_faults.flush(); }

protected:
    // The connection counts as active now: at connect and with every message.
    void stampActivity();
    void onConnect() override;
    void onRecv(const InputMessagePtr& inputMessage) override;
    void onError(const std::error_code& error) override;

public:
    // ---- records many messages share; the map, creature and effect messages are families' ----
    // They read from the message and advance it; unreadable data throws stdext::exception.
    // Id 0 reads the uint16 id first.
    static ItemPtr getItem(const InputMessagePtr& msg, int id = 0);
    // The same for the items of map areas, made by the hundred: unlinked (Item::createUnlinked).
    static ItemPtr getAreaItem(const InputMessagePtr& msg, int id);
    static Outfit getOutfit(const InputMessagePtr& msg, bool parseMount = true);
    // The same without an owner of the message: a creature record reads one per creature.
    static Outfit getOutfit(InputMessage& msg, bool parseMount = true);
    // The writing side of a position: x and y as uint16, z as one byte.
    static void addPosition(OutputMessage& msg, const Position& position);

    // ---- the local player's data and movement messages ----
    void sendWalk(Lmc::Direction direction);
    void sendAutoWalk(const std::vector<Lmc::Direction>& path);
    void sendTurn(Lmc::Direction direction);
    void sendStop();
    // The byte that carries one direction inside the auto-walk message (0 for none).
    static uint8_t pathStepCode(Lmc::Direction direction);

    // ---- containers, inventory, item information and trade; item actions ----
    void sendLook(const Position& position, uint16_t thingId, uint8_t stackPos);
    void sendLookCreature(uint32_t creatureId);
    // The count goes out as uint16 with the double-byte counts feature, else as one byte.
    void sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos, uint16_t count);
    void sendRotateItem(const Position& position, uint16_t thingId, uint8_t stackPos);
    void sendWrapItem(const Position& position, uint16_t thingId, uint8_t stackPos);
    void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index);
    void sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos,
                         uint16_t toThingId, uint8_t toStackPos);
    void sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    void sendEquipItemTier(uint16_t itemId, uint8_t tier);
    void sendEquipItem(uint16_t itemId, uint16_t count);
    void sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index);
    void sendBrowseField(const Position& position);
    void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    void sendStashStowItem(uint8_t action, const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t count);
    void sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos);
    void sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds);
    void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                    uint8_t stackPos, bool useMainAsFallback);
    void sendCloseContainer(uint8_t containerId);
    void sendUpContainer(uint8_t containerId);
    void sendRefreshContainer(uint8_t containerId);
    void sendSeekInContainer(uint8_t containerId, uint16_t index);

    // ---- talk, channels and text messages; combat, social and service actions ----
    // The message-mode table of a protocol version (empty below 740); rebuilt, never merged.
    static void buildMessageModesMap(int version);
    // 255 for a code that no mode has; shared codes read as mode 4 and mode 15.
    static Lmc::MessageMode translateMessageModeFromServer(uint8_t code);
    // 255 for a mode above the last one or without a code in this version.
    static uint8_t translateMessageModeToServer(Lmc::MessageMode mode);

    void sendTalk(Lmc::MessageMode mode, uint16_t channelId, std::string_view receiver, std::string_view message);
    void sendPartyAnalyzerAction(uint8_t action);
    void sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin,
                     const std::vector<uint8_t>& groupIds);
    void sendImbuementSelection(uint8_t kind, uint16_t itemId, const Position& position, uint8_t stackPos);
    void sendTaskBoardAction(uint8_t option, uint16_t first, uint16_t second);
    // A new message that starts with the opcode; actions fill it and send it.
    OutputMessagePtr newMessage(uint8_t opcode);

private:
    // The fields behind an item's id, read into the item made for it.
    static void readItemFields(const InputMessagePtr& msg, const ItemPtr& item, int id);

    // ---- connection and login state ----
    // Logs a failed parse and appends it to "packet.log".
    void logParseFailure(const InputMessagePtr& msg, int opcode, int prevOpcode, std::string_view error);

    bool m_extendedOpcodesEnabled{ false };
    bool m_gameInitialized{ false };
    bool m_mapKnown{ false };
    bool m_firstRecv{ true };
    bool m_loginPacketSent{ false };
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
    // A logout went out: the server's close that follows is the expected end, not an error.
    bool m_logoutSent{ false };
    // The session's counts of repeated faults, told when due and at the session's end.
    RepeatLimiter m_faults{ INPUT_FAULT_KINDS };
};
