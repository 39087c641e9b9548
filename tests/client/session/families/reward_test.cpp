#include <string>

#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"

using sessiontest::ServerMessage;

namespace {

class RewardMessages : public SessionFixture
{
protected:
    void session(uint16_t version)
    {
        g_game.forceLogout();
        useVersion(version);
        enterGame();
        recordGameEvents({ "onOpenRewardWall", "onDailyReward", "onRewardHistory", "onDailyRewardCollectionState", "onTextMessage" });
    }

    // The message, then a text message in the same packet: the event and the text both arrive.
    void expectEvent(const ServerMessage& message, const std::string& event)
    {
        feed(ServerMessage().raw(message.data()).u8(0xB4).u8(0x11).string("after"));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], event);
        EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
    }
};

constexpr const char* EMPTY_REWARD = "{bundleItems={},itemsToSelect=0,redeemMode=0,selectableItems={}}";

TEST_F(RewardMessages, RewardWallStateHistoryReadTheirForms)
{
    struct Case
    {
        ServerMessage message;
        std::string event;
    };
    const Case cases[] = {
        // A non-zero fourth value: a text and a flag; the 16-bit value only when the flag is set.
        { ServerMessage().u8(0xE2).u8(1).u32(4'000'000'000u).u8(3).u8(2).string("wait").u8(1).u16(500).u16(9),
            "onOpenRewardWall(1 4000000000 3 2 wait 500 0 9 0)" },
        { ServerMessage().u8(0xE2).u8(1).u32(2).u8(3).u8(2).string("wait").u8(0).u16(9), "onOpenRewardWall(1 2 3 2 wait 0 0 9 0)" },
        // A zero fourth value: no text; the values come in another order than the scripts take them.
        { ServerMessage().u8(0xE2).u8(1).u32(2).u8(3).u8(0).u8(7).u32(123456).u16(44).u16(9), "onOpenRewardWall(1 2 3 0  44 123456 9 7)" },
        { ServerMessage().u8(0xDE).u8(5), "onDailyRewardCollectionState(5)" },
        { ServerMessage().u8(0xE5).u8(2).u32(1700000000).u8(1).string("claimed").u16(3).u32(5).u8(0).string("").u16(0),
            "onRewardHistory({1={1=1700000000,2=true,3=claimed,4=3},2={1=5,2=false,3=,4=0}})" },
        { ServerMessage().u8(0xE5).u8(0), "onRewardHistory({})" },
    };
    session(1310);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        expectEvent(c.message, c.event);
    }
}

TEST_F(RewardMessages, DailyRewardsGiveEachDaysFreeAndPremiumReward)
{
    session(1098);
    // Day 1: a choice of two items (a weight with the top bit set is negative) and a bundle of each
    // type, an unknown type included; day 2: modes without data. Then a bonus and the dragons.
    const ServerMessage message = ServerMessage()
                                      .u8(0xE4)
                                      .u8(2)
                                      .u8(1)
                                      .u8(1)
                                      .u8(2)
                                      .u16(3031)
                                      .string("gold")
                                      .u32(100)
                                      .u16(268)
                                      .string("potion")
                                      .u32(0xFFFFFFFF)
                                      .u8(2)
                                      .u8(4)
                                      .u8(1)
                                      .u16(3035)
                                      .string("platinum")
                                      .u8(10)
                                      .u8(2)
                                      .u8(3)
                                      .u8(3)
                                      .u16(50)
                                      .u8(9)
                                      .u8(0)
                                      .u8(3)
                                      .u8(1)
                                      .string("Double XP")
                                      .u8(4)
                                      .u8(6);
    expectEvent(message,
        std::string("onDailyReward({bonuses={1={id=4,name=Double XP}},days=2,freeRewards={1={bundleItems={},itemsToSelect=1,redeemMode=1,"
                    "selectableItems={1={itemId=3031,name=gold,weight=100},2={itemId=268,name=potion,weight=-1}}},2=")
            + EMPTY_REWARD
            + "},maxUnlockableDragons=6,premiumRewards={1={bundleItems={1={bundleType=1,count=10,itemId=3035,name=platinum},"
              "2={bundleType=2,count=3,itemId=0,name=Prey Wildcards},3={bundleType=3,count=0,itemId=50,name=XP Boost},"
              "4={bundleType=9,count=0,itemId=0,name=}},itemsToSelect=0,redeemMode=2,selectableItems={}},2={bundleItems={},itemsToSelect=0,"
              "redeemMode=3,selectableItems={}}}})");
    expectEvent(ServerMessage().u8(0xE4).u8(0).u8(0).u8(0), "onDailyReward({bonuses={},days=0,freeRewards={},maxUnlockableDragons=0,premiumRewards={}})");
}

TEST_F(RewardMessages, ShortRewardMessagesFireNothing)
{
    // The text cut off; a history count beyond the data; more days than bytes; a bundle entry cut
    // off; the dragons byte missing.
    feedEachAlone(
        {
            ServerMessage().u8(0xE2).u8(1).u32(2).u8(3).u8(2).u16(10).raw("wa"),
            ServerMessage().u8(0xE5).u8(50).u32(1).u8(1).string("x").u16(3),
            ServerMessage().u8(0xE4).u8(200).u8(0).u8(0),
            ServerMessage().u8(0xE4).u8(1).u8(2).u8(1).u8(1).u16(3035),
            ServerMessage().u8(0xE4).u8(1).u8(0).u8(0).u8(0),
        },
        [this] { session(1310); });
}


TEST_F(RewardMessages, WallActionsSendTheirBytes)
{
    session(1310);
    g_game.sendOpenRewardWall();
    g_game.requestOpenRewardHistory();
    // Entries go in ascending item-id order.
    g_game.requestGetRewardDaily(1, { { 3035, 2 }, { 268, 1 } });
    EXPECT_EQ(sent(), (std::vector<std::string>{ "\xD8", "\xD9", ServerMessage().u8(0xDA).u8(1).u8(2).u16(268).u8(1).u16(3035).u8(2).data() }));
}

}
