#include <string>

#include <gtest/gtest.h>

#include "client/session/game.h"
#include "client/session/sessionfixture.h"

using sessiontest::ServerMessage;

namespace {

class SocialMessages : public SessionFixture
{
protected:
    void session(uint16_t version, bool vipInfo, bool groups, bool loginPending)
    {
        g_game.forceLogout();
        useVersion(version);
        g_game.setFeature(52, vipInfo);
        g_game.setFeature(96, groups);
        g_game.setFeature(35, loginPending);
        enterGame();
        recordGameEvents({ "onAddVip", "onVipStateChange", "onVipGroupChange", "onTextMessage" });
    }
};

TEST_F(SocialMessages, VipAddReadsEachFeatureFormAndKeepsTheRecord)
{
    struct Case
    {
        bool vipInfo, groups;
        ServerMessage tail;
        std::string event;
    };
    const Case cases[] = {
        { false, false, ServerMessage().u8(1), "onAddVip(7 Bob 1  0 false {})" },
        { true, false, ServerMessage().string("friend").u32(3).u8(1).u8(0), "onAddVip(7 Bob 0 friend 3 true {})" },
        { true, true, ServerMessage().string("").u32(0).u8(0).u8(2).u8(2).u8(4).u8(9), "onAddVip(7 Bob 2  0 false {1=4,2=9})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        session(1098, c.vipInfo, c.groups, false);
        // A message after it in the same packet is still read.
        feed(ServerMessage().u8(0xD2).u32(7).string("Bob").raw(c.tail.data()).u8(0xB4).u8(0x11).string("after"));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], c.event);
        EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
        ASSERT_EQ(g_game.getVips().count(7), 1u);
        EXPECT_EQ(std::get<0>(g_game.getVips().at(7)), "Bob");
    }
}

TEST_F(SocialMessages, VipStateAndLogoutSetTheStatus)
{
    // Without the login-pending feature 0xD3 carries no status: the player is online.
    session(1098, false, false, false);
    feed(ServerMessage().u8(0xD3).u32(7).u8(0xD4).u32(7));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onVipStateChange(7 1 {})", "onVipStateChange(7 0 {})" }));
    // With it the status is read; an id never added gets a record of its own.
    session(1310, true, true, true);
    feed(ServerMessage().u8(0xD3).u32(8).u8(2));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onVipStateChange(8 2 {})" });
    EXPECT_EQ(std::get<1>(g_game.getVips().at(8)), 2u);
}

TEST_F(SocialMessages, VipGroupsGoToTheScriptsWithTheGroupsFeature)
{
    session(1310, true, true, true);
    feed(ServerMessage().u8(0xD4).u8(2).u8(1).string("Friends").u8(0).u8(2).string("Enemies").u8(1).u8(5));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onVipGroupChange({1={1=1,2=Friends,3=false},2={1=2,2=Enemies,3=true}} 5)" });
}

TEST_F(SocialMessages, ShortOrOverlongVipMessagesChangeNothing)
{
    session(1310, true, true, true);
    // The name cut off; a group count beyond the bytes of the message; a group list cut short.
    feed(ServerMessage().u8(0xD2).u32(9).u16(10).raw("Bo"));
    feed(ServerMessage().u8(0xD2).u32(9).string("Bob").string("").u32(0).u8(0).u8(1).u8(200).u8(1));
    feed(ServerMessage().u8(0xD4).u8(3).u8(1).string("Friends").u8(0));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(g_game.getVips().count(9), 0u);
}

}
