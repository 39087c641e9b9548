/*
 * Feeds hand-built server messages to a client session and compares the events they fire and the
 * state they leave in g_game and the local player. Each test first starts a session, which fixes
 * the version and the features that decide the message layout. One test covers whole fight-mode
 * messages; the other covers cut-off messages, which must leave events and state untouched.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/families/windowfixture.h"
#include "client/world/model/localplayer.h"

namespace {

constexpr uint8_t PVP_MODE = 50;
constexpr uint8_t NO_FIGHT_MODE_BYTE = 136;

class PlayerMessages : public WindowMessagesFixture
{
protected:
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features = {})
    {
        windowSession(version, features, {});
        recordGameEvents({ "onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange", "onSpellCooldown",
            "onRestingAreaState", "onTextMessage" });
    }
};

TEST_F(PlayerMessages, ModesReadEachFeatureForm)
{
    struct Case
    {
        std::initializer_list<std::pair<uint8_t, bool>> features;
        ServerMessage body;
        uint8_t fight;
        std::vector<std::string> events;
    };
    // The first two cases differ by the PvP byte. With the feature, the bytes 2, 1, 1, 3 give 2,
    // 1, true and 3; without it three bytes are read and the PvP event still fires, with 0.
    const Case cases[] = {
        { { { PVP_MODE, true } }, ServerMessage().u8(2).u8(1).u8(1).u8(3), 2,
            { "onFightModeChange(2)", "onChaseModeChange(1)", "onSafeFightChange(true)", "onPVPModeChange(3)" } },
        { { { PVP_MODE, false } }, ServerMessage().u8(2).u8(1).u8(0), 2,
            { "onFightModeChange(2)", "onChaseModeChange(1)", "onSafeFightChange(false)", "onPVPModeChange(0)" } },
        // No fight mode on the wire: the session's stays (set to 3 below); the PvP mode always follows.
        { { { NO_FIGHT_MODE_BYTE, true }, { PVP_MODE, false } }, ServerMessage().u8(1).u8(1).u8(2), 3,
            { "onFightModeChange(3)", "onChaseModeChange(1)", "onSafeFightChange(true)", "onPVPModeChange(2)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events[0]);
        session(1098, c.features);
        g_game.processPlayerModes(3, 0, false, 0);
        // Drops whatever the seeding call recorded, so the comparison below sees only what the
        // message fires.
        takeEvents();
        EXPECT_EQ(feedThenText(ServerMessage().u8(0xA7).raw(c.body.data())), c.events);
        EXPECT_EQ(g_game.getFightMode(), c.fight);
    }
}

TEST_F(PlayerMessages, ShortPlayerMessagesChangeNothing)
{
    session(1098);
    const auto& player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    const uint64_t mana = player->getMana();
    const ServerMessage cases[] = {
        // Statistics cut off after the health; skills cut off after the first skill; a 64-bit
        // balance with seven bytes; a cooldown and a resting-area state cut off.
        ServerMessage().u8(0xA0).u16(100).u16(200),
        ServerMessage().u8(0xA1).u16(50).u16(50),
        ServerMessage().u8(0xEE).u8(2).u32(1).u16(0).u8(0),
        ServerMessage().u8(0xA4).u8(7).u16(1000),
        ServerMessage().u8(0xA9).u8(1).u8(0).u16(4).raw("re"),
    };
    for (const ServerMessage& c : cases) {
        feed(c);
        EXPECT_TRUE(takeEvents().empty());
    }
    EXPECT_EQ(player->getMana(), mana);
    // The first skill arrived whole, with level 50, yet it must not be kept when the skills after
    // it are missing.
    EXPECT_EQ(player->getSkillLevel(Lmc::Fist), 0);
    EXPECT_EQ(player->getResourceBalance(Lmc::ResourceTypes_t(2)), 0u);

    // The same messages whole.
    EXPECT_EQ(feedThenText(ServerMessage().u8(0xA4).u8(7).u32(1000).u8(0xA9).u8(1).u8(0).string("rest")),
        (std::vector<std::string>{ "onSpellCooldown(7 1000)", "onRestingAreaState(1 0 rest)" }));
}

} // namespace
