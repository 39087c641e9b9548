/*
 * Checks how the client reads the market's enter, detail and browse messages across client
 * versions, and what leaving the market does. Each case opens a new session, feeds a hand-built
 * packet and compares the recorded script events as text, in order. Well-formed messages are
 * followed by a text message in the same packet, so a reader that stops at the wrong byte is
 * noticed.
 */
#include <algorithm>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "appearances.pb.h"
#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "client/session/sessionfixture.h"
#include "client/world/model/localplayer.h"

using sessiontest::ServerMessage;

namespace {

// Item 104 is given a classification, so that it carries a tier from 1281; 103 has none.
constexpr uint16_t TIERED = 104;
constexpr uint16_t PLAIN = 103;
constexpr uint8_t SIXTEENTH_DESCRIPTION = 110;

class MarketMessages : public SessionFixture
{
protected:

    // Logs out first, because the test loops call this again for each case. The feature is set
    // either way after the version is chosen, so the case decides it and not the version. The
    // classification is applied through appearance flags in which nothing else is set.
    void session(uint16_t version, bool sixteenth = false)
    {
        g_game.forceLogout();
        useVersion(version);
        g_game.setFeature(SIXTEENTH_DESCRIPTION, sixteenth);
        enterGame();
        lumecast::protobuf::appearances::AppearanceFlags flags;
        flags.mutable_upgradeclassification()->set_upgrade_classification(2);
        g_things.rawThingType(TIERED, ThingCategoryItem)->applyAppearanceFlags(flags);
        recordGameEvents({ "onMarketEnter", "onMarketDetail", "onMarketReadOffer", "onMarketBrowse", "onMarketLeave", "onTextMessage" });
    }
};

// The mode byte 0x11 (17) reaches the scripts as 16, which is what AFTER expects. AFTER can be
// compared whole only for versions that number the modes this way.
ServerMessage after() { return ServerMessage().u8(0xB4).u8(0x11).string("after"); }
constexpr const char* AFTER = "onTextMessage(16 after)";

TEST_F(MarketMessages, EnterReadsTheFormOfEachVersion)
{
    struct Case
    {
        uint16_t version;
        ServerMessage message;
        std::string event;
    };
    // The balance 0x100'0000'0001 is 1099511627777, too large for 32 bits, so a shortened read
    // would show. In the 1100 case item 104 has no tier byte although it is classified, and its
    // entry has two fields instead of three.
    const Case cases[] = {
        // Tiers only for classified items; the third and fourth arguments are -1.
        { 1300, ServerMessage().u8(0xF6).u8(3).u16(2).u16(PLAIN).u16(5).u16(TIERED).u8(2).u16(7),
            "onMarketEnter({1={1=103,2=0,3=5},2={1=104,2=2,3=7}} 3 -1 -1)" },
        // Below 1281: the balance (64-bit from 981), the vocation byte below 950, else the player's.
        { 1100, ServerMessage().u8(0xF6).u64(0x100'0000'0001).u8(1).u16(1).u16(TIERED).u16(7),
            "onMarketEnter({1={1=104,2=7}} 1 1099511627777 4)" },
        { 981, ServerMessage().u8(0xF6).u64(5).u8(1).u16(0), "onMarketEnter({} 1 5 4)" },
        { 980, ServerMessage().u8(0xF6).u32(5).u8(1).u16(0), "onMarketEnter({} 1 5 4)" },
        { 950, ServerMessage().u8(0xF6).u32(5).u8(0).u16(0), "onMarketEnter({} 0 5 4)" },
        { 949, ServerMessage().u8(0xF6).u32(5).u8(2).u8(0).u16(0), "onMarketEnter({} 0 5 2)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        session(c.version);
        // In the cases from 950 to 1100 the message has no vocation, and the event must show this
        // 4; the 949 case sends 2, which wins.
        m_player->setVocation(4);
        feed(ServerMessage().raw(c.message).raw(after()));
        // Old versions number the text's mode otherwise: only its text is compared.
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], c.event);
        EXPECT_NE(events[1].find("after)"), std::string::npos) << events[1];
    }
}

// count texts "d1", "d2", ...
ServerMessage descriptions(int count)
{
    ServerMessage message;
    // The second text is empty: it must be left out of the event's table but still take up its
    // number, so the next text stays number 3.
    for (int i = 1; i <= count; ++i)
        message.string(i == 2 ? "" : "d" + std::to_string(i));
    return message;
}

TEST_F(MarketMessages, DetailReadsTheDescriptionsAndStatisticsOfEachVersion)
{
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    struct Case
    {
        uint16_t version;
        bool sixteenth;
        uint16_t item;
        int texts;
        // Pairs of attribute number and text number. They part once the sixteenth is absent:
        // attribute 17 then holds d16.
        std::initializer_list<std::pair<int, int>> shown;
        bool wide;
        // Any value but "0" also makes the test write a tier byte, and that byte is 3.
        std::string tier;
    };
    const Case cases[] = {
        { 1098, false, TIERED, 15, { { 1, 1 }, { 3, 3 }, { 15, 15 } }, false, "0" },
        { 1100, true, PLAIN, 17, { { 1, 1 }, { 16, 16 }, { 17, 17 } }, false, "0" },
        // Without the sixteenth the texts skip its number.
        { 1281, false, TIERED, 22, { { 1, 1 }, { 15, 15 }, { 17, 16 }, { 23, 22 } }, true, "3" },
        { 1282, true, PLAIN, 23, { { 16, 16 }, { 23, 23 } }, true, "0" },
        { 1500, true, PLAIN, 25, { { 25, 25 } }, true, "0" },
        { 1510, true, PLAIN, 26, { { 26, 26 } }, true, "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " sixteenth " << c.sixteenth);
        session(c.version, c.sixteenth);
        ServerMessage message = ServerMessage().u8(0xF8).u16(c.item);
        if (c.tier != "0")
            message.u8(3);
        message.raw(descriptions(c.texts));
        // One entry in the first list, two in the second.
        message.u8(1).u32(4);
        // 0x1'0000'0005 is 4294967301; cut to 32 bits it would read as 5.
        for (int i = 0; i < 3; ++i)
            c.wide ? message.u64(0x1'0000'0005ull) : message.u32(5);
        message.u8(2);
        for (int entry = 0; entry < 2; ++entry) {
            message.u32(6);
            for (int i = 0; i < 3; ++i)
                c.wide ? message.u64(7) : message.u32(7);
        }
        feed(message.raw(after()));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1], AFTER);
        const std::string prefix = "onMarketDetail(" + std::to_string(c.item) + " ";
        ASSERT_EQ(events[0].substr(0, prefix.size()), prefix) << events[0];
        // The descriptions: every text but the empty second, by attribute number.
        const std::string& shown = events[0];
        // The descriptions form a flat table, so the first closing brace after the prefix ends it.
        const size_t tableEnd = shown.find('}', prefix.size());
        const std::string texts = shown.substr(prefix.size(), tableEnd + 1 - prefix.size());
        // The texts contain no equals sign themselves, so each one found is an entry: 15 texts
        // give 14.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), '='), c.texts - 1) << texts;
        // Commas take the place of the braces, so a search for ",2=" also finds a first entry and
        // does not match 12= or 22=.
        const std::string entries = "," + texts.substr(1, texts.size() - 2) + ",";
        EXPECT_EQ(entries.find(",2="), std::string::npos) << texts;
        if (!c.sixteenth) {
            EXPECT_EQ(entries.find(",16="), std::string::npos) << texts;
        }
        for (const auto& [attribute, text] : c.shown)
            EXPECT_NE(entries.find("," + std::to_string(attribute) + "=d" + std::to_string(text) + ","), std::string::npos) << texts;

        // Statistics: [day, kind, four values], the day the start of yesterday (UTC).
        const std::string rest = shown.substr(tableEnd + 2);
        // The day depends on the clock, so it is taken from the event and checked by itself;
        // stoull stops at the first character that is not a digit.
        const uint64_t day = std::stoull(rest.substr(rest.find("{1={1=") + 6));
        EXPECT_EQ(day % 86400, 0u);
        // The start of yesterday lies between 24 and 48 hours back: at noon it is 36 hours.
        EXPECT_LE(day, now - 86400);
        EXPECT_GE(day + 2 * 86400, now);
        const std::string d = std::to_string(day);
        const std::string wide = c.wide ? "4294967301" : "5";
        EXPECT_EQ(rest, "{1={1=" + d + ",2=0,3=4,4=" + wide + ",5=" + wide + ",6=" + wide + "}} {1={1=" + d + ",2=1,3=6,4=7,5=7,6=7},2={1=" + d
                + ",2=1,3=6,4=7,5=7,6=7}} " + c.tier + ")");
    }
}

TEST_F(MarketMessages, BrowseFiresEachOfferThenTheList)
{
    struct Case
    {
        uint16_t version;
        ServerMessage request;
        ServerMessage offers;
        std::vector<std::string> events;
    };
    // The first offer (100, 1, item 104, tier 4, 5, price, state 2) must come out as 0 5 1 104, an
    // empty name, the price, 2, 100, the request 1 and the tier 4. The leading 0 or 1 tells which
    // of the two lists held the offer. The browse table keeps this order without the name; the
    // names go into a second table.
    const Case cases[] = {
        // Own offers: item (and tier) and state in each offer; two in the first list, one in the second.
        { 1310, ServerMessage().u8(1),
            ServerMessage()
                .u32(2)
                .u32(100).u16(1).u16(TIERED).u8(4).u16(5).u64(0x100'0000'0001).u8(2)
                .u32(101).u16(2).u16(PLAIN).u16(6).u64(10).u8(0)
                .u32(1)
                .u32(102).u16(3).u16(PLAIN).u16(7).u64(11).u8(1),
            { "onMarketReadOffer(0 5 1 104  1099511627777 2 100 1 4)", "onMarketReadOffer(0 6 2 103  10 0 101 1 0)",
                "onMarketReadOffer(1 7 3 103  11 1 102 1 0)",
                "onMarketBrowse({1={1=0,2=5,3=1,4=104,5=1099511627777,6=2,7=100,8=1,9=4},2={1=0,2=6,3=2,4=103,5=10,6=0,7=101,8=1,9=0},"
                "3={1=1,2=7,3=3,4=103,5=11,6=1,7=102,8=1,9=0}} {1=,2=,3=})" } },
        // One item: its id is the request, the tier byte after it is dropped, and each offer names its player.
        { 1310, ServerMessage().u8(3).u16(TIERED).u8(1),
            ServerMessage().u32(1).u32(100).u16(1).u16(5).u64(50).string("Seller").u32(0),
            { "onMarketReadOffer(0 5 1 104 Seller 50 0 100 104 0)",
                "onMarketBrowse({1={1=0,2=5,3=1,4=104,5=50,6=0,7=100,8=104,9=0}} {1=Seller})" } },
        // Own history: no state, no name.
        { 1310, ServerMessage().u8(2), ServerMessage().u32(0).u32(1).u32(100).u16(1).u16(PLAIN).u16(5).u64(50),
            { "onMarketReadOffer(1 5 1 103  50 0 100 2 0)", "onMarketBrowse({1={1=1,2=5,3=1,4=103,5=50,6=0,7=100,8=2,9=0}} {1=})" } },
        // Below 1281: a 16-bit request, 32-bit prices, no tiers.
        { 1098, ServerMessage().u16(65535), ServerMessage().u32(1).u32(100).u16(1).u16(TIERED).u16(5).u32(50).u8(1).u32(0),
            { "onMarketReadOffer(0 5 1 104  50 1 100 65535 0)", "onMarketBrowse({1={1=0,2=5,3=1,4=104,5=50,6=1,7=100,8=65535,9=0}} {1=})" } },
        { 1098, ServerMessage().u16(65534), ServerMessage().u32(0).u32(1).u32(100).u16(1).u16(TIERED).u16(5).u32(50),
            { "onMarketReadOffer(1 5 1 104  50 0 100 65534 0)", "onMarketBrowse({1={1=1,2=5,3=1,4=104,5=50,6=0,7=100,8=65534,9=0}} {1=})" } },
        { 1098, ServerMessage().u16(PLAIN), ServerMessage().u32(0).u32(0), { "onMarketBrowse({} {})" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events.front());
        session(c.version);
        feed(ServerMessage().u8(0xF9).raw(c.request).raw(c.offers).raw(after()));
        auto events = c.events;
        events.push_back(AFTER);
        EXPECT_EQ(takeEvents(), events);
    }
}

TEST_F(MarketMessages, MalformedMessagesFireNothing)
{
    struct Case
    {
        uint16_t version;
        ServerMessage message;
    };
    // In the second case the tier takes one of the last two bytes, so the 16-bit value after it
    // lacks a byte. The last case has 14 texts where 1098 reads 15.
    const Case cases[] = {
        { 1310, ServerMessage().u8(0xF6).u8(0).u16(5000).u16(PLAIN).u16(1) },
        { 1310, ServerMessage().u8(0xF6).u8(0).u16(1).u16(TIERED).u16(1) },
        // A count near 2^32 and one just beyond the data; an offer's name cut off.
        { 1310, ServerMessage().u8(0xF9).u8(1).u32(0xFFFFFFFF).u32(100).u16(1) },
        { 1310, ServerMessage().u8(0xF9).u8(2).u32(1).u32(100).u16(1).u16(PLAIN).u16(5).u64(50).u32(1) },
        { 1310, ServerMessage().u8(0xF9).u8(3).u16(PLAIN).u32(1).u32(100).u16(1).u16(5).u64(50).u16(10).raw("Sel") },
        { 1310, ServerMessage().u8(0xF8).u16(PLAIN).raw(descriptions(23)).u8(0).u8(200).u32(1) },
        { 1098, ServerMessage().u8(0xF8).u16(PLAIN).raw(descriptions(14)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " opcode " << int(static_cast<uint8_t>(c.message.data()[0])));
        session(c.version);
        // No text message follows here, because its bytes could stand in for the missing ones.
        feed(c.message);
        // Offers read whole before the bad part must not fire either: the fourth case holds one
        // complete offer, then a second list that announces one and ends. Events may go out only
        // after the whole message has been read.
        EXPECT_TRUE(takeEvents().empty());
    }
}

TEST_F(MarketMessages, LeavingTheMarketSendsAndTellsTheScripts)
{
    session(1310);
    // Drops anything sent while entering the game, so that only the leave packet is counted.
    clearSent();
    g_game.leaveMarket();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], std::string(1, '\xF4'));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onMarketLeave()" });
}

}
