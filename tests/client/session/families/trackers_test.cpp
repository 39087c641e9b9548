/*
 * Feeds cyclopedia, supply, loot, quest and kill tracker messages, and the unjustified points and
 * open PvP values, to a client session and compares the Lua events they fire. The trackers pass
 * their values straight on to the scripts. The points and the PvP value are also kept in g_game,
 * and fire just when they differ from what is kept, so those tests look at both the events and the
 * stored state. A login through session() comes before any feeding and starts that state afresh.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/session/game.h"
#include "client/session/families/windowfixture.h"
#include "client/session/sessionfixture.h"

using sessiontest::ServerMessage;

namespace {

class TrackerMessages : public WindowMessagesFixture
{
protected:
    // Features left out of the list keep what the version gives them. An event missing from the
    // names here would not be recorded, so a new tracker event has to be added to them.
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features = {})
    {
        windowSession(version, features, { "onUnjustifiedPointsChange", "onOpenPvpSituationsChange", "onParseCyclopediaTracker", "onSupplyTracker", "onLootStats",
                 "onQuestTracker", "onUpdateQuestTracker", "onKillTracker", "onTextMessage" });
    }
};

TEST_F(TrackerMessages, TrackersReachTheScripts)
{
    struct Case
    {
        uint16_t version;
        ServerMessage message;
        std::vector<std::string> events;
    };
    // Where an older version lacks a field, the event still has its place: the cyclopedia kind is
    // 0 before 1320, and at 1310 the quest update shows 0 and an empty text, seen as two spaces.
    // At 1410 the two quest numbers come in opposite orders: the list sends 10 then 20, the update
    // 20 then 10, and both events put 20 first. The id 0xFFFFFFFF has to show as 4294967295, not
    // as -1.
    const Case cases[] = {
        // The cyclopedia tracker's kind from 1320 on.
        { 1310, ServerMessage().u8(0xB9).u8(1).u16(1).u32(0xFFFFFFFF).u16(2).u16(3).u16(4).u8(5),
            { "onParseCyclopediaTracker(0 {1={1=1,2=4294967295,3=2,4=3,5=4,6=5}})" } },
        { 1320, ServerMessage().u8(0xB9).u8(2).u8(0), { "onParseCyclopediaTracker(2 {})" } },
        { 1310, ServerMessage().u8(0xCE).u16(104), { "onSupplyTracker(104)" } },
        { 1098, ServerMessage().u8(0xCF).raw(plainItem(1098)).string("sword"), { "onLootStats(item104 sword)" } },
        { 1310, ServerMessage().u8(0xCF).raw(plainItem(1310)).string("sword"), { "onLootStats(item104 sword)" } },
        { 1310, ServerMessage().u8(0xD1).string("Rat").u16(1).u8(1).u8(2).u8(3).u8(4).u8(0).u8(2).raw(plainItem(1310)).raw(plainItem(1310)),
            { "onKillTracker(Rat {addons=0,auxType=0,body=2,feet=4,head=1,legs=3,mount=0,type=1} {1=item104,2=item104})" } },
        // Quest tracker lists and updates, with the values of 1410.
        { 1310, ServerMessage().u8(0xD0).u8(1).u8(4).u8(1).u16(10).string("a").string("b").string("c"),
            { "onQuestTracker(4 {1={1=0,2=10,3=a,4=b,5=c}})" } },
        { 1410, ServerMessage().u8(0xD0).u8(1).u8(4).u8(1).u16(10).u16(20).string("a").string("b").string("c"),
            { "onQuestTracker(4 {1={1=20,2=10,3=a,4=b,5=c}})" } },
        { 1310, ServerMessage().u8(0xD0).u8(0).u16(10).string("b").string("c"), { "onUpdateQuestTracker(0 10  b c)" } },
        { 1410, ServerMessage().u8(0xD0).u8(0).u16(20).u16(10).string("a").string("b").string("c"), { "onUpdateQuestTracker(20 10 a b c)" } },
        // Another kind carries nothing.
        { 1310, ServerMessage().u8(0xD0).u8(2), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.message.data()));
        session(c.version);
        // The text message sent behind each case also checks that the tracker message was read to
        // its exact end.
        EXPECT_EQ(feedThenText(c.message), c.events);
    }
}

TEST_F(TrackerMessages, UnjustifiedPointsAreKeptAndFiredOnChange)
{
    // The values go day, week, month, each as kills and kills remaining, then the skull time. The
    // event text sorts its keys by name, which is why month (5 and 6) stands before week (3 and
    // 4).
    const ServerMessage points = ServerMessage().u8(0xB7).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7);
    const std::string event = "onUnjustifiedPointsChange({killsDay=1,killsDayRemaining=2,killsMonth=5,killsMonthRemaining=6,killsWeek=3,"
                              "killsWeekRemaining=4,skullTime=7})";
    session(1098);
    // The same points twice in one packet fire once, since the second set equals the stored one.
    feed(ServerMessage().raw(points.data()).raw(points.data()));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ event });
    EXPECT_EQ(g_game.getUnjustifiedPoints().skullTime, 7);

    // A new session starts from zeros, so the same values fire again.
    session(1098);
    EXPECT_EQ(feedThenText(points), std::vector<std::string>{ event });

    // Without the feature the values are read and left alone.
    session(1098, { { 68, false } });
    EXPECT_TRUE(feedThenText(points).empty());
    EXPECT_EQ(g_game.getUnjustifiedPoints(), UnjustifiedPoints{});
}

TEST_F(TrackerMessages, OpenPvpSituationsAreKeptAndFiredOnChange)
{
    session(1310);
    // The value starts at 0, so the first 3 fires, the second changes nothing, and 0 fires again
    // because it differs from 3.
    feed(ServerMessage().u8(0xB8).u8(3).u8(0xB8).u8(3).u8(0xB8).u8(0));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onOpenPvpSituationsChange(3)", "onOpenPvpSituationsChange(0)" }));
    EXPECT_EQ(g_game.getOpenPvpSituations(), 0);
}

TEST_F(TrackerMessages, BadTrackerMessagesFireNothing)
{
    session(1310);
    // The first message announces 200 entries of 13 bytes each and holds one; the last holds three
    // of the seven point values.
    const ServerMessage messages[] = {
        // Counts beyond the data, a text cut off, an item id no thing type has.
        ServerMessage().u8(0xB9).u8(200).u16(1).u32(1).u16(2).u16(3).u16(4).u8(5),
        ServerMessage().u8(0xD0).u8(1).u8(4).u8(100).u16(10).string("a").string("b").string("c"),
        ServerMessage().u8(0xD0).u8(0).u16(10).string("b").u16(9).raw("c"),
        ServerMessage().u8(0xD1).string("Rat").u16(1).u8(1).u8(2).u8(3).u8(4).u8(0).u8(250).u16(104),
        ServerMessage().u8(0xCF).u16(9999).string("x"),
        ServerMessage().u8(0xB7).u8(1).u8(2).u8(3),
    };
    for (const ServerMessage& message : messages) {
        SCOPED_TRACE(testing::PrintToString(message.data()));
        feed(message);
        EXPECT_TRUE(takeEvents().empty());
    }
    // The three points that did arrive must not be stored either: the values are kept once the
    // whole message is read.
    EXPECT_EQ(g_game.getUnjustifiedPoints(), UnjustifiedPoints{});
}

}
