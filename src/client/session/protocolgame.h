#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/declarations.h"
#include "client/session/gameenums.h"
#include "framework/net/protocol.h"

class Position;

// The game world's protocol: logs the character in, reads every server message into the world
// model and the session, and sends the player's actions. Logic thread only.
class ProtocolGame : public Protocol
{
public:
    // ---- connection, login, the message dispatcher, pings, extended opcodes ----

    // ---- map description, creature updates, effects, missiles and world light ----

    // ---- the local player's data and movement messages ----

    // ---- containers, inventory, item information and trade; item actions ----

    // ---- talk, channels and text messages; combat, social and service actions ----
    // The message-mode table of a protocol version (empty below 740); rebuilt, never merged.
    static void buildMessageModesMap(int version);
    // 255 for a code that no mode has; shared codes read as mode 4 and mode 15.
    static Lmc::MessageMode translateMessageModeFromServer(uint8_t code);
    // 255 for a mode above the last one or without a code in this version.
    static uint8_t translateMessageModeToServer(Lmc::MessageMode mode);

    void sendTalk(Lmc::MessageMode mode, uint16_t channelId, std::string_view receiver, std::string_view message);
    // Fight, chase, safe fight and PvP, laid out by the session's features.
    void sendChangeFightModes(Lmc::FightModes fightMode, Lmc::ChaseModes chaseMode, bool safeFight, Lmc::PVPModes pvpMode);
    void sendPartyAnalyzerAction(uint8_t action);
    void sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin,
                     const std::vector<uint8_t>& groupIds);
    void sendImbuementSelection(uint8_t kind, uint16_t itemId, const Position& position, uint8_t stackPos);
    void sendTaskBoardAction(uint8_t option, uint16_t first, uint16_t second);
    // A new message that starts with the opcode; actions fill it and send it.
    OutputMessagePtr newMessage(uint8_t opcode);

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

    // ---- map and creature reading state ----

    // ---- player state ----

    // ---- container state ----

    // ---- talk and social state ----
    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    // Channel id and name of 0xAC and 0xB2; the member lists that may follow are read and dropped.
    std::pair<uint16_t, std::string> readChannel(const InputMessagePtr& msg);
};
