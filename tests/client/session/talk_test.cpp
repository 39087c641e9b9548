// Message modes, talk, channels and text messages from the server, and the Lua events they fire.
#include <string>
#include <vector>

#include "client/session/protocolgame.h"
#include "client/world/model/animatedtext.h"
#include "framework/core/color.h"
#include "sessionfixture.h"
#include "support/luarun.h"

using sessiontest::ServerMessage;

namespace {

// Wire codes for a few modes in every version range, read back in both directions.
TEST(MessageModes, TranslatesEachVersionRange)
{
    struct Case
    {
        int version;
        uint8_t mode;
        uint8_t code;
    };
    // Mode numbers stay fixed while codes move with the version: mode 11 is code 11 at 1035 but 12
    // at 1040, and mode 8 is 15 at 850 but 12 at 870. A row should hold a mode that owns its code
    // alone, because the loop also reads the code back and expects the same mode.
    const Case cases[] = {
        { 1098, 1, 1 },
        { 1098, 10, 11 },
        { 1098, 19, 21 },
        { 1098, 50, 20 },
        { 1098, 51, 10 },
        { 1098, 56, 52 },
        { 1310, 42, 44 },
        { 1041, 38, 49 },
        { 1054, 39, 40 },
        { 1054, 51, 10 },
        { 1036, 10, 10 },
        { 1040, 11, 12 },
        { 1040, 42, 43 },
        { 900, 42, 42 },
        { 1035, 11, 11 },
        { 870, 7, 7 },
        { 870, 8, 12 },
        { 870, 45, 22 },
        { 850, 8, 15 },
        { 850, 47, 9 },
        { 850, 51, 5 },
        { 760, 7, 5 },
        { 760, 47, 6 },
        { 760, 28, 21 },
    };
    for (const auto& c : cases) {
        // The cast to int is needed for printing: a uint8_t would go to the stream as a character.
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", mode " << int(c.mode));
        // The translators are static and answer from the table built last, so each row has to
        // build its own before asking.
        ProtocolGame::buildMessageModesMap(c.version);
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(c.mode)), c.code);
        EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(c.code), c.mode);
    }
}

// Every range reads back each code it sends, except for the pairs that share one code.
TEST(MessageModes, EveryCodeReadsBackToItsMode)
{
    // Neighbours such as 839 and 840, or 1054 and 1055, are both listed so that a table chosen one
    // version too early or too late shows up.
    for (const int version : { 740, 839, 840, 860, 861, 899, 900, 1035, 1036, 1040, 1041, 1054, 1055, 1310 }) {
        ProtocolGame::buildMessageModesMap(version);
        for (int mode = 0; mode <= Lmc::MessageLast; ++mode) {
            const uint8_t code = ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(mode));
            // A mode without a code in this version has nothing to read back.
            if (code == Lmc::MessageInvalid)
                continue;
            int expected = mode;
            // Modes 4 and 5 send the same code below 900, and one code can only read back to one
            // mode. At 870 both send 6, which reads back as 4.
            if (version < 900 && mode == 5)
                expected = 4;
            // Here the higher mode wins, unlike the pair above, so the outcome can't be reduced to
            // "lowest mode first".
            if (version < 900 && mode == 14)
                expected = 15;
            EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(code), expected) << "version " << version << ", mode " << mode;
        }
    }
}

// Pins both directions where the mapping is not one to one: a shared code reads back to one fixed
// mode, and anything without a partner gives 255, including modes beyond the table.
TEST(MessageModes, SharedAndMissingCodes)
{
    ProtocolGame::buildMessageModesMap(870);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(6), 4);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(11), 15);
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(5)), 6);
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(9)), 255) << "no code in this range";

    // Codes 43 and 44 belong to modes in some other versions (1040 sends 43 for mode 42, 1310
    // sends 44), but at 1050 they must read as invalid.
    ProtocolGame::buildMessageModesMap(1050);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(43), 255);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(44), 255);
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(57)), 255);
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(Lmc::MessageInvalid), 255);

    // 1060 and 1098 share a column; a rebuild replaces, never merges.
    ProtocolGame::buildMessageModesMap(1060);
    // The codes are copied out because the next build overwrites the table they come from.
    std::vector<uint8_t> at1060;
    for (int mode = 0; mode <= 56; ++mode)
        at1060.push_back(ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(mode)));
    // Building for a version below the lowest range must leave the table empty. An entry surviving
    // from 1060 would show as a code that still reads back.
    ProtocolGame::buildMessageModesMap(739);
    // The counter is an int since a uint8_t would wrap from 255 to 0 and the loop would never end.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(uint8_t(code)), 255) << code;
    ProtocolGame::buildMessageModesMap(1098);
    for (int mode = 0; mode <= 56; ++mode)
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(mode)), at1060[mode]) << mode;
}

// Records every named g_game event as "name(arg, arg, ...)"; tables print with sorted keys.
const char* const EVENT_RECORDER = R"(
    eventLog = {}
    local function show(value)
        if type(value) ~= 'table' then return tostring(value) end
        local keys = {}
        for key in pairs(value) do keys[#keys + 1] = key end
        table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
        local parts = {}
        for _, key in ipairs(keys) do parts[#parts + 1] = tostring(key) .. '=' .. show(value[key]) end
        return '{' .. table.concat(parts, ',') .. '}'
    end
    function recordEvent(name)
        g_game[name] = function(...)
            local parts = {}
            for i = 1, select('#', ...) do parts[i] = show((select(i, ...))) end
            eventLog[#eventLog + 1] = name .. '(' .. table.concat(parts, ', ') .. ')'
        end
    end
    for _, name in ipairs({ 'onTalk', 'onChannelList', 'onOpenChannel', 'onOpenOwnPrivateChannel', 'onOpenPrivateChannel',
                            'onCloseChannel', 'onRuleViolationChannel', 'onRuleViolationRemove', 'onRuleViolationCancel',
                            'onRuleViolationLock', 'onTextMessage', 'onChannelEvent' }) do
        recordEvent(name)
    end
)";

// Replaces the g_game handlers with recorders for the length of each test, so that a test can feed
// bytes and compare the fired events as one string. The usual order is switchVersion, feed,
// events().
class TalkTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be checked
        // here before Lua and the map are used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(runLuaChunk(EVENT_RECORDER), "");
        // The map is global, and texts left on it would be counted by the tests that look at
        // animated texts.
        g_map.cleanTexts();
    }

    void TearDown() override
    {
        // The names must match the list in EVENT_RECORDER. One added only there would keep its
        // recorder on g_game after the test.
        runLuaChunk("for _, name in ipairs({ 'onTalk', 'onChannelList', 'onOpenChannel', 'onOpenOwnPrivateChannel', "
                    "'onOpenPrivateChannel', 'onCloseChannel', 'onRuleViolationChannel', 'onRuleViolationRemove', "
                    "'onRuleViolationCancel', 'onRuleViolationLock', 'onTextMessage', 'onChannelEvent' }) do g_game[name] = nil end");
        SessionFixture::TearDown();
    }

    // The events fired since the last call, joined by newlines.
    static std::string events()
    {
        // Reading and emptying happen in one chunk, so each check sees just its own events. The
        // doubled backslash reaches Lua as its newline escape, and an empty log gives "", which
        // tests use to state that nothing fired.
        const std::string log = runLuaChunk("local text = table.concat(eventLog, '\\n'); eventLog = {}; return text");
        return log;
    }
};

TEST_F(TalkTest, TalkInEachKindOfModeForBothVersions)
{
    // What stands between the mode code and the text: a position, a 16-bit channel id or nothing.
    // The reader has to pick this from the mode, so a wrong choice garbles the text too.
    enum Carries
    {
        Position,
        Channel,
        Nothing,
        Skipped
    };
    struct Case
    {
        uint16_t version;
        uint8_t code;
        uint32_t statementId;
        Carries carries;
        std::string expected;
    };
    // The event prints name, level, mode, text, channel id and position, with 0 for no channel and
    // nil for no position. It carries the mode, not the code: at 1098 code 10 arrives as mode 51.
    // The two 1310 rows with code 1 differ only in the statement id; with 9 an extra 0xEE byte
    // precedes the level, and leaving it unread would turn 42 into another number.
    const Case cases[] = {
        { 1098, 1, 0, Position, "onTalk(Old Tom, 42, 1, hello, 0, {x=120,y=130,z=7})" },
        { 1098, 7, 5, Channel, "onTalk(Old Tom, 42, 7, hello, 3, nil)" },
        { 1098, 5, 0, Nothing, "onTalk(Old Tom, 42, 5, hello, 0, nil)" },
        { 1098, 10, 0, Position, "onTalk(Old Tom, 42, 51, hello, 0, {x=120,y=130,z=7})" },
        { 1098, 13, 0, Nothing, "onTalk(Old Tom, 42, 12, hello, 0, nil)" },
        { 1098, 52, 0, Position, "onTalk(Old Tom, 42, 56, hello, 0, {x=120,y=130,z=7})" },
        { 1310, 1, 0, Position, "onTalk(Old Tom, 42, 1, hello, 0, {x=120,y=130,z=7})" },
        { 1310, 1, 9, Position, "onTalk(Old Tom, 42, 1, hello, 0, {x=120,y=130,z=7})" },
        { 1310, 14, 9, Channel, "onTalk(Old Tom, 42, 13, hello, 3, nil)" },
        { 1310, 11, 0, Nothing, "onTalk(Old Tom, 42, 10, hello, 0, nil)" },
        { 1310, 36, 0, Position, "onTalk(Old Tom, 42, 34, hello, 0, {x=120,y=130,z=7})" },
        { 870, 6, 0, Nothing, "onTalk(Old Tom, 42, 4, hello, 0, nil)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", code " << int(c.code) << ", statement " << c.statementId);
        // The switch comes before the feed because the version decides both the code table and the
        // message layout.
        switchVersion(c.version);
        ServerMessage msg;
        msg.u8(0xAA).u32(c.statementId).string("old tom");
        // Clients from 1281 on get one more byte after the name of a numbered statement.
        if (c.statementId != 0 && c.version >= 1281)
            msg.u8(0xEE);
        msg.u16(42).u8(c.code);
        if (c.carries == Position)
            msg.position(120, 130, 7);
        else if (c.carries == Channel)
            msg.u16(3);
        msg.string("hello");
        feed(msg);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(TalkTest, TalkWithoutStatementIdLevelAndNameFormatting)
{
    // With these features off the message has neither statement id nor level, and the name stays
    // as sent: "old tom" is not capitalised and the level is reported as 0.
    for (const uint8_t feature : { 22, 45, 46 })
        g_game.disableFeature(feature);
    feed(ServerMessage().u8(0xAA).string("old tom").u8(1).position(120, 130, 7).string("hi"));
    EXPECT_EQ(events(), "onTalk(old tom, 0, 1, hi, 0, {x=120,y=130,z=7})");

    // Mode 47 carries a 32-bit value that is skipped (an old protocol has a code for it).
    switchVersion(860);
    // Turned off again after the version switch, since this message also leaves out the level.
    for (const uint8_t feature : { 45, 46 })
        g_game.disableFeature(feature);
    // Code 9 is mode 47 here. The four bytes after it must be consumed, or the text length would
    // be read from them; the value shows up nowhere in the event.
    feed(ServerMessage().u8(0xAA).string("Tom").u8(9).u32(0xDEADBEEF).string("hi"));
    EXPECT_EQ(events(), "onTalk(Tom, 0, 47, hi, 0, nil)");
}

// An unknown mode stops the message before anything fires; what followed in it is dropped,
// and the next message is read normally.
TEST_F(TalkTest, UnknownModesFailTheMessage)
{
    struct Case
    {
        uint16_t version;
        uint8_t code;
        // Selects the layout to write: 0xAA for talk, 0xB4 for a text message.
        uint8_t opcode;
    };
    const Case cases[] = {
        { 1098, 0, 0xAA },   // mode 0 is no talk mode
        { 1098, 16, 0xAA },  // mode 15 neither
        { 1098, 200, 0xAA }, // no mode has the code
        { 739, 1, 0xAA },    // no table below 740
        { 1098, 200, 0xB4 },
        { 739, 1, 0xB4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", code " << int(c.code) << ", opcode " << int(c.opcode));
        // The session refuses versions below 740; the table is built for one directly.
        ProtocolGame::buildMessageModesMap(c.version);
        // Only the code table was rebuilt, not the session's version, so the rows for 739 still
        // use the session's message layout with statement id and level.
        ServerMessage msg;
        if (c.opcode == 0xAA)
            msg.u8(0xAA).u32(0).string("Tom").u16(1).u8(c.code).string("hi");
        else
            msg.u8(0xB4).u8(c.code).string("hi");
        // A valid close message behind the bad one. If reading went on after the unknown mode, it
        // would appear in the log as onCloseChannel(4).
        msg.u8(0xB3).u16(4);
        feed(msg);
        EXPECT_EQ(events(), "");
        feed(ServerMessage().u8(0xB3).u16(4));
        EXPECT_EQ(events(), "onCloseChannel(4)");
    }
    // The loop ends with the table for 739, in which no code is valid. It is static, so the
    // session's own table has to be put back.
    ProtocolGame::buildMessageModesMap(g_game.getProtocolVersion());
}

TEST_F(TalkTest, ChannelMessages)
{
    // The count byte is followed by id and name pairs, and each pair reaches Lua as a table of
    // two: {1=id,2=name}.
    feed(ServerMessage().u8(0xAB).u8(2).u16(1).string("Trade").u16(7).string("Help"));
    EXPECT_EQ(events(), "onChannelList({1={1=1,2=Trade},2={1=7,2=Help}})");
    // An empty list still fires, with an empty table, so scripts can tell it from no answer.
    feed(ServerMessage().u8(0xAB).u8(0));
    EXPECT_EQ(events(), "onChannelList({})");

    // The member lists are read and dropped; their names do not reach the scripts.
    g_game.enableFeature(11);
    // Both messages end with two name lists, each led by a 16-bit count: ann and bob, then cy,
    // then two empty ones. The second opcode is found only if the first message's lists were
    // consumed exactly.
    feed(ServerMessage().u8(0xAC).u16(9).string("Party").u16(2).string("ann").string("bob").u16(1).string("cy").u8(0xB2).u16(10).string("Own").u16(0).u16(0));
    EXPECT_EQ(events(), "onOpenChannel(9, Party)\nonOpenOwnPrivateChannel(10, Own)");
    g_game.disableFeature(11);
    // Without the feature no lists follow the name, so the next opcode comes directly after it.
    feed(ServerMessage().u8(0xAC).u16(9).string("Party").u8(0xB3).u16(9));
    EXPECT_EQ(events(), "onOpenChannel(9, Party)\nonCloseChannel(9)");

    // The private channel's name is capitalised like a talker's.
    feed(ServerMessage().u8(0xAD).string("old tom").u8(0xF3).u16(9).string("Ann").u8(2));
    EXPECT_EQ(events(), "onOpenPrivateChannel(Old Tom)\nonChannelEvent(9, Ann, 2)");
}

// A count the message cannot hold fails the message without firing.
TEST_F(TalkTest, ShortChannelListFailsWithoutEvent)
{
    // The count promises 255 channels and the message holds one. The event must wait for the whole
    // list, so the channel already read is not reported.
    feed(ServerMessage().u8(0xAB).u8(255).u16(1).string("Trade"));
    EXPECT_EQ(events(), "");
    // The same message is complete without the member lists and cut short with them. Of the two
    // feeds only the first may fire, which shows that the id and name are not reported until the
    // lists have been read.
    g_game.disableFeature(11);
    feed(ServerMessage().u8(0xAC).u16(9).string("Party"));
    g_game.enableFeature(11);
    feed(ServerMessage().u8(0xAC).u16(9).string("Party").u16(60000).string("ann"));
    EXPECT_EQ(events(), "onOpenChannel(9, Party)") << "only the complete message fires";
}

TEST_F(TalkTest, RuleViolationMessagesByClientVersion)
{
    switchVersion(1098);
    // Four messages in one packet: each must consume exactly its own fields for the next opcode to
    // be found. At this version the removal holds a name or nothing else besides it.
    feed(ServerMessage().u8(0xAE).u16(5).u8(0xAF).string("Ann").u8(0xB0).string("Bob").u8(0xB1));
    EXPECT_EQ(events(), "onRuleViolationChannel(5)\nonRuleViolationRemove(Ann)\nonRuleViolationCancel(Bob)\nonRuleViolationLock()");

    // From 1200 the removal carries two dropped 64-bit values; from 1310 0xB1 is no lock.
    switchVersion(1310);
    // The removal fires nothing here, and the close message behind its sixteen bytes shows that
    // they were skipped in full.
    feed(ServerMessage().u8(0xAF).u64(1).u64(2).u8(0xB3).u16(3));
    EXPECT_EQ(events(), "onCloseChannel(3)");
    feed(ServerMessage().u8(0xB1).u8(0).u8(0));
    EXPECT_EQ(events(), "");
}

TEST_F(TalkTest, TextMessagesByModeGroup)
{
    struct Case
    {
        uint16_t version;
        uint8_t mode;
        std::string body; // the fields between the mode byte and the text
    };
    // Kept as raw bytes so that several bodies can start with the same position.
    const std::string pos = ServerMessage().position(120, 130, 7);
    // One or two modes per layout: no fields, a channel id, a position with two value and colour
    // pairs, and a position with one pair. In the last layout the value is 32 bits wide at 1331
    // and 64 bits at 1332.
    const Case cases[] = {
        { 1098, 17, "" },
        { 1098, 0, "" },
        { 1098, 6, ServerMessage().u16(3) },
        { 1098, 33, ServerMessage().u16(3) },
        { 1098, 21, ServerMessage().raw(pos).u32(0).u8(1).u32(0).u8(2) },
        { 1098, 41, ServerMessage().raw(pos).u32(0).u8(1) },
        { 1331, 24, ServerMessage().raw(pos).u32(7).u8(1) },
        { 1332, 27, ServerMessage().raw(pos).u64(7).u8(1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", mode " << int(c.mode));
        switchVersion(c.version);
        // Looked up after the version switch, because the same mode can have another code in each
        // version.
        const uint8_t code = ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(c.mode));
        // The trailing close message checks the length of the body: a field read too short or too
        // long would spoil the text or hide the next opcode.
        feed(ServerMessage().u8(0xB4).u8(code).raw(c.body).string("text").u8(0xB3).u16(1));
        EXPECT_EQ(events(), "onTextMessage(" + std::to_string(c.mode) + ", text)\nonCloseChannel(1)");
    }
}

TEST_F(TalkTest, TextMessagesShowTheirValuesOnTheMap)
{
    struct Case
    {
        uint16_t version;
        uint8_t mode;
        std::string body;
        std::vector<std::pair<std::string, int>> texts; // digits and 8-bit colour
    };
    const std::string pos = ServerMessage().position(101, 102, 7);
    // For mode 21 a first value of 0 draws nothing, so only "150" appears, while mode 23 does draw
    // its "0". 4000000000 does not fit a signed 32-bit number and 5000000000 does not fit an
    // unsigned one, so a narrower type on the way to the text would change the digits.
    const Case cases[] = {
        { 1098, 21, ServerMessage().raw(pos).u32(0).u8(10).u32(150).u8(20), { { "150", 20 } } },
        { 1098, 22, ServerMessage().raw(pos).u32(5).u8(10).u32(6).u8(20), { { "5", 10 }, { "6", 20 } } },
        { 1098, 23, ServerMessage().raw(pos).u32(0).u8(30), { { "0", 30 } } },
        { 1331, 24, ServerMessage().raw(pos).u32(4000000000u).u8(40), { { "4000000000", 40 } } },
        { 1332, 24, ServerMessage().raw(pos).u64(5000000000ull).u8(40), { { "5000000000", 40 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", mode " << int(c.mode));
        switchVersion(c.version);
        // Texts of the previous case would otherwise be counted with this one's.
        g_map.cleanTexts();
        poll();
        const uint8_t code = ProtocolGame::translateMessageModeToServer(Lmc::MessageMode(c.mode));
        feed(ServerMessage().u8(0xB4).u8(code).raw(c.body).string("dealt"));
        EXPECT_EQ(events(), "onTextMessage(" + std::to_string(c.mode) + ", dealt)");
        const auto& texts = g_map.getAnimatedTexts();
        // This has to be a fatal check: the loop below indexes the expected list by the actual
        // count and would run past its end if there were more texts.
        ASSERT_EQ(texts.size(), c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i]->getText(), c.texts[i].first);
            // The expected value is an 8-bit colour index, so it is converted before the
            // comparison.
            EXPECT_EQ(texts[i]->getColor().rgba(), Color::from8bit(c.texts[i].second).rgba());
            EXPECT_EQ(texts[i]->getPosition(), Position(101, 102, 7));
        }
    }
}

} // namespace
