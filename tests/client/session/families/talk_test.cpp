#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/families/windowfixture.h"
#include "client/session/protocolgame.h"
#include "client/world/model/map.h"

namespace {

class TalkMessages : public WindowMessagesFixture
{
protected:
    void session(uint16_t version)
    {
        windowSession(version, {}, {});
        recordGameEvents({ "onTalk", "onChannelList", "onChannelEvent", "onOpenChannel", "onTextMessage", "onRuleViolationRemove" });
        g_map.cleanTexts();
        poll();
    }

    static uint8_t code(uint8_t mode) { return ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(mode)); }
};

// Nothing is applied before the whole message is read: a message cut anywhere fires nothing and
// shows nothing on the map, and the same message whole does both.
TEST_F(TalkMessages, MessagesCutShortChangeNothing)
{
    const std::string pos = ServerMessage().position(101, 102, 7);
    struct Case
    {
        uint16_t version;
        ServerMessage whole;
        // How many bytes of the whole message are sent when it is cut.
        size_t cutAt;
        size_t mapTexts;
    };
    const Case cases[] = {
        // Text message with two values: the text is cut off.
        { 1098, ServerMessage().u8(0xB4).u8(code(22)).raw(pos).u32(5).u8(10).u32(6).u8(20).string("dealt"), 20, 2 },
        // A 64-bit value from 1332 on: the value itself is cut.
        { 1332, ServerMessage().u8(0xB4).u8(code(24)).raw(pos).u64(5000000000ull).u8(40).string("gained"), 10, 1 },
        // Talk with a position: the text is cut off.
        { 1310, ServerMessage().u8(0xAA).u32(1).string("ann").u8(0).u16(5).u8(code(1)).raw(pos).string("hello"), 22, 0 },
        // A channel event without its type byte.
        { 1098, ServerMessage().u8(0xF3).u16(9).string("Ann").u8(2), 8, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " opcode " << int(static_cast<uint8_t>(c.whole.data()[0])));
        session(c.version);
        ASSERT_LT(c.cutAt, c.whole.data().size());
        feed(c.whole.data().substr(0, c.cutAt));
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_TRUE(g_map.getAnimatedTexts().empty());

        feed(c.whole);
        EXPECT_EQ(takeEvents().size(), 1u);
        EXPECT_EQ(g_map.getAnimatedTexts().size(), c.mapTexts);
    }
}

TEST_F(TalkMessages, RuleViolationRemovalByVersion)
{
    // Before 1200 the name reaches the scripts; from 1200 two 64-bit values are read and nothing fires.
    session(1098);
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xAF).string("Ann")), std::vector<std::string>{ "onRuleViolationRemove(Ann)" });
    session(1200);
    EXPECT_TRUE(feedThenText(ServerMessage().u8(0xAF).u64(1).u64(2)).empty());
}

TEST_F(TalkMessages, ChannelListCountBeyondTheMessageFiresNothing)
{
    session(1098);
    feed(ServerMessage().u8(0xAB).u8(3).u16(1).string("Trade").u16(2).string("Help"));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xAB).u8(1).u16(1).string("Trade")), std::vector<std::string>{ "onChannelList({1={1=1,2=Trade}})" });
}

} // namespace
