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
        recordGameEvents({ "onAddVip", "onVipStateChange", "onVipGroupChange", "onTextMessage", "onTutorialHint", "onAddAutomapFlag",
            "onRemoveAutomapFlag", "onQuestLog", "onQuestLine" });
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

TEST_F(SocialMessages, HintsFlagsAndQuestsReadTheFormOfEachVersion)
{
    struct Case
    {
        uint16_t version;
        bool removeFlag;
        ServerMessage message;
        std::string event;
    };
    const Case cases[] = {
        { 1098, false, ServerMessage().u8(0xDC).u8(12), "onTutorialHint(12)" },
        { 1098, false, ServerMessage().u8(0xDD).position(100, 200, 7).u8(3).string("camp"), "onAddAutomapFlag({x=100,y=200,z=7} 3 camp)" },
        { 1098, true, ServerMessage().u8(0xDD).position(100, 200, 7).u8(3).string("camp").u8(1),
            "onRemoveAutomapFlag({x=100,y=200,z=7} 3 camp)" },
        // From 1200 a subtype comes first.
        { 1310, true, ServerMessage().u8(0xDD).u8(0).position(1, 2, 3).u8(4).string("").u8(0), "onAddAutomapFlag({x=1,y=2,z=3} 4 )" },
        { 1098, false, ServerMessage().u8(0xF0).u16(2).u16(5).string("Rats").u8(1).u16(6).string("Wolves").u8(0),
            "onQuestLog({1={1=5,2=Rats,3=true},2={1=6,2=Wolves,3=false}})" },
        { 1098, false, ServerMessage().u8(0xF1).u16(5).u8(1).string("Find").string("the rat"), "onQuestLine(5 {1={1=Find,2=the rat,3=0}})" },
        // From 1200 each mission starts with its id.
        { 1310, false, ServerMessage().u8(0xF1).u16(5).u8(1).u16(77).string("Find").string("the rat"), "onQuestLine(5 {1={1=Find,2=the rat,3=77}})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        session(c.version, false, false, false);
        g_game.setFeature(38, c.removeFlag);
        feed(ServerMessage().raw(c.message.data()).u8(0xB4).u8(0x11).string("after"));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], c.event);
        EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
    }
}

TEST_F(SocialMessages, BadHintFlagAndQuestMessagesFireNothing)
{
    session(1310, false, false, false);
    // An unknown automap subtype; a quest count beyond the data; a mission cut short.
    feed(ServerMessage().u8(0xDD).u8(1).position(1, 2, 3).u8(4).string(""));
    feed(ServerMessage().u8(0xF0).u16(500).u16(5).string("Rats").u8(1));
    feed(ServerMessage().u8(0xF1).u16(5).u8(2).u16(1).string("a").string("b"));
    EXPECT_TRUE(takeEvents().empty());
}

}
