/*
 * Feeds hand-built task board (0x5B), board extra (0xBB) and soulseal (0xBA) messages to a client
 * session and compares the Lua events that come out, shown as text, with the expected ones. The
 * byte after 0x5B picks the form: 0 for bounty tasks, 1 for weekly tasks, 2 for the hunting shop.
 * A test calls session() first, which logs in at a version and installs the event recorders, and
 * then feeds its bytes. Talisman values, days left and the soulseal list are also checked by
 * calling their functions directly.
 */
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/data/thingtypemanager.h"
#include "client/session/families/task.h"
#include "client/session/families/windowfixture.h"

using sessiontest::ServerMessage;

namespace {

class TaskMessages : public WindowMessagesFixture
{
protected:
    // Logs out first, so one test can run several sessions in a row. A test that wants its own
    // handler for one of these events has to set it after this call, which installs the recorders
    // last.
    void session(uint16_t version, bool soulseals = false)
    {
        g_game.forceLogout();
        useVersion(version);
        g_game.setFeature(134, soulseals);
        enterGame();
        recordGameEvents({ "onBountyTaskData", "onBountyPreferredData", "onWeeklyTaskData", "onTaskHuntingShopData", "onSoulsealsData", "onTextMessage" });
    }
};

// Two tasks; reroll points 5, daily claim open, difficulty byte 255; the four talisman paths.
ServerMessage bountyTasks()
{
    // A task is its index, race id, kills needed, experience, reward points, kills so far and two
    // more bytes. The four talisman paths have no count in front; each is a level, two bytes and a
    // cost. The preferred slots are left off, so a caller appends them or cuts them short.
    return ServerMessage().u8(0x5B).u8(0).u8(2)
        .u8(0).u16(12).u16(100).u32(5000).u8(3).u16(40).u8(2).u8(7)
        .u8(1).u16(13).u16(50).u32(0x80000000u).u8(1).u16(50).u8(3).u8(1)
        .u8(5).u8(0).u8(255)
        .u8(26).u8(0).u8(1).u16(100)
        .u8(166).u8(0).u8(0).u16(5)
        .u8(0).u8(0).u8(0).u16(1)
        .u8(20).u8(0).u8(0).u16(0);
}

TEST_F(TaskMessages, BountyTasksGiveTheTasksTalismansAndPreferredSlots)
{
    for (const uint16_t version : { 1098, 1310 }) {
        SCOPED_TRACE(version);
        session(version);
        // Two preferred slots follow, each a byte and two race ids. That byte comes out inverted
        // (0 gives locked=1), like the daily claim, where 0 gives claimDaily=1. Experience
        // 0x80000000 must show as 2147483648, so it is read unsigned. The first talisman, at level
        // 26, has 1500 and would get 1525 at 27. The second, at 166, has reached its cap, so its
        // next value is 0. The fourth also shows 0, although level 21 would give 2050: it was sent
        // with cost 0.
        EXPECT_EQ(feedThenText(ServerMessage(bountyTasks()).u8(2).u8(0).u16(12).u16(13).u8(1).u16(0).u16(0)),
            (std::vector<std::string>{
                "onBountyTaskData({claimDaily=1,difficulty=1,rerollPoints=5} "
                "{1={currentKills=40,isActive=1,isCompleted=0,raceId=12,rarity=2,rewardPoints=3,rewardReroll=1,rewardXp=5000,taskIndex=0,totalKills=100},"
                "2={currentKills=50,isActive=0,isCompleted=1,raceId=13,rarity=1,rewardPoints=1,rewardReroll=1,rewardXp=2147483648,taskIndex=1,totalKills=50}} "
                "{1={currentValue=1500,isActiveUpgrade=1,nextValue=1525,upgradeCost=100},2={currentValue=5000,isActiveUpgrade=0,nextValue=0,upgradeCost=5},"
                "3={currentValue=0,isActiveUpgrade=0,nextValue=250,upgradeCost=1},4={currentValue=2000,isActiveUpgrade=0,nextValue=0,upgradeCost=0}})",
                // No static data in this session: no preferred races.
                "onBountyPreferredData({1={locked=1,preferred=12,price=0,slot=1,unwanted=13},2={locked=0,preferred=0,price=0,slot=2,unwanted=0}} 0 {})",
            }));
    }
}

TEST_F(TaskMessages, TalismanValuesAndDifficultyClamp)
{
    struct Case
    {
        uint16_t level;
        uint8_t path;
        uint16_t value;
    };
    // On paths 0 to 2 the values fit 250 at level 1, 50 more a level up to 26 (250 + 25 * 50 =
    // 1500), then 25 a level up to 5000 at 166. Path 3 fits 100 a level up to 20, then 50 a level
    // up to 10000 at 180. Path 4 does not exist and gives 0.
    for (const Case c : { Case{ 0, 0, 0 }, Case{ 1, 2, 250 }, Case{ 26, 0, 1500 }, Case{ 27, 1, 1525 }, Case{ 166, 2, 5000 }, Case{ 200, 0, 5000 },
             Case{ 20, 3, 2000 }, Case{ 21, 3, 2050 }, Case{ 180, 3, 10000 }, Case{ 250, 3, 10000 }, Case{ 5, 4, 0 } }) {
        EXPECT_EQ(talismanValue(c.level, c.path), c.value) << c.level << " on path " << int(c.path);
    }
    session(1310);
    struct Difficulty
    {
        uint8_t byte;
        int difficulty;
    };
    // The difficulty shown is the byte plus one, held between 1 and 4: 3 gives 4, 7 is cut to 4,
    // and 255 gives 1 just as 0 does.
    for (const Difficulty d : { Difficulty{ 0, 1 }, Difficulty{ 3, 4 }, Difficulty{ 7, 4 }, Difficulty{ 255, 1 } }) {
        ServerMessage message = ServerMessage().u8(0x5B).u8(0).u8(0).u8(0).u8(1).u8(d.byte);
        // The four talisman paths have to be present even when empty, or the message would be cut
        // short and fire nothing.
        for (int i = 0; i < 4; ++i)
            message.u8(0).u8(0).u8(0).u16(0);
        const auto events = feedThenText(message.u8(0));
        // The preferred slots fire their own event even when there are none, hence two events.
        // Stopping here on a wrong size keeps events[0] within range.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], "onBountyTaskData({claimDaily=0,difficulty=" + std::to_string(d.difficulty) + ",rerollPoints=0} {} "
                "{1={currentValue=0,isActiveUpgrade=0,nextValue=0,upgradeCost=0},2={currentValue=0,isActiveUpgrade=0,nextValue=0,upgradeCost=0},"
                "3={currentValue=0,isActiveUpgrade=0,nextValue=0,upgradeCost=0},4={currentValue=0,isActiveUpgrade=0,nextValue=0,upgradeCost=0}})");
    }
}

// The part that follows both task lists: difficulty, the two experience maxima, finished kill and
// delivery tasks (1 and 0), progress, unlocked difficulty, end time, extra slot, points and
// soulseals. The unlocked difficulty is sent as 255 and shows as 1.
ServerMessage weeklyTail(uint8_t difficulty, uint8_t progress, uint32_t endTime, uint8_t extraSlot)
{
    return ServerMessage().u8(difficulty).u32(1000).u32(2000).u8(1).u8(0).u8(progress).u8(255).u32(endTime).u8(extraSlot).u32(7).u32(8);
}

TEST_F(TaskMessages, WeeklyTasksAddTheAnyCreatureTaskAndTheDerivedValues)
{
    session(1310);
    // The level is not in the message; the event takes it from the local player, so it has to be
    // set before feeding.
    m_player->setLevel(250, 0);
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    // Half a day more than a day away: two days, whatever the seconds between here and the read.
    const auto events = feedThenText(ServerMessage().u8(0x5B).u8(1).u16(10).u16(10).u8(1).u16(7).u16(0).u16(5)
            .u8(1).u8(2).u16(3031).u16(0).u32(100).u32(20).u8(1).raw(weeklyTail(3, 0, now + 86400 + 43200, 1)));
    // The any-creature task comes first with race 0, and 10 of 10 kills give it state 1. Race 7
    // has 5 kills but a total of 0, which does not count as finished. The delivery has just 20 of
    // 100 and still gets state 1, because it is claimed. The extra slot raises the task slots from
    // 6 to 9.
    EXPECT_EQ(events, std::vector<std::string>{ "onWeeklyTaskData({completedDeliveryTasks=0,completedKillTasks=1,currentPlayerLevel=250,difficulty=4,"
                                                "extraSlot=1,maxDeliveryExperience=2000,maxExperience=1000,pointsEarned=7,remainingDays=2,soulsealsEarned=8,"
                                                "totalTaskSlots=9,unlockedDifficulty=1,weeklyProgressFinished=0} "
                                                "{1={current=10,raceId=0,state=1,total=10},2={current=5,raceId=7,state=0,total=0}} "
                                                "{1={claimed=1,current=20,itemId=3031,slotIndex=2,state=1,total=100}})" });

    // Nothing to do: difficulty 0 whatever its byte; no any-creature task; an end time of 0.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x5B).u8(1).u16(0).u16(0).u8(0).u8(0).raw(weeklyTail(3, 0, 0, 0))),
        std::vector<std::string>{ "onWeeklyTaskData({completedDeliveryTasks=0,completedKillTasks=1,currentPlayerLevel=250,difficulty=0,extraSlot=0,"
                                  "maxDeliveryExperience=2000,maxExperience=1000,pointsEarned=7,remainingDays=0,soulsealsEarned=8,totalTaskSlots=6,"
                                  "unlockedDifficulty=1,weeklyProgressFinished=0} {} {})" });
}

TEST_F(TaskMessages, WeeklyDaysLeftRoundUpToWholeDays)
{
    constexpr int64_t NOW = 1'700'000'000;
    struct Case
    {
        int64_t endTime;
        uint32_t days;
    };
    // A started day counts as a whole one: 86400 seconds left give 1 day, 86401 give 2. An end
    // time in the past gives 0 instead of a negative count, and 300 days are cut to 255.
    for (const Case c : { Case{ 0, 0 }, Case{ NOW - 5, 0 }, Case{ NOW, 0 }, Case{ NOW + 1, 1 }, Case{ NOW + 86400, 1 }, Case{ NOW + 86401, 2 },
             Case{ NOW + 300 * 86400LL, 255 } }) {
        InputMessage msg;
        // The reader is called directly with a fixed time, so the result does not hang on the
        // clock. Its input starts after the opcode and the form byte, which are therefore left
        // out.
        msg.setBuffer(ServerMessage().u16(0).u16(0).u8(0).u8(0).raw(weeklyTail(0, 0, static_cast<uint32_t>(c.endTime), 0)).data());
        EXPECT_EQ(readWeeklyTasks(msg, NOW, 0).general.at("remainingDays"), c.days) << c.endTime - NOW;
    }
}

TEST_F(TaskMessages, HuntingShopOffersAreTexts)
{
    session(1310);
    // The recorder prints the text 1 and the number 1 alike, so this handler also reports the Lua
    // type of the bought field.
    runLuaChunk("g_game.onTaskHuntingShopData = function(offers) events[#events + 1] = type(offers[1].bought) .. ' ' .. show(offers) end");
    // The offers differ in layout by their first byte: type 4 has no texts, type 3 carries an item
    // id and type 2 an outfit with addons. The id in the event is the offer's place in the list,
    // counted from 0.
    const auto events = feedThenText(ServerMessage().u8(0x5B).u8(2).u8(3)
            .u8(4).u16(0).u32(0).u8(0)
            .u8(3).string("Box").string("d").u32(3031).u32(99).u32(50).u8(4)
            .u8(2).string("Outfit").string("x").u32(130).u8(3).u32(10).u8(0));
    EXPECT_EQ(events, std::vector<std::string>{
        "string {1={bought=1,currentPurchases=0,description=,id=0,itemId=0,lookAddons=0,lookType=0,maxPurchases=0,nextCost=0,offerType=4,price=0,title=},"
        "2={bought=1,currentPurchases=0,description=d,id=1,itemId=3031,lookAddons=0,lookType=0,maxPurchases=0,nextCost=0,offerType=3,price=50,title=Box},"
        "3={bought=0,currentPurchases=0,description=x,id=2,itemId=0,lookAddons=3,lookType=130,maxPurchases=0,nextCost=0,offerType=2,price=10,title=Outfit}}" });
    // For type 4 the count sent is one more than the purchases shown: 3 gives 2, while the 0 in
    // the message above stays 0 and does not wrap. The cost of 70 fills both price and nextCost.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0x5B).u8(2).u8(1).u8(4).u16(3).u32(70).u8(4)),
        std::vector<std::string>{ "string {1={bought=1,currentPurchases=2,description=,id=0,itemId=0,lookAddons=0,lookType=0,maxPurchases=0,nextCost=70,"
                                  "offerType=4,price=70,title=}}" });
}

TEST_F(TaskMessages, SoulsealsNeedTheFeatureAndTheOlderFormIsSkipped)
{
    session(1310, false);
    // The older form here is two entries of three bytes and one of ten. They must be consumed to
    // the last byte for the text message after them to be read properly.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xBA).u16(2).raw(std::string(6, '\x01')).u8(1).raw(std::string(10, '\x02'))), std::vector<std::string>{});

    session(1310, true);
    runLuaChunk("g_game.onSoulsealsData = function(list) local t = {} for i, e in ipairs(list) do "
                "t[i] = e.name .. ':' .. e.raceId .. ':' .. e.category .. ':' .. e.soulsealPoints .. ':' .. tostring(e.done) .. ':' .. type(e.outfit) end "
                "events[#events + 1] = table.concat(t, ' ') end");
    // Without static data every listed id stands alone, named by its number; 0 is left out.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xBA).u16(3).u16(300).u16(0).u16(12)), std::vector<std::string>{ "12:12:0:0:true:table 300:300:0:0:true:table" });
}

TEST_F(TaskMessages, SoulsealListJoinsTheStaticRaces)
{
    const auto race = [](uint32_t id, uint32_t category, std::string name, bool hasCategory, bool boss) {
        RaceType race;
        race.raceId = id;
        race.category = category;
        race.name = std::move(name);
        race.hasCategory = hasCategory;
        race.boss = boss;
        return race;
    };
    // A sealable race, one with a category beyond a byte, a boss, one without category, and an id
    // beyond 16 bits.
    const std::vector<RaceType> races = { race(5, 7, "Rat", true, false), race(6, 6600, "", true, false), race(9, 2, "Boss", true, true),
        race(8, 1, "Plain", false, false), race(70000, 1, "Far", true, false) };
    std::string shown;
    // The entries come out by rising id, whatever the order of the ids passed in. Points fit ten
    // times the category plus one: 7 gives 80 and 2 gives 30. For 6600 that would be 66010, cut to
    // 65535, so the points use the full category although the one shown is cut to 255. Race 8,
    // without a category, and race 70000 are left out, while the unknown id 300 is kept.
    for (const SoulsealEntry& entry : soulsealList({ 300, 9, 5 }, races))
        shown += entry.name + ":" + std::to_string(entry.raceId) + ":" + std::to_string(entry.category) + ":" + std::to_string(entry.soulsealPoints) + ":"
            + (entry.done ? "done" : "open") + " ";
    EXPECT_EQ(shown, "Rat:5:7:80:done 6:6:255:65535:open Boss:9:2:30:done 300:300:0:0:done ");

    // Here the boss is left out and race 8 stays in, since a preferred race needs no category.
    EXPECT_EQ(preferredRaces(races), (std::vector<uint16_t>{ 5, 6, 8 }));
}

TEST_F(TaskMessages, BrokenTaskMessagesFireNothing)
{
    session(1310);
    const ServerMessage cases[] = {
        ServerMessage().u8(0x5B).u8(3).u8(0),
        // The preferred slots cut off: not even the task event fires.
        ServerMessage(bountyTasks()).u8(2).u8(0).u16(12),
        ServerMessage().u8(0x5B).u8(0).u8(200).u8(1),
        ServerMessage().u8(0x5B).u8(1).u16(0).u16(0).u8(0).u8(0).u8(1).u32(2),
        ServerMessage().u8(0x5B).u8(2).u8(1).u8(1).string("Outfit").u16(30).raw("short"),
        ServerMessage().u8(0xBA).u16(1000).u16(1),
        ServerMessage().u8(0xBB).u8(0).u8(2).u16(50).raw("abc"),
    };
    // Apart from the unknown form 3, these announce more than they hold, such as 200 tasks with
    // one byte left or a text of 30 bytes with five.
    for (const ServerMessage& message : cases) {
        feed(message);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{}) << message.size();
    }
    EXPECT_TRUE(sessiontest::contains(warnings(), "[ProtocolGame::parseTaskBoardData] Unknown subtype 3"));
}

TEST_F(TaskMessages, TaskBoardExtraIsReadWhole)
{
    struct Case
    {
        uint16_t version;
        ServerMessage body;
    };
    // The second byte picks the layout. The same kind 5 body has one more byte at 1285 than at
    // 1284, so that pair pins the version where it starts.
    const Case cases[] = {
        { 1310, ServerMessage().u8(0).u8(0).u8(1) },
        { 1310, ServerMessage().u8(0).u8(3).u16(2).raw(std::string(6, '\x05')) },
        { 1310, ServerMessage().u8(0).u8(4).u16(1).u8(0).u16(2).u16(3).u8(0) },
        { 1284, ServerMessage().u8(0).u8(5).u16(1).u8(0).u16(2).u16(3) },
        { 1285, ServerMessage().u8(0).u8(5).u16(1).u8(0).u16(2).u16(3).u8(1) },
        { 1310, ServerMessage().u8(0).u8(9) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        session(c.version);
        // The closing 32-bit value belongs to the message. It is made of 0xB4 bytes, the text
        // message opcode, so a reader that stopped too early would take them for a new message and
        // not pass over them unnoticed.
        EXPECT_EQ(feedThenText(ServerMessage().u8(0xBB).raw(c.body).u32(0xB4B4B4B4u)), std::vector<std::string>{});
    }
}

}
