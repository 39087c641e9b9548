/*
 * Checks Thing and its item, effect and missile kinds by building them directly and asking them
 * questions, mostly without a map. ProbeThing lets a test choose the type and kind freely, while
 * Item, Effect and Missile go through their own create functions and type lookup. Several answers
 * depend on shared globals: the client version and open containers in g_game, the clock, the log
 * and the statistics counters. A test therefore sets the global first, then asks, and compares
 * counters by difference rather than by absolute value.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/container.h"
#include "client/session/game.h"
#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/missile.h"
#include "client/world/model/thing.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"

namespace {

// Base of the clock times the tests set: a whole second, far ahead of the real clock.

// A thing of any type, creature or not, that counts its position changes.
class ProbeThing : public Thing
{
public:
    // With the defaults the probe has no type and is no creature, which is the null-type case
    // several tests rely on. The type pointer is not owned, so the type must outlive the probe.
    explicit ProbeThing(ThingType* type = nullptr, bool creature = false) :
        m_type(type),
        m_creature(creature) { }

    ThingType* getThingType() const override { return m_type; }
    bool isCreature() override { return m_creature; }
    // Counts calls and keeps just the latest pair of positions, so a test can tell a repeated
    // report from a missing one.
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        ++changes;
        lastNew = newPos;
        lastOld = oldPos;
    }

    int changes{ 0 };
    Position lastNew;
    Position lastOld;

private:
    ThingType* m_type;
    bool m_creature;
};

class ThingTest : public WorldFixture
{
protected:
    static ThingType* itemType(uint16_t id) { return g_things.rawThingType(id, ThingCategoryItem); }
};

// Common is what none of the ground, border, bottom and top flags claim, and never a creature.
TEST_F(ThingTest, StackPriorityAndCommonnessFollowTheTypeAndTheKindOfThing)
{
    // Both handles stay in locals until the test ends, because the table below stores the bare
    // pointers taken from them.
    const auto border = installThingType(ThingCategoryItem, 140, {}, { ThingFlagGroundBorder });
    const auto splash = installThingType(ThingCategoryItem, 141, {}, { ThingFlagSplash });

    // Priority and commonness are separate answers. At client version 800 the splash sorts with
    // the ground yet still counts as common; at 801 its priority becomes common while that second
    // answer stays the same.
    const struct
    {
        const char* what;
        ThingType* type;
        bool creature;
        uint16_t version;
        int priority;
        bool common;
    } cases[] = {
        { "ground", itemType(100), false, 860, StackPriorityGround, false },
        { "ground border", border.get(), false, 860, StackPriorityGroundBorder, false },
        { "wall on bottom", itemType(108), false, 860, StackPriorityOnBottom, false },
        { "roof on top", itemType(123), false, 860, StackPriorityOnTop, false },
        { "sword", itemType(120), false, 860, StackPriorityCommon, true },
        { "no type at all", nullptr, false, 860, StackPriorityCommon, true },
        { "a creature is never ground", itemType(100), true, 860, StackPriorityCreature, false },
        { "a creature of a common type", itemType(120), true, 860, StackPriorityCreature, false },
        { "a creature without a type", nullptr, true, 860, StackPriorityCreature, false },
        { "old clients put splashes under everything", splash.get(), false, 800, StackPriorityGround, true },
        { "newer clients do not", splash.get(), false, 801, StackPriorityCommon, true },
    };
    for (const auto& c : cases) {
        // The version has to be set before the probe is asked, since the two splash rows differ in
        // nothing else.
        g_game.setClientVersion(c.version);
        ProbeThing thing(c.type, c.creature);
        EXPECT_EQ(thing.getStackPriority(), c.priority) << c.what;
        EXPECT_EQ(thing.isCommon(), c.common) << c.what;
    }
    // Type 100 answers as ground in the first row of the table, so the refusal here comes from the
    // creature kind alone.
    ProbeThing creature(itemType(100), true);
    EXPECT_FALSE(creature.isGround());
    EXPECT_FALSE(creature.isSingleGround());
}

TEST_F(ThingTest, ItemsInContainersAnswerTheirSlotAndContainer)
{
    // An item can find its container only through g_game, so the container is registered under the
    // same id it was built with.
    const auto container = std::make_shared<Container>(3);
    g_game.setContainer(3, container);

    const auto inContainer = Item::create(120);
    inContainer->setPosition(container->getSlotPosition(7));
    EXPECT_EQ(inContainer->getStackPos(), 7);
    EXPECT_EQ(inContainer->getParentContainer(), container);

    const auto inInventory = Item::create(120);
    // With x at 0xFFFF the position is off the map and z serves as the stack position. Here y is
    // 3, the id of the open container, but without the 0x40 bit it does not name a container, so
    // there is no parent.
    inInventory->setPosition(Position(0xFFFF, 3, 7));
    EXPECT_EQ(inInventory->getStackPos(), 7);
    EXPECT_EQ(inInventory->getParentContainer(), nullptr);

    const auto closedContainer = Item::create(120);
    // 0x40 | 9 is 0x49 and names container 9. No container is registered under that id, so the
    // parent is null.
    closedContainer->setPosition(Position(0xFFFF, 0x40 | 9, 1));
    EXPECT_EQ(closedContainer->getParentContainer(), nullptr);

    const auto onTile = Item::create(120);
    onTile->setPosition(Position(100, 100, 7));
    onTile->setStackPos(2);
    EXPECT_EQ(onTile->getStackPos(), 2);
    EXPECT_EQ(onTile->getParentContainer(), nullptr);
    // Must come before the next case, which logs one error on purpose.
    EXPECT_TRUE(errors().empty());

    const auto nowhere = Item::create(120);
    nowhere->setPosition(Position(100, 100, 7));
    // A map position without a stack position, and with no tile holding the item, gives -1 and an
    // error rather than a guess.
    EXPECT_EQ(nowhere->getStackPos(), -1);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("got a thing with invalid stackpos"), std::string::npos) << errors()[0];

    // g_game outlives the test, so the container is taken out again.
    g_game.setContainer(3, nullptr);
}

TEST_F(ThingTest, MarkAndHighlightPulseOnceASecond)
{
    ProbeThing thing(itemType(120));
    EXPECT_FALSE(thing.isMarked());
    EXPECT_FALSE(thing.isHighlighted());
    EXPECT_EQ(thing.getMarkedColor().rgba(), Color::white.rgba());

    thing.setMarked("red");
    thing.setHighlight("#00ff00");
    ASSERT_TRUE(thing.isMarked());
    ASSERT_TRUE(thing.isHighlighted());

    // The alpha is 0.1 + |500 - t| / 1000, with t the milliseconds into the current second. At 250
    // that is 0.1 + 0.25 = 0.35, at 500 it bottoms out at 0.1, and at 1000 the cycle starts over
    // at 0.6.
    const struct
    {
        int64_t at;
        float alpha;
    } cases[] = { { 0, 0.6f }, { 250, 0.35f }, { 500, 0.1f }, { 999, 0.599f }, { 1000, 0.6f } };
    for (const auto& c : cases) {
        setClock(T0 + c.at);
        const Color marked = thing.getMarkedColor();
        // The tolerance is one step of an 8-bit colour channel, because the alpha is rounded when
        // stored in one.
        EXPECT_NEAR(marked.aF(), c.alpha, 1.0f / 255) << c.at;
        EXPECT_EQ(marked.r(), 255) << c.at;
        EXPECT_EQ(marked.g(), 0) << c.at;
        EXPECT_NEAR(thing.getHighlightColor().aF(), c.alpha, 1.0f / 255) << c.at;
    }

    // White is the value that means unmarked, so setting it removes the mark.
    thing.setMarked("white");
    EXPECT_FALSE(thing.isMarked());
    EXPECT_EQ(thing.getMarkedColor().rgba(), Color::white.rgba());
}

TEST_F(ThingTest, ScaleGrowsLinearlyOverItsDuration)
{
    setClock(T0);
    ProbeThing thing;
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 1.0f);

    thing.setScaleFactor(2.0f, 1000);
    // The scale is the factor times elapsed time over duration: 2.0 * 250 / 1000 = 0.5. It starts
    // at 0, not at the earlier scale of 1, and stays at the full factor once the duration is over.
    const struct
    {
        int64_t at;
        float scale;
    } cases[] = { { 0, 0.0f }, { 250, 0.5f }, { 500, 1.0f }, { 1000, 2.0f }, { 60'000, 2.0f } };
    for (const auto& c : cases) {
        setClock(T0 + c.at);
        EXPECT_FLOAT_EQ(thing.getScaleFactor(), c.scale) << c.at;
    }

    // A duration of 0 gives the full factor at once, with the clock unmoved.
    thing.setScaleFactor(0.5f, 0);
    EXPECT_FLOAT_EQ(thing.getScaleFactor(), 0.5f);
}

TEST_F(ThingTest, PositionChangesAreReportedOnce)
{
    ProbeThing thing;
    thing.setPosition(Position(10, 20, 7));
    // The same position with another stack position is not a position change, so the count stays
    // at 1.
    thing.setPosition(Position(10, 20, 7), 4);
    EXPECT_EQ(thing.changes, 1);
    EXPECT_EQ(thing.lastOld, Position());
    thing.setPosition(Position(10, 20, 6));
    EXPECT_EQ(thing.changes, 2);
    EXPECT_EQ(thing.lastNew, Position(10, 20, 6));
    EXPECT_EQ(thing.lastOld, Position(10, 20, 7));
    EXPECT_EQ(thing.getPosition(), Position(10, 20, 6));
}

TEST_F(ThingTest, AThingWithoutATypeAnswersFalseAndZero)
{
    ProbeThing thing;
    EXPECT_FALSE(thing.isGround());
    EXPECT_FALSE(thing.isStackable());
    EXPECT_FALSE(thing.isContainer());
    EXPECT_FALSE(thing.hasLight());
    EXPECT_EQ(thing.getLight(), Light{});
    EXPECT_EQ(thing.getDisplacement(), Point());
    EXPECT_EQ(thing.getExactSize(), 0);
    EXPECT_EQ(thing.getAnimationPhases(), 0);
    EXPECT_EQ(thing.getMeanPrice(), 0);
    EXPECT_TRUE(thing.getNpcSaleData().empty());
    EXPECT_EQ(thing.getDefaultAction(), PLAYER_ACTION_NONE);
    EXPECT_FALSE(thing.canDraw());
    EXPECT_TRUE(errors().empty());

    // The same questions with a type forward to it.
    ProbeThing torch(itemType(115));
    EXPECT_TRUE(torch.hasLight());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(torch.getLight(), (Light{ 4, 206 }));
    EXPECT_TRUE(torch.isPickupable());
}

TEST_F(ThingTest, UnknownTypeIdsAreLoggedAndLeaveNoType)
{
    const auto item = Item::create(60000);
    const auto effect = Effect::create();
    effect->setId(999);
    const auto missile = Missile::create();
    // 70000 does not fit in 16 bits. The warning below must name it in full, which shows that the
    // id is checked before it could be cut down to 4464.
    missile->setId(70000);
    // Id 0 means no type and is not a fault.
    Item::create(0);

    EXPECT_EQ(item->getId(), 0u);
    EXPECT_EQ(effect->getId(), 0u);
    EXPECT_EQ(missile->getId(), 0u);
    EXPECT_FALSE(item->canDraw());
    // The exact list also proves that creating an item with id 0 logged nothing.
    EXPECT_EQ(warnings(), (std::vector<std::string>{ "unknown item id 60000", "unknown effect id 999", "unknown missile id 70000" }));
}

TEST_F(ThingTest, DrawCheckNeedsAnIdAVisibleColourAndAnOpaqueType)
{
    const auto item = Item::create(120);
    EXPECT_TRUE(item->canDraw());
    // White with zero alpha: the item itself could be drawn, but nothing would be seen.
    EXPECT_FALSE(item->canDraw(Color(0x00FFFFFFu)));
    item->setCanDraw(false);
    EXPECT_FALSE(item->canDraw());
    EXPECT_FALSE(Item::create(0)->canDraw());
}

TEST_F(ThingTest, ThingsAreCountedInTheStatistics)
{
    // The counters are global and other tests raise them too, so only the difference counts.
    const uint32_t created = g_stats.getCounter(Stats::ThingsCreated);
    const uint32_t destroyed = g_stats.getCounter(Stats::ThingsDestroyed);
    {
        // The inner block ends the life of both items before the counters are read again. A clone
        // counts as a thing of its own, hence 2 created and 2 destroyed.
        const auto item = Item::create(120);
        const auto copy = item->clone();
    }
    EXPECT_EQ(g_stats.getCounter(Stats::ThingsCreated) - created, 2u);
    EXPECT_EQ(g_stats.getCounter(Stats::ThingsDestroyed) - destroyed, 2u);
}

} // namespace
