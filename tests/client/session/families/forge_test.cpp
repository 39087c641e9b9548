#include <string>

#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"
#include "support/luarun.h"

using sessiontest::ServerMessage;

namespace {

class ForgeMessages : public SessionFixture
{
protected:
    void session(uint16_t version, bool grades, bool convergence)
    {
        g_game.forceLogout();
        useVersion(version);
        g_game.setFeature(93, grades);
        g_game.setFeature(119, convergence);
        enterGame();
        recordGameEvents({ "forgeData", "onChangeWorldTime", "onTextMessage" });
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
    const std::string zeroTail = "convergenceDustFusion=0,convergenceDustTransfer=0,convergenceFusionPrices={},convergenceTransferPrices={},"
                                 "dustPercent=0,dustPercentUpgrade=0,dustToSliver=0,fusionChanceBase=0,fusionChanceImproved=0,fusionGrades={},"
                                 "fusionReduceTierLoss=0";
    struct Case
    {
        uint16_t version;
        bool grades, convergence;
        int skippedTail;
        bool hasConvergence;
    };
    // Without the grade list the fixed tail is skipped unread: 11, 13, 13 or 15 bytes.
    for (const Case c : { Case{ 1310, false, false, 11, false }, Case{ 1316, false, false, 13, false }, Case{ 1310, false, true, 13, true },
             Case{ 1316, false, true, 15, true } }) {
        SCOPED_TRACE(testing::Message() << c.version << " convergence " << c.convergence);
        session(c.version, c.grades, c.convergence);
        // A message after it in the same packet is read from the right place.
        feed(classPrices().raw(std::string(c.skippedTail, '\x07')).u8(0xB4).u8(0x11).string("after"));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], std::string("forgeData({") + CLASS_PRICES + "," + zeroTail + ",hasConvergence=" + (c.hasConvergence ? "true" : "false")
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

TEST_F(ForgeMessages, WorldTimeReachesTheScripts)
{
    session(1310, false, false);
    feed(ServerMessage().u8(0xEF).u8(13).u8(45));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onChangeWorldTime(13 45)" });
}

}
