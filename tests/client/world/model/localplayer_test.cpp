/*
 * Drives the local player through walking, auto-walking, death, inventory and status changes, and
 * checks both its state and the Lua events it fires. Time moves only when a test calls advance, so
 * step ends, locks and correction delays can be hit to the millisecond. A pre-walk shows a step
 * before the server has answered; tests then play the server by calling walk or cancelWalk. Events
 * gather in a record that recorded() returns and empties, so each check sees only what happened
 * since the last one. The final test reaches the same player from scripts.
 */
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/game.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/creaturefixture.h"

namespace {

// The local player standing on a 7 x 7 grass field around (100, 100, 7) as the session's player,
// with its Lua events recorded. Speed 750 on grass (150) gives 200 ms steps.
class LocalPlayerTest : public CreatureFixture
{
protected:
    static inline const Position HOME{ 100, 100, 7 };
    static constexpr uint16_t SPEED = 750;
    // Follows from the speed and the ground: 150 * 1000 / 750 = 200 ms. It has to change together
    // with SPEED.
    static constexpr int STEP = 200;

    // The player gets its speed and full health before it becomes the session's player, since one
    // with 0 health cannot walk. The poll flushes what the setup has queued, and the watch starts
    // after it, so the tests begin with an empty record.
    void SetUp() override
    {
        CreatureFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (int x = 97; x <= 103; ++x)
            for (int y = 97; y <= 103; ++y)
                groundAt(Position(x, y, 7));
        player = newCreature<LocalPlayer>(1);
        g_map.addCreature(player);
        g_map.addThing(player, HOME);
        player->setSpeed(SPEED);
        player->setHealthPercent(100);
        g_game.setLocalPlayer(player);
        poll();
        watch("player", player, { "onPositionChange", "onCancelWalk", "onWalkFinish", "onAutoWalkFail" });
    }

    // The step limit and feature 131 live in the global game object and are put back for later
    // tests. The player is let go before the base teardown, so the fixture no longer holds a
    // reference to it then.
    void TearDown() override
    {
        player->stopAutoWalk();
        g_game.setWalkMaxSteps(1);
        g_game.disableFeature(131);
        player.reset();
        CreatureFixture::TearDown();
    }

    // Ends the running step animation by letting its time pass.
    void finishStep() { advance(STEP + 50); }

    std::shared_ptr<LocalPlayer> player;
};

// Locks do not add up and a shorter one does not cut a longer one: after locks of 100 and 50 ms
// the walk is free once 100 ms have passed. The argument of canWalk tells it to ignore the lock.
TEST_F(LocalPlayerTest, WalkLockKeepsTheLaterEndAndCanBeIgnored)
{
    // A new creature's step clock starts at its creation.
    EXPECT_FALSE(player->canWalk(true));
    // One full step has to pass first; until then canWalk would refuse for the step time and the
    // checks would say nothing about the lock.
    advance(STEP);
    player->lockWalk(100);
    player->lockWalk(50);
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_FALSE(player->canWalk(false));
    EXPECT_TRUE(player->canWalk(true));

    // At 60 ms the shorter lock would have ended while the longer one still holds. Another 50 ms
    // make 110, past both.
    advance(60);
    EXPECT_TRUE(player->isWalkLocked()) << "the 50 ms lock did not shorten the 100 ms one";
    advance(50);
    EXPECT_FALSE(player->isWalkLocked());

    player->lockWalk(500);
    player->unlockWalk();
    EXPECT_FALSE(player->isWalkLocked());
    EXPECT_TRUE(player->canWalk(false));
}

// While a pre-walk is queued, getPosition answers with the queued square, not the stored one. The
// event carries the new position first and the old one second.
TEST_F(LocalPlayerTest, PreWalkShowsTheStepAndTheServerConfirmsOrCorrectsIt)
{
    player->preWalk(Lmc::North);
    const Position north(100, 99, 7);
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_EQ(player->getPosition(), north);
    EXPECT_TRUE(player->isWalking());
    EXPECT_EQ(recorded(), "onPositionChange {x=100,y=99,z=7} {x=100,y=100,z=7}");

    // The server confirms: the queued square goes, the running animation is not restarted.
    advance(50);
    // No time passes between the two readings, so any difference would mean that walk() had
    // restarted the animation.
    const float progress = player->getStepProgress();
    player->walk(HOME, north);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isServerWalking());
    EXPECT_FLOAT_EQ(player->getStepProgress(), progress);
    finishStep();
    // Only the end of the step is recorded: the confirmation did not report the position a second
    // time.
    EXPECT_EQ(recorded(), "onWalkFinish");

    // Another pre-walk, and the server moves the player elsewhere instead.
    player->setPosition(north);
    player->preWalk(Lmc::North);
    const Position elsewhere(101, 99, 7);
    // The queued square is (100, 98, 7), but the server names (101, 99, 7). The queue is dropped
    // and the step goes on as one led by the server until terminateWalk ends it.
    player->walk(north, elsewhere);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_EQ(player->getLastStepToPosition(), elsewhere);
    player->terminateWalk();
    EXPECT_FALSE(player->isServerWalking());
}

TEST_F(LocalPlayerTest, UnconfirmedPreWalkIsUndoneAfterTheCorrectionDelay)
{
    // No ping is known: the delay is the step duration plus 100 ms.
    EXPECT_EQ(player->getAdjustInvalidPosDelay(), STEP + 100);

    player->preWalk(Lmc::East);
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    // The delay is 200 + 100 = 300 ms. At 299 the step still stands, and one millisecond later the
    // player is back on its stored square.
    advance(STEP + 99);
    EXPECT_TRUE(player->isPreWalking());
    advance(1);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_EQ(player->getPosition(), HOME);
}

// canWalk weighs three things here: whether the player lives, whether the running step is over,
// and how many squares are queued against the limit.
TEST_F(LocalPlayerTest, CanWalkFollowsTheStepLimitAndTheStepTime)
{
    // Walk max steps 1 and one square queued: not while the step runs, but after it.
    player->preWalk(Lmc::South);
    EXPECT_FALSE(player->canWalk(false));
    // 250 ms pass, enough for the 200 ms step but less than the 300 ms after which an unconfirmed
    // pre-walk is undone. The square must therefore still be queued, as the ASSERT checks.
    finishStep();
    ASSERT_TRUE(player->isPreWalking());
    EXPECT_TRUE(player->canWalk(false));

    // Two squares queued exceed the limit.
    player->preWalk(Lmc::South);
    // Now 500 ms have passed since the first pre-walk. Both squares must still be waiting,
    // otherwise a limit of 1 would allow the step again.
    finishStep();
    EXPECT_FALSE(player->canWalk(false));
    g_game.setWalkMaxSteps(2);
    EXPECT_TRUE(player->canWalk(false));

    // With 0 nothing may be queued away from the stored position.
    g_game.setWalkMaxSteps(0);
    EXPECT_FALSE(player->canWalk(false));
    player->clearPreWalkQueue();
    EXPECT_TRUE(player->canWalk(false));

    // The dead do not walk.
    player->setHealthPercent(0);
    // Asked with the lock ignored, so the refusal can only come from the health.
    EXPECT_FALSE(player->canWalk(true));
}

// Cancelling drops the queued square, stops the animation and locks walking. The direction sent
// along turns the player, except for 8, which means none.
TEST_F(LocalPlayerTest, CancelWalkEndsThePreWalkLocksAndTurns)
{
    player->preWalk(Lmc::West);
    // Throws away the position change of the pre-walk, so the next check sees only what the cancel
    // fires.
    recorded();
    player->cancelWalk(Lmc::InvalidDirection);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking());
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_EQ(player->getDirection(), Lmc::West) << "direction 8 keeps the facing";
    EXPECT_EQ(recorded(), "onWalkFinish; onCancelWalk 8");

    // Nothing is being walked any more, so this time there is no onWalkFinish, only the report
    // with direction 2.
    player->cancelWalk(Lmc::South);
    EXPECT_EQ(player->getDirection(), Lmc::South);
    EXPECT_EQ(recorded(), "onCancelWalk 2");
}

// During an auto-walk a cancel is first taken as a reason to try again. Four cancels pass in
// silence and raise the counter from 1 to 4; the fifth gives up the goal and reports.
TEST_F(LocalPlayerTest, CancelDuringAutoWalkRetriesFourTimesBeforeItReports)
{
    const Position goal(103, 100, 7);
    player->autoWalk(goal);
    ASSERT_TRUE(player->isAutoWalking());

    for (int retry = 1; retry <= 4; ++retry) {
        player->cancelWalk(Lmc::North);
        EXPECT_EQ(recorded(), "") << "retry " << retry << " fires nothing";
        EXPECT_EQ(player->getAutoWalkRetries(), retry);
        EXPECT_TRUE(player->isAutoWalking());
    }
    player->cancelWalk(Lmc::North);
    EXPECT_EQ(recorded(), "onCancelWalk 0");
    EXPECT_FALSE(player->isAutoWalking());
}

// An answer counts only if its destination is the goal now pursued, because searches finish later
// than they are asked and the goal may have changed meanwhile.
TEST_F(LocalPlayerTest, AutoWalkResultsAreCheckedAgainstTheCurrentGoal)
{
    // To its own square: nothing to plan.
    EXPECT_TRUE(player->autoWalk(HOME));
    EXPECT_FALSE(player->isAutoWalking());

    const Position goal(102, 100, 7);
    player->autoWalk(goal);
    EXPECT_TRUE(player->isWalkLocked()) << "a fresh auto-walk locks walking for 250 ms";

    // Answers are built by hand and passed in directly, so the test decides their order and
    // content. The same object is reused with a new destination and status.
    auto result = std::make_shared<PathFindResult>();
    result->origin = HOME;
    result->destination = Position(99, 99, 7);
    result->status = Lmc::PathFindResultNoWay;
    player->onAutoWalkResult(result);
    EXPECT_TRUE(player->isAutoWalking()) << "an answer for another goal is dropped";
    EXPECT_EQ(recorded(), "");

    // A successful search with an empty path still fails, with result 0.
    result->destination = goal;
    result->status = Lmc::PathFindResultOk;
    player->onAutoWalkResult(result);
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(recorded(), "onAutoWalkFail 0");

    // The real search runs in the background and reaches the goal's answer through the dispatcher.
    player->autoWalk(Position(97, 97, 6));
    // The answer arrives from another thread and is delivered by poll. The loop ends as soon as it
    // is there; 60000 rounds of about 1 ms are the upper bound for a slow machine.
    for (int i = 0; i < 60000 && player->isAutoWalking(); ++i) {
        poll();
        if (player->isAutoWalking())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(player->isAutoWalking());
    const std::string failure = recorded();
    // rfind with position 0 tests for a prefix. The code behind it only has to differ from 0, the
    // result of a successful search with an empty path.
    EXPECT_EQ(failure.rfind("onAutoWalkFail ", 0), 0u) << failure;
    EXPECT_NE(failure, "onAutoWalkFail 0");
}

// The same answer that ends a first attempt is forgiven once a retry is counted, so the cancel
// comes first to raise the counter to 1.
TEST_F(LocalPlayerTest, FailedSearchIsRepeatedWhileARetryIsRunning)
{
    const Position goal(103, 103, 7);
    player->autoWalk(goal);
    player->cancelWalk(Lmc::North);
    ASSERT_EQ(player->getAutoWalkRetries(), 1);
    advance(200);
    ASSERT_TRUE(player->isAutoWalking());

    // The retry's search fails: it is asked again after 300 ms instead of failing.
    auto failed = std::make_shared<PathFindResult>();
    failed->origin = HOME;
    failed->destination = goal;
    failed->status = Lmc::PathFindResultNoWay;
    player->onAutoWalkResult(failed);
    EXPECT_EQ(recorded(), "");
    EXPECT_TRUE(player->isAutoWalking());
}

TEST_F(LocalPlayerTest, PreWalkIntoAnotherCreatureIsCancelled)
{
    // Another creature walks south onto the square the player pre-walks to.
    const auto other = newCreature<Creature>(2);
    g_map.addCreature(other);
    g_map.addThing(other, Position(101, 99, 7));
    other->setSpeed(SPEED);
    poll();
    // Plays a server move: the creature is taken from the old square, put on the new one, and then
    // told to animate between the two.
    g_map.removeThing(other);
    g_map.addThing(other, Position(101, 100, 7));
    other->walk(Position(101, 99, 7), Position(101, 100, 7));
    recorded();

    player->preWalk(Lmc::East);
    // At most 10 * 30 = 300 ms in small steps, since the cancel comes while time passes and not
    // within preWalk itself.
    for (int i = 0; i < 10 && player->isPreWalking(); ++i)
        advance(30);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_EQ(player->getPosition(), HOME);
    EXPECT_NE(recorded().find("onCancelWalk 8"), std::string::npos);

    // A passable creature does not stop the step.
    finishStep();
    other->setPassable(true);
    // The cancel above has locked walking. Without lifting the lock the second attempt would not
    // start from a free state.
    player->unlockWalk();
    player->preWalk(Lmc::East);
    advance(30);
    EXPECT_TRUE(player->isPreWalking());
}

TEST_F(LocalPlayerTest, DeathDuringAPreWalkEndsItAndLocksWalking)
{
    // Health percent 0 alone does not end the walk. The record is emptied after it, so the single
    // onWalkFinish belongs to setHealth(0, 100).
    player->preWalk(Lmc::North);
    player->setHealthPercent(0);
    recorded();
    player->setHealth(0, 100);
    EXPECT_FALSE(player->isWalking());
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_EQ(recorded(), "onWalkFinish");
}

// The range itself is excluded: x may differ by up to 7 and y by up to 5, so (107, 105) is the
// last corner seen, while x 108 and y 106 are just outside. Another floor is not seen even
// straight above.
TEST_F(LocalPlayerTest, SightCoversTheAwarenessRangeOfTheFloor)
{
    // The default range (8, 6): a 15 x 11 area.
    struct Case
    {
        Position pos;
        bool seen;
    } cases[] = {
        { Position(107, 105, 7), true },
        { Position(93, 95, 7), true },
        { Position(108, 100, 7), false },
        { Position(100, 106, 7), false },
        { Position(100, 100, 6), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(player->hasSight(c.pos), c.seen) << c.pos.toString();
}

// A bad index is logged and otherwise ignored: no event fires, and getters asked for one answer 0
// or null. Skill 16 is the highest valid index, which the last two lines prove by storing it.
TEST_F(LocalPlayerTest, IndexesOutOfRangeChangeNothing)
{
    watch("player", player, { "onSkillChange", "onInventoryChange" });
    errors().clear();
    player->setSkill(Lmc::Skill(17), 1, 1);
    player->setBaseSkill(Lmc::Skill(200), 1);
    player->setInventoryItem(Lmc::InventorySlot(16), Item::create(113));
    ASSERT_EQ(errors().size(), 3u);
    EXPECT_NE(errors()[0].find("invalid skill"), std::string::npos);
    EXPECT_NE(errors()[1].find("invalid skill"), std::string::npos);
    EXPECT_NE(errors()[2].find("invalid slot"), std::string::npos);
    EXPECT_EQ(recorded(), "");
    EXPECT_EQ(player->getSkillLevel(Lmc::Skill(17)), 0);
    EXPECT_EQ(player->getInventoryItem(Lmc::InventorySlot(200)), nullptr);

    player->setSkill(Lmc::Skill(16), 5, 50);
    // The arguments are the skill, the new level and percent, then the previous level and percent,
    // both 0 here.
    EXPECT_EQ(recorded(), "onSkillChange 16 5 50 0 0");
}

TEST_F(LocalPlayerTest, InventoryQuestionsCountSlotsContainersAndServerCounts)
{
    const ItemPtr coins = Item::create(113);
    coins->setCount(30);
    player->setInventoryItem(Lmc::InventorySlotAmmo, coins);
    // Id and tier have to match together, so tier 1 is not found. Id 0 stands for no item and must
    // not match the empty slots.
    EXPECT_TRUE(player->hasEquippedItemId(113, 0));
    EXPECT_FALSE(player->hasEquippedItemId(113, 1));
    EXPECT_FALSE(player->hasEquippedItemId(0, 0));
    EXPECT_EQ(player->getInventoryCount(113, 0), 30u);
    EXPECT_EQ(player->getInventoryCount(0, 0), 0u);

    // The server's own count wins over the sum.
    player->setInventoryCounts({ { { 113, 0 }, 500 } });
    EXPECT_EQ(player->getInventoryCount(113, 0), 500u);
}

// With feature 131 the percentage comes in hundredths, so 5050 reads as 50. The raw number stays
// stored: switching the feature off gives 5050 without another setLevel.
TEST_F(LocalPlayerTest, ValuesAndBalances)
{
    g_game.enableFeature(131);
    player->setLevel(8, 5050);
    EXPECT_EQ(player->getLevelPercent(), 50);
    g_game.disableFeature(131);
    EXPECT_EQ(player->getLevelPercent(), 5050);

    // The balance event is fired on g_game, not on the player, so the global handler is replaced
    // by one that records its arguments: new value, old value and type.
    runLuaChunk("function g_game.onResourcesBalanceChange(...) record('balance', ...) end");
    recorded();
    player->setResourceBalance(Lmc::RESOURCE_BANK_BALANCE, 100);
    player->setResourceBalance(Lmc::RESOURCE_GOLD_EQUIPPED, 50);
    // Sets the same value again. Only two balance events are expected below, so an unchanged value
    // fires nothing.
    player->setResourceBalance(Lmc::RESOURCE_GOLD_EQUIPPED, 50);
    EXPECT_EQ(player->getTotalMoney(), 150u);
    EXPECT_EQ(player->getResourceBalance(Lmc::ResourceTypes_t(90)), 0u);
    EXPECT_EQ(recorded(), "balance 100 0 0; balance 50 0 1");

    // Each setter called twice with equal values must fire once. The health event lists the new
    // pair followed by the old one.
    watch("player", player, { "onHealthChange", "onCombatAbsorbValuesChange", "onStatesChange" });
    player->setHealth(100, 200);
    player->setHealth(100, 200);
    player->setCombatAbsorbValues({ { 1, 0.5 } });
    player->setCombatAbsorbValues({ { 1, 0.5 } });
    player->setStates(64);
    EXPECT_EQ(recorded(), "onHealthChange 100 200 0 0; onCombatAbsorbValuesChange {1=0.5}; onStatesChange 64 0");

    // A NaN is never equal: the same map fires again.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    player->setCombatAbsorbValues({ { 1, nan } });
    player->setCombatAbsorbValues({ { 1, nan } });
    const std::string events = recorded();
    // The first event stands at the very start of the record and later ones follow after "; ", so
    // finding both forms proves that it fired twice.
    EXPECT_EQ(events.find("onCombatAbsorbValuesChange"), 0u);
    EXPECT_NE(events.find("; onCombatAbsorbValuesChange"), std::string::npos) << events;
}

} // namespace

namespace {

// rawget skips inheritance, so a method counts only if it is registered on LocalPlayer itself and
// not merely found on a base class. The missing names are collected, and one run then lists them
// together.
TEST_F(LocalPlayerTest, ScriptsReachTheLocalPlayerThroughItsLuaClass)
{
    const char* names[] = { "unlockWalk", "lockWalk", "isWalkLocked", "canWalk", "setStates", "setSkill", "setHealth",
        "setTotalCapacity", "setFreeCapacity", "setExperience", "setLevel", "setMana", "setManaShield", "setMagicLevel",
        "setSoul", "setStamina", "setKnown", "setInventoryItem", "getStates", "getSkillLevel", "getSkillBaseLevel",
        "getSkillLevelPercent", "getHealth", "getMaxHealth", "getFreeCapacity", "getExperience", "getLevel",
        "getLevelPercent", "getMana", "getMaxMana", "getManaShield", "getMaxManaShield", "getMagicLevel",
        "getMagicLevelPercent", "getSoul", "getStamina", "getOfflineTrainingTime", "getStoreExpBoostTime",
        "getRegenerationTime", "getBaseMagicLevel", "getTotalCapacity", "getBaseCapacity", "getInventoryItem",
        "hasEquippedItemId", "getInventoryCount", "getVocation", "getBlessings", "isPremium", "isKnown", "preWalk",
        "hasSight", "isAutoWalking", "stopAutoWalk", "isServerWalking", "isPreWalking", "isSupplyStashAvailable",
        "autoWalk", "getResourceBalance", "setResourceBalance", "getTotalMoney", "getHarmony", "isSerene" };
    std::string missing;
    for (const char* name : names) {
        if (runLuaChunk(std::string("return type(rawget(LocalPlayer, '") + name + "'))") != "function")
            missing += std::string(" ") + name;
    }
    EXPECT_EQ(missing, "");

    // The player's own vocation answers on the local player, the creature's on other creatures.
    player->setVocation(4);
    // The qualified call reaches the creature's own vocation, which is kept apart from the
    // player's. A script asking the local player must get 4, not 9.
    player->Creature::setVocation(9);
    EXPECT_EQ(runLuaChunk("return player:getVocation()"), "4");
    EXPECT_EQ(runLuaChunk("local c = Creature.create() c:setVocation(7) return c:getVocation()"), "7");

    // 9007199254740992 is 2 to the power of 53, up to which a double holds every integer, so the
    // experience survives the way through Lua unchanged. Soul 300 comes back as 300 - 256 = 44.
    // Slot 4 is empty and arrives as nil.
    EXPECT_EQ(runLuaChunk(R"lua(
        player:lockWalk(500)
        local locked = player:isWalkLocked()
        player:unlockWalk()
        player:setSkill(3, 40, 12)
        player:setHealth(150, 200)
        player:setExperience(9007199254740992)
        player:setSoul(300)
        player:setResourceBalance(0, 70)
        return table.concat({ tostring(locked), tostring(player:isWalkLocked()), player:getSkillLevel(3),
            player:getSkillLevelPercent(3), player:getHealth(), player:getMaxHealth(),
            string.format('%.0f', player:getExperience()), player:getSoul(), player:getTotalMoney(),
            tostring(player:getInventoryItem(4)), tostring(player:hasSight({ x = 101, y = 101, z = 7 })),
            tostring(player:isPreWalking()) }, ' ')
    )lua"),
        "true false 40 12 150 200 9007199254740992 44 70 nil true false");

    // Direction 1 is east, so the player shows at x 101. It can start because the chunk before has
    // removed its own lock.
    EXPECT_EQ(runLuaChunk("player:preWalk(1) return tostring(player:isPreWalking())"), "true");
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    // A negative number must raise a Lua error, which pcall turns into false, rather than wrap to
    // a huge unsigned value.
    EXPECT_EQ(runLuaChunk("local ok = pcall(function() player:setExperience(-1) end) return tostring(ok)"), "false");
}

} // namespace
