#include <string>

#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"

using sessiontest::ServerMessage;

namespace {

class PreyMessages : public SessionFixture
{
protected:
    void session(uint16_t client, uint16_t protocol)
    {
        g_game.forceLogout();
        useVersions(client, protocol);
        enterGame();
        recordGameEvents({ "onPreyLocked", "onPreyInactive", "onPreyActive", "onPreySelection", "onPreySelectionChangeMonster",
            "onPreyListSelection", "onPreyWildcardSelection", "onPreyFreeRerolls", "onPreyTimeLeft", "onPreyRerollPrice", "onTextMessage" });
    }

    // The message, then a text message in the same packet: both are read.
    void expectEvents(const ServerMessage& message, const std::vector<std::string>& expected)
    {
        feed(ServerMessage().raw(message.data()).u8(0xB4).u8(0x11).string("after"));
        auto events = takeEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back().find("after"), std::string::npos) << events.back();
        events.pop_back();
        EXPECT_EQ(events, expected);
    }
};

// A monster's name and its outfit without mount: look type 1, four colours and addons.
ServerMessage& monster(ServerMessage& message, const std::string& name, uint8_t head)
{
    return message.string(name).u16(1).u8(head).u8(2).u8(3).u8(4).u8(1);
}

std::string outfit(int head) { return "{addons=1,auxType=0,body=2,feet=4,head=" + std::to_string(head) + ",legs=3,mount=0,type=1}"; }

TEST_F(PreyMessages, EachSlotStateFiresItsEventWithTheTrailerOfTheVersion)
{
    struct Case
    {
        uint16_t version;
        ServerMessage body; // after the slot and the state
        uint8_t state;
        std::vector<std::string> events;
    };
    ServerMessage active = ServerMessage();
    monster(active, "Rat", 7).u8(1).u16(25).u8(4).u16(3600);
    ServerMessage selection = ServerMessage().u8(2);
    monster(monster(selection, "Rat", 7), "Wolf", 9);
    ServerMessage change = ServerMessage().u8(2).u16(30).u8(5).u8(1);
    monster(change, "Bear", 8);
    const Case cases[] = {
        // Below 1150 the trailer is a 16-bit time and the byte is 0; from 1150 32 bits and a byte.
        { 1149, ServerMessage().u8(3).u16(600), 0, { "onPreyLocked(1 3 600 0)" } },
        { 1150, ServerMessage().u8(3).u32(600).u8(2), 0, { "onPreyLocked(1 3 600 2)" } },
        { 1310, ServerMessage().u32(4'294'967'295u).u8(1), 1, { "onPreyInactive(1 4294967295 1)" } },
        // The ninth value is always 0 and the trailer byte comes tenth.
        { 1149, ServerMessage().raw(active.data()).u16(60), 2, { "onPreyActive(1 Rat " + outfit(7) + " 1 25 4 3600 60 0 0)" } },
        { 1310, ServerMessage().raw(active.data()).u32(60).u8(8), 2, { "onPreyActive(1 Rat " + outfit(7) + " 1 25 4 3600 60 0 8)" } },
        { 1310, ServerMessage().raw(selection.data()).u32(60).u8(0), 3,
            { "onPreySelection(1 {1=Rat,2=Wolf} {1=" + outfit(7) + ",2=" + outfit(9) + "} 60 0)" } },
        { 1310, ServerMessage().u8(0).u32(60).u8(0), 3, { "onPreySelection(1 {} {} 60 0)" } },
        // The bonus that precedes the list follows the two arrays.
        { 1310, ServerMessage().raw(change.data()).u32(60).u8(1), 4,
            { "onPreySelectionChangeMonster(1 {1=Bear} {1=" + outfit(8) + "} 2 30 5 60 1)" } },
        { 1310, ServerMessage().u16(2).u16(12).u16(1200).u32(60).u8(0), 5, { "onPreyListSelection(1 {1=12,2=1200} 60 0)" } },
        // The three leading values of the wildcard selection are read and not passed on.
        { 1310, ServerMessage().u8(9).u16(99).u8(9).u16(1).u16(12).u32(60).u8(0), 6, { "onPreyWildcardSelection(1 {1=12} 60 0)" } },
        // An unknown state reads nothing more and fires nothing.
        { 1310, ServerMessage(), 7, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " state " << int(c.state));
        session(c.version, c.version);
        expectEvents(ServerMessage().u8(0xE8).u8(1).u8(c.state).raw(c.body.data()), c.events);
    }
}

TEST_F(PreyMessages, RerollsTimeLeftAndPricesReadTheFormOfEachVersion)
{
    struct Case
    {
        uint16_t client, protocol;
        bool lastFeature; // the reroll-price form without the trailing values
        ServerMessage message;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        { 1098, 1098, false, ServerMessage().u8(0xE6).u8(2).u16(40), { "onPreyFreeRerolls(2 40)" } },
        // With the free-reroll counter the message is one 32-bit value and fires nothing.
        { 1310, 1310, false, ServerMessage().u8(0xE6).u32(0x0D0D0D0D), {} },
        { 1310, 1310, false, ServerMessage().u8(0xE7).u8(2).u16(900), { "onPreyTimeLeft(2 900)" } },
        { 1310, 1229, false, ServerMessage().u8(0xE9).u32(4'000'000'000u), { "onPreyRerollPrice(4000000000 0 0)" } },
        { 1310, 1230, false, ServerMessage().u8(0xE9).u32(500).u8(1).u8(2).u32(9).u32(9).u8(9).u8(9), { "onPreyRerollPrice(500 1 2)" } },
        { 1310, 1230, true, ServerMessage().u8(0xE9).u32(500).u8(1).u8(2), { "onPreyRerollPrice(500 1 2)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client << "/" << c.protocol << " opcode " << int(uint8_t(c.message.data()[0])));
        session(c.client, c.protocol);
        g_game.setFeature(134, c.lastFeature);
        expectEvents(c.message, c.events);
    }
}

TEST_F(PreyMessages, ShortPreyMessagesFireNothing)
{
    ServerMessage cutMonster = ServerMessage().u8(0xE8).u8(1).u8(3).u8(2);
    monster(cutMonster, "Rat", 7).u16(4).raw("Wo");
    // The trailer byte missing; a monster count beyond the data; a name cut off; a race-id count
    // beyond the data; the trailing values of the price missing.
    feedEachAlone(
        {
            ServerMessage().u8(0xE8).u8(1).u8(1).u32(60),
            ServerMessage().u8(0xE8).u8(1).u8(3).u8(200).u32(60).u8(0),
            cutMonster,
            ServerMessage().u8(0xE8).u8(1).u8(5).u16(5000).u16(1).u32(60).u8(0),
            ServerMessage().u8(0xE9).u32(500).u8(1).u8(2).u32(9),
        },
        [this] { session(1310, 1310); });
}

}
