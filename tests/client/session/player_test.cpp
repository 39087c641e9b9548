/*
 * Tests how the local player and g_game turn server messages into state and Lua events, and how
 * player actions turn into bytes sent to the server. A Lua list collects one string per watched
 * callback; a test feeds a message or calls an action, then compares what was sent and what was
 * recorded, and reading the record empties it. Recorders must be installed before the step they
 * are meant to see. A test that needs another client version starts a new session, after which the
 * player's recorders are listed again while those on g_game stay in place.
 */
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "sessionfixture.h"
#include "support/luarun.h"
#include "support/luashow.h"

using sessiontest::bytes;
using sessiontest::Bytes;
using sessiontest::ServerMessage;

namespace {

// The session with the local player's and g_game's Lua events recorded as "name args...".
class PlayerSession : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check the Lua below would run against a session that was not built.
        if (HasFatalFailure())
            return;
        runLuaChunk(LUA_SHOW_FUNCTION);
        // Every event becomes one string in a global list, its arguments rendered by the show
        // function loaded just before.
        runLuaChunk("events = {} function record(...) events[#events + 1] = show(...) end");
        watchPlayer();
    }

    void TearDown() override
    {
        // The player's timers hold the player: they go with it.
        if (m_player) {
            // Both calls need the player, so they come before the base class takes the session
            // down.
            m_player->cancelAdjustInvalidPosEvent();
            m_player->stopAutoWalk();
        }
        SessionFixture::TearDown();
    }

    // Every listed event of the local player is recorded.
    void watchPlayer(std::initializer_list<const char*> names = {})
    {
        // The global is bound on every call, even with no names, so a bare watchPlayer() is enough
        // to point scripts at the current player.
        g_lua.pushObject(m_player);
        g_lua.setGlobal("player");
        // The recorder drops self, so a record holds the event's name and its values only, such as
        // "onHealthChange 120 200 150 200".
        for (const char* name : names)
            runLuaChunk(std::string("player.") + name + " = function(self, ...) record('" + name + "', ...) end");
    }
    static void watchGame(std::initializer_list<const char*> names)
    {
        // These callbacks are recorded with all their arguments, since g_game's are not given a
        // self to drop: a step north reads "onWalk 0".
        for (const char* name : names)
            runLuaChunk(std::string("g_game.") + name + " = function(...) record('" + name + "', ...) end");
    }
    static std::string recorded() { return runLuaChunk("local r = table.concat(events, '; ') events = {} return r"); }

    // A new session of that client version with the listed features switched on or off.
    void session(uint16_t version, std::initializer_list<uint8_t> on = {}, std::initializer_list<uint8_t> off = {})
    {
        // The order matters: the feature switches come after useVersion, so they have the last
        // word over what the version sets, and before enterGame, so the session starts with them.
        // A feature in both lists ends up off.
        g_game.resetSession();
        useVersion(version);
        for (const uint8_t feature : on)
            g_game.enableFeature(feature);
        for (const uint8_t feature : off)
            g_game.disableFeature(feature);
        enterGame();
        // Binds the player of the new session to the Lua global. It installs no recorders, so a
        // test lists its player events again after this call.
        watchPlayer();
    }

    // Grass around the player's square and a speed that makes 200 ms steps on it.
    void walkableField()
    {
        // A square of 7 by 7 tiles on floor 7 with the player's (100, 100) in the middle, which
        // leaves three walkable steps in each direction.
        for (int x = 97; x <= 103; ++x) {
            for (int y = 97; y <= 103; ++y) {
                const TilePtr tile = g_map.createTile(Position(x, y, 7));
                tile->addThing(Item::create(100), 0);
            }
        }
        m_player->setSpeed(750);
        m_player->setHealthPercent(100);
        poll();
    }

    // A message that proves the one before it was read to its end: its event must follow.
    static ServerMessage withMarker(ServerMessage message) { return message.u8(0xA6).u32(4242); }
    // What withMarker's message records, seen only while g_game.onMultiUseCooldown is being
    // recorded. If the message before it is read too short or too long, the parser takes the wrong
    // byte for the next opcode and this text does not come out.
    static constexpr const char* MARKER = "onMultiUseCooldown 4242";
};

// Each row gives an action, the exact messages it sends and the events it fires. walk fires onWalk
// and then onForceWalk, while forceWalk fires only the second. An invalid direction sends nothing
// either way, but forceWalk still reports it as 8, where walk returns false and stays silent.
TEST_F(PlayerSession, MovementActionsSendTheirMessagesAndFireTheirEvents)
{
    watchGame({ "onWalk", "onForceWalk", "onAutoWalk" });
    // Replaces the plain recorder for this one event: its first argument is the player object, so
    // the record holds whether it is the local player, as "true", instead of the object itself.
    runLuaChunk("g_game.onAutoWalk = function(p, dirs) record('onAutoWalk', p == player, dirs) end");
    struct Case
    {
        const char* name;
        std::function<void()> action;
        std::vector<Bytes> messages;
        std::string events;
    } cases[] = {
        { "walk north", [] { EXPECT_TRUE(g_game.walk(Lmc::North)); }, { bytes({ 0x65 }) }, "onWalk 0; onForceWalk 0" },
        { "walk west", [] { g_game.walk(Lmc::West); }, { bytes({ 0x68 }) }, "onWalk 3; onForceWalk 3" },
        { "walk north-east", [] { g_game.walk(Lmc::NorthEast); }, { bytes({ 0x6A }) }, "onWalk 4; onForceWalk 4" },
        { "walk north-west", [] { g_game.walk(Lmc::NorthWest); }, { bytes({ 0x6D }) }, "onWalk 7; onForceWalk 7" },
        { "walk nowhere", [] { EXPECT_FALSE(g_game.walk(Lmc::InvalidDirection)); }, {}, "" },
        { "force walk south", [] { g_game.forceWalk(Lmc::South); }, { bytes({ 0x67 }) }, "onForceWalk 2" },
        { "force walk nowhere", [] { g_game.forceWalk(Lmc::InvalidDirection); }, {}, "onForceWalk 8" },
        { "turn east", [] { g_game.turn(Lmc::East); }, { bytes({ 0x70 }) }, "" },
        { "turn west", [] { g_game.turn(Lmc::West); }, { bytes({ 0x72 }) }, "" },
        { "turn diagonally", [] { g_game.turn(Lmc::NorthEast); }, {}, "" },
        { "stop", [] { g_game.stop(); }, { bytes({ 0x69 }) }, "" },
        { "auto-walk every direction",
            [] {
                // The packet is the opcode, the number of steps and one code per step. The codes
                // run counter-clockwise from east = 1, so north, east, south, west become 3, 1, 7,
                // 5 and the diagonals 2, 8, 6, 4. The event keeps the client's own numbers, 0 to
                // 7.
                g_game.autoWalk({ Lmc::North, Lmc::East, Lmc::South, Lmc::West, Lmc::NorthEast, Lmc::SouthEast,
                                    Lmc::SouthWest, Lmc::NorthWest },
                    PLAYER_POS);
            },
            { bytes({ 0x64, 8, 3, 1, 7, 5, 2, 8, 6, 4 }) }, "onAutoWalk true {1=0,2=1,3=2,4=3,5=4,6=5,7=6,8=7}" },
        { "auto-walk nowhere", [] { g_game.autoWalk({}, PLAYER_POS); }, {}, "" },
    };
    for (const auto& c : cases) {
        // Both lists are emptied before each action, so a row is compared only with what its own
        // action did.
        clearSent();
        recorded();
        c.action();
        EXPECT_EQ(sent(), c.messages) << c.name;
        EXPECT_EQ(recorded(), c.events) << c.name;
    }
}

TEST_F(PlayerSession, ActionsDoNothingUnlessTheSessionIsReady)
{
    watchGame({ "onWalk", "onForceWalk", "onAutoWalk" });
    // Without a protocol the actions must not fire their events either, or scripts would react to
    // steps that were never sent.
    g_game.setProtocolGame(nullptr);
    EXPECT_FALSE(g_game.walk(Lmc::North));
    g_game.forceWalk(Lmc::North);
    g_game.autoWalk({ Lmc::North }, PLAYER_POS);
    g_game.turn(Lmc::North);
    g_game.stop();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(recorded(), "");
}

TEST_F(PlayerSession, AutoWalkPathLengthAndFollowing)
{
    // 127 steps are the longest path that goes out: one opcode byte, one count byte and 127 codes
    // make 129 bytes.
    const std::vector<Lmc::Direction> longest(127, Lmc::East);
    g_game.autoWalk(longest, PLAYER_POS);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].size(), 129u);
    EXPECT_EQ(uint8_t(sent()[0][1]), 127);

    clearSent();
    errors().clear();
    // One step more is refused whole with a single error. autoWalk does not shorten the path,
    // unlike the handling of a path finder's result in onAutoWalkResult.
    g_game.autoWalk(std::vector<Lmc::Direction>(128, Lmc::East), PLAYER_POS);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("Auto walk path too great"), std::string::npos);

    // Following stops before the path is sent; so does stopping.
    for (const bool viaStop : { false, true }) {
        // The creature is created anew in each pass and taken off the map at the end, so the
        // second pass does not meet the first one's target.
        const auto target = std::make_shared<Creature>();
        target->setId(0x40000001);
        g_map.addThing(target, Position(102, 100, 7), -1);
        g_game.follow(target);
        ASSERT_TRUE(g_game.isFollowing());
        clearSent();
        if (viaStop)
            g_game.stop();
        else
            g_game.autoWalk({ Lmc::East }, PLAYER_POS);
        EXPECT_FALSE(g_game.isFollowing());
        ASSERT_FALSE(sent().empty());
        // Only the last message is compared, because ending the follow may send something of its
        // own first; the walk or stop must come after it.
        EXPECT_EQ(sent().back(), viaStop ? bytes({ 0x69 }) : bytes({ 0x64, 1, 1 }));
        g_map.removeThing(target);
    }
}

TEST_F(PlayerSession, AutoWalkShowsTheFirstStepOnlyWhileAlreadyPreWalking)
{
    walkableField();
    // With no pre-walk in the queue the path is only sent, and the player is not moved ahead of
    // the server.
    g_game.autoWalk({ Lmc::South, Lmc::South }, PLAYER_POS);
    EXPECT_FALSE(m_player->isPreWalking()) << "an empty queue never pre-walks";

    m_player->preWalk(Lmc::South);
    // 250 ms outlast the 200 ms step, so the animation is over, yet the step is still unconfirmed
    // and stays in the queue. That is the state the next calls need.
    advance(250);
    ASSERT_FALSE(m_player->isWalking());
    // The position includes the pre-walked step: one south of (100, 100), so (100, 101). This is
    // where a further path has to start.
    const Position next = m_player->getPosition();
    // This path starts at the old square, not at the end of the queue, so it adds no pre-walk and
    // the count stays at 1.
    g_game.autoWalk({ Lmc::South }, PLAYER_POS);
    EXPECT_EQ(m_player->getPreWalkCount(), 1u) << "the path does not start where the queue ends";
    g_game.autoWalk({ Lmc::South }, next);
    EXPECT_EQ(m_player->getPreWalkCount(), 2u);
    // Two queued steps south of (100, 100).
    EXPECT_EQ(m_player->getPosition(), Position(100, 102, 7));
}

TEST_F(PlayerSession, FoundPathReachesTheServerCutTo127Steps)
{
    walkableField();
    const Position goal(100, 103, 7);
    m_player->autoWalk(goal);
    // The result is built by hand instead of waiting for the path search, with the same origin and
    // destination as the walk just requested.
    auto result = std::make_shared<PathFindResult>();
    result->status = Lmc::PathFindResultOk;
    result->origin = PLAYER_POS;
    result->destination = goal;
    // 200 steps do not match the three squares to the goal; only the length matters here, as it
    // exceeds the 127 that fit one message.
    result->path.assign(200, Lmc::South);
    // Drops whatever the request itself sent, so the one message counted below comes from the
    // result.
    clearSent();
    m_player->onAutoWalkResult(result);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(uint8_t(sent()[0][0]), 0x64);
    EXPECT_EQ(uint8_t(sent()[0][1]), 127);
    EXPECT_EQ(sent()[0].size(), 129u);
    m_player->stopAutoWalk();
}

TEST_F(PlayerSession, WalkDelayIsMeasuredFromTheStepThatStartedIt)
{
    walkableField();
    g_game.resetWalkDelayMeasurement();
    g_game.forceWalk(Lmc::North);
    const int64_t start = g_game.getWalkSendTime();
    // The first step starts the measurement and stamps it with the test's clock.
    EXPECT_EQ(start, m_now);
    EXPECT_FALSE(g_game.isWalkDelayMeasured());

    // Two more steps with a longer queue: the measurement keeps its start.
    m_player->preWalk(Lmc::North);
    m_player->preWalk(Lmc::North);
    // Time has to pass before the next steps, otherwise a restarted measurement would carry the
    // same time stamp and go unnoticed.
    advance(30);
    g_game.forceWalk(Lmc::North);
    g_game.forceWalk(Lmc::North);
    EXPECT_EQ(g_game.getWalkSendTime(), start);

    advance(40);
    g_game.finishWalkDelayMeasurement();
    // 30 ms before the extra steps plus 40 ms after them, counted from the first step. Had the
    // later steps restarted it, the result would be 40.
    EXPECT_EQ(g_game.getWalkDelay(), 70);
    g_game.forceWalk(Lmc::North);
    // Once a measurement is finished, the next step starts a new one.
    EXPECT_EQ(g_game.getWalkSendTime(), m_now);

    // An unconfirmed pre-walk clears the result.
    advance(2000);
    EXPECT_EQ(g_game.getWalkDelay(), 0);
}

TEST_F(PlayerSession, StatisticsFireTheirEventsWithNewAndOldValues)
{
    // onManaShieldChange is watched as well, although it is not expected: this message carries no
    // mana shield, and a stray event would show in the comparison.
    watchPlayer({ "onExperienceRateChange", "onMagicLevelChange", "onBaseMagicLevelChange", "onHealthChange",
        "onFreeCapacityChange", "onTotalCapacityChange", "onExperienceChange", "onLevelChange", "onManaChange",
        "onManaShieldChange", "onStaminaChange", "onSoulChange", "onBaseSpeedChange", "onRegenerationChange",
        "onOfflineTrainingChange" });
    // Client version 1098 with the fixture's features: wide health, capacity and experience.
    const auto stats = [](uint32_t health) {
        // Only the health varies, so a second message can differ from the first in exactly one
        // value. The numbers are mostly distinct, so that a swapped pair of fields shows in the
        // events.
        return ServerMessage()
            .u8(0xA0)
            .u32(health)
            .u32(200)
            .u32(123456)
            .u32(50000)
            .u64(5000000000)
            .u8(30)
            .u8(40)
            .u16(100)
            .u16(150)
            .u16(100)
            .u16(100)
            .u16(100)
            .u32(80)
            .u32(90)
            .u8(12)
            .u8(10)
            .u8(55)
            .u8(100)
            .u16(2520)
            .u16(220)
            .u16(600)
            .u16(300)
            .u16(7)
            .u8(0);
    };
    feed(stats(150));
    // The whole string is compared, so the order of the events is fixed too, and it is not the
    // order of the message: magic level comes before health. Capacities arrive in hundredths and
    // lose their fraction, so 123456 becomes 1234 and 50000 becomes 500. Old values follow the new
    // ones and are 0 on the first message.
    EXPECT_EQ(recorded(),
        "onExperienceRateChange 0 100; onExperienceRateChange 1 150; onExperienceRateChange 2 100; "
        "onExperienceRateChange 3 100; onExperienceRateChange 4 100; onMagicLevelChange 12 55 0 0; "
        "onBaseMagicLevelChange 10 0; onHealthChange 150 200 0 0; onFreeCapacityChange 1234 0; "
        "onTotalCapacityChange 500 0; onExperienceChange 5000000000 0; onLevelChange 30 40 0 0; "
        "onManaChange 80 90 0 0; onStaminaChange 2520 0; onSoulChange 100 0; onBaseSpeedChange 220 0; "
        "onRegenerationChange 600 0; onOfflineTrainingChange 300 0");
    EXPECT_EQ(m_player->getStoreExpBoostTime(), 7);

    feed(stats(150));
    EXPECT_EQ(recorded(), "") << "a repeated message changes nothing";
    feed(stats(120));
    // Only health differs, so only its event fires, with 120 of 200 now and 150 of 200 before.
    EXPECT_EQ(recorded(), "onHealthChange 120 200 150 200");
}

TEST_F(PlayerSession, CapacitiesDependOnTheVersionAndTheSkillsMessage)
{
    // Free capacity in hundredths from 773 on; total capacity only below 1281.
    const auto freeCapacity = [&](uint16_t version) {
        // Switching these features off gives both versions the same short layout, so that only the
        // version decides how the capacity is read.
        session(version, {}, { 6, 7, 8, 9, 10, 20, 28, 43, 66, 79 });
        ServerMessage stats;
        stats.u8(0xA0).u16(1).u16(1).u16(54321).u32(1).u8(1).u8(0).u16(1).u16(1).u8(0).u8(0);
        // From 1097 on the message has two more fields, which must be there for it to be read to
        // its end.
        if (version >= 1097)
            stats.u16(0).u8(0);
        feed(stats);
        return m_player->getFreeCapacity();
    };
    // The same 54321 is taken whole at 772 and as hundredths at 1098, where 543.21 is cut to 543.
    EXPECT_EQ(freeCapacity(772), 54321u);
    EXPECT_EQ(freeCapacity(1098), 543u);

    session(1300, { 28, 127 }, { 6, 7, 8, 9, 10, 20, 43, 66, 76, 79, 94, 126 });
    // Set before the recorders go in, so this change is not recorded itself. It gives the message
    // a value to replace, which makes the drop to 0 visible.
    m_player->setTotalCapacity(900);
    watchPlayer({ "onTotalCapacityChange", "onBaseCapacityChange", "onManaShieldChange" });
    runLuaChunk("g_game.onMultiUseCooldown = function(...) record('onMultiUseCooldown', ...) end");
    feed(withMarker(ServerMessage()
                        .u8(0xA0)
                        .u32(1)
                        .u32(1)
                        .u16(1)
                        .u32(1)
                        .u8(1)
                        .u8(0)
                        .u32(1)
                        .u32(1)
                        .u16(0)
                        .u8(0)
                        .u32(30)
                        .u32(40)));
    // This version's message has no total capacity, so the player's goes from 900 to 0. The last
    // two numbers of the message are the mana shield, 30 of 40.
    EXPECT_EQ(recorded(), "onTotalCapacityChange 0 900; onManaShieldChange 30 40 0 0; onMultiUseCooldown 4242");
}

TEST_F(PlayerSession, LevelPercentFromTheServerIsChecked)
{
    session(1098, {}, { 6, 7, 8, 9, 10, 20, 28, 43, 66, 79 });
    errors().clear();
    feed(ServerMessage().u8(0xA0).u16(1).u16(1).u16(0).u32(1).u8(8).u8(250).u16(1).u16(1).u8(0).u8(0).u16(0).u8(0));
    // A percent above 100 is logged and capped at 100, while the rest of the message still counts:
    // the level of 8 is taken.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("invalid level percent 250"), std::string::npos);
    EXPECT_EQ(m_player->getLevel(), 8);
    EXPECT_EQ(m_player->getLevelPercent(), 100);
}

TEST_F(PlayerSession, SkillsMessageReadsTheBlocksItsFeaturesName)
{
    watchPlayer({ "onSkillChange", "onBaseSkillChange" });
    // g_game keeps this recorder through the session() calls below, so it is installed once, while
    // the player's events are listed after each of them.
    runLuaChunk("g_game.onMultiUseCooldown = function(...) record('onMultiUseCooldown', ...) end");

    // 1098: seven skills of 16-bit level and base and an 8-bit percent; feature 76 without 109
    // adds skills 7, 8, 9 and 11.
    session(1098, { 29, 9, 53, 76 }, { 94, 109, 126, 127 });
    watchPlayer({ "onSkillChange" });
    ServerMessage skills;
    skills.u8(0xA1);
    for (int skill = 0; skill <= 6; ++skill)
        skills.u16(uint16_t(10 + skill)).u16(uint16_t(10 + skill)).u8(uint8_t(skill));
    // These skills carry a level and a base but no percent. Skill 10 is left out on purpose, and
    // the check further down makes sure that no event names it.
    for (const int skill : { 7, 8, 9, 11 })
        skills.u16(uint16_t(100 + skill)).u16(0);
    feed(withMarker(skills));
    const std::string events = recorded();
    EXPECT_NE(events.find("onSkillChange 6 16 6 0 0"), std::string::npos) << events;
    // Skill 11 was sent as 100 + 11, which proves that the fourth entry went to 11 and not to 10.
    EXPECT_NE(events.find("onSkillChange 11 111 0 0 0"), std::string::npos) << events;
    EXPECT_EQ(events.find("onSkillChange 10 "), std::string::npos) << events;
    EXPECT_NE(events.find(MARKER), std::string::npos) << events;

    // From 1281 the percents come in hundredths; feature 126 adds skills 13 to 15, to 16 from 1332.
    for (const uint16_t version : { 1331, 1332 }) {
        session(version, { 126 }, { 76, 94, 127 });
        watchPlayer({ "onSkillChange", "onMagicLevelChange", "onTotalCapacityChange" });
        ServerMessage modern;
        // Level, base, one more field and the percent in hundredths: 4550 is 45.5 and is reported
        // as 45. The skills below send 2599, which becomes 25, so the value is cut and not
        // rounded.
        modern.u8(0xA1).u16(20).u16(18).u16(0).u16(4550);
        for (int skill = 0; skill <= 6; ++skill)
            modern.u16(30).u16(30).u16(0).u16(2599);
        const int last = version >= 1332 ? 16 : 15;
        for (int skill = 13; skill <= last; ++skill)
            modern.u16(uint16_t(skill)).u16(0);
        modern.u32(1500).u32(0);
        feed(withMarker(modern));
        const std::string got = recorded();
        // A find result of 0 means the magic level event is the first one recorded.
        EXPECT_EQ(got.find("onMagicLevelChange 20 45 0 0"), 0u) << got;
        EXPECT_NE(got.find("onSkillChange 0 30 25 0 0"), std::string::npos) << got;
        // Skill 16 has to appear at 1332 and be missing at 1331, so presence is compared with the
        // version instead of simply being required.
        EXPECT_EQ(got.find("onSkillChange 16 16 0 0 0") != std::string::npos, version >= 1332) << got;
        // The marker directly after the capacity shows that these two numbers close the message in
        // both versions.
        EXPECT_NE(got.find("onTotalCapacityChange 1500 0; " + std::string(MARKER)), std::string::npos) << got;
    }
}

TEST_F(PlayerSession, CombatBlockOfTheSkillsMessage)
{
    session(1320, { 127, 130 }, { 9, 29, 76, 94, 126 });
    watchPlayer({ "onBaseCapacityChange", "onTotalCapacityChange", "onFlatDamageHealingChange", "onAttackInfoChange",
        "onConvertedDamageChange", "onImbuementsChange", "onDefenseInfoChange", "onCombatAbsorbValuesChange",
        "onForgeBonusesChange" });
    runLuaChunk("g_game.onMultiUseCooldown = function(...) record('onMultiUseCooldown', ...) end");
    // doubleValue sends a precision and a number offset by this constant, so the constant itself
    // means 0. The value is the difference divided by ten to the precision: 15 at precision 1 is
    // 1.5, and 25 at precision 2 is 0.25.
    const uint32_t zero = 0x7FFFFFFF;
    ServerMessage msg;
    msg.u8(0xA1).u16(1).u16(1).u16(0).u16(0);
    // With features 9 and 29 off a skill is shorter than in the test above: an 8-bit level and two
    // 16-bit fields.
    for (int skill = 0; skill <= 6; ++skill)
        msg.u8(1).u16(0).u16(0);
    // The total capacity comes first and the base second, both in hundredths: 800 and 400. The
    // events fire the other way round, base before total.
    msg.u32(80000).u32(40000).u16(12).u16(30).u8(2);
    msg.doubleValue(1, zero + 15).u8(4);
    for (int i = 1; i <= 5; ++i)
        msg.doubleValue(0, zero + uint32_t(i));
    msg.u16(5).u16(6).u16(7).doubleValue(2, zero + 25).doubleValue(0, zero).u16(9);
    // Element 3 twice: the first value stays.
    msg.u8(3).u8(3).doubleValue(2, zero + 50).u8(1).doubleValue(0, zero + 1).u8(3).doubleValue(0, zero + 9);
    msg.doubleValue(0, zero + 1).doubleValue(0, zero + 2).doubleValue(0, zero + 3);
    feed(withMarker(msg));
    // Element 3 keeps 0.5, from 50 at precision 2; the later 9 for the same element is read but
    // dropped. The marker at the end shows that the repeated entry was still consumed.
    EXPECT_EQ(recorded(),
        "onBaseCapacityChange 400; onTotalCapacityChange 800 0; onFlatDamageHealingChange 12; "
        "onAttackInfoChange 30 2; onConvertedDamageChange 1.5 4; onImbuementsChange 1 2 3 4 5; "
        "onDefenseInfoChange 5 6 7 0.25 0 9; onCombatAbsorbValuesChange {1=1,3=0.5}; "
        "onForgeBonusesChange 1 2 3; onMultiUseCooldown 4242");
}

TEST_F(PlayerSession, SmallPlayerMessages)
{
    watchPlayer({ "onPremiumChange", "onVocationChange", "onSpellsChange", "onBlessingsChange", "onStatesChange" });
    watchGame({ "onSpellCooldown", "onSpellGroupCooldown", "onMultiUseCooldown", "onRestingAreaState",
        "onResourcesBalanceChange", "onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange" });

    // Basic data (1098: premium expiry, 8-bit spell ids); twice, the second changes nothing.
    const Bytes basic = ServerMessage().u8(0x9F).u8(1).u32(0).u8(4).u16(3).u8(1).u8(2).u8(3);
    feed(basic);
    feed(basic);
    // The events appear once although the message was fed twice. The spell event carries the new
    // list and then the old one, empty at first.
    EXPECT_EQ(recorded(), "onPremiumChange true; onVocationChange 4 0; onSpellsChange {1=1,2=2,3=3} {}");
    EXPECT_EQ(m_player->getVocation(), 4);

    // Blessings carry no status before 1200; a status alone is a change from 1200 on.
    feed(ServerMessage().u8(0x9C).u16(5));
    EXPECT_EQ(m_player->getBlessings(), 5);
    EXPECT_EQ(recorded(), "onBlessingsChange 5 0 0");
    session(1200);
    watchPlayer({ "onBlessingsChange" });
    feed(ServerMessage().u8(0x9C).u16(0).u8(1));
    // The blessings are 0 before and after, so the status of 1 is what triggers the event.
    EXPECT_EQ(recorded(), "onBlessingsChange 0 0 1");

    // Three messages in one feed: each must stop exactly at its last byte for the next opcode to
    // be found.
    feed(ServerMessage().u8(0xA4).u8(7).u32(1000).u8(0xA5).u8(2).u32(500).u8(0xA6).u32(250));
    feed(ServerMessage().u8(0xA9).u8(1).u8(0).string("rest"));
    feed(ServerMessage().u8(0xA7).u8(1).u8(1).u8(0).u8(2));
    EXPECT_EQ(recorded(),
        "onSpellCooldown 7 1000; onSpellGroupCooldown 2 500; onMultiUseCooldown 250; onRestingAreaState 1 0 rest; "
        "onFightModeChange 1; onChaseModeChange 1; onSafeFightChange false; onPVPModeChange 2");

    // The ignored messages are read to their ends.
    watchGame({ "onMultiUseCooldown" });
    feed(withMarker(ServerMessage().u8(0x98).u32(1).u8(2).u8(0x9D).u32(3).u8(0x9E).u8(2).u8(1).u8(1).u8(0xA8).u8(4)));
    // Nothing but the marker may be recorded: the messages before it fire none of the watched
    // events and leave no byte behind.
    EXPECT_EQ(recorded(), MARKER);
}

TEST_F(PlayerSession, ResourceBalanceWidthDependsOnTheType)
{
    watchGame({ "onResourcesBalanceChange", "onMultiUseCooldown" });
    // Types 86 and 30 carry a 32-bit balance, 85 and 2 a 64-bit one. A wrong width shows at once:
    // reading 64 bits for type 86 would swallow four of the marker's five bytes.
    struct Case
    {
        uint8_t type;
        bool narrow;
    } cases[] = { { 86, true }, { 30, true }, { 85, false }, { 2, false } };
    for (const auto& c : cases) {
        ServerMessage msg;
        msg.u8(0xEE).u8(c.type);
        if (c.narrow)
            msg.u32(1000);
        else
            msg.u64(1000);
        feed(withMarker(msg));
        EXPECT_EQ(recorded(), "onResourcesBalanceChange 1000 0 " + std::to_string(c.type) + "; " + MARKER)
            << int(c.type);
    }
    EXPECT_EQ(m_player->getResourceBalance(Lmc::ResourceTypes_t(86)), 1000u);
}

TEST_F(PlayerSession, StatesWidthAndTheWalkItFinishes)
{
    watchPlayer({ "onStatesChange" });
    // 1098 with feature 48: 16-bit states.
    feed(withMarker(ServerMessage().u8(0xA2).u16(0x1234)));
    EXPECT_EQ(m_player->getStates(), 0x1234u);

    session(1405, {}, { 108 });
    watchPlayer({ "onStatesChange" });
    feed(ServerMessage().u8(0xA2).u64(uint64_t{ 1 } << 40));
    // Bit 40 lies outside 32 bits, so 1099511627776 arrives only if no step on the way to Lua
    // narrows the value.
    EXPECT_EQ(recorded(), "onStatesChange 1099511627776 0");
}

TEST_F(PlayerSession, BadCountsAreRefusedBeforeAnythingIsReserved)
{
    watchPlayer({ "onPremiumChange", "onSpellsChange" });
    errors().clear();
    // 65535 spell ids announced, two bytes present.
    feed(ServerMessage().u8(0x9F).u8(1).u32(0).u8(4).u16(65535).u8(1).u8(2));
    // The premium flag stands before the bad count, yet its event does not fire: the message is
    // applied as a whole or not at all.
    EXPECT_EQ(recorded(), "");
    EXPECT_TRUE(m_player->getSpells().empty());
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors()[0].find("invalid spell count 65535"), std::string::npos) << errors()[0];

    // A skill message that ends early changes nothing either.
    feed(ServerMessage().u8(0xA1).u16(50).u16(50));
    // The message stops after its first two numbers, and no skill has been touched.
    EXPECT_EQ(m_player->getSkillLevel(Lmc::Fist), 0);
}

TEST_F(PlayerSession, ScriptsReachTheWalkingGroupsOfGGame)
{
    // The result starts with the names that are not functions, so nothing before the first bar
    // means all are bound. Then come the step limit read back as 3, the refused direction 8 and
    // the accepted step east.
    EXPECT_EQ(runLuaChunk(R"lua(
        local names = {}
        for _, name in ipairs({ 'walk', 'autoWalk', 'forceWalk', 'turn', 'stop', 'getWalkMaxSteps', 'setWalkMaxSteps' }) do
            if type(g_game[name]) ~= 'function' then names[#names + 1] = name end
        end
        g_game.setWalkMaxSteps(3)
        local steps = g_game.getWalkMaxSteps()
        g_game.setWalkMaxSteps(1)
        return table.concat(names, ',') .. '|' .. steps .. '|' .. tostring(g_game.walk(8)) .. '|' .. tostring(g_game.walk(1))
    )lua"),
        "|3|false|true");
    runLuaChunk("g_game.autoWalk({ 0, 6 }, { x = 100, y = 100, z = 7 }) g_game.turn(2) g_game.stop() g_game.forceWalk(5)");
    // The first message, 0x66, is the walk(1) of the previous chunk, as nothing was cleared in
    // between. The path { 0, 6 }, north and south-west, goes out as codes 3 and 6.
    EXPECT_EQ(sent(), (std::vector<Bytes>{ bytes({ 0x66 }), bytes({ 0x64, 2, 3, 6 }), bytes({ 0x71 }), bytes({ 0x69 }), bytes({ 0x6B }) }));
}

} // namespace
