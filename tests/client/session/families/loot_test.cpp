#include <string>

#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"

using sessiontest::ServerMessage;

namespace {

class LootMessages : public SessionFixture
{
protected:
    void session(uint16_t client, uint16_t protocol)
    {
        g_game.forceLogout();
        useVersions(client, protocol);
        enterGame();
        recordGameEvents({ "onSupplyStashEnter", "onQuickLootContainers", "onTextMessage" });
    }
};

TEST_F(LootMessages, StashAndQuickLootReadTheFormOfEachVersion)
{
    struct Case
    {
        uint16_t client, protocol;
        ServerMessage message;
        std::string event;
    };
    const Case cases[] = {
        // Below protocol version 1410 a 16-bit value ends the stash; a count past 2^31 stays whole.
        { 1310, 1409, ServerMessage().u8(0x29).u16(2).u16(3031).u32(4'000'000'000u).u16(268).u32(7).u16(0xBEEF),
            "onSupplyStashEnter({1={1=3031,2=4000000000},2={1=268,2=7}})" },
        { 1310, 1410, ServerMessage().u8(0x29).u16(1).u16(3031).u32(5), "onSupplyStashEnter({1={1=3031,2=5}})" },
        { 1098, 1098, ServerMessage().u8(0x29).u16(0).u16(0), "onSupplyStashEnter({})" },
        // The second id is sent from client version 1332.
        { 1310, 1310, ServerMessage().u8(0xC0).u8(2).u8(2).u8(1).u16(2853).u8(31).u16(2854),
            "onQuickLootContainers(true {1={1=1,2=2853,3=0},2={1=31,2=2854,3=0}})" },
        { 1332, 1332, ServerMessage().u8(0xC0).u8(0).u8(1).u8(1).u16(2853).u16(2854), "onQuickLootContainers(false {1={1=1,2=2853,3=2854}})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        session(c.client, c.protocol);
        // A message after it in the same packet is read from the right place.
        feed(ServerMessage().raw(c.message.data()).u8(0xB4).u8(0x11).string("after"));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], c.event);
        EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
    }
}

TEST_F(LootMessages, ShortStashAndQuickLootMessagesFireNothing)
{
    // A count beyond the data; the trailing value of the older stash missing; a container cut off.
    feedEachAlone(
        {
            ServerMessage().u8(0x29).u16(10000).u16(3031).u32(5),
            ServerMessage().u8(0x29).u16(1).u16(3031).u32(5),
            ServerMessage().u8(0xC0).u8(1).u8(2).u8(1).u16(2853).u8(31),
        },
        [this] { session(1310, 1409); });
}

}
