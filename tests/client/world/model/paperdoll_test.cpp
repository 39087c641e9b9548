/*
 * Checks the paperdoll registry, the flags and direction tables of a single paperdoll, and both as
 * Lua scripts reach them. Entries go into g_paperdolls by id with no more than a thing id; the
 * thing type is filled in by getById, so a test that needs the type looks the doll up first.
 * Refusals are reported through the log, and errors() is compared as a whole list, so one message
 * too many fails a test as well. Paperdolls built on the stack stay outside the registry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/world/attachablefixture.h"
#include "client/data/thingtype.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/paperdollmanager.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using PaperdollTest = AttachableFixture;

TEST_F(PaperdollTest, RegistryKeepsTheFirstOfAnIdAndLendsItOut)
{
    auto registered = g_paperdolls.registerPaperdoll(5, 1);
    ASSERT_NE(registered, nullptr);
    // Registration stores just the thing id 1; the getById below fills in the type on this same
    // object.
    EXPECT_EQ(registered->getThingType(), nullptr);
    EXPECT_EQ(g_paperdolls.registerPaperdoll(5, 2), nullptr);

    auto lent = g_paperdolls.getById(5);
    EXPECT_EQ(lent, registered);
    EXPECT_EQ(g_paperdolls.getById(5), lent);
    ASSERT_NE(lent->getThingType(), nullptr);
    EXPECT_EQ(lent->getThingType()->getId(), 1);
    EXPECT_EQ(lent->getThingType()->getCategory(), ThingCategoryCreature);
    EXPECT_EQ(lent->getThingId(), 1);

    // Removing an id that was never registered is silent: the error list below holds nothing for
    // 6.
    g_paperdolls.remove(6);
    g_paperdolls.remove(5);
    EXPECT_EQ(g_paperdolls.getById(5), nullptr);
    EXPECT_THAT(errors(), ElementsAre("PaperdollManager::register(5, 2): has already been registered.", "PaperdollManager::getById(5): not found."));
}

TEST_F(PaperdollTest, ThingsPastTheCreatureTypesAreRefusedEachTime)
{
    // Thing id 300 is accepted here and refused on lookup. The failure is not remembered, so two
    // lookups log two errors. Thing id 0 differs: its lookup returns the doll with a null type and
    // logs nothing.
    g_paperdolls.registerPaperdoll(1, 300);
    g_paperdolls.registerPaperdoll(2, 0);
    EXPECT_EQ(g_paperdolls.getById(1), nullptr);
    EXPECT_EQ(g_paperdolls.getById(1), nullptr);
    auto none = g_paperdolls.getById(2);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getThingType(), nullptr);
    EXPECT_THAT(errors(), ElementsAre("PaperdollManager::getById(1): invalid thing with id 300.", "PaperdollManager::getById(1): invalid thing with id 300."));

    // Comes after the errors were compared, since looking up a cleared id logs one more.
    g_paperdolls.clear();
    EXPECT_EQ(g_paperdolls.getById(2), nullptr);
}

TEST_F(PaperdollTest, AddonMasks)
{
    const struct
    {
        uint32_t addons;
        uint32_t mask;
        bool has;
    } cases[] = { { 1, 3, false }, { 3, 3, true }, { 3, 2, true }, { 4, 1, false }, { 0, 0, true } };
    // A mask matches when all its bits are set: 1 & 3 gives 1 and not 3, so the first row is
    // false, while the empty mask matches even without addons. The answer is 1 or 0, not the
    // masked bits, which would be 2 for { 3, 2 }.
    for (const auto& [addons, mask, has] : cases) {
        Paperdoll paperdoll;
        paperdoll.setAddons(addons);
        EXPECT_EQ(paperdoll.hasAddon(mask), has ? 1u : 0u) << addons << " " << mask;
    }

    Paperdoll paperdoll;
    // The arguments are bit values, not positions: 1 and 4 combine to 5, and taking 1 away leaves
    // 4.
    paperdoll.setAddon(1);
    paperdoll.setAddon(4);
    EXPECT_EQ(paperdoll.getAddons(), 5u);
    paperdoll.removeAddon(1);
    EXPECT_EQ(paperdoll.getAddons(), 4u);
}

TEST_F(PaperdollTest, ResetKeepsPriorityColoursMountFlagsAndShader)
{
    Paperdoll paperdoll;
    paperdoll.setPriority(3);
    paperdoll.setColor(10);
    // Has to follow setColor, which writes the feet colour too and would replace the 11.
    paperdoll.setFeetColor(11);
    paperdoll.setUseMountPattern(true);
    paperdoll.setShowOnMount(false);
    paperdoll.setSpeed(2.f);
    paperdoll.setOnlyAddon(true);
    paperdoll.setCanDrawOnUI(false);
    paperdoll.setAddons(7);
    paperdoll.setSizeFactor(2.f);
    paperdoll.setOnTop(false);
    paperdoll.setDirOffset(Lmc::East, 3, 4, false);
    paperdoll.setMountDirOffset(Lmc::West, 5, 6, false);

    // Priority, colours, both mount flags and speed survive; addons, size factor, the other two
    // flags and both direction tables go back to their defaults.
    paperdoll.reset();
    EXPECT_EQ(paperdoll.getPriority(), 3);
    EXPECT_EQ(paperdoll.getHeadColor(), 10);
    EXPECT_EQ(paperdoll.getFeetColor(), 11);
    EXPECT_TRUE(paperdoll.isUsingMountPattern());
    EXPECT_FALSE(paperdoll.isShowingOnMount());
    EXPECT_FLOAT_EQ(paperdoll.getSpeed(), 2.f);
    EXPECT_FALSE(paperdoll.isOnlyAddon());
    EXPECT_TRUE(paperdoll.canDrawOnUI());
    EXPECT_EQ(paperdoll.getAddons(), 0u);
    EXPECT_FLOAT_EQ(paperdoll.getSizeFactor(), 1.f);
    for (uint8_t d = 0; d < 4; ++d) {
        EXPECT_TRUE(paperdoll.getDirControl(d).onTop);
        EXPECT_EQ(paperdoll.getDirControl(d).x, 0);
        EXPECT_TRUE(paperdoll.getMountDirControl(d).onTop);
        EXPECT_EQ(paperdoll.getMountDirControl(d).y, 0);
    }
}

TEST_F(PaperdollTest, DirectionSettersStayInsideTheirTables)
{
    Paperdoll paperdoll;
    paperdoll.setDirOffset(Lmc::South, -3, 4, false);
    paperdoll.setMountDirOffset(Lmc::West, 7, 8, false);
    // Diagonals and the invalid direction have no entry: nothing is written.
    paperdoll.setDirOffset(Lmc::NorthEast, 1, 1, false);
    paperdoll.setOnTopByDir(Lmc::InvalidDirection, false);
    // 200 lies far past the four entries, so this tests the range and not just the named
    // diagonals.
    paperdoll.setMountOnTopByDir(static_cast<Lmc::Direction>(200), false);
    paperdoll.setMountDirOffset(Lmc::NorthWest, 1, 1, false);

    EXPECT_EQ(paperdoll.getDirControl(Lmc::South).x, -3);
    EXPECT_EQ(paperdoll.getDirControl(Lmc::South).y, 4);
    EXPECT_FALSE(paperdoll.getDirControl(Lmc::South).onTop);
    EXPECT_EQ(paperdoll.getMountDirControl(Lmc::West).x, 7);
    // The other entries still hold their defaults, so no refused write landed on a neighbouring
    // direction.
    EXPECT_TRUE(paperdoll.getDirControl(Lmc::North).onTop);
    EXPECT_TRUE(paperdoll.getDirControl(Lmc::East).onTop);
    EXPECT_TRUE(paperdoll.getDirControl(Lmc::West).onTop);
    EXPECT_EQ(paperdoll.getDirControl(Lmc::North).x, 0);
    EXPECT_TRUE(paperdoll.getMountDirControl(Lmc::North).onTop);
}

TEST_F(PaperdollTest, CloneIsAnIndependentCopyWithTheCachedType)
{
    auto original = g_paperdolls.registerPaperdoll(3, 2);
    // Fills in the thing type before cloning; otherwise both types would be null and comparing
    // them would prove nothing.
    ASSERT_NE(g_paperdolls.getById(3), nullptr);
    original->setPriority(4);
    original->setColor(9);
    original->setAddons(2);
    original->setMountOffset(5, 6);
    expose("p", original);
    run("p.onAttach = function() end; p.tag = 'kept'");

    auto copy = original->clone();
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->getId(), 3);
    EXPECT_EQ(copy->getThingType(), original->getThingType());
    EXPECT_EQ(copy->getPriority(), 4);
    EXPECT_EQ(copy->getBodyColor(), 9);
    EXPECT_EQ(copy->getAddons(), 2u);
    EXPECT_EQ(copy->getMountDirControl(Lmc::South).x, 5);

    copy->setAddons(0);
    EXPECT_EQ(original->getAddons(), 2u);
    expose("c", copy);
    // The copy starts with the original's script fields, as c.onAttach shows, but keeps them
    // apart: changing c.tag leaves p.tag at 'kept'.
    EXPECT_EQ(run("c.tag = 'changed'; return p.tag .. ' ' .. type(c.onAttach)"), "kept function");
}

TEST_F(PaperdollTest, ScriptsSeeTheRegistryAndTheSetters)
{
    EXPECT_EQ(run("local p = g_paperdolls.register(7, 1)\n"
                  "return show(p ~= nil, g_paperdolls.getById(7) == g_paperdolls.getById(7), "
                  "g_paperdolls.register(7, 1))"),
        "true true nil");
    // Uses the doll the previous chunk registered. 300 does not fit the 8-bit colour and wraps to
    // 300 - 256 = 44. With addons 1, hasAddon(3) gives 0 and hasAddon(1) gives 1.
    EXPECT_EQ(run("local p = g_paperdolls.getById(7)\n"
                  "p:setColor(10)\n"
                  "p:setLegsColor(300)\n"
                  "p:setAddons(1)\n"
                  "return show(p:getHeadColor(), p:getBodyColor(), p:getLegsColor(), p:getFeetColor(), "
                  "p:hasAddon(3), p:hasAddon(1), p:getId())"),
        "10 10 44 10 0 1 7");
    EXPECT_EQ(run("local p = g_paperdolls.getById(7)\n"
                  "p:setColorByOutfit({type = 1, head = 1, body = 2, legs = 3, feet = 4})\n"
                  "p:setSpeed(0.5)\n"
                  "return show(p:getHeadColor(), p:getBodyColor(), p:getLegsColor(), p:getFeetColor(), p:getSpeed())"),
        "1 2 3 4 0.5");
    // A method called without an object has to return to the script instead of crashing the
    // process.
    EXPECT_EQ(run("Paperdoll.reset(nil); return 'survived'"), "survived");
}

} // namespace
