/*
 * Reads the session messages: login, pings, death, extended opcodes and feature switches.
 * sessionRows binds each opcode to a parser, which reads its fields in wire order, updates the
 * game state where needed and in most cases raises a Lua event. The client version and the
 * features in g_protocolSettings decide which fields are present. A field whose value is not used
 * must still be read, or the reads after it would start at the wrong byte.
 */
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"

namespace {
constexpr uint8_t EXTENDED_OPCODE_ENABLE = 0;
constexpr uint8_t EXTENDED_OPCODE_PING = 2;

// One button of the NPC chat window: {id, text}.
struct NpcChatButton
{
    uint8_t id{ 0 };
    std::string text;
};

// Carries one decoded window from parseNpcChatWindow to Lua, by way of luavalue_push.
struct NpcChatWindow
{
    std::vector<uint32_t> npcIds;
    std::vector<NpcChatButton> buttons;
};

// Leaves one table on the Lua stack, {npcIds = {...}, buttons = {{id, text}, ...}}, and returns 1
// for that one value. Each setField or rawSeti stores the value pushed just before it into the
// table below, so the order of the pushes matters.
int luavalue_push(const NpcChatWindow& window)
{
    g_lua.createTable(0, 2);
    g_lua.createTable(static_cast<int>(window.npcIds.size()), 0);
    for (size_t i = 0; i < window.npcIds.size(); ++i) {
        // A double holds each uint32_t exactly, including ids above 2147483647, which a signed
        // 32-bit integer cannot.
        g_lua.pushNumber(static_cast<double>(window.npcIds[i]));
        // Lua arrays start at 1, so element 0 goes to slot 1.
        g_lua.rawSeti(static_cast<int>(i + 1));
    }
    g_lua.setField("npcIds");
    g_lua.createTable(static_cast<int>(window.buttons.size()), 0);
    for (size_t i = 0; i < window.buttons.size(); ++i) {
        g_lua.createTable(0, 2);
        g_lua.pushInteger(window.buttons[i].id);
        g_lua.setField("id");
        g_lua.pushString(window.buttons[i].text);
        g_lua.setField("text");
        g_lua.rawSeti(static_cast<int>(i + 1));
    }
    g_lua.setField("buttons");
    return 1;
}
}

MessageRows ProtocolGame::sessionRows()
{
    // Static storage keeps the rows alive after the return, so a result that refers to them stays
    // valid.
    static const MessageRow rows[] = {
        memberRow<&ProtocolGame::parsePendingGame>(ServerOpcode::PendingGame),
        memberRow<&ProtocolGame::parseGMActions>(ServerOpcode::GmActions),
        memberRow<&ProtocolGame::parseEnterGame>(ServerOpcode::EnterGame),
        memberRow<&ProtocolGame::parseUpdateNeeded>(ServerOpcode::UpdateNeeded),
        memberRow<&ProtocolGame::parseLoginError>(ServerOpcode::LoginError),
        memberRow<&ProtocolGame::parseLoginAdvice>(ServerOpcode::LoginAdvice),
        memberRow<&ProtocolGame::parseLoginWait>(ServerOpcode::LoginWait),
        memberRow<&ProtocolGame::parseLogin>(ServerOpcode::LoginSuccess),
        memberRow<&ProtocolGame::parseSessionEnd>(ServerOpcode::SessionEnd),
        memberRow<&ProtocolGame::parseIgnoredFlags>(ServerOpcode::IgnoredFlags),
        memberRow<&ProtocolGame::parseBugReport>(ServerOpcode::BugReport),
        memberRow<&ProtocolGame::parseOfflineTrainingDialog>(ServerOpcode::OfflineTrainingDialog),
        memberRow<&ProtocolGame::parseNpcChatWindow>(ServerOpcode::NpcChatWindow),
        memberRow<&ProtocolGame::parsePing>(ServerOpcode::Ping),
        memberRow<&ProtocolGame::parsePingBack>(ServerOpcode::PingBack),
        memberRow<&ProtocolGame::parseChallenge>(ServerOpcode::Challenge),
        memberRow<&ProtocolGame::parseDeath>(ServerOpcode::Death),
        memberRow<&ProtocolGame::parseExtendedOpcode>(ServerOpcode::ExtendedOpcode),
        memberRow<&ProtocolGame::parseFeatures>(ServerOpcode::Features),
        memberRow<&ProtocolGame::parseNothing>(ServerOpcode::Nothing),
        memberRow<&ProtocolGame::parseServerError>(ServerOpcode::ServerError),
    };
    return rows;
}

void ProtocolGame::parsePendingGame(const InputMessagePtr& msg)
{
    // Without the enter-game step this opcode is the login success.
    if (!g_protocolSettings.has(GameFeature::LoginPending)) {
        parseLogin(msg);
        return;
    }
    // The answer goes out last, after the game state has changed and Lua has seen onPendingGame.
    g_game.processPendingGame();
    gameevents::callGameEvent("onPendingGame");
    sendEnterGame();
}

// Runs for LoginSuccess and, without the LoginPending feature, for PendingGame too. Speed factors
// and the store event are handed on while reading; the player id and processLogin wait until the
// last field is read, and onLogin comes after both.
void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const uint16_t serverBeat = msg->getU16();

    if (g_protocolSettings.has(GameFeature::SpeedFormula)) {
        const double speedA = msg->getDouble();
        const double speedB = msg->getDouble();
        const double speedC = msg->getDouble();
        g_game.setSpeedFactors(speedA, speedB, speedC);
    }

    // Stays false when the server does not send the flag; parseBugReport can change the permission
    // separately.
    bool canReportBugs = false;
    if (!g_protocolSettings.has(GameFeature::NoBugReportFlag))
        canReportBugs = msg->getU8() != 0;

    // Version 1054 added one byte here and 1058 a second: 1055 skips one, 1058 skips two, 1053
    // none.
    if (g_protocolSettings.clientVersion() >= 1054)
        msg->getU8();
    if (g_protocolSettings.clientVersion() >= 1058)
        msg->getU8();

    if (g_protocolSettings.has(GameFeature::IngameStore)) {
        const std::string storeUrl = msg->getString();
        const uint16_t packageSize = msg->getU16();
        gameevents::callGameEvent("onStoreInit", storeUrl, packageSize);
    }

    // Below version 1281 the message says nothing about this, so processLogin gets back the value
    // g_game already holds.
    bool exivaOptionsAllowed = g_game.canExivaOptions();
    if (g_protocolSettings.clientVersion() >= 1281) {
        exivaOptionsAllowed = msg->getU8() != 0;
        if (g_protocolSettings.has(GameFeature::ForgeBalances))
            msg->getU8();
    }

    // The id is set before processLogin and onLogin run, so both find the player under the new id.
    if (m_localPlayer)
        m_localPlayer->setId(playerId);
    g_game.processLogin(serverBeat, canReportBugs, exivaOptionsAllowed);
    gameevents::callGameEvent("onLogin");
}

void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    g_game.processEnterGame();
    // A further EnterGame message still calls processEnterGame but does not start the game again
    // while the flag is set. The flag is set after the call, so it stays false if processGameStart
    // throws.
    if (!m_gameInitialized) {
        g_game.processGameStart();
        m_gameInitialized = true;
    }
}

// From version 1200 the body is one string, which is read and dropped, and g_game is not told.
// Older versions send one byte per action.
void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    const uint16_t version = g_protocolSettings.clientVersion();
    if (version >= 1200) {
        msg->getString();
        return;
    }
    // Versions 850 to 1199 send 20 bytes, 840 to 849 send 23, and earlier ones 32.
    const int count = version >= 850 ? 20 : (version >= 840 ? 23 : 32);
    msg->checkRead(count);
    std::vector<uint8_t> actions;
    actions.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        actions.push_back(msg->getU8());
    g_game.processGMActions(actions);
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    const std::string signature = msg->getString();
    gameevents::callGameEvent("onUpdateNeeded", signature);
}

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string error = msg->getString();
    // Even from version 1523 the trailing byte may be absent, so it is read only if something is
    // left.
    if (g_protocolSettings.clientVersion() >= 1523 && msg->getUnreadSize() > 0)
        msg->getU8();
    gameevents::callGameEvent("onLoginError", error);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    gameevents::callGameEvent("onLoginAdvice", message);
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    const uint8_t time = msg->getU8();
    gameevents::callGameEvent("onLoginWait", message, time);
}

void ProtocolGame::parseSessionEnd(const InputMessagePtr& msg)
{
    const uint8_t reason = msg->getU8();
    gameevents::callGameEvent("onSessionEnd", reason);
}

void ProtocolGame::parseIgnoredFlags(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU8();
}

void ProtocolGame::parseBugReport(const InputMessagePtr& msg)
{
    g_game.setCanReportBugs(msg->getU8() != 0);
}

void ProtocolGame::parseOfflineTrainingDialog(const InputMessagePtr&)
{
    // Without a local player the message has no effect.
    if (m_localPlayer)
        m_localPlayer->callLuaField("onMultiOfflineTrainingDialog");
}

void ProtocolGame::parseNpcChatWindow(const InputMessagePtr& msg)
{
    // A non-zero first byte closes the window, and no lists are read after it.
    if (msg->getU8() != 0) {
        gameevents::callGameEvent("onNpcChatWindowClose");
        return;
    }

    NpcChatWindow window;
    const uint8_t npcCount = msg->getU8();
    // Each id takes four bytes, so 3 NPCs need 12. The check comes before the reserve and the
    // reads.
    msg->checkRead(npcCount * 4);
    window.npcIds.reserve(npcCount);
    for (int i = 0; i < npcCount; ++i)
        window.npcIds.push_back(msg->getU32());

    const uint8_t buttonCount = msg->getU8();
    // Each button holds at least its id and an empty text's length.
    msg->checkRead(buttonCount * 3);
    window.buttons.reserve(buttonCount);
    for (int i = 0; i < buttonCount; ++i) {
        NpcChatButton button;
        button.id = msg->getU8();
        button.text = msg->getString();
        window.buttons.push_back(std::move(button));
    }
    gameevents::callGameEvent("onNpcChatWindow", window);
}

// Ping: the server's ping with game feature 24, else the answer to the client's ping.
void ProtocolGame::parsePing(const InputMessagePtr& msg)
{
    if (g_protocolSettings.has(GameFeature::ClientPing))
        parseServerPing(msg);
    else
        g_game.processPingBack();
}

// PingBack: the answer to the client's ping with game feature 24, else the server's ping.
void ProtocolGame::parsePingBack(const InputMessagePtr& msg)
{
    if (g_protocolSettings.has(GameFeature::ClientPing))
        g_game.processPingBack();
    else
        parseServerPing(msg);
}

// Both ping orders end here, through parsePing or parsePingBack. Lua gets onPing before the answer
// is sent.
void ProtocolGame::parseServerPing(const InputMessagePtr&)
{
    gameevents::callGameEvent("onPing");
    sendPingBack();
}

void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    // The extra byte from version 1405 is dropped; only the timestamp and the random byte go on to
    // the login packet.
    if (g_protocolSettings.clientVersion() >= 1405)
        msg->getU8();
    trySendLoginPacket(timestamp, random);
}

// The penalty byte is present only for death type 0, which is also the type assumed without the
// DeathType feature. With both features, the bytes 0 and 40 report a penalty of 40, while a type
// of 1 has no penalty byte and reports the default 100.
void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    uint8_t deathType = 0;
    if (g_protocolSettings.has(GameFeature::DeathType))
        deathType = msg->getU8();
    uint8_t penalty = 100;
    if (g_protocolSettings.has(GameFeature::PenaltyOnDeath) && deathType == 0)
        penalty = msg->getU8();
    if (g_protocolSettings.clientVersion() >= 1281)
        msg->getU8();

    g_game.processDeath();
    // A walk in progress is ended before onDeath, so Lua handlers do not run while the player is
    // still walking.
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer(); player && player->isWalking())
        player->terminateWalk();
    gameevents::callGameEvent("onDeath", deathType, penalty);
}

// Opcodes 0 and 2 are handled here and their text is ignored; the others go to the
// onExtendedOpcode field of this protocol object, not to a game event.
void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const uint8_t opcode = msg->getU8();
    const std::string buffer = msg->getString();

    if (opcode == EXTENDED_OPCODE_ENABLE)
        m_extendedOpcodesEnabled = true;
    else if (opcode == EXTENDED_OPCODE_PING)
        g_game.processPingBack();
    else
        callLuaField("onExtendedOpcode", opcode, buffer);
}

void ProtocolGame::parseFeatures(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    // Each entry is a feature number and a flag, so 10 features need 20 bytes.
    msg->checkRead(count * 2);
    for (int i = 0; i < count; ++i) {
        const uint8_t feature = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        // The server is not trusted with the feature numbers: an unknown one changes nothing.
        if (feature >= GAME_FEATURE_COUNT) {
            g_logger.error("ProtocolGame::parseFeatures: invalid game feature {}", feature);
            // Both bytes of the entry are already read, so the loop goes on correctly with the
            // next one.
            continue;
        }
        g_game.setFeature(feature, enabled);
    }
}

void ProtocolGame::parseServerError(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const std::string error = msg->getString();
    gameevents::callGameEvent("onServerError", code, error);
}

// Gives the opcode a row, so the message is accepted without reading or changing anything.
void ProtocolGame::parseNothing(const InputMessagePtr&) { }
