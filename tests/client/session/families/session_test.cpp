/*
 * Plays the server's side of login, challenge, death, error and session-end messages and checks
 * what the client makes of them. Each case opens a new session with its own version and features,
 * seeds the state it will look at, feeds the bytes and then compares events, game state or sent
 * packets. Whole messages are followed by a second one in the same packet, which arrives intact
 * only if the first was read to its exact end. Cut-off messages must change nothing and log one
 * error.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "client/gamefeature.h"
#include "client/session/families/windowfixture.h"
#include "client/world/model/localplayer.h"

namespace {

// Gives the uint8_t key under which session() and setFeature() take a feature.
constexpr uint8_t feature(GameFeature f) { return static_cast<uint8_t>(f); }

class SessionMessages : public WindowMessagesFixture
{
protected:
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features = {})
    {
        windowSession(version, features, { "onTextMessage" });
        recordGameEvents({ "onLogin", "onStoreInit", "onPendingGame", "onLoginError", "onDeath", "onGMActions", "onNpcChatWindow",
            "onNpcChatWindowClose", "onServerError", "onSessionEnd", "onPing" });
    }
};

TEST_F(SessionMessages, LoginSuccessReadsEachVersionForm)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        std::initializer_list<std::pair<uint8_t, bool>> features;
        uint8_t opcode;
        // After the player id and the server beat.
        ServerMessage body;
        std::vector<std::string> events;
        bool canReportBugs;
        bool exiva;
        // The first speed factor. Case two sends 0x7FFFFFFF + 150 with precision 2, and 150 / 100
        // gives 1.5; a raw 0x7FFFFFFF stands for zero. The other cases switch the formula off and
        // keep the seeded 0.
        double speedK1;
    };
    // Copying an initializer_list does not copy its elements, so this one must stay in scope for
    // as long as the cases use it. std::pair is spelled out because auto cannot deduce a type from
    // nested braces.
    const auto noStore = { std::pair{ feature(GameFeature::IngameStore), false }, std::pair{ feature(GameFeature::SpeedFormula), false } };
    const Case cases[] = {
        // The two bytes of 1054 and 1058; below 1281 the exiva flag is the session's (true, set below).
        { "1098", 1098, noStore, 0x17, ServerMessage().u8(1).u8(0).u8(0), { "onLogin()" }, true, true, 0 },
        { "1098 without the enter-game step", 1098, { { feature(GameFeature::LoginPending), false }, { feature(GameFeature::IngameStore), false } },
            0x0A, ServerMessage().doubleValue(2, 0x7FFFFFFFu + 150).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF).u8(0).u8(0).u8(0),
            { "onLogin()" }, false, true, 1.5 },
        { "1310 with the store and forge balances", 1310, { { feature(GameFeature::SpeedFormula), false }, { feature(GameFeature::IngameStore), true } },
            0x17, ServerMessage().u8(1).u8(0).u8(0).string("http://s").u16(12).u8(0).u8(5), { "onStoreInit(http://s 12)", "onLogin()" }, true,
            false, 0 },
        { "1310 without the bug flag and forge balances", 1310,
            { { feature(GameFeature::NoBugReportFlag), true }, { feature(GameFeature::ForgeBalances), false }, { feature(GameFeature::IngameStore), false },
                { feature(GameFeature::SpeedFormula), false } },
            0x17, ServerMessage().u8(0).u8(0).u8(1), { "onLogin()" }, false, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session(c.version, c.features);
        g_game.setSpeedFactors(0, 0, 0);
        // Seeds the bug flag with the opposite of the expected value, so a login that leaves it
        // alone fails. The last argument is the exiva flag, which the 1098 cases must keep and the
        // first 1310 case must turn false.
        g_game.processLogin(0, !c.canReportBugs, true);
        EXPECT_EQ(feedThenText(ServerMessage().u8(c.opcode).u32(0x10000042).u16(75).raw(c.body.data())), c.events);
        EXPECT_EQ(m_player->getId(), 0x10000042u);
        EXPECT_EQ(g_game.getServerBeat(), 75);
        EXPECT_EQ(g_game.canReportBugs(), c.canReportBugs);
        EXPECT_EQ(g_game.canExivaOptions(), c.exiva);
        EXPECT_DOUBLE_EQ(g_game.getSpeedFactorK1(), c.speedK1);
    }
}

TEST_F(SessionMessages, VersionDependentBytesAreReadInPlace)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        ServerMessage message;
        std::vector<std::string> events;
    };
    // The GM action flags: 32 before 840, 23 before 850, 20 before 1200, then one unused text.
    const auto gmActions = [](int count) {
        ServerMessage m;
        m.u8(0x0B);
        // Odd positions are set and even ones clear, so a flag read one place off shows up with
        // the wrong value.
        for (int i = 1; i <= count; ++i)
            m.u8(static_cast<uint8_t>(i % 2));
        return m;
    };
    // As show() lists the flags: keys in text order.
    const auto gmShown = [](int count) {
        std::vector<std::string> keys;
        for (int i = 1; i <= count; ++i)
            keys.push_back(std::to_string(i));
        // Text order puts 10 before 2: for 20 flags the list starts 1=1,10=0,11=1 and ends
        // 8=0,9=1.
        std::sort(keys.begin(), keys.end());
        std::string shown;
        for (const std::string& key : keys)
            shown += (shown.empty() ? "" : ",") + key + "=" + std::to_string(std::stoi(key) % 2);
        return "onGMActions({" + shown + "})";
    };
    // In the 1310 death the event carries 100 and not the 9 from the message, but that byte must
    // still be consumed or the message behind it is misread.
    const Case cases[] = {
        { "GM actions 830", 830, gmActions(32), { gmShown(32) } },
        { "GM actions 845", 845, gmActions(23), { gmShown(23) } },
        { "GM actions 1098", 1098, gmActions(20), { gmShown(20) } },
        { "GM actions 1200", 1200, ServerMessage().u8(0x0B).string("unused"), {} },
        { "login error 1098", 1098, ServerMessage().u8(0x14).string("bad"), { "onLoginError(bad)" } },
        { "login error 1523 with its byte", 1523, ServerMessage().u8(0x14).string("bad").u8(3), { "onLoginError(bad)" } },
        { "death 1098", 1098, ServerMessage().u8(0x28).u8(0).u8(40), { "onDeath(0 40)" } },
        { "death 1310", 1310, ServerMessage().u8(0x28).u8(1).u8(9), { "onDeath(1 100)" } },
        { "server error", 1310, ServerMessage().u8(0xED).u8(2).string("oops"), { "onServerError(2 oops)" } },
    };
    // The login error's last byte comes with a version past the default limit.
    g_gameConfig.setLastSupportedVersion(1523);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session(c.version, { { feature(GameFeature::DeathType), true }, { feature(GameFeature::PenaltyOnDeath), true } });
        // A session end follows: the old versions' text messages have other modes.
        feed(ServerMessage().raw(c.message.data()).u8(0x18).u8(7));
        std::vector<std::string> expected = c.events;
        // Proves that the case's message was consumed exactly: one byte too few or too many and
        // 0x18 would not be taken as the next opcode.
        expected.push_back("onSessionEnd(7)");
        EXPECT_EQ(takeEvents(), expected);
    }
    // The config is global and outlives this test, so the limit is put back for the tests that
    // follow. The loop uses only EXPECT checks; a failing ASSERT would return before this line.
    g_gameConfig.setLastSupportedVersion(1500);
}

TEST_F(SessionMessages, ChallengeSendsTheLoginPacketWithItsValues)
{
    for (const uint16_t version : { 1098, 1405 }) {
        SCOPED_TRACE(version);
        // Without the XTEA key the challenge goes out readable.
        session(version, { { feature(GameFeature::LoginXteaKey), false }, { feature(GameFeature::ChallengeOnLogin), true } });
        ServerMessage challenge;
        challenge.u8(0x1F).u32(0x01020304).u8(0x77);
        // From 1405 the challenge has one more byte; left out, the text message that follows would
        // lose its first byte to it.
        if (version >= 1405)
            challenge.u8(0);
        EXPECT_TRUE(feedThenText(challenge).empty());
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0][0], 0x0A);
        // Both challenge values must come back side by side and unchanged. The four bytes of the
        // number all differ, so a swapped byte order cannot match.
        EXPECT_NE(sent()[0].find(ServerMessage().u32(0x01020304).u8(0x77).data()), std::string::npos);
    }
}

TEST_F(SessionMessages, ShortSessionMessagesChangeNothing)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        ServerMessage message;
    };
    const Case cases[] = {
        // Cut off after the speed factors: none of them may be kept.
        { "login", 1098, ServerMessage().u8(0x17).u32(7).u16(50).doubleValue(2, 0x7FFFFFFFu + 150).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF).u8(1) },
        { "login at 1310 without the exiva flag", 1310, ServerMessage().u8(0x17).u32(7).u16(50).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF).u8(1).u8(0).u8(0).string("s").u16(1) },
        { "challenge", 1098, ServerMessage().u8(0x1F).u32(1) },
        { "challenge at 1405 without its last byte", 1405, ServerMessage().u8(0x1F).u32(1).u8(2) },
        { "GM actions", 1098, ServerMessage().u8(0x0B).u8(1).u8(1) },
        { "NPCs beyond the message", 1098, ServerMessage().u8(0x1C).u8(0).u8(3).u32(5) },
        { "button text cut off", 1098, ServerMessage().u8(0x1C).u8(0).u8(0).u8(1).u8(9).u16(5).raw("by") },
        { "death without its penalty", 1098, ServerMessage().u8(0x28).u8(0) },
        { "extended opcode", 1098, ServerMessage().u8(0x32).u8(0).u16(3) },
        { "features beyond the message", 1098, ServerMessage().u8(0x43).u16(2).u8(12).u8(0) },
        { "server error", 1098, ServerMessage().u8(0xED).u8(1).u16(4).raw("oo") },
        { "session end", 1098, ServerMessage().u8(0x18) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These features ask for the longer forms and so make the messages short: 0x28 with a lone
        // 0 lacks a byte only because the penalty is expected.
        session(c.version, { { feature(GameFeature::DeathType), true }, { feature(GameFeature::PenaltyOnDeath), true },
                                { feature(GameFeature::SpeedFormula), true }, { feature(GameFeature::IngameStore), true },
                                { feature(GameFeature::LoginXteaKey), false } });
        g_game.setSpeedFactors(0, 0, 0);
        // The cut feature list announces two entries and holds one, which turns feature 12 off.
        // Starting with it on shows whether that entry was applied before the whole list was read.
        g_game.setFeature(12, true);
        // Only the difference counts, since errors from earlier cases may still be in the list.
        const size_t errorsBefore = errors().size();
        feed(c.message);
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(m_player->getId(), PLAYER_ID);
        // The first login case carries a factor of 1.5 that was read whole before the cut, so a
        // factor stored while reading would show here.
        EXPECT_DOUBLE_EQ(g_game.getSpeedFactorK1(), 0);
        EXPECT_TRUE(g_game.getGMActions().empty());
        EXPECT_FALSE(g_game.isDead());
        EXPECT_FALSE(m_protocol->isExtendedOpcodesEnabled());
        EXPECT_TRUE(g_game.getFeature(12));
        ASSERT_EQ(errors().size(), errorsBefore + 1);
        EXPECT_NE(errors().back().find("InputMessage eof reached"), std::string::npos) << errors().back();
    }
}

} // namespace
