/*
 * Decodes the messages that open, keep up and end a game session and applies them to the game, the
 * protocol or the scripts. A reader first turns the bytes into a plain value; only then does an
 * apply function or a script event act on it, so a message that breaks off while being read
 * changes nothing. The challenge triggers the login packet, the pending message triggers the
 * enter-game request, and the server's enter-game message starts the game once per protocol. Where
 * rows share an opcode, a feature or the client version decides between them.
 */
#include "client/session/families/session.h"

#include "client/gamefeature.h"
#include "client/inputfaults.h"
#include "client/session/families/familyrows.h"
#include "client/session/families/families.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"

namespace {

// Extended opcodes the protocol answers itself; the others go to the scripts.
constexpr uint8_t EXTENDED_OPCODE_ENABLE = 0;
// Handled like the ordinary ping answer: both end in processPingBack.
constexpr uint8_t EXTENDED_OPCODE_PING = 2;

// The GM action flags below 1200: fewer in each newer version.
int gmActionCount(uint16_t clientVersion)
{
    // Tested from the newest version down: 860 gives 20, 845 gives 23 and 830 gives 32.
    if (clientVersion >= 850)
        return 20;
    return clientVersion >= 840 ? 23 : 32;
}

// For messages whose opcode alone is enough; no byte is consumed.
std::tuple<> readNothing(InputMessage&, const ProtocolContext&) { return {}; }

// The game is updated before the event, so the scripts see the new state, and the request to enter
// goes out after their handlers have run.
void applyPendingGame(ProtocolGame& protocol, std::tuple<>&&, const MessageRow& row)
{
    g_game.processPendingGame();
    gameevents::callGameEvent(row.event);
    protocol.sendEnterGame();
}

// Parts the message did not carry change nothing: without speed factors the game keeps its own,
// and without store data no store event fires. The order matters to the scripts and the game: the
// player has its id before processLogin runs, and the login event comes last.
void applyLoginSuccess(ProtocolGame& protocol, LoginSuccess&& login, const MessageRow& row)
{
    if (login.speedFactors) {
        const auto& [k1, k2, k3] = *login.speedFactors;
        g_game.setSpeedFactors(k1, k2, k3);
    }
    if (login.store) {
        const auto& [url, packageSize] = *login.store;
        gameevents::callGameEvent("onStoreInit", url, packageSize);
    }
    if (const LocalPlayerPtr& player = protocol.getLocalPlayer())
        player->setId(login.playerId);
    // Below client version 1281 there is no exiva flag in the message, so the game is handed back
    // its own current setting.
    g_game.processLogin(login.serverBeat, login.canReportBugs, login.exivaOptionsAllowed.value_or(g_game.canExivaOptions()));
    gameevents::callGameEvent(row.event);
}

void applyEnterGame(ProtocolGame& protocol, std::tuple<>&&, const MessageRow&)
{
    g_game.processEnterGame();
    // processEnterGame runs for each such message, the game start only while the flag is unset.
    // The flag is set after processGameStart returns, so an exception there leaves the game marked
    // as not started.
    if (!protocol.isGameInitialized()) {
        g_game.processGameStart();
        protocol.setGameInitialized(true);
    }
}

void applyGmActions(ProtocolGame&, std::vector<uint8_t>&& actions, const MessageRow&) { g_game.processGMActions(actions); }

void applyBugReport(ProtocolGame&, std::tuple<bool>&& report, const MessageRow&) { g_game.setCanReportBugs(std::get<0>(report)); }

// This calls a field of the player object instead of a game event, so without a local player the
// message has no effect.
void applyOfflineTrainingDialog(ProtocolGame& protocol, std::tuple<>&&, const MessageRow&)
{
    if (const LocalPlayerPtr& player = protocol.getLocalPlayer())
        player->callLuaField("onMultiOfflineTrainingDialog");
}

// The server's ping: the scripts hear it, then the answer goes out.
void answerServerPing(ProtocolGame& protocol, std::tuple<>&&, const MessageRow& row)
{
    gameevents::callGameEvent(row.event);
    protocol.sendPingBack();
}

void applyPingBack(ProtocolGame&, std::tuple<>&&, const MessageRow&) { g_game.processPingBack(); }

void applyChallenge(ProtocolGame& protocol, LoginChallenge&& challenge, const MessageRow&)
{
    // The challenge belongs to the login: answered again, it would send new keys that the server
    // never takes, and every later message would decrypt to garbage.
    if (protocol.isLoginPacketSent())
        throw stdext::exception("ProtocolGame::parseChallenge: a challenge after the login packet was sent");
    const auto [timestamp, random] = challenge;
    protocol.trySendLoginPacket(timestamp, random);
}

// The game records the death and a walk in progress is ended before the event fires, so the
// handlers do not meet a player still walking.
void applyDeath(ProtocolGame&, DeathRecord&& death, const MessageRow& row)
{
    g_game.processDeath();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer(); player && player->isWalking())
        player->terminateWalk();
    rows::fire(row, death);
}

// The buffer has been read for each opcode but is used only for those handed to the scripts; with
// 0 and 2 its content is ignored.
void applyExtendedOpcode(ProtocolGame& protocol, ExtendedOpcodeMessage&& message, const MessageRow&)
{
    const auto& [opcode, buffer] = message;
    if (opcode == EXTENDED_OPCODE_ENABLE)
        protocol.enableExtendedOpcodes();
    else if (opcode == EXTENDED_OPCODE_PING)
        g_game.processPingBack();
    else
        protocol.callLuaField("onExtendedOpcode", opcode, buffer);
}

void applyFeatures(ProtocolGame&, FeatureSwitches&& switches, const MessageRow&)
{
    for (const auto& [feature, enabled] : switches) {
        // The server is not trusted with the feature numbers: an unknown one changes nothing.
        if (feature >= GAME_FEATURE_COUNT) {
            // This condition limits the log line only; the feature is skipped whether or not it is
            // logged.
            if (firstInputFault(InputFault::InvalidGameFeature))
                g_logger.error("ProtocolGame::parseFeatures: invalid game feature {}", feature);
            // Drops just this pair, so the valid switches after it still take effect.
            continue;
        }
        g_game.setFeature(feature, enabled);
    }
}

}

// The length depends on features and client version, and each condition must match what the server
// sends, since one byte too many or too few shifts the fields behind it. Optional parts are left
// unset when not sent, which is how applyLoginSuccess tells them from real values.
LoginSuccess readLoginSuccess(InputMessage& msg, const ProtocolContext& context)
{
    LoginSuccess login;
    login.playerId = msg.getU32();
    login.serverBeat = msg.getU16();
    if (context.has(GameFeature::SpeedFormula)) {
        // The factors are collected in a local array, so speedFactors is set only once all three
        // have been read.
        std::array<double, 3> factors{};
        for (double& factor : factors)
            factor = msg.getDouble();
        login.speedFactors = factors;
    }
    // The feature means the flag is absent: no byte is consumed and canReportBugs keeps its
    // default.
    if (!context.has(GameFeature::NoBugReportFlag))
        login.canReportBugs = msg.getU8() != 0;
    // These two bytes are unused but stand ahead of the store data, so they have to be consumed.
    // Client version 1056 drops one, 1058 drops both.
    if (context.clientVersion >= 1054)
        msg.getU8();
    if (context.clientVersion >= 1058)
        msg.getU8();
    if (context.has(GameFeature::IngameStore)) {
        // Both values are read into locals to fix their order; as arguments of emplace they could
        // be read in either order.
        std::string url = msg.getString();
        const uint16_t packageSize = msg.getU16();
        login.store.emplace(std::move(url), packageSize);
    }
    if (context.clientVersion >= 1281) {
        login.exivaOptionsAllowed = msg.getU8() != 0;
        // This unused byte is tied to both conditions: it is read only from 1281 on and only with
        // the feature.
        if (context.has(GameFeature::ForgeBalances))
            msg.getU8();
    }
    return login;
}

LoginChallenge readChallenge(InputMessage& msg, const ProtocolContext& context)
{
    const uint32_t timestamp = msg.getU32();
    const uint8_t random = msg.getU8();
    // The extra byte from 1405 is dropped; only the timestamp and the random value go on to the
    // login packet.
    if (context.clientVersion >= 1405)
        msg.getU8();
    return { timestamp, random };
}

std::vector<uint8_t> readGmActions(InputMessage& msg, const ProtocolContext& context)
{
    // The message does not say how many flags it has, so the number comes from the client version.
    // At 860 the check asks for 20 bytes, one per flag.
    const size_t count = family::checkedCount(msg, static_cast<size_t>(gmActionCount(context.clientVersion)), 1);
    std::vector<uint8_t> actions;
    actions.reserve(count);
    for (size_t i = 0; i < count; ++i)
        actions.push_back(msg.getU8());
    return actions;
}

// From 1200 the same opcode brings a text instead of flags; it is read and dropped.
std::tuple<> readGmActionsText(InputMessage& msg, const ProtocolContext&)
{
    msg.getString();
    return {};
}

std::tuple<std::string> readLoginError(InputMessage& msg, const ProtocolContext& context)
{
    std::string error = msg.getString();
    // From 1523 a byte may follow that the client does not use.
    if (context.clientVersion >= 1523 && msg.getUnreadSize() > 0)
        msg.getU8();
    return { std::move(error) };
}

// Shared by the update-needed and login-advice messages, which have the same one-text layout.
std::tuple<std::string> readSessionText(InputMessage& msg, const ProtocolContext&) { return { msg.getString() }; }

std::tuple<std::string, uint8_t> readLoginWait(InputMessage& msg, const ProtocolContext&)
{
    std::string message = msg.getString();
    return { std::move(message), msg.getU8() };
}

std::tuple<uint8_t> readSessionEnd(InputMessage& msg, const ProtocolContext&) { return { msg.getU8() }; }

std::tuple<> readIgnoredFlags(InputMessage& msg, const ProtocolContext&)
{
    msg.getU8();
    msg.getU8();
    return {};
}

std::tuple<bool> readBugReport(InputMessage& msg, const ProtocolContext&) { return { msg.getU8() != 0 }; }

NpcChatWindowMessage readNpcChatWindow(InputMessage& msg, const ProtocolContext&)
{
    // A first byte other than 0 closes the window, and nothing behind it is read. With 0 the lists
    // of NPC ids and buttons follow.
    if (msg.getU8() != 0)
        return { "onNpcChatWindowClose", std::tuple<>{} };

    NpcChatWindow window;
    // An id takes 4 bytes, so 3 NPCs need at least 12. The count byte is already consumed when the
    // check runs.
    const size_t npcCount = family::checkedCount(msg, msg.getU8(), 4);
    window.npcIds.reserve(npcCount);
    for (size_t i = 0; i < npcCount; ++i)
        window.npcIds.push_back(msg.getU32());

    // Each button holds at least its id and an empty text's length.
    const size_t buttonCount = family::checkedCount(msg, msg.getU8(), 3);
    window.buttons.reserve(buttonCount);
    for (size_t i = 0; i < buttonCount; ++i) {
        NpcChatButton button;
        button.id = msg.getU8();
        button.text = msg.getString();
        window.buttons.push_back(std::move(button));
    }
    return { "onNpcChatWindow", std::move(window) };
}

// The penalty byte depends on the type read just before it. Without the death type feature the
// type stays 0, so the penalty feature alone decides whether that byte is there.
DeathRecord readDeath(InputMessage& msg, const ProtocolContext& context)
{
    uint8_t deathType = 0;
    if (context.has(GameFeature::DeathType))
        deathType = msg.getU8();
    // 100 is what the scripts get when no penalty is sent. With death type 1 the penalty byte is
    // not read even if the feature is on.
    uint8_t penalty = 100;
    if (context.has(GameFeature::PenaltyOnDeath) && deathType == 0)
        penalty = msg.getU8();
    if (context.clientVersion >= 1281)
        msg.getU8();
    return { deathType, penalty };
}

ExtendedOpcodeMessage readExtendedOpcode(InputMessage& msg, const ProtocolContext&)
{
    const uint8_t opcode = msg.getU8();
    // The opcode must be read first, hence the local; the text behind it is the buffer
    // applyExtendedOpcode passes on.
    return { opcode, msg.getString() };
}

FeatureSwitches readFeatures(InputMessage& msg, const ProtocolContext&)
{
    // A switch is two bytes, a feature number and a flag, so 3 switches need 6. The numbers are
    // not judged here; applyFeatures does that.
    const size_t count = family::checkedCount(msg, msg.getU16(), 2);
    FeatureSwitches switches;
    switches.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t feature = msg.getU8();
        // Any flag other than 0 switches the feature on. Pairs keep the order of the message, so
        // if a feature is listed twice the later one is applied last.
        switches.emplace_back(feature, msg.getU8() != 0);
    }
    return switches;
}

std::tuple<uint8_t, std::string> readServerError(InputMessage& msg, const ProtocolContext&)
{
    const uint8_t code = msg.getU8();
    return { code, msg.getString() };
}

MessageRows sessionMessageRows()
{
    using rows::withFeature;
    using rows::withoutFeature;
    // Conditions on rows with the same opcode have to exclude each other. GmActions is applied at
    // client version 1199 and discarded at 1200, and LoginPending decides whether PendingGame
    // means a pending game or a finished login. Rows given no event name belong to functions that
    // do not use one.
    static const MessageRow rows[] = {
        // Without the enter-game step this opcode is the login success.
        rows::apply<readNothing, applyPendingGame>(ServerOpcode::PendingGame, "onPendingGame", withFeature<GameFeature::LoginPending>),
        rows::apply<readLoginSuccess, applyLoginSuccess>(ServerOpcode::PendingGame, "onLogin", withoutFeature<GameFeature::LoginPending>),
        rows::apply<readLoginSuccess, applyLoginSuccess>(ServerOpcode::LoginSuccess, "onLogin"),
        rows::apply<readGmActions, applyGmActions>(ServerOpcode::GmActions, nullptr, rows::belowClientVersion<1200>),
        rows::discard<readGmActionsText>(ServerOpcode::GmActions, rows::fromClientVersion<1200>),
        rows::apply<readNothing, applyEnterGame>(ServerOpcode::EnterGame),
        rows::event<readSessionText>(ServerOpcode::UpdateNeeded, "onUpdateNeeded"),
        rows::event<readLoginError>(ServerOpcode::LoginError, "onLoginError"),
        rows::event<readSessionText>(ServerOpcode::LoginAdvice, "onLoginAdvice"),
        rows::event<readLoginWait>(ServerOpcode::LoginWait, "onLoginWait"),
        rows::event<readSessionEnd>(ServerOpcode::SessionEnd, "onSessionEnd"),
        rows::discard<readIgnoredFlags>(ServerOpcode::IgnoredFlags),
        rows::apply<readBugReport, applyBugReport>(ServerOpcode::BugReport),
        rows::apply<readNothing, applyOfflineTrainingDialog>(ServerOpcode::OfflineTrainingDialog),
        rows::chosenEvent<readNpcChatWindow>(ServerOpcode::NpcChatWindow),
        // With the client's ping order the server's ping and the answer swap opcodes.
        rows::apply<readNothing, answerServerPing>(ServerOpcode::Ping, "onPing", withFeature<GameFeature::ClientPing>),
        rows::apply<readNothing, applyPingBack>(ServerOpcode::Ping, nullptr, withoutFeature<GameFeature::ClientPing>),
        rows::apply<readNothing, applyPingBack>(ServerOpcode::PingBack, nullptr, withFeature<GameFeature::ClientPing>),
        rows::apply<readNothing, answerServerPing>(ServerOpcode::PingBack, "onPing", withoutFeature<GameFeature::ClientPing>),
        rows::apply<readChallenge, applyChallenge>(ServerOpcode::Challenge),
        rows::apply<readDeath, applyDeath>(ServerOpcode::Death, "onDeath"),
        rows::apply<readExtendedOpcode, applyExtendedOpcode>(ServerOpcode::ExtendedOpcode),
        rows::apply<readFeatures, applyFeatures>(ServerOpcode::Features),
        rows::discard<readNothing>(ServerOpcode::Nothing),
        rows::event<readServerError>(ServerOpcode::ServerError, "onServerError"),
    };
    return rows;
}
