#include <string>

#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"
#include "support/luarun.h"

using sessiontest::ServerMessage;

namespace {

class ForgeMessages : public SessionFixture
{
protected:
    // Whether a line with the text was logged since the last call; the lines are forgotten.
    bool takeLogged(const std::string& text)
    {
        const bool found = sessiontest::contains(warnings(), text);
        warnings().clear();
        return found;
    }

    void session(uint16_t version, bool grades, bool convergence)
    {
        g_game.forceLogout();
        useVersion(version);
        g_game.setFeature(93, grades);
        g_game.setFeature(119, convergence);
        enterGame();
        recordGameEvents({ "forgeData", "onOpenForge", "forgeResultData", "onBrowseForgeHistory", "onCloseForgeCloseWindows",
            "onChangeWorldTime", "onTextMessage" });
    }
};

// One class with two tier prices, as every form of the message starts.
ServerMessage classPrices()
{
    return ServerMessage().u8(0x86).u8(1).u8(4).u8(2).u8(1).u64(5000).u8(2).u64(0x1'0000'0000);
}

constexpr const char* CLASS_PRICES = "classPrices={1={classId=4,tiers={1={price=5000,tier=1},2={price=4294967296,tier=2}}}}";

TEST_F(ForgeMessages, ForgeDataReadsTheFormOfEachVersionAndFeatureSet)
{
    const std::string zeroLists = "convergenceFusionPrices={},convergenceTransferPrices={},dustPercent=0,dustPercentUpgrade=0,dustToSliver=0,"
                                  "fusionChanceBase=0,fusionChanceImproved=0,fusionGrades={},fusionReduceTierLoss=0";
    struct Case
    {
        uint16_t version;
        bool grades, convergence;
        int skippedTail;
        bool hasConvergence;
    };
    // Without the grade list the fixed tail is skipped unread: 11, 13, 13 or 15 bytes. The
    // convergence dust keys are there only with convergence.
    for (const Case c : { Case{ 1310, false, false, 11, false }, Case{ 1316, false, false, 13, false }, Case{ 1310, false, true, 13, true },
             Case{ 1316, false, true, 15, true } }) {
        SCOPED_TRACE(testing::Message() << c.version << " convergence " << c.convergence);
        session(c.version, c.grades, c.convergence);
        // A message after it in the same packet is read from the right place.
        feed(classPrices().raw(std::string(c.skippedTail, '\x07')).u8(0xB4).u8(0x11).string("after"));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], std::string("forgeData({") + CLASS_PRICES + ","
                + (c.convergence ? "convergenceDustFusion=0,convergenceDustTransfer=0," : "") + zeroLists
                + ",hasConvergence=" + (c.hasConvergence ? "true" : "false")
                + ",maxDustCap=0,maxDustLevel=0,normalDustFusion=0,normalDustTransfer=0,sliverToCore=0})");
        EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
    }
}

TEST_F(ForgeMessages, ForgeDataWithGradesReadsEveryValue)
{
    // Version 1316 with convergence: two-byte dust limits and the convergence lists and values.
    session(1316, true, true);
    feed(classPrices()
             .u8(1).u8(3).u8(2)                // grades: tier 3 needs 2 cores
             .u8(1).u8(1).u64(700)             // convergence fusion prices
             .u8(0)                            // convergence transfer prices
             .u8(10).u8(20).u8(30).u8(40)      // dust values
             .u16(300).u16(325)                // max dust level and cap
             .u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ std::string("forgeData({") + CLASS_PRICES
                  + ",convergenceDustFusion=2,convergenceDustTransfer=4,convergenceFusionPrices={1={price=700,tier=1}},"
                    "convergenceTransferPrices={},dustPercent=10,dustPercentUpgrade=40,dustToSliver=20,fusionChanceBase=5,"
                    "fusionChanceImproved=6,fusionGrades={1={exaltedCores=2,tier=3}},fusionReduceTierLoss=7,hasConvergence=true,"
                    "maxDustCap=325,maxDustLevel=300,normalDustFusion=1,normalDustTransfer=3,sliverToCore=30})" });

    // Version 1315 reads the dust limits as single bytes.
    session(1315, true, false);
    feed(classPrices().u8(0).u8(1).u8(2).u8(3).u8(4).u8(50).u8(60).u8(1).u8(2).u8(3).u8(4).u8(5));
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("maxDustCap=60,maxDustLevel=50"), std::string::npos) << events[0];
    EXPECT_EQ(events[0].find("convergenceDust"), std::string::npos) << events[0];
}

TEST_F(ForgeMessages, ShortOrOverlongForgeDataFiresNothing)
{
    session(1310, false, false);
    // One byte of the tail missing.
    feed(classPrices().raw(std::string(10, '\0')));
    // A class count far beyond the bytes of the message.
    feed(ServerMessage().u8(0x86).u8(200).u8(1).u8(250));
    EXPECT_TRUE(takeEvents().empty());
}

// A text message after the family message: it is read only when the forge message was read
// to its last byte.
ServerMessage& withTextAfter(ServerMessage& message) { return message.u8(0xB4).u8(0x11).string("after"); }
// The text message as the scripts get it at 1098 and 1310 (the mode of wire code 0x11).
constexpr const char* TEXT_AFTER = "onTextMessage(16 after)";

TEST_F(ForgeMessages, OpenForgeReadsItemsGroupsAndTransfers)
{
    session(1310, false, false);
    ServerMessage empty = ServerMessage().u8(0x87).u16(0).u16(0).u8(0).u8(0).u16(120);
    ServerMessage full = ServerMessage()
                             .u8(0x87)
                             .u16(2).u8(9).u16(3000).u8(1).u16(2).u8(9).u16(3001).u8(0).u16(70) // fusion items, each after a skipped byte
                             .u16(2).u8(1).u16(3002).u8(2).u16(1).u8(0)                          // two convergence groups, the second empty
                             .u8(1).u16(1).u16(3003).u8(3).u16(1).u16(2).u16(3004).u16(5).u16(3005).u16(6) // one transfer
                             .u8(1).u16(0).u16(1).u16(3006).u16(1)                               // a convergence transfer without donors
                             .u16(0xFFFF);
    struct Case
    {
        const char* name;
        ServerMessage message;
        std::string event;
    };
    const Case cases[] = {
        { "all lists empty", empty,
            "onOpenForge({convergenceFusion={},convergenceTransfers={},dustLevel=120,fusionItems={},transfers={}})" },
        { "every list filled", full,
            "onOpenForge({convergenceFusion={1={1={count=1,id=3002,tier=2}},2={}},"
            "convergenceTransfers={1={donors={},receivers={1={count=1,id=3006,tier=0}}}},dustLevel=65535,"
            "fusionItems={1={count=2,id=3000,tier=1},2={count=70,id=3001,tier=0}},"
            "transfers={1={donors={1={count=1,id=3003,tier=3}},receivers={1={count=5,id=3004,tier=0},2={count=6,id=3005,tier=0}}}}})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerMessage message = c.message;
        feed(withTextAfter(message));
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{ c.event, TEXT_AFTER }));
    }
}

TEST_F(ForgeMessages, ForgeResultReadsTheBonusOfItsActionAndType)
{
    session(1310, false, false);
    // action, convergence, success, left item and tier, right item and tier; then what follows.
    const auto result = [](uint8_t action, uint8_t convergence, uint8_t success) {
        return ServerMessage().u8(0x8A).u8(action).u8(convergence).u8(success).u16(3000).u8(1).u16(3001).u8(2);
    };
    const auto table = [](int action, bool convergence, bool success, int leftId, int leftTier, int bonus, int cores) {
        return "forgeResultData({actionType=" + std::to_string(action) + ",bonus=" + std::to_string(bonus) + ",convergence="
            + (convergence ? "true" : "false") + ",coreCount=" + std::to_string(cores) + ",leftItemId=" + std::to_string(leftId)
            + ",leftTier=" + std::to_string(leftTier) + ",rightItemId=3001,rightTier=2,success=" + (success ? "true" : "false") + "})";
    };
    struct Case
    {
        const char* name;
        ServerMessage message;
        std::string event;
    };
    const Case cases[] = {
        { "transfer: one byte skipped, no bonus", result(1, 1, 1).u8(2), table(1, true, true, 3000, 1, 0, 0) },
        { "core bonus", result(0, 0, 1).u8(2).u8(3), table(0, false, true, 3000, 1, 2, 3) },
        { "item bonus replaces the left item", result(0, 0, 1).u8(5).u16(4000).u8(4), table(0, false, true, 4000, 4, 5, 0) },
        { "last item bonus", result(2, 0, 0).u8(8).u16(4001).u8(9), table(2, false, false, 4001, 9, 8, 0) },
        { "bonus 3 ends the message", result(0, 0, 0).u8(3), table(0, false, false, 3000, 1, 3, 0) },
        { "bonus 9 ends the message", result(0, 0, 0).u8(9), table(0, false, false, 3000, 1, 9, 0) },
        { "flag bytes other than 1 are false", result(0, 2, 2).u8(0), table(0, false, false, 3000, 1, 0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerMessage message = c.message;
        feed(withTextAfter(message));
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{ c.event, TEXT_AFTER }));
    }
}

TEST_F(ForgeMessages, HistoryAndCloseAtEveryVersion)
{
    for (const uint16_t version : { 1098, 1310 }) {
        SCOPED_TRACE(version);
        session(version, false, false);
        ServerMessage message = ServerMessage()
                                    .u8(0x88).u16(2).u16(7).u8(2)
                                    .u32(0x80000000).u8(1).string("fused").u8(3)
                                    .u32(1700000000).u8(2).string("").u8(0)
                                    .u8(0x88).u16(0).u16(0).u8(0)
                                    .u8(0x89);
        feed(withTextAfter(message));
        EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{ "onBrowseForgeHistory(2 7 2 {1={actionType=1,bonus=3,createdAt=-2147483648,description=fused},"
                                       "2={actionType=2,bonus=0,createdAt=1700000000,description=}})",
                "onBrowseForgeHistory(0 0 0 {})", "onCloseForgeCloseWindows()", TEXT_AFTER }));
    }
}

TEST_F(ForgeMessages, BelowTheForgeVersionTheOpcodesAreOtherMessages)
{
    // 1280: 0x86 marks a creature (id, colour), 0x87 lists trappers (a count), 0x8A has no body.
    session(1280, false, false);
    ServerMessage message = ServerMessage().u8(0x86).u32(PLAYER_ID).u8(5).u8(0x87).u8(0).u8(0x8A);
    feed(withTextAfter(message));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ TEXT_AFTER });

    // 1281: the same bytes are forge messages, and far too short for them.
    session(1281, false, false);
    feed(ServerMessage().u8(0x8A).u8(0).u8(0).u8(0));
    feed(ServerMessage().u8(0x87).u16(0).u16(0).u8(0));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ForgeMessages, MalformedForgeMessagesFireNothing)
{
    struct Case
    {
        const char* name;
        ServerMessage message;
    };
    const Case cases[] = {
        { "fusion item count beyond the data", ServerMessage().u8(0x87).u16(1000).u8(0).u16(1).u8(0).u16(1) },
        { "receiver count beyond the data", ServerMessage().u8(0x87).u16(0).u16(0).u8(1).u16(0).u16(40000).u16(1).u16(1).u8(0).u16(0) },
        { "open forge without its dust level", ServerMessage().u8(0x87).u16(0).u16(0).u8(0).u8(0).u8(1) },
        { "history text cut off", ServerMessage().u8(0x88).u16(0).u16(0).u8(1).u32(1).u8(1).u16(20).raw("short") },
        { "history count beyond the data", ServerMessage().u8(0x88).u16(0).u16(0).u8(255).u32(1).u8(1).string("x").u8(0) },
        { "core bonus without its count", ServerMessage().u8(0x8A).u8(0).u8(0).u8(1).u16(1).u8(0).u16(2).u8(0).u8(2) },
        { "item bonus without its item", ServerMessage().u8(0x8A).u8(0).u8(0).u8(1).u16(1).u8(0).u16(2).u8(0).u8(4).u16(1) },
        { "grade count beyond the data", classPrices().u8(50).u8(1).u8(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own: a session logs the first failure of an opcode and counts the rest.
        session(1310, true, true);
        takeLogged("");
        feed(c.message);
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_TRUE(takeLogged("parse message exception"));
    }
}

TEST_F(ForgeMessages, ForgeActionsFromTheScripts)
{
    using sessiontest::MessageBuilder;
    // The layouts do not change with the version.
    for (const uint16_t version : { 1098, 1310 }) {
        SCOPED_TRACE(version);
        session(version, false, false);
        clearSent();
        runLuaChunk("g_game.forgeRequest(1, true, 300, 2, 301, false, true)"
                    "g_game.forgeRequest(0, false, 1, 0, 2, true, false)"
                    "g_game.forgeRequest(2, true, 300, 2, 301, true, true)"
                    "g_game.sendForgeBrowseHistoryRequest(0x1FF)"
                    "g_game.openPortableForgeRequest()");
        EXPECT_EQ(sent(), (std::vector<sessiontest::Bytes>{ MessageBuilder().u8(0xBF).u8(1).u8(1).u16(300).u8(2).u16(301).u8(0).u8(1),
                              MessageBuilder().u8(0xBF).u8(0).u8(0).u16(1).u8(0).u16(2).u8(1).u8(0), sessiontest::bytes({ 0xBF, 2 }),
                              sessiontest::bytes({ 0xC0, 0xFF }), sessiontest::bytes({ 0xED }) }));
    }
}

TEST_F(ForgeMessages, WorldTimeReachesTheScripts)
{
    session(1310, false, false);
    feed(ServerMessage().u8(0xEF).u8(13).u8(45));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onChangeWorldTime(13 45)" });
}

}
