/*
 * Feeds hand-built server messages with the opcodes 0x5F, 0xC4, 0x5C and 0x9B to a session and
 * compares the events they raise, written out as text, and for the wheel the logged warnings too.
 * The last test goes the other way: it runs Lua calls and compares the bytes sent. A case starts
 * from a session of its own client version, protocol version and features. Wheel messages are put
 * together from a shared head and tail while helpers build the expected text, so a change to the
 * head's values has to be made in both places.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"
#include "support/luarun.h"

using sessiontest::ServerMessage;

namespace {

// The text message is listed because withTextAfter appends one: tests that use it expect its event
// as the second of two.
constexpr const char* WHEEL_EVENTS[] = { "onDestinyWheel", "onWeaponProficiency", "onWeaponProficiencyExperience", "onUpdateBlessDialog",
    "onTextMessage" };

// Tests that vary the version or the features call session() again on top of the one SetUp opened.
// Both takeEvents and takeLogged hand over what has gathered so far, so a case has to collect its
// own results before the next message is fed.
class WheelMessages : public SessionFixture
{
protected:
    // An item of the fixture's thing set without market data.
    static constexpr uint16_t PLAIN_ITEM = 104;

    void SetUp() override
    {
        SessionFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check
        // session() would go on with a fixture that is half set up.
        if (HasFatalFailure())
            return;
        session(1310, 1310);
    }

    // Replaces the running session by one of the given versions. The features are those the
    // versions bring, less 130 and 134, plus the listed ones.
    void session(uint16_t client, uint16_t protocol, std::initializer_list<uint8_t> features = {})
    {
        g_game.forceLogout();
        useVersions(client, protocol);
        // Both are turned off after the versions are set and before the list is applied, so a
        // listed one still ends up on. Otherwise a case with 130 could leave its extra wheel byte
        // switched on for the next case, which lists only 134.
        g_game.setFeature(130, false);
        g_game.setFeature(134, false);
        for (const uint8_t feature : features)
            g_game.enableFeature(feature);
        enterGame();
        for (const char* name : WHEEL_EVENTS)
            recordGameEvents({ name });
        // Whatever the logout, the version change and the login logged is dropped, so a test that
        // expects an empty list sees only the effects of its own message.
        warnings().clear();
    }

    // The warnings and errors logged since the last call; the list is emptied.
    std::vector<std::string> takeLogged() { return std::exchange(warnings(), {}); }
};

// Changes the message it is given and returns that same object, so a caller that needs the message
// again has to pass a copy. If the handler before it reads one byte too many or too few, the text
// is no longer found as an event of its own.
ServerMessage& withTextAfter(ServerMessage& message) { return message.u8(0xB4).u8(0x11).string("after"); }

// Everything of an open wheel up to the scrolls: change state 2, vocation 3, 100 points and 5
// extra points, slot i holding i.
ServerMessage wheelHead()
{
    ServerMessage message;
    // The first 1 after the id is the can-view byte. With 0 there the reader takes nothing
    // further, so the fields and slots below would be read as new messages.
    message.u8(0x5F).u32(0x10000001).u8(1).u8(2).u8(3).u16(100).u16(5);
    // Each slot has a different value, so a read shifted by one slot shows up in the text. The
    // slots count from 0 here and from 1 in the event.
    for (uint16_t slot = 0; slot < 36; ++slot)
        message.u16(slot);
    return message;
}

// No active gems, no revealed gems, no upgrades.
ServerMessage& emptyWheelTail(ServerMessage& message) { return message.u8(0).u16(0).u8(0).u8(0); }

// Slot i holding i - 1, with the keys in the text order the show function writes them.
std::string pointInvested()
{
    std::vector<std::string> keys;
    for (int slot = 1; slot <= 36; ++slot)
        keys.push_back(std::to_string(slot));
    // The keys are sorted as strings: 1, 10, 11 to 19, then 2, 20 and so on. The text therefore
    // starts {1=0,10=9,11=10.
    std::sort(keys.begin(), keys.end());
    std::string text = "{";
    // For the first key the text is just the brace, of length 1, so no comma is written; every
    // later key gets one in front.
    for (const std::string& key : keys)
        text += (text.size() > 1 ? "," : "") + key + "=" + std::to_string(std::stoi(key) - 1);
    return text + "}";
}

// The event of an open wheel with the head above and the given lists.
std::string openWheel(const std::string& scrolls, const std::string& rest = "{} {} {} {}")
{
    // 268435457 is 0x10000001, and 1 2 3 100 5 repeat the fields of wheelHead from the can-view
    // byte on. The four tables in the default rest are the active gems, the revealed gems, the
    // basic upgrades and the supreme upgrades, in that order.
    return "onDestinyWheel(268435457 1 2 3 100 5 " + pointInvested() + " " + scrolls + " " + rest + " 0)";
}

TEST_F(WheelMessages, WheelReadsEveryListAndGemForm)
{
    ServerMessage message = wheelHead();
    // The counts differ in width: two bytes for scrolls and revealed gems, one byte for active
    // gems and for both upgrade lists. A gem is its id, locked, domain and type, then one bonus
    // more for each higher type.
    message.u16(2).u16(7).u16(8)                          // scrolls
        .u8(2).u16(11).u16(12)                            // active gems
        .u16(3)                                           // revealed gems of type 0, 1 and 2: 6, 7 and 8 bytes
        .u16(20).u8(1).u8(2).u8(0).u8(4)
        .u16(21).u8(0).u8(1).u8(1).u8(4).u8(5)
        .u16(22).u8(0).u8(3).u8(2).u8(4).u8(5).u8(6)
        .u8(3).u8(3).u8(10).u8(3).u8(20).u8(1).u8(9)      // basic upgrades: position 3 twice, the last value stays
        .u8(1).u8(0).u8(1);                               // supreme upgrades
    feed(message);
    // Scrolls and gems are numbered from 1 in message order, while upgrades are keyed by their own
    // position. The pairs 3,10 then 3,20 then 1,9 thus give {1=9,3=20}, and supreme position 0
    // stays 0. Bonuses that a gem's type does not carry are shown as 0.
    EXPECT_EQ(takeEvents(),
        std::vector<std::string>{ openWheel("{1=7,2=8}",
            "{1=11,2=12} "
            "{1={gemDomain=2,gemID=20,gemType=0,lesserBonus=4,locked=1,regularBonus=0,supremeBonus=0},"
            "2={gemDomain=1,gemID=21,gemType=1,lesserBonus=4,locked=0,regularBonus=5,supremeBonus=0},"
            "3={gemDomain=3,gemID=22,gemType=2,lesserBonus=4,locked=0,regularBonus=5,supremeBonus=6}} "
            "{1=9,3=20} {0=1}") });
    // The message ended with the supreme upgrades: nothing to warn about.
    EXPECT_TRUE(takeLogged().empty());
}

TEST_F(WheelMessages, WheelThatMayNotOpenReadsNothingMore)
{
    // What follows the can-view byte is the next message.
    ServerMessage message = ServerMessage().u8(0x5F).u32(0x10000001).u8(0);
    feed(withTextAfter(message));
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 2u);
    // The event fires even when the wheel may not open, with zeros for the numbers and six empty
    // tables: the invested points, the scrolls and the four lists after them.
    EXPECT_EQ(events[0], "onDestinyWheel(268435457 0 0 0 0 0 {} {} {} {} {} {} 0)");
    EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
}

TEST_F(WheelMessages, WheelOptionalBytesFollowTheProtocolVersionAndFeatures)
{
    struct Case
    {
        const char* name;
        uint16_t protocol;
        std::initializer_list<uint8_t> features;
        // Holds the bytes whose layout changes. The tail that follows starts with the active gem
        // count, so an optional byte left unread would be taken for that count.
        ServerMessage afterScrolls; // the scroll list and what follows it, before the active gems
        std::string scrolls;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        { "1499: no extra points", 1499, {}, ServerMessage().u16(2).u16(7).u16(8), "{1=7,2=8}", {} },
        { "1500: extra points after each scroll", 1500, {}, ServerMessage().u16(2).u16(7).u8(1).u16(8).u8(2), "{1=7,2=8}", {} },
        { "monk quest byte", 1310, { 130 }, ServerMessage().u16(1).u16(7).u8(1), "{1=7}", {} },
        { "two bytes skipped", 1310, { 134 }, ServerMessage().u16(1).u16(7).u8(9).u8(9), "{1=7}", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the protocol version moves between 1499 and 1500; the client version stays at 1310
        // in all cases.
        session(1310, c.protocol, c.features);
        ServerMessage message = wheelHead().raw(c.afterScrolls);
        feed(emptyWheelTail(message));
        // The optional bytes are consumed but do not appear in the event: the 1 and 2 after the
        // scrolls of 1500 leave the same text as 1499 without them.
        EXPECT_EQ(takeEvents(), std::vector<std::string>{ openWheel(c.scrolls) });
        EXPECT_EQ(takeLogged(), c.warnings);
    }
}

// Throws before its checks under the fixture: to be looked at.
TEST_F(WheelMessages, WheelDropsWhatFollowsItsFieldsWithAWarning)
{
    const std::string dropped = "[ProtocolGame::parseOpenWheelWindow] 1 bytes restantes descartados após a janela da roda";
    // 1509: the byte after the supreme upgrades is not known there.
    session(1310, 1509);
    ServerMessage message = wheelHead().u16(0);
    feed(emptyWheelTail(message).u8(1));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ openWheel("{}") });
    EXPECT_EQ(takeLogged(), (std::vector<std::string>{ dropped, "[ProtocolGame::parseOpenWheelWindow] Bytes extras (hex): 01 " }));

    // 1510: it is the achievements byte; the reserved last value stays 0.
    session(1310, 1510);
    message = wheelHead().u16(0);
    feed(emptyWheelTail(message).u8(1));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ openWheel("{}") });
    EXPECT_TRUE(takeLogged().empty());

    // Whatever follows is consumed, a message after it included.
    session(1310, 1310);
    message = wheelHead().u16(0);
    feed(withTextAfter(emptyWheelTail(message)));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ openWheel("{}") });
    const auto warnings = takeLogged();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("9 bytes restantes"), std::string::npos) << warnings[0];
    // The dump is the appended text message: b4 and 11, the length 5 as 05 00 with the low byte
    // first, then the five letters, which makes nine bytes.
    EXPECT_EQ(warnings[1], "[ProtocolGame::parseOpenWheelWindow] Bytes extras (hex): b4 11 05 00 61 66 74 65 72 ");
}

TEST_F(WheelMessages, ProficiencyOfAnItemWithoutMarketDataHasCategory32)
{
    struct Case
    {
        uint16_t itemId;
        ServerMessage entries;
        std::string event;
    };
    // The first byte of the entries counts pairs, not bytes: 2, then 1 2 and 3 4, gives two tables
    // of two values. The number 2415919104 is 0x90000000, which would come out negative if it were
    // read as signed. Item ids 0 and 9999 get category 32 as well.
    const Case cases[] = {
        { PLAIN_ITEM, ServerMessage().u8(2).u8(1).u8(2).u8(3).u8(4), "onWeaponProficiency(104 2415919104 {1={1=1,2=2},2={1=3,2=4}} 32)" },
        { 0, ServerMessage().u8(0), "onWeaponProficiency(0 2415919104 {} 32)" },
        { 9999, ServerMessage().u8(0), "onWeaponProficiency(9999 2415919104 {} 32)" },
    };
    for (const uint16_t version : { 1098, 1310 }) {
        session(version, version);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << version << " item " << c.itemId);
            ServerMessage message = ServerMessage().u8(0xC4).u16(c.itemId).u32(0x90000000).raw(c.entries);
            feed(withTextAfter(message));
            const auto events = takeEvents();
            // Stops the test here if an event is missing, since both elements are indexed below.
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0], c.event);
            EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
        }
    }
}

TEST_F(WheelMessages, ProficiencyExperienceAndBlessDialog)
{
    struct Case
    {
        const char* name;
        ServerMessage message;
        std::string event;
    };
    // Flag byte 2 gives true, so any test against exactly 1 would fail. In the dialog each bless
    // is a two-byte mask, the player's count and the store count. The nine bytes 1 to 9 are
    // premium, promotion, lowest and highest PvP loss, PvE loss, the PvP and PvE equipment losses,
    // skull and aol. The log time 0xFFFFFFFF is shown as -1, so it is signed, unlike the number in
    // the 0x5C message.
    const Case cases[] = {
        { "experience flag set", ServerMessage().u8(0x5C).u16(3000).u32(0x90000000).u8(2),
            "onWeaponProficiencyExperience(3000 2415919104 true)" },
        { "experience flag clear", ServerMessage().u8(0x5C).u16(3000).u32(7).u8(0), "onWeaponProficiencyExperience(3000 7 false)" },
        { "bless dialog", ServerMessage().u8(0x9B).u8(2).u16(1).u8(1).u8(0).u16(0x8000).u8(0).u8(3)
                             .u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).u8(9)
                             .u8(1).u32(0xFFFFFFFF).u8(4).string("blessed"),
            "onUpdateBlessDialog({aol=9,blesses={1={blessBitwise=1,playerBlessCount=1,store=0},2={blessBitwise=32768,playerBlessCount=0,store=3}},"
            "equipPveLoss=7,equipPvpLoss=6,logs={1={colorMessage=4,historyMessage=blessed,timestamp=-1}},premium=1,promotion=2,"
            "pveExpLoss=5,pvpMaxXpLoss=4,pvpMinXpLoss=3,skull=8,totalBless=2})" },
        { "empty bless dialog", ServerMessage().u8(0x9B).u8(0).raw(std::string(9, '\0')).u8(0),
            "onUpdateBlessDialog({aol=0,blesses={},equipPveLoss=0,equipPvpLoss=0,logs={},premium=0,promotion=0,pveExpLoss=0,"
            "pvpMaxXpLoss=0,pvpMinXpLoss=0,skull=0,totalBless=0})" },
    };
    for (const uint16_t version : { 1098, 1310 }) {
        session(version, version);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << version << " " << c.name);
            // A copy, because withTextAfter appends to its argument and the same case runs again
            // for the second version.
            ServerMessage message = c.message;
            feed(withTextAfter(message));
            const auto events = takeEvents();
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0], c.event);
            EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
        }
    }
}

TEST_F(WheelMessages, MalformedMessagesFireNothing)
{
    // The head with no scrolls and no active gems, ready for a revealed gem count; the next
    // variable also has no revealed gems and waits for an upgrade count. Appending in the table
    // changes these variables themselves, so each can serve only one row.
    ServerMessage gems = wheelHead().u16(0).u8(0);
    ServerMessage upgrades = wheelHead().u16(0).u8(0).u16(0);
    struct Case
    {
        const char* name;
        ServerMessage message;
    };
    // Each row ends before its counts or lengths are met. The gem of type 2 has 7 of its 8 bytes,
    // the 400 announced gems come down to one complete gem of type 0, and the text of length 30
    // has three letters.
    const Case cases[] = {
        { "wheel cut inside the invested points", ServerMessage().u8(0x5F).u32(1).u8(1).u8(0).u8(0).u16(0).u16(0).u16(1) },
        { "scroll count beyond the data", wheelHead().u16(500).u16(1) },
        { "revealed gem count beyond the data", gems.u16(400).u16(1).u8(0).u8(0).u8(0).u8(0) },
        { "gem of type 2 without its supreme bonus", wheelHead().u16(0).u8(0).u16(1).u16(1).u8(0).u8(0).u8(2).u8(0).u8(0) },
        { "upgrade count beyond the data", upgrades.u8(200).u8(1).u8(1) },
        { "proficiency entry count beyond the data", ServerMessage().u8(0xC4).u16(1).u32(1).u8(10).u8(1).u8(1) },
        { "proficiency experience cut off", ServerMessage().u8(0x5C).u16(1).u16(1) },
        { "bless count beyond the data", ServerMessage().u8(0x9B).u8(100).u16(1).u8(1).u8(1) },
        { "bless history text cut off", ServerMessage().u8(0x9B).u8(0).raw(std::string(9, '\0')).u8(1).u32(1).u8(1).u16(30).raw("cut") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own: a session logs the first failure of an opcode and counts the rest.
        session(1310, 1310);
        takeLogged();
        feed(c.message);
        // Even where the leading fields were complete, no event with partial data is raised: a
        // handler has to read everything before it fires.
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_TRUE(sessiontest::contains(takeLogged(), "parse message exception"));
    }
}

TEST_F(WheelMessages, WheelProficiencyAndBlessActionsFromTheScripts)
{
    using sessiontest::bytes;
    using sessiontest::MessageBuilder;
    MessageBuilder points = MessageBuilder().u8(0x62);
    for (uint16_t slot = 0; slot < 36; ++slot)
        points.u16(slot + 1);
    // Every gem empty, then the closing byte.
    points.u8(0).u8(0).u8(0).u8(0).u8(0);
    // The expected bytes are the action 3, the item id, the count 255 and then 255 pairs of 1 and
    // 2, although the script passes 300 of each.
    MessageBuilder pairs = MessageBuilder().u8(0xB3).u8(3).u16(3264).u8(255);
    for (int i = 0; i < 255; ++i)
        pairs.u8(1).u8(2);

    // The layouts do not change with the version.
    for (const uint16_t version : { 1098, 1310 }) {
        SCOPED_TRACE(version);
        session(version, version);
        clearSent();
        // Points past the 36 slots are not sent.
        runLuaChunk("local points = {} for i = 1, 40 do points[i] = i end "
                    "g_game.sendApplyWheelPoints(points, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF)");
        // Actions 0 and 3 send the second argument in two bytes, 1 and 5 in one, so 300 becomes 44
        // (300 - 256) for action 1. The third argument, 9, is in none of the four messages.
        runLuaChunk("g_game.openWheel(0x10000001)"
                    "g_game.gemAction(0, 300, 9) g_game.gemAction(1, 300, 9) g_game.gemAction(3, 7, 9) g_game.gemAction(5, 7, 9)");
        // The pair count is one byte: longer lists are cut to 255 pairs, so that the count and the
        // pairs agree.
        runLuaChunk("local first, second = {}, {} for i = 1, 300 do first[i] = 1 second[i] = 2 end "
                    "g_game.sendWeaponProficiencyApply(3264, first, second)"
                    "g_game.sendWeaponProficiencyAction(0, 513) g_game.sendWeaponProficiencyAction(4, 513)"
                    "g_game.requestBless()");
        // Ten calls give ten messages, compared in call order. Proficiency action 0 carries the
        // item id 513, while action 4 sends no id at all.
        EXPECT_EQ(sent(),
            (std::vector<sessiontest::Bytes>{ points, MessageBuilder().u8(0x61).u32(0x10000001), MessageBuilder().u8(0xE7).u8(0).u16(300),
                bytes({ 0xE7, 1, 44 }), MessageBuilder().u8(0xE7).u8(3).u16(7), bytes({ 0xE7, 5, 7 }), pairs,
                MessageBuilder().u8(0xB3).u8(0).u16(513), bytes({ 0xB3, 4 }), bytes({ 0xCF }) }));
    }
}

}
