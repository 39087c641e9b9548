/*
 * Checks the version setters, the feature bits and the asset-format choice of the global game
 * session. Both version setters are held to an upper limit kept in the global setup, so a test
 * that needs a high version raises that limit first. Refusals arrive as exceptions, which a helper
 * turns into text to compare. Because session and limit outlive a test, the fixture puts them back
 * after each one, even when an assertion has ended it early.
 */
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "client/session/game.h"
#include "framework/core/exception.h"

namespace {

// The session and the setup are globals: each test starts from the program's start values.
class GameSession : public ::testing::Test
{
protected:
    void TearDown() override
    {
        g_gameConfig.setLastSupportedVersion(740);
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        for (int feature = 0; feature < GAME_FEATURE_COUNT; ++feature)
            g_game.disableFeature(static_cast<uint8_t>(feature));
    }

    // The refusal's text, or empty when the version was taken.
    static std::string trySet(bool client, uint16_t version)
    {
        // Only stdext::exception counts as a refusal; another exception type leaves the helper and
        // fails the test.
        try {
            if (client)
                g_game.setClientVersion(version);
            else
                g_game.setProtocolVersion(version);
            return {};
        } catch (const stdext::exception& e) {
            return e.what();
        }
    }
};

TEST_F(GameSession, VersionsOutsideTheSupportedRangeAreRefusedAndKeepTheOldOne)
{
    struct Case
    {
        uint16_t lastSupported;
        uint16_t version;
        bool accepted;
    };
    // The lower bound is 740 whatever the limit, with 0 let through below it. The upper bound is
    // the limit itself, so 1098 passes up to 1098 and fails up to 740.
    const Case cases[] = {
        { 740, 740, true },
        { 740, 0, true },
        { 740, 739, false },
        { 740, 741, false },
        { 740, 1098, false },
        { 1098, 1098, true },
        { 1098, 860, true },
        { 1098, 1099, false },
        { 1098, 700, false },
        { 1100, 1200, false },
    };
    for (const bool client : { true, false }) {
        const std::string prefix = client ? "Client" : "Protocol";
        for (const auto& c : cases) {
            g_gameConfig.setLastSupportedVersion(c.lastSupported);
            g_game.setClientVersion(0);
            g_game.setProtocolVersion(0);
            // Starting from 740 rather than 0 lets the check after a refusal tell a kept version
            // from a reset one.
            ASSERT_TRUE(trySet(client, 740).empty());

            const std::string error = trySet(client, c.version);
            const uint16_t now = client ? g_game.getClientVersion() : g_game.getProtocolVersion();
            if (c.accepted) {
                EXPECT_EQ(error, "") << prefix << " " << c.version << " up to " << c.lastSupported;
                EXPECT_EQ(now, c.version);
            } else {
                EXPECT_EQ(error, prefix + " version " + std::to_string(c.version) + " not supported") << "up to " << c.lastSupported;
                EXPECT_EQ(now, 740) << "a refused version changes nothing";
            }
        }
    }
}

TEST_F(GameSession, FeaturesAreBitsZeroTo137)
{
    for (const int feature : { 0, 100, 137 }) {
        EXPECT_FALSE(g_game.getFeature(static_cast<uint8_t>(feature)));
        g_game.enableFeature(static_cast<uint8_t>(feature));
        EXPECT_TRUE(g_game.getFeature(static_cast<uint8_t>(feature))) << feature;
    }
    EXPECT_FALSE(g_game.getFeature(99)) << "neighbours stay off";
    g_game.setFeature(100, false);
    EXPECT_FALSE(g_game.getFeature(100));
    g_game.disableFeature(137);
    EXPECT_FALSE(g_game.getFeature(137));
    EXPECT_TRUE(g_game.getFeature(0));

    // 138 is the first number past the last bit, and 255 the highest a uint8_t holds.
    for (const int feature : { 138, 200, 255 }) {
        const auto n = static_cast<uint8_t>(feature);
        // Each lambda has a type of its own, so std::function gives them a common one for the
        // list.
        for (const auto& attempt : std::initializer_list<std::function<void()>>{
                 [n] { g_game.getFeature(n); },
                 [n] { g_game.enableFeature(n); },
                 [n] { g_game.disableFeature(n); },
                 [n] { g_game.setFeature(n, true); },
             }) {
            try {
                attempt();
                ADD_FAILURE() << feature << " was accepted";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "invalid bitset position");
            }
        }
    }
}

TEST_F(GameSession, ProtobufAssetsFromProtocol1281UnlessFeature100)
{
    // Under a limit of 740 the setter would throw for the rows from 1280 up.
    g_gameConfig.setLastSupportedVersion(1500);
    const struct
    {
        uint16_t protocol;
        bool legacyAssets;
        bool expected;
    } cases[] = { { 0, false, false }, { 1280, false, false }, { 1281, false, true }, { 1500, false, true }, { 1281, true, false } };
    for (const auto& c : cases) {
        g_game.setProtocolVersion(c.protocol);
        // Written on each row, true or false, so that the flag of one row does not carry into the
        // next.
        g_game.setFeature(featureNumber(GameFeature::LegacyAssets), c.legacyAssets);
        EXPECT_EQ(g_game.isUsingProtobuf(), c.expected) << c.protocol << " " << c.legacyAssets;
    }
}

} // namespace
