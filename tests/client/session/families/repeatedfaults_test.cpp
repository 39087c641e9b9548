// A fault that every entry of one message repeats is logged once, with one line that counts the
// rest when the session ends, however many entries the message holds.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/families/windowfixture.h"

namespace repeatedfaults {

constexpr uint16_t UNKNOWN_ITEM = 65535;
// An id past the fixture's items that the cyclopedia keeps without a type.
constexpr uint16_t TYPELESS_ITEM = 9999;
// Past the fixture's creature types.
constexpr uint16_t UNKNOWN_LOOK_TYPE = 250;
constexpr uint16_t LOOT_CONTAINER = 101;
constexpr uint8_t CONTAINER_KIND = 106;

class RepeatedFaults : public WindowMessagesFixture
{
protected:
    // The warnings and errors that one game message logs, and the counts that the end of its
    // session tells.
    std::vector<std::string> linesOf(const ServerMessage& message)
    {
        warnings().clear();
        feed(message);
        g_game.processGameEnd();
        poll();
        return std::exchange(warnings(), {});
    }
};

// Every entry of each message makes an item, a type lookup or an outfit of an id the game data
// lacks; each message logs the first of them and the count of the others.
TEST_F(RepeatedFaults, ItemAndOutfitListsLogTheFirstUnknownIdAndACount)
{
    const auto repeated = [](int entries, auto&& entry) {
        ServerMessage m;
        for (int i = 0; i < entries; ++i)
            entry(m);
        return m;
    };
    const auto unknownItemAndU16 = [](ServerMessage& m) { m.u16(UNKNOWN_ITEM).u16(1); };
    struct Case
    {
        const char* what;
        uint16_t version;
        ServerMessage message;
        std::string first;
        std::string count;
        uint8_t feature{ 0 };
    };
    const Case cases[] = {
        { "player goods", 1513, ServerMessage().u8(0x7B).u16(16000).raw(repeated(16000, unknownItemAndU16)), "unknown item id 65535",
            "15999 more unknown item ids" },
        { "player goods, 8-bit count", 1098, ServerMessage().u8(0x7B).u32(0).u8(255).raw(repeated(255, unknownItemAndU16)),
            "unknown item id 65535", "254 more unknown item ids" },
        { "imbuing needed items", 1513,
            ServerMessage().u8(0xEB).u8(2).u8(0).u8(0).u8(0).u16(0).u32(16000).raw(repeated(16000, unknownItemAndU16)),
            "unknown item id 65535", "15999 more unknown item ids" },
        { "npc trade offers", 1098,
            ServerMessage().u8(0x7A).u16(2000).raw(repeated(2000, [](ServerMessage& m) { m.u16(UNKNOWN_ITEM).u8(1).string("x").u32(0).u32(0).u32(0); })),
            "unknown item id 65535", "1999 more unknown item ids" },
        { "item info", 1098, ServerMessage().u8(0xF4).u8(255).raw(repeated(255, [](ServerMessage& m) { m.u16(UNKNOWN_ITEM).u8(1).string(""); })),
            "unknown item id 65535", "254 more unknown item ids" },
        { "cyclopedia item summary", 1310,
            ServerMessage().u8(0xDA).u8(6).u8(0).u16(3000).raw(repeated(3000, [](ServerMessage& m) { m.u16(TYPELESS_ITEM).u32(1); })).u16(0).u16(0).u16(0).u16(0),
            "Invalid thing type client id 9999 in category 0", "2999 more invalid thing type client ids" },
        { "prey monster outfits", 1310,
            ServerMessage().u8(0xE8).u8(1).u8(3).u8(255).raw(repeated(255, [](ServerMessage& m) { m.string("Rat").u16(UNKNOWN_LOOK_TYPE).u8(0).u8(0).u8(0).u8(0).u8(0); })).u32(60).u8(0),
            "invalid outfit looktype 250", "254 more invalid outfit looktypes" },
        // Containers of the loot kind get a highlight effect that the game data lacks.
        { "container of loot containers", 1098,
            ServerMessage().u8(0x6E).u8(3).raw(plainItem(1098).data()).string("Bag").u8(20).u8(0).u8(0).u8(1).u16(255).u16(0).u8(255).raw(repeated(255, [](ServerMessage& m) { m.u16(LOOT_CONTAINER).u8(0xFF).u8(4); })),
            "AttachedEffectManager::getInstance(252, 2): invalid thing with id or category.",
            "AttachedEffectManager::getInstance: 254 more invalid things", CONTAINER_KIND },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.version);
        windowSession(c.version, { { c.feature, c.feature != 0 } }, { "onTextMessage" });
        const std::vector<std::string> lines = linesOf(ServerMessage().raw(c.message.data()).u8(0xB4).u8(0x11).string("after"));
        const std::vector<std::string> events = takeEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back().find(" after)"), std::string::npos) << events.back() << ": the message was read to its end";
        EXPECT_EQ(lines.size(), 2u) << testing::PrintToString(lines.size() > 4 ? std::vector<std::string>(lines.begin(), lines.begin() + 4) : lines);
        if (lines.size() == 2) {
            EXPECT_EQ(lines[0].rfind(c.first, 0), 0u) << lines[0];
            EXPECT_EQ(lines[1], c.count);
        }
    }
}

} // namespace repeatedfaults
