/*
 * Plays server messages about friends lists, map marks, quests, text windows, dialogs and outfits
 * into a running session and compares the script events they cause with expected strings. Both
 * fixtures have a session() that picks the client version and features, enters the game and starts
 * recording; a test then calls feed() and reads the events back. Several messages change layout
 * with version or feature, so the tests are mostly tables of raw bytes paired with the event text
 * they must give. Well-formed messages are often followed by a text message in the same packet,
 * which is only read correctly if the first one consumed exactly its own bytes. Malformed ones
 * must fire no event at all.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/session/game.h"
#include "client/session/families/windowfixture.h"
#include "client/session/sessionfixture.h"
#include "support/logcapture.h"

using sessiontest::ServerMessage;

namespace {

class SocialMessages : public SessionFixture
{
protected:
    // Can be called repeatedly within one test, as the loops do, because it first logs out of the
    // session before it. The three features are set on every call, so no case inherits a switch
    // from the case before, and they are set before enterGame() so that they hold for everything
    // fed afterwards.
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
        // The bytes after the id and name, which are the same in all cases and are written by the
        // loop.
        ServerMessage tail;
        std::string event;
    };
    // The event lists id, name, status, text, number, flag and groups, while in the message the
    // text, number and flag come before the status. In the third case the bytes after the empty
    // text and the zero number are flag 0, status 2, count 2 and groups 4 and 9, giving "2  0
    // false {1=4,2=9}". The two spaces in a row are the empty text. Without the first feature the
    // text, number and flag are not sent and show as empty, 0 and false.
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
        // This must be an ASSERT: it ends the test when an event is missing, before events[1] is
        // read past the end.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], c.event);
        EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
        // Asserted first because at() throws when the id has no record. The map is keyed by player
        // id, and the name is the first element of the record.
        ASSERT_EQ(g_game.getVips().count(7), 1u);
        EXPECT_EQ(std::get<0>(g_game.getVips().at(7)), "Bob");
    }
}

TEST_F(SocialMessages, VipStateAndLogoutSetTheStatus)
{
    // Without the login-pending feature 0xD3 carries no status: the player is online.
    session(1098, false, false, false);
    // Both messages travel in one packet. If 0xD3 tried to read a status here it would swallow the
    // 0xD4 opcode, and the second event would be lost.
    feed(ServerMessage().u8(0xD3).u32(7).u8(0xD4).u32(7));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onVipStateChange(7 1 {})", "onVipStateChange(7 0 {})" }));
    // With it the status is read; an id never added gets a record of its own.
    session(1310, true, true, true);
    feed(ServerMessage().u8(0xD3).u32(8).u8(2));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onVipStateChange(8 2 {})" });
    // The status is the second element of the record. at() would throw if the state message had
    // not created an entry for id 8.
    EXPECT_EQ(std::get<1>(g_game.getVips().at(8)), 2u);
}

TEST_F(SocialMessages, VipGroupsGoToTheScriptsWithTheGroupsFeature)
{
    session(1310, true, true, true);
    // In this session 0xD4 holds the group list, while in the 1098 session without groups the same
    // opcode is a logout with a player id. The bytes are a count of 2, then id, name and flag for
    // each group, and a last byte, 5, which becomes the second event argument.
    feed(ServerMessage().u8(0xD4).u8(2).u8(1).string("Friends").u8(0).u8(2).string("Enemies").u8(1).u8(5));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onVipGroupChange({1={1=1,2=Friends,3=false},2={1=2,2=Enemies,3=true}} 5)" });
}

TEST_F(SocialMessages, ShortOrOverlongVipMessagesChangeNothing)
{
    session(1310, true, true, true);
    // The name cut off; a group count beyond the bytes of the message; a group list cut short.
    feed(ServerMessage().u8(0xD2).u32(9).u16(10).raw("Bo"));
    // Here the name and everything up to the status 1 are complete; only the group count of 200
    // has a single byte behind it. No record for id 9 may remain, so the friend must not be stored
    // before the whole message has been read.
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
        // Whether feature 38 is on, in which case the map mark message ends with an extra byte: 1
        // removes the mark and 0 adds it.
        bool removeFlag;
        ServerMessage message;
        std::string event;
    };
    // Quest log entries are id, name and a completed flag. Missions reach the scripts as name,
    // text and id, although from 1200 the id comes first in the message; at 1098 no id is sent and
    // the third value is 0.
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
        // Set after the game has been entered, so the switch has to take effect at the moment a
        // message is read. It is written for both values, so it does not depend on what the
        // previous case left.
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
    // The count says 500 quests but the bytes for only one follow. The complete first quest must
    // not reach the scripts as a shortened list. The next message does the same with two missions
    // announced and one present.
    feed(ServerMessage().u8(0xF0).u16(500).u16(5).string("Rats").u8(1));
    feed(ServerMessage().u8(0xF1).u16(5).u8(2).u16(1).string("a").string("b"));
    EXPECT_TRUE(takeEvents().empty());
}

// Adds the outfit window to the recorded events. Its arguments include creature objects, which are
// turned into short text here so that they can be compared as strings.
class SocialWindows : public WindowMessagesFixture
{
protected:
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features = {})
    {
        windowSession(version, features);
        // The outfit event is not in this list because the Lua chunk installs its own handler for
        // it. That chunk appends to events and calls show, neither of which it defines itself, so
        // it has to run after the recording is set up. A preview with look type 2 facing direction
        // 2 becomes "creature2/2", and a missing creature becomes "nil".
        recordGameEvents({ "onEditText", "onEditList", "onModalDialog", "onReceiveExivaOptions", "onTextMessage" });
        // The preview creatures are shown by their outfit's look type and their direction.
        runLuaChunk(R"lua(
            g_game.onOpenOutfitWindow = function(creature, outfits, mountCreature, ...)
                local function preview(c) return c and ('creature' .. c:getOutfit().type .. '/' .. c:getDirection()) or 'nil' end
                events[#events + 1] = 'onOpenOutfitWindow(' .. preview(creature) .. ' ' .. show(outfits) .. ' ' .. preview(mountCreature) .. ' '
                    .. show(...) .. ')'
            end
        )lua");
    }
};

TEST_F(SocialWindows, EditingDialogsAndExivaOptionsReadEachVersionForm)
{
    struct Case
    {
        uint16_t version;
        // An initializer_list only refers to its elements. They live as long as the cases array
        // they are written in, so a Case copied elsewhere must not outlive that array.
        std::initializer_list<std::pair<uint8_t, bool>> features;
        ServerMessage message;
        std::string event;
    };
    // Some arguments change places between message and event: 0x97 sends the byte 2 before the id
    // 9 but shows "9 2", and dialog buttons send the text before the id but show {1=4,2=Ok}. The
    // two dialog cases carry the same default bytes 1 and 2, shown as "1 2" at 970 and "2 1" at
    // 971. In the 0xCA case the flag byte 2 still reads as true, and the four name lists each
    // start with a 16-bit count.
    const Case cases[] = {
        // Below 1010 without the item feature the item is its id alone; no date without its feature.
        { 1000, { { 101, false }, { 51, false } }, ServerMessage().u8(0x96).u32(5).u16(104).u16(100).string("text").string("Bob"),
            "onEditText(5 104 100 text Bob )" },
        { 1098, {}, ServerMessage().u8(0x96).u32(5).raw(plainItem(1098)).u16(100).string("text").string("Bob").string("today"),
            "onEditText(5 104 100 text Bob today)" },
        // From 1281 a byte follows the writer.
        { 1310, {}, ServerMessage().u8(0x96).u32(6).raw(plainItem(1310)).u16(10).string("").string("").u8(1).string("d"), "onEditText(6 104 10   d)" },
        { 1098, {}, ServerMessage().u8(0x97).u8(2).u32(9).string("names"), "onEditList(9 2 names)" },
        // Above 970 the second default byte is the first argument.
        { 970, {}, ServerMessage().u8(0xFA).u32(1).string("T").string("M").u8(1).string("Ok").u8(4).u8(1).string("Pick").u8(7).u8(1).u8(2).u8(1),
            "onModalDialog(1 T M {1={1=4,2=Ok}} 1 2 {1={1=7,2=Pick}} true)" },
        { 971, {}, ServerMessage().u8(0xFA).u32(1).string("T").string("M").u8(1).string("Ok").u8(4).u8(1).string("Pick").u8(7).u8(1).u8(2).u8(0),
            "onModalDialog(1 T M {1={1=4,2=Ok}} 2 1 {1={1=7,2=Pick}} false)" },
        { 1310, {}, ServerMessage().u8(0xCA).u8(1).u8(0).u8(2).u8(0).u8(0).u8(1).u16(1).string("Bob").u16(0).u16(0).u16(2).string("a").string("b"),
            "onReceiveExivaOptions(true false true false false true {1=Bob} {} {} {1=a,2=b})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        session(c.version, c.features);
        EXPECT_EQ(feedThenText(c.message), std::vector<std::string>{ c.event });
    }
}

TEST_F(SocialWindows, OutfitWindowReadsEachVersionAndFeatureForm)
{
    struct Case
    {
        uint16_t version;
        std::initializer_list<std::pair<uint8_t, bool>> features;
        ServerMessage message;
        std::string event;
    };
    // An entry is look type, name, addons and mode. Where mode 1 brings a value (99, 98 and 97 in
    // the second case), the value is read but does not appear in the event. In the wings case the
    // last four lists have 8-bit counts 1, 0, 1 and 1, so the second of them is empty. The last
    // case, with its features off, sends look types as single bytes.
    const Case cases[] = {
        // The list form with mounts; at 1098 no mode bytes.
        { 1098, {}, ServerMessage().u8(0xC8).u16(1).u8(1).u8(2).u8(3).u8(4).u8(0).u16(2).u8(1).u16(2).string("Knight").u8(3).u8(1).u16(2).string("Horse"),
            "onOpenOutfitWindow(creature1/2 {1={1=2,2=Knight,3=3,4=0}} creature2/2 {1={1=2,2=Horse,3=0}} {} {} {} {} {})" },
        // From 1281: a mount of 0 is followed by four bytes, then a 16-bit value; counts are 16-bit
        // and mode 1 brings a value; familiars; three bytes at the end.
        { 1310, { { 123, true } },
            ServerMessage().u8(0xC8).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u32(0).u16(0).u16(1).u16(2).string("Knight").u8(1).u8(1).u32(99)
                .u16(1).u16(2).string("Horse").u8(1).u32(98).u16(1).u16(7).string("cat").u8(1).u32(97).u8(0).u8(0).u8(0),
            "onOpenOutfitWindow(creature1/2 {1={1=2,2=Knight,3=1,4=1}} creature0/2 {1={1=2,2=Horse,3=1}} {1={1=7,2=cat}} {} {} {} {})" },
        // A mount other than 0 carries its four bytes inside the outfit; wings and the rest with their feature.
        { 1310, { { 118, true } },
            ServerMessage().u8(0xC8).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(2).u32(0).u16(0).u16(0).u16(0).string("").u16(0).u16(0).u16(0).u8(0)
                .u8(0).u8(0).u8(1).u16(3).string("angel").u8(0).u8(1).u16(4).string("fire").u8(1).u16(5).string("glow"),
            "onOpenOutfitWindow(creature1/2 {} creature2/2 {} {} {1={1=3,2=angel}} {} {1={1=4,2=fire}} {1={1=5,2=glow}})" },
        // The range form: every look type from first to last, none when first is above last.
        { 1310, { { 49, false } }, ServerMessage().u8(0xC8).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u32(0).u16(0).u16(10).u16(12).u16(0).u8(0).u8(0).u8(0),
            "onOpenOutfitWindow(creature1/2 {1={1=10,2=,3=0,4=0},2={1=11,2=,3=0,4=0},3={1=12,2=,3=0,4=0}} creature0/2 {} {} {} {} {} {})" },
        { 1310, { { 49, false } }, ServerMessage().u8(0xC8).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u32(0).u16(0).u16(12).u16(10).u16(0).u8(0).u8(0).u8(0),
            "onOpenOutfitWindow(creature1/2 {} creature0/2 {} {} {} {} {} {})" },
        // Without mounts there is no mount preview.
        { 1098, { { 12, false }, { 49, false }, { 42, false } }, ServerMessage().u8(0xC8).u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(1).u8(1),
            "onOpenOutfitWindow(creature1/2 {1={1=1,2=,3=0,4=0}} nil {} {} {} {} {} {})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Created after session(), so it holds only errors logged while the message is handled.
        session(c.version, c.features);
        // A mount of 0 is no mount: its preview keeps the default outfit without an error.
        testlog::LogCapture log(Fw::LogError);
        EXPECT_EQ(feedThenText(c.message), std::vector<std::string>{ c.event });
        EXPECT_TRUE(log.empty()) << log.all();
    }
}

TEST_F(SocialWindows, OutfitRangeEndsAtTheLastLookType)
{
    // The range 65530 to 65535 holds six look types, so entry 6 must be the last one. A 16-bit
    // counter would wrap from 65535 to 0 and never get past the end, which is why a seventh entry
    // is ruled out as well.
    session(1310, { { 49, false } });
    feed(ServerMessage().u8(0xC8).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u32(0).u16(0).u16(65530).u16(65535).u16(0).u8(0).u8(0).u8(0));
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("6={1=65535,"), std::string::npos) << events[0];
    EXPECT_EQ(events[0].find("7={"), std::string::npos) << events[0];
}

TEST_F(SocialWindows, BadWindowMessagesFireNothing)
{
    // Feature 123 adds the familiars list. In the second message the zeros after the four mount
    // bytes are therefore the 16-bit value and three empty lists, followed by two of the three
    // closing bytes.
    session(1310, { { 123, true } });
    const ServerMessage messages[] = {
        // A count beyond the data; a text cut off; the last bytes missing.
        ServerMessage().u8(0xC8).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u32(0).u16(0).u16(900).u16(2).string("Knight").u8(0).u8(0),
        ServerMessage().u8(0xC8).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0).u32(0).u16(0).u16(0).u16(0).u16(0).u8(0).u8(0),
        ServerMessage().u8(0xFA).u32(1).string("T").u16(30).raw("cut"),
        ServerMessage().u8(0xCA).u8(1).u8(0).u8(2).u8(0).u8(0).u8(1).u16(40000).string("Bob"),
        ServerMessage().u8(0x96).u32(5).u16(9999).u16(100).string("text").string("Bob").u8(0).string(""),
    };
    for (const ServerMessage& message : messages) {
        SCOPED_TRACE(testing::PrintToString(message.data()));
        feed(message);
        EXPECT_TRUE(takeEvents().empty());
    }
}

TEST_F(SocialWindows, ExivaOptionsAreSentOnceTheServerAllowsThem)
{
    session(1310);
    g_game.processLogin(50, false, true);
    // Drops whatever entering the game and the login have sent, so that the comparison below sees
    // the options packet alone. Its layout is the one the client reads for 0xCA: six flag bytes,
    // then four lists with 16-bit counts.
    clearSent();
    g_game.sendExivaOptions(true, false, true, false, false, true, { "Bob" }, {}, {}, { "a", "b" });
    EXPECT_EQ(sent(), std::vector<sessiontest::Bytes>{ ServerMessage().u8(0xCA).u8(1).u8(0).u8(1).u8(0).u8(0).u8(1).u16(1).string("Bob").u16(0).u16(0)
                                                          .u16(2).string("a").string("b") });
}

}
