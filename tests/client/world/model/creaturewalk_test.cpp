#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <limits>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "client/world/creaturefixture.h"
#include "client/world/model/player.h"

namespace {

class CreatureWalk : public CreatureFixture
{
protected:
    static inline const Position HOME{ 100, 100, 7 };

    void SetUp() override
    {
        CreatureFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (int x = 98; x <= 102; ++x)
            for (int y = 98; y <= 102; ++y)
                groundAt(Position(x, y, 7));
    }

    void TearDown() override
    {
        CreatureFixture::TearDown();
        g_gameConfig = GameConfig();
        g_game.setServerBeat(50);
        g_game.setSpeedFactors(0, 0, 0);
    }

    // Reads a setup file with the given creature section.
    void useCreatureSetup(const std::string& lines)
    {
        std::filesystem::create_directories(m_root / "data");
        writeFile("data/setup.ztml", "game\n  creature\n" + lines);
        g_gameConfig = GameConfig();
        g_gameConfig.init();
        g_gameConfig.setLastSupportedVersion(1500);
    }

    // A creature standing on the map with the given speed.
    template<typename T = Creature>
    std::shared_ptr<T> placed(uint32_t id, const Position& pos, uint16_t speed = 220)
    {
        auto creature = newCreature<T>(id);
        g_map.addCreature(creature);
        g_map.addThing(creature, pos);
        creature->setSpeed(speed);
        poll();
        return creature;
    }

    // Moves the creature the way a creature-move message does: off its tile and on the next.
    static void move(const CreaturePtr& creature, const Position& to)
    {
        creature->allowAppearWalk();
        g_map.removeThing(creature);
        g_map.addThing(creature, to);
    }
};

TEST_F(CreatureWalk, StepDurationFollowsVersionFormulaAndGround)
{
    const struct
    {
        uint16_t version;
        bool forceNewFormula;
        uint16_t speed;
        int ground; // 0: no tile, -1: a tile without ground
        uint16_t straight, diagonal;
    } cases[] = {
        { 860, true, 220, GRASS, 700, 2100 },  // 681 rounded up to the beat
        { 860, false, 220, GRASS, 700, 2100 }, // from 860 on the beat applies anyway
        { 854, false, 220, GRASS, 681, 2043 }, // between the thresholds: no beat, factor 3
        { 810, false, 220, GRASS, 681, 1362 }, // old diagonal factor 2
        { 810, true, 220, GRASS, 700, 2100 },
        { 860, true, 220, 102, 750, 2250 }, // ground speed 160: 727 rounded up
        { 860, true, 100, 105, 1000, 3000 },
        { 860, true, 220, -1, 500, 1500 },     // no ground: speed 100
        { 860, true, 220, 0, 700, 2100 },      // no tile: speed 150
        { 810, false, 2, GRASS, 9464, 18928 }, // 75000 and 150000 kept in 16 bits
        { 860, true, 0, GRASS, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << (c.forceNewFormula ? " forced " : " ") << c.speed << " " << c.ground);
        useCreatureSetup(std::string("    force-new-walking-formula: ") + (c.forceNewFormula ? "true" : "false") + "\n");
        g_game.setClientVersion(c.version);

        const Position target(110, 110, 7);
        g_map.cleanTile(target);
        if (c.ground > 0)
            groundAt(target, c.ground);
        else if (c.ground < 0)
            g_map.createTile(target);

        const auto creature = newCreature(5);
        creature->setPosition(Position(109, 109, 7));
        creature->setSpeed(c.speed);
        creature->walk(Position(109, 109, 7), target); // a diagonal step onto the target
        EXPECT_EQ(creature->getStepDuration(true), c.straight);
        EXPECT_EQ(creature->getStepDuration(false), c.diagonal);
        creature->terminateWalk();
    }
}

TEST_F(CreatureWalk, SpeedFormulaAndPlayerDiagonalFactor)
{
    useCreatureSetup("    diagonal-walk-speed: 2.5\n  player\n    diagonal-walk-speed: 1.5\n");
    g_game.enableFeature(36);
    g_game.setSpeedFactors(857.36, 261.29, -4795.01);

    const CreaturePtr monster = newCreature(5);
    const CreaturePtr player = newCreature<Player>(6);
    for (const CreaturePtr& creature : { monster, player }) {
        creature->setPosition(HOME);
        creature->setSpeed(220);
        creature->walk(HOME, Position(101, 101, 7));
    }
    // floor(857.36 ln(220 + 261.29) - 4795.01 + 0.5) = 500: 150000 / 500 = 300
    EXPECT_EQ(monster->getFormulaSpeed(), 500);
    EXPECT_EQ(monster->getStepDuration(true), 300);
    EXPECT_EQ(monster->getStepDuration(false), 750);
    EXPECT_EQ(player->getStepDuration(false), 450);
    monster->terminateWalk();
    player->terminateWalk();
}

// The speed factors come from the server's login message: whatever they hold, the formula speed
// stays in the speed range.
TEST_F(CreatureWalk, ServerSpeedFactorsOutOfRangeKeepTheFormulaSpeedInRange)
{
    useCreatureSetup("");
    g_game.enableFeature(36);
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double k1, k2, k3;
        uint16_t expected;
    } cases[] = {
        { 1e12, 1, 1, 65535 }, // far above the range
        { -1e12, 1, 1, 1 },    // far below it
        { inf, 1, 1, 65535 },
        { 1, 1, std::numeric_limits<double>::quiet_NaN(), 1 },
        { 1, -300, 1, 1 }, // the logarithm of a negative number
    };
    for (const auto& c : cases) {
        g_game.setSpeedFactors(c.k1, c.k2, c.k3);
        const CreaturePtr creature = newCreature(7);
        creature->setSpeed(1);
        creature->setSpeed(220);
        EXPECT_EQ(creature->getFormulaSpeed(), c.expected) << c.k1 << " " << c.k2 << " " << c.k3;
    }
}

TEST_F(CreatureWalk, OffsetFollowsTheClockInEveryDirection)
{
    const struct
    {
        Position from;
        Point halfway;
    } cases[] = {
        { { 100, 101, 7 }, { 0, 16 } },
        { { 99, 101, 7 }, { -16, 16 } },
        { { 99, 100, 7 }, { -16, 0 } },
        { { 99, 99, 7 }, { -16, -16 } },
        { { 100, 99, 7 }, { 0, -16 } },
        { { 101, 99, 7 }, { 16, -16 } },
        { { 101, 100, 7 }, { 16, 0 } },
        { { 101, 101, 7 }, { 16, 16 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toString());
        const auto creature = placed(5, c.from);
        move(creature, HOME);
        EXPECT_TRUE(creature->isWalking());
        EXPECT_EQ(creature->getWalkedPixels(), 0);
        advance(350); // half of the 700 ms step
        EXPECT_EQ(creature->getWalkedPixels(), 16);
        EXPECT_EQ(creature->getWalkOffset(), c.halfway);
        advance(350);
        EXPECT_FALSE(creature->isWalking());
        EXPECT_EQ(creature->getWalkOffset(), Point());
        EXPECT_EQ(creature->getWalkingTile(), nullptr);
        g_map.removeThing(creature);
        poll();
    }
}

TEST_F(CreatureWalk, WalkingTileLegsAndTheEndOfAStep)
{
    const auto creature = placed(5, Position(100, 101, 7));
    watch("c", creature, { "onWalk", "onAppear", "onDisappear" });
    move(creature, HOME);
    EXPECT_EQ(recorded(), "onWalk {x=100,y=101,z=7} {x=100,y=100,z=7}");
    EXPECT_EQ(creature->getLastStepFromPosition(), Position(100, 101, 7));
    EXPECT_EQ(creature->getLastStepToPosition(), HOME);

    // Drawn over the tile it left until it has moved over the new one.
    const TilePtr old = g_map.getTile(Position(100, 101, 7));
    EXPECT_EQ(creature->getWalkingTile(), old);
    ASSERT_EQ(old->getWalkingCreatures().size(), 1u);

    advance(300);
    EXPECT_GT(creature->getWalkAnimationPhase(), 0);
    creature->setPendingTurn(Lmc::East);
    EXPECT_EQ(creature->getDirection(), Lmc::North);

    // The clock going back does not move the creature back.
    const uint8_t walked = creature->getWalkedPixels();
    setTime(m_now - 200);
    creature->advanceWalk();
    EXPECT_EQ(creature->getWalkedPixels(), walked);
    setTime(m_now + 200);

    advance(400);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getDirection(), Lmc::East); // the turn received during the step
    EXPECT_TRUE(old->getWalkingCreatures().empty());
    // The legs stay in their last phase for one server beat, so that the next step continues them.
    EXPECT_GT(creature->getWalkAnimationPhase(), 0);
    advance(50);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
}

TEST_F(CreatureWalk, AppearingFarAwayOrWithoutAMoveMessageBlinks)
{
    const struct
    {
        Position to;
        bool moveMessage;
    } cases[] = {
        { { 102, 100, 7 }, true },
        { { 101, 100, 7 }, false },
        { { 101, 100, 6 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.toString());
        const auto creature = placed(5, HOME);
        watch("c", creature, { "onWalk", "onAppear", "onDisappear" });
        if (c.moveMessage)
            creature->allowAppearWalk();
        g_map.removeThing(creature);
        g_map.addThing(creature, c.to);
        EXPECT_FALSE(creature->isWalking());
        EXPECT_EQ(recorded(), "onDisappear; onAppear");
        poll();
        EXPECT_FALSE(creature->isRemoved()); // the disappearance was cancelled
        EXPECT_EQ(recorded(), "");
        g_map.removeThing(creature);
        poll();
    }
}

TEST_F(CreatureWalk, EveryLeaveNotUndoneDisappearsOnceInTheOrderOfLeaving)
{
    const auto a = placed(5, HOME);
    const auto b = placed(6, Position(101, 100, 7));
    runLuaChunk("events = {}");
    for (const auto& [name, creature] : { std::pair{ "a", a }, std::pair{ "b", b } }) {
        g_lua.pushObject(creature);
        g_lua.setGlobal(name);
        runLuaChunk(std::string(name) + ".onDisappear = function() events[#events + 1] = '" + name + "' end");
    }

    g_map.removeThing(a);
    poll();
    EXPECT_EQ(recorded(), "a");
    // Back, and gone again.
    g_map.addThing(a, HOME);
    g_map.removeThing(a);
    poll();
    EXPECT_EQ(recorded(), "a");
    EXPECT_TRUE(a->isRemoved());

    // a leaves again before the pass that drops its cancelled leave: it disappears after b.
    g_map.addThing(a, HOME);
    g_map.removeThing(a);
    g_map.removeThing(b);
    g_map.addThing(a, HOME);
    g_map.removeThing(a);
    poll();
    EXPECT_EQ(recorded(), "b; a");
}

TEST_F(CreatureWalk, LeavingTheMapRunsInTheNextPassAndDropsTheTarget)
{
    const auto creature = placed(5, HOME);
    EXPECT_FALSE(creature->isRemoved());
    watch("c", creature, { "onDisappear", "onPositionChange" });
    g_game.attack(creature);

    g_map.removeThing(creature);
    EXPECT_FALSE(creature->isRemoved());
    EXPECT_EQ(recorded(), "");
    poll();
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_FALSE(creature->getPosition().isValid(g_gameConfig.getMapMaxZ()));
    EXPECT_EQ(recorded(), "onDisappear; onPositionChange nil {x=100,y=100,z=7}");
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
}

TEST_F(CreatureWalk, CameraCreatureStepsEveryPass)
{
    const auto creature = placed(5, Position(99, 100, 7));
    creature->setCameraFollowing(true);
    move(creature, HOME);
    advance(100);
    EXPECT_EQ(creature->getWalkedPixels(), 4);
    poll();
    EXPECT_TRUE(creature->isWalking());
    advance(600);
    EXPECT_FALSE(creature->isWalking());
}

TEST_F(CreatureWalk, SpeedChangeDuringAStepReschedules)
{
    const auto creature = placed(5, Position(99, 100, 7));
    move(creature, HOME);
    advance(350);
    EXPECT_EQ(creature->getWalkedPixels(), 16);
    creature->setSpeed(110); // 1364 rounded up to 1400 ms a step
    EXPECT_EQ(creature->getStepDuration(true), 1400);
    EXPECT_EQ(creature->getWalkedPixels(), 16); // never back
    advance(700);
    EXPECT_TRUE(creature->isWalking());
    advance(400);
    EXPECT_FALSE(creature->isWalking());
}

TEST_F(CreatureWalk, JumpRisesToItsHeightAndLands)
{
    const auto creature = placed(5, HOME);
    creature->jump(32, 1000);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    advance(250);
    EXPECT_NEAR(creature->getJumpOffset().y, 24.f, 0.01f);
    advance(250);
    EXPECT_NEAR(creature->getJumpOffset().x, 32.f, 0.01f);
    EXPECT_NEAR(creature->getJumpOffset().y, 32.f, 0.01f);

    creature->jump(10, 100); // ignored while in the air
    advance(100);
    EXPECT_NEAR(creature->getJumpOffset().y, 30.72f, 0.01f);

    advance(400);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    creature->jump(8, 200); // a new jump once landed
    advance(100);
    EXPECT_NEAR(creature->getJumpOffset().y, 8.f, 0.01f);
}

TEST_F(CreatureWalk, StaticWalkingAnimatesInPlaceAndLetsGo)
{
    auto creature = newCreature(5);
    // The person has a standing pose and two steps: 400 ms over two phases is one phase per 200 ms.
    creature->setStaticWalking(400);
    const int phases[] = { 1, 2, 1 };
    for (int phase : phases) {
        advance(200);
        EXPECT_EQ(creature->getWalkAnimationPhase(), phase);
    }
    creature->setStaticWalking(0);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    advance(400);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);

    // The cycle lets the creature go once nobody else holds it.
    creature->setStaticWalking(400);
    const std::weak_ptr<Creature> watched = creature;
    creature.reset();
    advance(20);
    EXPECT_TRUE(watched.expired());
}

TEST_F(CreatureWalk, ElevationFollowsTheStepWhenAsked)
{
    const Position table(101, 100, 7);
    g_map.getTile(table)->addThing(item(119), -1);
    const int raised = g_map.getTile(table)->getDrawElevation();
    ASSERT_GT(raised, 0);

    const auto creature = placed(5, HOME);
    EXPECT_EQ(creature->getDrawElevation(), 0);
    move(creature, table);
    advance(350);
    // Halfway the creature is drawn over the table's tile and takes its elevation at once, or
    // glides up with the step when the server asks for it.
    EXPECT_EQ(creature->getWalkingTile(), g_map.getTile(table));
    EXPECT_EQ(creature->getDrawElevation(), raised);
    g_game.enableFeature(115);
    EXPECT_EQ(creature->getDrawElevation(), static_cast<int>(raised * 0.5f));
    advance(350);
    EXPECT_EQ(creature->getDrawElevation(), raised);
}

}
