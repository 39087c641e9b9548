/*
 * Checks how the client reads imbuement window messages and which bytes its own window actions
 * send. Tests open a session for a client version, feed hand-built packets and compare the Lua
 * callbacks that fired, written as text, with expected strings. The helpers work in pairs: one
 * appends an imbuement to a message, the other gives the table text that this imbuement must
 * produce, so a change to one needs the matching change in the other.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypetestaccess.h"
#include "client/session/sessionfixture.h"
#include "support/luarun.h"

using sessiontest::ServerMessage;

namespace {

class ImbuingMessages : public SessionFixture
{
protected:
    // Ends any running session first, so a test can call this again for another version. The four
    // imbuement callbacks are set by hand because their arguments hold item objects, some nested
    // in tables; plain() turns these into text before show() prints them. The argument count is
    // kept in n, so a nil argument does not shorten the list.
    void session(uint16_t version)
    {
        g_game.forceLogout();
        useVersion(version);
        enterGame();
        recordGameEvents({ "onTextMessage" });
        // Items are shown as "item<id>x<count>".
        runLuaChunk(R"lua(
            local function plain(v)
                if type(v) == 'userdata' then return 'item' .. v:getId() .. 'x' .. v:getCountOrSubType() end
                if type(v) ~= 'table' then return v end
                local t = {}
                for k, x in pairs(v) do t[k] = plain(x) end
                return t
            end
            for _, name in ipairs({ 'onImbuementItem', 'onImbuementScroll', 'onOpenImbuementWindow', 'onCloseImbuementWindow' }) do
                g_game[name] = function(...)
                    local args = { n = select('#', ...), ... }
                    for i = 1, args.n do args[i] = plain(args[i]) end
                    events[#events + 1] = name .. '(' .. show((table.unpack or unpack)(args, 1, args.n)) .. ')'
                end
            end
        )lua");
    }

    // The message, then a text message in the same packet: both are read.
    void expectEvents(const ServerMessage& message, const std::vector<std::string>& expected)
    {
        // The trailing text shows that the reader stopped exactly at the end of the message: a
        // byte too few or too many would put the next opcode in the wrong place.
        feed(ServerMessage().raw(message.data()).u8(0xB4).u8(0x11).string("after"));
        auto events = takeEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back().find("after"), std::string::npos) << events.back();
        // With the text event taken off, an empty expected list means that the message itself
        // fired nothing.
        events.pop_back();
        EXPECT_EQ(events, expected);
    }

    static void classify(uint16_t itemId, uint16_t classification)
    {
        ThingTypeTestAccess::setClassification(*g_things.rawThingType(itemId, ThingCategoryItem), classification);
    }
};

// An imbuement with one source (item 102, 3 of them), in the form before client version 1510.
ServerMessage& imbuement(ServerMessage& message, uint32_t id)
{
    // Appends to the caller's message and returns that same object, so further fields can be
    // chained after it. The cost of 4000000000 does not fit a signed 32-bit number, which shows in
    // the expected text.
    return message.u32(id)
        .string("Vampirism")
        .string("leech")
        .string("Powerful")
        .u16(12)
        .u32(72000)
        .u8(1)
        .u8(1)
        .u16(102)
        .string("teeth")
        .u16(3)
        .u32(4'000'000'000u)
        .u8(90)
        .u32(10000);
}

// The id is passed as text because ids are shown signed: 0xFFFFFFFF comes out as -1. The cost
// follows the same rule: 4000000000 - 4294967296 = -294967296.
std::string imbuementTable(const std::string& id)
{
    return "{cost=-294967296,description=leech,duration=72000,group=Powerful,id=" + id
        + ",imageId=12,name=Vampirism,premiumOnly=true,protectionCost=10000,sources={1={description=teeth,item=item102x3}},successRate=90}";
}

// The same in the form from 1510: the group as an index, no premium flag, success rate or protection cost.
ServerMessage& imbuement1510(ServerMessage& message, uint8_t group)
{
    return message.u32(7).string("Strike").string("crit").u8(group).u16(3).u32(100).u8(0).u32(20);
}

std::string imbuementTable1510(const std::string& group)
{
    // Fields that this form does not carry are still expected in the table, with fixed values: not
    // premium, protection cost 0, success rate 100.
    return "{cost=20,description=crit,duration=100,group=" + group
        + ",id=7,imageId=3,name=Strike,premiumOnly=false,protectionCost=0,sources={},successRate=100}";
}

TEST_F(ImbuingMessages, ItemWindowBelow1510ReadsFilledSlotsByIndexAndTheTierOfClassifiedItems)
{
    session(1098);
    classify(104, 2);
    // Three slots, only the second filled (a flag of 2 is empty too); one imbuement on offer; two
    // needed items, the second of an id without a type.
    ServerMessage slots = ServerMessage().u8(3).u8(0).u8(1);
    imbuement(slots, 5).u32(4'000'000'000u).u32(6).u8(2).u16(1);
    imbuement(slots, 0xFFFFFFFF).u32(2).u16(102).u16(5).u16(9000).u16(1);
    // Slot keys count from 0, so the second slot appears under 1. Its 4000000000 stays whole,
    // unlike the cost inside the imbuement. Needed item 9000 has no type and is shown as item0.
    const std::string rest = " 3 {1={1=" + imbuementTable("5") + ",2=4000000000,3=6}} {1=" + imbuementTable("-1") + "} {1=item102x5,2=item0x1})";
    // An item of classification 0, or of an id without a type, has no tier byte.
    expectEvents(ServerMessage().u8(0xEB).u16(101).raw(slots.data()), { "onImbuementItem(101 0" + rest });
    expectEvents(ServerMessage().u8(0xEB).u16(9000).raw(slots.data()), { "onImbuementItem(9000 0" + rest });
    expectEvents(ServerMessage().u8(0xEB).u16(104).u8(2).raw(slots.data()), { "onImbuementItem(104 2" + rest });
    expectEvents(ServerMessage().u8(0xEC), { "onCloseImbuementWindow()" });
}

TEST_F(ImbuingMessages, From1510TheWindowTypeChoosesTheEvent)
{
    session(1510);
    classify(101, 1);
    // Item 101 is classified, so the byte 3 after its id is read as the tier; then come two slots,
    // the first one filled.
    ServerMessage item = ServerMessage().u8(0xEB).u8(1).u8(0).u16(101).u8(3).u8(2).u8(1);
    imbuement1510(item, 0).u32(1).u32(2).u8(0).u16(1);
    imbuement1510(item, 5).u32(0);
    ServerMessage scroll = ServerMessage().u8(0xEB).u8(2).u8(0).u8(0).u8(0).u16(2);
    // The inner call runs first, so group 1 comes before group 2 in the message.
    imbuement1510(imbuement1510(scroll, 1), 2).u32(1).u16(102).u16(4);
    expectEvents(item, { "onImbuementItem(101 3 2 {0={1=" + imbuementTable1510("Basic") + ",2=1,3=2}} {1=" + imbuementTable1510("Unknown") + "} {})" });
    expectEvents(scroll, { "onImbuementScroll({1=" + imbuementTable1510("Intricate") + ",2=" + imbuementTable1510("Powerful") + "} {1=item102x4})" });
    expectEvents(ServerMessage().u8(0xEB).u8(0).u8(9).u16(101).u32(4'000'000'000u), { "onOpenImbuementWindow(101 4000000000)" });
    // An unknown window type is logged and fires nothing.
    expectEvents(ServerMessage().u8(0xEB).u8(3), {});
    EXPECT_TRUE(sessiontest::contains(warnings(), "ProtocolGame::parseImbuementWindow: unexpected windowType 3"));
}

TEST_F(ImbuingMessages, BadWindowsFireNothing)
{
    // An item id without a type from 1510; a needed-item count beyond the data; an imbuement count
    // beyond the data; a source cut off.
    ServerMessage cut = ServerMessage().u8(0xEB).u8(2).u8(0).u8(0).u8(0).u16(1).u32(7).string("Strike").string("crit").u8(0).u16(3).u32(100).u8(1).u16(102);
    // The count of 1000000 is followed by a single four-byte item, and the cut source name claims
    // five bytes but has two.
    const std::vector<std::string> logged = feedEachAlone(
        {
            ServerMessage().u8(0xEB).u8(1).u8(0).u16(9000).u8(0).u16(0).u32(0),
            ServerMessage().u8(0xEB).u8(2).u8(0).u8(0).u8(0).u16(0).u32(1'000'000).u16(102).u16(1),
            ServerMessage().u8(0xEB).u8(2).u8(0).u8(0).u8(0).u16(300).u32(0),
            cut.u16(5).raw("te"),
        },
        [this] { session(1510); });
    EXPECT_TRUE(sessiontest::contains(logged, "ProtocolGame::parseImbuementWindow: unable to resolve thing type for item id 9000"));
}

TEST_F(ImbuingMessages, WindowActionsSendTheirBytes)
{
    struct Case
    {
        uint16_t version;
        std::function<void()> action;
        ServerMessage expected;
    };
    // The protection byte goes out below 1510 only.
    const Case cases[] = {
        { 1509, [] { g_game.applyImbuement(1, 0x01020304, true); }, ServerMessage().u8(0xD5).u8(1).u32(0x01020304).u8(1) },
        { 1510, [] { g_game.applyImbuement(1, 0x01020304, true); }, ServerMessage().u8(0xD5).u8(1).u32(0x01020304) },
        { 1510, [] { g_game.clearImbuement(2); }, ServerMessage().u8(0xD6).u8(2) },
        { 1510, [] { g_game.closeImbuingWindow(); }, ServerMessage().u8(0xD7) },
        { 1310, [] { g_game.imbuementDurations(true); }, ServerMessage().u8(0x60).u8(1) },
        { 1310, [] { g_game.selectImbuementItem(101, Position(100, 101, 7), 2); }, ServerMessage().u8(0xB2).u8(1).position(100, 101, 7).u16(101).u8(2) },
        { 1310, [] { g_game.selectImbuementScroll(); }, ServerMessage().u8(0xB2).u8(2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " opcode " << int(uint8_t(c.expected.data()[0])));
        session(c.version);
        c.action();
        // Exactly one packet may be there, so opening the session must leave nothing in sent().
        // The assertion also guards the index below.
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0], c.expected.data());
    }
}

}
