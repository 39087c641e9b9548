/*
 * Feeds hand-built server messages to a client session and compares the Lua events they raise with
 * the exact text expected. Each test first calls session(), which enters the game at a chosen
 * version and hooks the callbacks, because the meaning and layout of some opcodes depend on the
 * version. Messages then go in through feedThenText(), or feed() followed by takeEvents(), and the
 * recorded calls come back as strings. Values such as 0x80000000 and 0x1'0000'0005 make sign and
 * width visible in those strings.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/families/windowfixture.h"

using sessiontest::ServerMessage;

namespace {

class AnalyzerMessages : public WindowMessagesFixture
{
protected:
    // Leaves the game before setting the versions, since they change only offline. A protocol of 0
    // means the same number as the client. The hooks come last because the player's callbacks are
    // set on the object getLocalPlayer() returns, so they need a session that has been entered.
    void session(uint16_t client, uint16_t protocol = 0)
    {
        g_game.forceLogout();
        useVersions(client, protocol != 0 ? protocol : client);
        enterGame();
        recordGameEvents({ "onPartyAnalyzer", "onImpactTracker", "onProcessHighscores", "onRuleViolationLock", "onPassiveData", "onClientEvent",
            "onTextMessage" });
        // The local player's event fields, recorded like the game's.
        runLuaChunk("local p = g_game.getLocalPlayer() for _, name in ipairs({ 'onHarmonyChange', 'onSereneChange', 'onTakeScreenshot' }) do "
                    "p[name] = function(self, ...) events[#events + 1] = 'player.' .. name .. '(' .. show(...) .. ')' end end");
    }
};

using Events = std::vector<std::string>;

// One member record and one name record. The member id 0x80000002 reaches Lua as the signed
// -2147483646, while the leading 0x80000000 stays 2147483648 and the 64-bit supply value arrives
// whole as 4294967301.
ServerMessage partyAnalyzer()
{
    return ServerMessage().u8(0x2B).u32(0x80000000u).u32(20).u8(1).u8(1).u32(0x80000002u).u8(1).u64(0x80000000u).u64(0x1'0000'0005).u64(3).u64(4)
        .u8(1).u8(1).u32(5).string("Ann");
}

TEST_F(AnalyzerMessages, PartyAnalyzerFiresAtMostOncePerSecond)
{
    session(1310);
    const Events fired{ "onPartyAnalyzer(2147483648 20 1 {1={damage=3,healing=4,highlight=1,loot=2147483648,memberID=-2147483646,supply=4294967301}} "
                        "{1={memberID=5,memberName=Ann}})" };
    EXPECT_EQ(feedThenText(partyAnalyzer()), fired);
    // 500 ms later: read whole, nothing fired; the time of the first still counts.
    advance(500);
    // If this suppressed message restarted the interval, the one at 1000 ms below would come only
    // 500 ms or less after a restart and would not fire.
    EXPECT_EQ(feedThenText(partyAnalyzer()), Events{});
    advance(499);
    EXPECT_EQ(feedThenText(partyAnalyzer()), Events{});
    // 500 + 499 + 1 makes exactly 1000 ms since the first delivery, so the limit is inclusive: 999
    // ms is too early, 1000 ms is enough.
    advance(1);
    EXPECT_EQ(feedThenText(partyAnalyzer()), fired);
    // Without names.
    advance(1000);
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x2B).u32(1).u32(2).u8(0).u8(0).u8(0)), Events{ "onPartyAnalyzer(1 2 0 {} {})" });
    // A new connection starts without a delivery.
    enterGame();
    recordGameEvents({ "onPartyAnalyzer", "onTextMessage" });
    // The test does not advance the clock after the last delivery, so this fires only because the
    // interval is not carried into the new connection.
    EXPECT_EQ(feedThenText(partyAnalyzer()), fired);
}

TEST_F(AnalyzerMessages, ImbuementTrackerKeepsOnlyOccupiedSlots)
{
    session(1310);
    // Replaces the callback with one that prints each item's id, as the item is an object rather
    // than plain data. It appends to the same events list, so feedThenText() still returns its
    // text.
    runLuaChunk("g_game.onUpdateImbuementTracker = function(items) local t = {} for i, e in ipairs(items) do "
                "t[i] = e.slot .. ':' .. e.totalSlots .. ':' .. e.item:getId() .. ':' .. show(e.slots) end "
                "events[#events + 1] = '#' .. #items .. ' ' .. table.concat(t, ' ') end");
    // Three slots: occupied, empty, occupied; then an item without slots.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x5D).u8(2).u8(1).u16(104).u8(3).u8(1).string("Vampirism").u16(9).u32(0x80000000u).u8(1).u8(0).u8(1)
                           .string("Void").u16(10).u32(60).u8(0)
                           .u8(4).u16(104).u8(0)),
        Events{ "#2 1:3:104:{1={duration=-2147483648,iconId=9,id=0,name=Vampirism,state=true},3={duration=60,iconId=10,id=2,name=Void,state=false}} "
                "4:0:104:{}" });
}

// Kinds 0 and 3 carry only the amount, kind 1 adds a byte, and kind 2 adds a byte and a name. What
// a kind lacks reaches the script as 0 or an empty string, hence the space before the closing
// bracket.
TEST_F(AnalyzerMessages, ImpactTrackerReadsWhatTheKindCarries)
{
    session(1310);
    struct Case
    {
        ServerMessage body;
        std::string event;
    };
    const Case cases[] = {
        { ServerMessage().u8(0).u32(0xFFFFFFFFu), "onImpactTracker(0 4294967295 0 )" },
        { ServerMessage().u8(1).u32(50).u8(3), "onImpactTracker(1 50 3 )" },
        { ServerMessage().u8(2).u32(50).u8(4).string("Dragon"), "onImpactTracker(2 50 4 Dragon)" },
        { ServerMessage().u8(3).u32(7), "onImpactTracker(3 7 0 )" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(feedThenText(ServerMessage().u8(0xCC).raw(c.body)), Events{ c.event });
}

// Highscores up to the world list: first byte 0, a skipped byte, texts, bytes C and D.
ServerMessage highscoresHead(uint8_t worlds)
{
    // The first world's record is part of the head and never reaches the event. A caller passing 3
    // therefore appends two more records, and the event lists exactly those two.
    return ServerMessage().u8(0xB1).u8(0).u8(9).string("A").string("B").u8(3).u8(4).u8(worlds).u32(1).string("dropped");
}

TEST_F(AnalyzerMessages, HighscoresFromTheirVersion)
{
    session(1310);
    // The leading 77 and the 0 after the two categories are read but not passed on; 10 and 11 are
    // the next values the event shows.
    const ServerMessage tail = ServerMessage().u32(77).u8(2).u8(1).string("Experience").u8(5).string("Magic").u8(0).u16(10).u16(11).u8(1)
        .u32(1).string("Knight").string("Sir").u8(4).string("Antica").u16(500).u8(1).u64(0x1'0000'0005).u32(0x80000000u);
    EXPECT_EQ(feedThenText(ServerMessage(highscoresHead(3)).u32(2).string("Antica").u32(3).string("Secura").raw(tail)),
        Events{ "onProcessHighscores(A B 3 4 {1={1=2,2=Antica},2={1=3,2=Secura}} {1={1=1,2=Experience},2={1=5,2=Magic}} 10 11 "
                "{1={1=1,2=Knight,3=Sir,4=4,5=Antica,6=500,7=1,8=4294967301}} 2147483648)" });
    // A world count of 0 still reads the first world.
    EXPECT_EQ(feedThenText(ServerMessage(highscoresHead(0)).raw(tail)),
        Events{ "onProcessHighscores(A B 3 4 {} {1={1=1,2=Experience},2={1=5,2=Magic}} 10 11 "
                "{1={1=1,2=Knight,3=Sir,4=4,5=Antica,6=500,7=1,8=4294967301}} 2147483648)" });
    // A first byte other than 0 ends the message.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xB1).u8(1)), Events{});

    // Below 1310 the opcode is the rule-violation lock.
    session(1300);
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xB1)), Events{ "onRuleViolationLock()" });
}

TEST_F(AnalyzerMessages, PassiveDataVirtuesAndSupplyStash)
{
    session(1310);
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x5E).u8(0).u8(0).u32(0x80000000u).u32(5).u8(2)), Events{ "onPassiveData(2147483648 5 true)" });
    // The payload is made of 0xB4, the text message's opcode, so bytes left unread would be taken
    // for the start of another message.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x5E).u8(0).u8(1).u16(0xB4B4)), Events{});
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x5E).u8(0).u8(7)), Events{});

    // Both events fire even when the value stays.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xC1).u8(0).u8(3).u8(0xC1).u8(0).u8(3)),
        (Events{ "player.onHarmonyChange(3 0)", "player.onHarmonyChange(3 3)" }));
    EXPECT_EQ(m_player->getHarmony(), 3);
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xC1).u8(1).u8(5)), Events{ "player.onSereneChange(true false)" });
    EXPECT_TRUE(m_player->isSerene());
    // Kind 2 carries a byte 2 and then two 16-bit values; the unknown kind 9 carries nothing more.
    // Neither raises an event.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xC1).u8(2).u8(2).u16(1).u16(2).u8(0xC1).u8(9)), Events{});

    // The supply stash flag: one byte at protocol 1219, two from 1220.
    for (const auto& [protocol, message] : { std::pair{ 1219, ServerMessage().u8(0x2A).u8(1) }, std::pair{ 1220, ServerMessage().u8(0x2A).u8(1).u8(0) } }) {
        // A new session for each protocol gives a player whose flag is still false, so the first
        // case cannot make the second pass. The client stays at 1310, which shows that the
        // protocol number decides the length.
        session(1310, static_cast<uint16_t>(protocol));
        EXPECT_FALSE(m_player->isSupplyStashAvailable());
        EXPECT_EQ(feedThenText(message), Events{});
        EXPECT_TRUE(m_player->isSupplyStashAvailable()) << protocol;
    }
}

TEST_F(AnalyzerMessages, ClientEventAsksForAScreenshot)
{
    // Below the typed client events one byte: the local player's screenshot event.
    session(1310);
    // onClientEvent is recorded too, so the single expected entry also shows that it stays silent
    // here.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x75).u8(12)), Events{ "player.onTakeScreenshot(12)" });
}

TEST_F(AnalyzerMessages, DroppedMessagesAreReadWhole)
{
    session(1310);
    // In 0xC3 the byte after the 32-bit value selects a 16-bit value (1) or a single byte (0). In
    // 0xC7 the second record has an empty name and ends 20 bytes sooner than the first, without
    // the 32-bit and two 64-bit values.
    const ServerMessage cases[] = {
        ServerMessage().u8(0xC3).u32(1).u8(1).u16(2),
        ServerMessage().u8(0xC3).u32(1).u8(0).u8(2),
        ServerMessage().u8(0xC6).u32(1).raw(std::string(7, '\x03')).u32(2).u16(2).u32(3).u32(4),
        // One record of each kind.
        ServerMessage().u8(0xC7).u16(6)
            .u32(1).u8(0).u8(0).string("a").u8(1).u8(0).u32(1).u64(2).u64(3)
            .u32(1).u8(0).u8(0).string("").u8(1).u8(0)
            .u32(1).u8(0).u8(2).string("b").u32(1).u8(1).u16(2)
            .u32(1).u8(0).u8(3).string("c").u32(1).u8(1).u16(2).u32(3).string("d").u8(0).u64(4).u8(1).u16(5).u8(6)
            .u32(1).u8(0).u8(4).string("e").u32(1).u8(1).u16(2).u32(3).u8(4)
            .u32(1).u8(0).u8(1),
    };
    for (const ServerMessage& message : cases)
        EXPECT_EQ(feedThenText(message), Events{}) << message.size();
}

TEST_F(AnalyzerMessages, ShortMessagesFireNothing)
{
    session(1310);
    // Each message promises more than it holds. The first loses the last two letters of "Ann", and
    // the 0xCC one announces a text of 9 bytes but supplies 2.
    const ServerMessage cases[] = {
        ServerMessage().raw(partyAnalyzer().data().substr(0, partyAnalyzer().size() - 2)),
        ServerMessage().u8(0x2B).u32(1).u32(2).u8(0).u8(200).u32(1),
        ServerMessage().u8(0x5D).u8(100).u8(1),
        ServerMessage().u8(0x5D).u8(1).u8(1).u16(104).u8(1).u8(1).string("Vamp"),
        ServerMessage().u8(0xCC).u8(2).u32(1).u8(1).u16(9).raw("ab"),
        ServerMessage(highscoresHead(200)).u32(2),
        ServerMessage().u8(0x5E).u8(0).u8(0).u32(1),
        ServerMessage().u8(0xC7).u16(3000).u32(1),
        ServerMessage().u8(0xC6).u32(1).raw(std::string(7, '\x03')).u32(2).u16(500).u32(3),
    };
    for (const ServerMessage& message : cases) {
        // Plain feed() is used because a text message placed behind a cut-off one would supply the
        // bytes it lacks.
        feed(message);
        EXPECT_EQ(takeEvents(), Events{}) << message.size();
    }
}

}
