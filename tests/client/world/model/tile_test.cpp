/*
 * Builds small stacks on tiles and checks what the tile derives from them: order, flags,
 * walkability, elevation, minimap data and the thing each action picks. Things have names, so
 * stacks can be written and compared as lists of text. Tests with many rows drop the names between
 * rows, because a thing lies on one tile at a time and carries its position with it. The client
 * version, tile limits, flags of types and the clock are shared state that a test must set before
 * the step that depends on them. Separate groups cover effects, which are kept outside the stack,
 * and timers, texts and shooting.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/inputfaults.h"
#include "client/world/customtypes.h"
#include "client/world/minimap/minimap.h"
#include "client/world/tiletestsupport.h"
#include "client/world/worldtestvalues.h"

namespace {

using namespace tiletest;

class TileStack : public TileFixture
{
protected:
    void SetUp() override
    {
        TileFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The set has no ground border: ground 101 plays one.
        giveFlags(101, { ThingFlagGroundBorder });
    }

    // Things by name, made on first use, so that a table can name them.
    ThingPtr named(const std::string& name)
    {
        // One name stands for one object for as long as it stays in the map. That is why a second
        // table on the same tile needs a name of its own, "table2".
        if (const auto it = m_named.find(name); it != m_named.end())
            return it->second;
        static const std::map<std::string, uint16_t> items = { { "ground", GROUND }, { "border", 101 }, { "wall", WALL },
            { "roof", ROOF }, { "sword", SWORD }, { "shield", SHIELD }, { "apple", APPLE }, { "sign", SIGN },
            { "table", TABLE }, { "table2", TABLE }, { "potion", POTION }, { "stairs", STAIRS }, { "water", WATER } };
        ThingPtr thing;
        // A name that is not in the items table makes a creature, such as "c1" or "c2". Its id is
        // the number of names made so far plus one, so creatures made from the same set of names
        // get different ids.
        if (const auto it = items.find(name); it != items.end())
            thing = item(it->second);
        else
            thing = creature(static_cast<uint32_t>(m_named.size() + 1));
        m_named[name] = thing;
        return thing;
    }

    // Finds the name by comparing pointers, so two items of the same type are told apart. A thing
    // that did not come from named gives "?", and no thing gives "null".
    std::string nameOf(const ThingPtr& thing) const
    {
        for (const auto& [name, named] : m_named) {
            if (named == thing)
                return name;
        }
        return thing ? "?" : "null";
    }

    std::vector<std::string> stackNames(const TilePtr& tile) const
    {
        std::vector<std::string> names;
        for (const ThingPtr& thing : tile->getThings())
            names.push_back(nameOf(thing));
        return names;
    }

    // Works on the map's tile at HERE and adds to whatever that tile already holds. Things go in
    // one by one with -1, so the tile sorts them and the order of names need not be the final
    // order.
    TilePtr tileOf(const std::vector<std::string>& names)
    {
        const TilePtr tile = g_map.getOrCreateTile(HERE);
        for (const std::string& name : names)
            tile->addThing(named(name), -1);
        return tile;
    }

    // Holds a reference to each thing, so a test can still ask one about its state after the tile
    // has let it go.
    std::map<std::string, ThingPtr> m_named;
};

TEST_F(TileStack, KeepsThingsInStackPriorityOrder)
{
    struct Step
    {
        std::string thing;
        int stackPos;
    };
    // A position of -1 or 255 puts a thing in front of others of equal priority, -2 puts it behind
    // them, and any other number is an index. With ground and sword in place, shield at -1 gives
    // ground, shield, sword, while at -2 it gives ground, sword, shield. An index of 200 on a
    // stack of three is cut down to the end, and an index of 0 may even put an item under the
    // ground.
    const struct
    {
        const char* what;
        uint16_t clientVersion;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } cases[] = {
        { "newer common items go in front of older ones", 860,
            { { "ground", -1 }, { "border", -1 }, { "c1", -1 }, { "sword", -1 }, { "shield", -1 } },
            { "ground", "border", "c1", "shield", "sword" } },
        { "priorities sort whatever the order of arrival", 860,
            { { "sword", -1 }, { "roof", -1 }, { "wall", -1 }, { "border", -1 }, { "ground", -1 } },
            { "ground", "border", "wall", "roof", "sword" } },
        { "from 854 a second creature goes after the first", 854, { { "ground", -1 }, { "c1", -1 }, { "c2", -1 } },
            { "ground", "c1", "c2" } },
        { "before 854 a second creature goes in front", 853, { { "ground", -1 }, { "c1", -1 }, { "c2", -1 } },
            { "ground", "c2", "c1" } },
        { "a position past the stack appends", 860,
            { { "ground", -1 }, { "sword", -1 }, { "shield", -1 }, { "apple", 200 } },
            { "ground", "shield", "sword", "apple" } },
        { "255 places by priority like -1", 860, { { "ground", -1 }, { "sword", -1 }, { "shield", 255 } },
            { "ground", "shield", "sword" } },
        { "-2 goes after equal priorities", 860, { { "ground", -1 }, { "sword", -1 }, { "shield", -2 } },
            { "ground", "sword", "shield" } },
        { "an explicit position is taken as it is", 860, { { "ground", -1 }, { "sword", 0 } }, { "sword", "ground" } },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The version must be in place before the things are added, since it decides the order of
        // creatures as they arrive: 854 appends the second one, 853 puts it in front.
        g_game.setClientVersion(c.clientVersion);
        m_named.clear();
        const TilePtr tile = std::make_shared<Tile>(HERE);
        for (const Step& step : c.steps)
            tile->addThing(named(step.thing), step.stackPos);

        EXPECT_EQ(stackNames(tile), c.expected);
        // Each insertion shifts the things above it, so every stored stack position is checked
        // against the real index, not only that of the newest thing.
        for (int i = 0; i < tile->getThingCount(); ++i) {
            EXPECT_EQ(tile->getThing(i)->getRawStackPos(), i);
            EXPECT_EQ(tile->getThing(i)->getPosition(), HERE);
        }
    }
}

TEST_F(TileStack, CreatureIndexesFollowInsertionsAndRemovals)
{
    // c2 arrives after the sword but sorts below it, as creatures come before common items.
    const TilePtr tile = tileOf({ "ground", "c1", "sword", "c2" });
    ASSERT_EQ(stackNames(tile), (std::vector<std::string>{ "ground", "c1", "c2", "sword" }));

    // The wall goes in at index 1 and pushes both creatures up by one. The tile's list of
    // creatures must still find the same two.
    tile->addThing(named("wall"), -1);
    std::vector<std::string> creatures;
    for (const CreaturePtr& c : tile->getCreatures())
        creatures.push_back(nameOf(c));
    EXPECT_EQ(creatures, (std::vector<std::string>{ "c1", "c2" }));

    std::vector<CreaturePtr> topFirst;
    // appendCreatures fills the list from the top of the stack down, the reverse of getCreatures,
    // so c2 comes first.
    tile->appendCreatures(topFirst);
    ASSERT_EQ(topFirst.size(), 2u);
    EXPECT_EQ(topFirst[0], named("c2"));

    ASSERT_TRUE(tile->removeThing(named("c1")));
    EXPECT_EQ(tile->getCreatures(), (std::vector<CreaturePtr>{ std::static_pointer_cast<Creature>(named("c2")) }));
    // A removed thing forgets its stack position; -1 means that it is on no stack.
    EXPECT_EQ(named("c1")->getRawStackPos(), -1);
    EXPECT_TRUE(tile->hasCreatures());
    ASSERT_TRUE(tile->removeThing(named("c2")));
    EXPECT_FALSE(tile->hasCreatures());
    EXPECT_TRUE(tile->getCreatures().empty());
}

TEST_F(TileStack, AFullTileRefusesMoreThingsWithAWarning)
{
    const TilePtr tile = tileOf({ "ground" });
    const int maxThings = g_gameConfig.getTileMaxThings();
    // Starts at 1 because the ground already takes one place, so the tile ends up exactly full.
    for (int i = 1; i < maxThings; ++i)
        tile->addThing(item(SWORD), -1);
    ASSERT_EQ(tile->getThingCount(), maxThings);
    // Drops what the filling may have logged, so the message found below must come from the
    // refusal.
    warnings().clear();

    const ItemPtr extra = item(APPLE);
    tile->addThing(extra, -1);
    EXPECT_EQ(tile->getThingCount(), maxThings);
    // A refused thing must stay untouched: it is not on the tile and has not been given a stack
    // position either.
    EXPECT_EQ(tile->getThingStackPos(extra), -1);
    EXPECT_EQ(extra->getRawStackPos(), -1);
    EXPECT_TRUE(hasLogged("refused"));

    // Where a session's limiter is in use (its messages), a pile of refusals is said once and
    // counted; outside one (a script) each is said.
    warnings().clear();
    {
        // The limiter works only while Use is alive, so the inner block ends both before the later
        // calls that must warn one by one. Of the 10000 refusals the first is logged in full, and
        // flush adds one line for the other 9999.
        RepeatLimiter limiter(INPUT_FAULT_KINDS);
        const RepeatLimiter::Use use(limiter);
        for (int i = 0; i < 10000; ++i)
            tile->addThing(item(APPLE), -1);
        limiter.flush();
    }
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_NE(warnings().front().find("already holds"), std::string::npos);
    EXPECT_EQ(warnings().back(), "Full tiles refused 9999 more things");
    warnings().clear();
    tile->addThing(item(APPLE), -1);
    tile->addThing(item(APPLE), -1);
    EXPECT_EQ(warnings().size(), 2u);

    // Room again after a removal.
    ASSERT_TRUE(tile->removeThing(tile->getThing(1)));
    // With one place free the thing refused earlier is accepted. As the newest common item it goes
    // right above the ground, at index 1.
    tile->addThing(extra, -1);
    EXPECT_EQ(tile->getThingStackPos(extra), 1);

    // Effects do not take stack places.
    tile->addThing(effect(1), -1);
    EXPECT_EQ(tile->getEffects().size(), 1u);
}

TEST_F(TileStack, AFullTileFollowsTheSetupLimit)
{
    // The first number limits the things on a tile and the second the elevation. With room for
    // three, the apple that comes fourth is refused, and the others keep their usual order.
    useTileSetup(3, 24);
    const TilePtr tile = tileOf({ "ground", "sword", "shield", "apple" });
    EXPECT_EQ(stackNames(tile), (std::vector<std::string>{ "ground", "shield", "sword" }));
}

TEST_F(TileStack, OutOfRangeStackPositionsGiveNullWithAWarning)
{
    const TilePtr tile = tileOf({ "ground", "sword" });
    // The stack holds two things, so 2 is the first index past the end; -1 and 300 lie further out
    // on either side.
    for (const int stackPos : { -1, 2, 300 }) {
        SCOPED_TRACE(stackPos);
        warnings().clear();
        EXPECT_EQ(tile->getThing(stackPos), nullptr);
        EXPECT_FALSE(warnings().empty());
    }

    const TilePtr other = g_map.getOrCreateTile(HERE.translated(1, 0));
    const ItemPtr elsewhere = item(SHIELD);
    other->addThing(elsewhere, -1);
    // A thing on another tile is not found here even though both tiles have a valid index 1 or 0.
    // The failed removal must leave the other tile's stack alone as well.
    EXPECT_EQ(tile->getThingStackPos(elsewhere), -1);
    EXPECT_FALSE(tile->removeThing(elsewhere));
    EXPECT_FALSE(tile->removeThing(nullptr));
    EXPECT_EQ(other->getThingCount(), 1);
    // Adding null is ignored, so the count stays at 2.
    tile->addThing(nullptr, -1);
    EXPECT_EQ(tile->getThingCount(), 2);
}

TEST_F(TileStack, WalkabilityFollowsGroundBlockingItemsAndCreatures)
{
    // A tile without ground is never walkable, whatever lies on it. A blocking item counts in both
    // questions, while a creature counts only when creatures are not ignored and it is not
    // passable.
    const struct
    {
        const char* what;
        std::vector<std::string> things;
        bool passableCreature;
        bool walkable;
        bool walkableIgnoringCreatures;
    } cases[] = {
        { "empty", {}, false, false, false },
        { "only an item", { "sword" }, false, false, false },
        { "ground", { "ground" }, false, true, true },
        { "water", { "water" }, false, false, false },
        { "ground and wall", { "ground", "wall" }, false, false, false },
        { "ground and creature", { "ground", "c1" }, false, false, true },
        { "ground and passable creature", { "ground", "c1" }, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes each row create its own c1, so neither the passable setting nor the position of an
        // earlier row carries over.
        m_named.clear();
        const TilePtr tile = std::make_shared<Tile>(HERE);
        for (const std::string& name : c.things) {
            const ThingPtr thing = named(name);
            if (thing->isCreature())
                std::static_pointer_cast<Creature>(thing)->setPassable(c.passableCreature);
            tile->addThing(thing, -1);
        }
        EXPECT_EQ(tile->isWalkable(false), c.walkable);
        EXPECT_EQ(tile->isWalkable(true), c.walkableIgnoringCreatures);
    }
}

TEST_F(TileStack, ElevationCountsElevatedItemsAndLiftsUpToTheSetupLimit)
{
    const TilePtr tile = tileOf({ "ground", "table", "table2", "sword" });
    const int tableElevation = g_things.getThingType(TABLE, ThingCategoryItem)->getElevation();
    // Without a real elevation the comparisons below would hold for a tile that never lifts
    // anything.
    ASSERT_GT(tableElevation, 0);

    // hasElevation asks for at least the given number of elevated items. The two tables make 2, so
    // 2 is met and 3 is not; the sword adds nothing.
    EXPECT_TRUE(tile->hasElevation(0));
    EXPECT_TRUE(tile->hasElevation(2));
    EXPECT_FALSE(tile->hasElevation(3));
    EXPECT_EQ(tile->getDrawElevation(), 2 * tableElevation);

    // Removing a flat item must leave the count alone, and removing a table must lower it by
    // exactly one.
    ASSERT_TRUE(tile->removeThing(named("sword")));
    EXPECT_EQ(tile->getElevationCount(), 2);
    ASSERT_TRUE(tile->removeThing(named("table")));
    EXPECT_EQ(tile->getElevationCount(), 1);
    EXPECT_EQ(tile->getDrawElevation(), tableElevation);

    // The limit is set just above one table, so a second table may lift the tile by 4 more at most
    // instead of by its full elevation.
    useTileSetup(10, tableElevation + 4);
    tile->addThing(named("table"), -1);
    EXPECT_EQ(tile->getDrawElevation(), tableElevation + 4);
}

TEST_F(TileStack, GroundSpeedAndMinimapColourComeFromTheRightThing)
{
    const ThingType& groundType = *g_things.getThingType(GROUND, ThingCategoryItem);
    const ThingType& wallType = *g_things.getThingType(WALL, ThingCategoryItem);
    // The two colours must differ, or the test could not tell which of the two things the tile
    // took its colour from.
    ASSERT_NE(groundType.getMinimapColor(), wallType.getMinimapColor());

    const TilePtr empty = std::make_shared<Tile>(HERE);
    // An empty tile answers with defaults: a ground speed of 100 and the colour byte 255.
    EXPECT_EQ(empty->getGroundSpeed(), 100);
    EXPECT_EQ(empty->getMinimapColorByte(), 255);

    const TilePtr tile = tileOf({ "ground", "stairs" });
    EXPECT_EQ(tile->getGroundSpeed(), groundType.getGroundSpeed());
    // Stairs are a common item: the colour comes from the ground below.
    EXPECT_EQ(tile->getMinimapColorByte(), groundType.getMinimapColor());
    // The wall is a bottom item and comes above the ground, so its colour replaces the ground's.
    // The floor change of the stairs is still reported with the wall in place.
    tile->addThing(named("wall"), -1);
    EXPECT_EQ(tile->getMinimapColorByte(), wallType.getMinimapColor());
    EXPECT_TRUE(tile->hasFloorChange());
}

// The minimap record is built in one pass over the stack; it must say what the tile's own
// questions say, thing by thing.
TEST_F(TileStack, MinimapRecordAgreesWithTheTilesOwnAnswers)
{
    // The empty stack and the stacks without ground are included because there the record has to
    // fall back on defaults. The second entry, plain ground, is the one the others are compared
    // with at the end.
    const std::vector<std::vector<std::string>> stacks = { {}, { "ground" }, { "border" }, { "wall" },
        { "ground", "stairs" }, { "ground", "wall" }, { "ground", "sword", "c1" }, { "water", "potion" },
        { "ground", "table", "roof" }, { "c1" } };
    std::vector<MinimapTile> seen;
    for (const auto& stack : stacks) {
        SCOPED_TRACE(::testing::PrintToString(stack));
        const TilePtr tile = g_map.createTile(HERE);
        for (const std::string& name : stack)
            tile->addThing(named(name), -1);
        uint8_t flags = MinimapTileWasSeen;
        if (!tile->isPathable())
            flags |= MinimapTileNotPathable;
        if (!tile->isWalkable(true))
            flags |= MinimapTileNotWalkable;
        // The record holds the speed in tens, rounded up and capped at 255 to fit one byte: 100
        // gives 109 / 10 = 10, and 101 gives 110 / 10 = 11.
        const auto speed = uint8_t(std::min<int>(255, (tile->getGroundSpeed() + 9) / 10));
        const MinimapTile square = tile->getMinimapTile();
        EXPECT_EQ(square, (MinimapTile{ flags, tile->getMinimapColorByte(), speed }));
        seen.push_back(square);
        // The tile is emptied before the names are dropped, so the next stack starts with new
        // things and nothing left over.
        tile->clean();
        m_named.clear();
    }
    // The table must reach different colours, flags and speeds, or it proves nothing.
    const auto differ = [&](auto field) {
        // Compares one field of each record with that of the plain ground stack, seen[1].
        return std::any_of(seen.begin(), seen.end(), [&](const MinimapTile& s) { return field(s) != field(seen[1]); });
    };
    EXPECT_TRUE(differ([](const MinimapTile& s) { return s.color; }));
    EXPECT_TRUE(differ([](const MinimapTile& s) { return s.flags; }));
    EXPECT_TRUE(differ([](const MinimapTile& s) { return s.speed; }));
}

TEST_F(TileStack, TopThingQuestionsPickTheThingEachActionMeans)
{
    // Each action picks its own thing. With ground, wall, c1 and sword, the sword is on top and is
    // the one to use and move, but looking and multi-use stop at the creature below it. Under a
    // roof, looking and moving reach down to the ground, and multi-use takes the wall. Of two
    // common items the newer one, the shield, lies lower and wins all five.
    const struct
    {
        std::vector<std::string> things;
        std::string top, look, use, move, multiUse;
    } cases[] = {
        { { "ground" }, "ground", "ground", "ground", "ground", "ground" },
        { { "ground", "wall", "c1", "sword" }, "sword", "c1", "sword", "sword", "c1" },
        { { "ground", "wall", "roof" }, "roof", "ground", "roof", "ground", "wall" },
        // A common item that cannot be moved hands the move to what lies beneath it.
        { { "ground", "c1", "sign" }, "sign", "c1", "sign", "c1", "c1" },
        { { "ground", "sword", "shield" }, "shield", "shield", "shield", "shield", "shield" },
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& name : c.things)
            trace += name + " ";
        SCOPED_TRACE(trace);
        m_named.clear();
        const TilePtr tile = std::make_shared<Tile>(HERE);
        for (const std::string& name : c.things)
            tile->addThing(named(name), -1);

        EXPECT_EQ(nameOf(tile->getTopThing()), c.top);
        EXPECT_EQ(nameOf(tile->getTopLookThing()), c.look);
        EXPECT_EQ(nameOf(tile->getTopUseThing()), c.use);
        EXPECT_EQ(nameOf(tile->getTopMoveThing()), c.move);
        EXPECT_EQ(nameOf(tile->getTopMultiUseThing()), c.multiUse);
    }

    const TilePtr empty = std::make_shared<Tile>(HERE);
    // With nothing on the tile each question answers null, including the one for creatures that
    // are walking off.
    EXPECT_EQ(empty->getTopThing(), nullptr);
    EXPECT_EQ(empty->getTopLookThing(), nullptr);
    EXPECT_EQ(empty->getTopUseThing(), nullptr);
    EXPECT_EQ(empty->getTopMoveThing(), nullptr);
    EXPECT_EQ(empty->getTopMultiUseThing(), nullptr);
    EXPECT_EQ(empty->getTopCreature(true), nullptr);
}

TEST_F(TileStack, TopCreaturePrefersAnotherCreatureOverTheLocalPlayer)
{
    const auto player = std::make_shared<LocalPlayer>();
    g_game.setLocalPlayer(player);
    const TilePtr tile = tileOf({ "ground" });
    tile->addThing(player, -1);
    // The local player is still returned when no other creature is there.
    EXPECT_EQ(tile->getTopCreature(false), player);
    // The selection takes the same creature.
    tile->select(TileSelectFiltered);
    // The player lies right above the ground at index 1.
    EXPECT_EQ(tile->getSelectedIndex(), 1);

    const ThingPtr other = named("c1");
    // The selection is not asked for again: adding the creature must move it, and the mark, from
    // the player to the newcomer.
    tile->addThing(other, -1);
    // The newcomer went above the player, to index 2, so the choice below cannot be explained by
    // the order in the stack staying as it was.
    ASSERT_EQ(tile->getThing(1), player);
    EXPECT_EQ(tile->getTopCreature(false), other);
    EXPECT_EQ(tile->getSelectedIndex(), 2);
    EXPECT_TRUE(other->isMarked());
    EXPECT_FALSE(player->isMarked());
}

TEST_F(TileStack, ACreatureThatJustSteppedOffIsStillFoundForMostOfItsStep)
{
    const TilePtr left = tileOf({ "ground" });
    const TilePtr right = tileAt(HERE.translated(1, 0), { item(GROUND) });
    const auto walker = std::static_pointer_cast<Creature>(named("c1"));
    walker->setSpeed(200);
    // The walker is put on its new tile before the walk begins, the order in which a step arrives:
    // it already belongs to the right tile while it still seems to leave the left one.
    right->addThing(walker, -1);
    walker->walk(HERE, right->getPosition());
    ASSERT_TRUE(walker->isWalking());
    // Where the walker is drawn during the step is the walking code's business; here it has left.
    left->removeWalkingCreature(walker);

    // Only a call with true also looks at creatures that have just left. Without it the tile
    // counts as empty of creatures.
    EXPECT_EQ(left->getTopCreature(false), nullptr);
    EXPECT_EQ(left->getTopCreature(true), walker);
    // Not from the tile it walks to, nor from a tile it never stood on.
    EXPECT_EQ(tileAt(HERE.translated(2, 0), { item(GROUND) })->getTopCreature(true), nullptr);

    const int duration = walker->getStepDuration(true);
    ASSERT_GT(duration, 0);
    // One millisecond past three quarters of the step the walker is no longer found. For a step of
    // 400 ms that would be 301 ms after the start.
    setMillis(START_MILLIS + duration * 3 / 4 + 1);
    EXPECT_EQ(left->getTopCreature(true), nullptr);
}

TEST_F(TileStack, ClickabilityNeedsGroundOrBottomWithoutIgnoreLook)
{
    // WALL2 becomes a bottom item like WALL but also gets ThingFlagLook. The two rows with a
    // single wall therefore differ in this flag alone, and it is what makes the tile unclickable.
    giveFlags(WALL2, { ThingFlagOnBottom, ThingFlagLook });
    // A common item alone is not enough. An item with the look flag does not spoil the tile
    // either: with ground beneath WALL2 the tile is clickable again.
    const struct
    {
        std::vector<uint16_t> items;
        bool clickable;
    } cases[] = {
        { {}, false },
        { { SWORD }, false },
        { { GROUND }, true },
        { { WALL }, true },
        { { WALL2 }, false },
        { { GROUND, WALL2 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.items));
        const TilePtr tile = std::make_shared<Tile>(HERE);
        for (const uint16_t id : c.items)
            tile->addThing(item(id), -1);
        EXPECT_EQ(tile->isClickable(), c.clickable);
    }
}

TEST_F(TileStack, FlagsSummariseTheStackAndAreRebuiltOnRemoval)
{
    const TilePtr tile = tileOf({ "ground", "wall" });
    const ItemPtr torch = item(TORCH);
    // The torch brings the light and the wall the blocking, so each flag checked below has a known
    // source.
    tile->addThing(torch, -1);
    EXPECT_TRUE(tile->hasThingFlag(TileHasLight));
    EXPECT_TRUE(tile->hasThingFlag(TileNotWalkable));
    EXPECT_TRUE(tile->hasThingFlag(TileBlockProjectile));
    EXPECT_TRUE(tile->hasThingFlag(TileHasBottomItem));
    EXPECT_FALSE(tile->isLookPossible());

    // A flag may have come from more than one thing, so a removal cannot simply clear the bits of
    // the thing that left. The summary has to follow from what remains, here the ground alone.
    ASSERT_TRUE(tile->removeThing(torch));
    ASSERT_TRUE(tile->removeThing(named("wall")));
    EXPECT_FALSE(tile->hasThingFlag(TileHasLight));
    EXPECT_FALSE(tile->hasThingFlag(TileNotWalkable));
    EXPECT_TRUE(tile->isLookPossible());
    EXPECT_TRUE(tile->isPathable());
}

// A script may give an item on the tile another type: the tile's summary of its stack follows, as
// if the item had come with that type.
TEST_F(TileStack, AnItemGivenAnotherIdChangesTheTilesFlagsAndElevation)
{
    const TilePtr tile = tileOf({ "ground" });
    const ItemPtr changing = item(SWORD);
    tile->addThing(changing, -1);
    // Goes through a blocking, a shining and an elevated item and ends at the type it started
    // with, so flags and elevation of an earlier type must also go away again.
    for (const uint16_t id : { WALL, TORCH, TABLE, SWORD }) {
        SCOPED_TRACE(id);
        changing->setId(id);
        // The expected values come from a tile built anew with an item of that id, so the test
        // needs no list of flags per type.
        const TilePtr expected = std::make_shared<Tile>(HERE);
        expected->addThing(item(GROUND), -1);
        expected->addThing(item(id), -1);
        EXPECT_EQ(tile->getFlags(), expected->getFlags());
        EXPECT_EQ(tile->getDrawElevation(), expected->getDrawElevation());
        EXPECT_EQ(tile->isWalkable(), expected->isWalkable());
    }
    // The table's elevation and the wall's blocking must be seen, or the table proves nothing.
    changing->setId(TABLE);
    EXPECT_GT(tile->getDrawElevation(), 0);
    changing->setId(WALL);
    EXPECT_FALSE(tile->isWalkable());
}

// The tile sums its stack from each thing's type once; the sum must say what the things
// themselves say of their kind, creatures included (their outfit's type is no item kind).
TEST_F(TileStack, FlagsOfEachKindAgreeWithTheThingsOwnAnswers)
{
    for (const char* name : { "ground", "border", "wall", "roof", "sword", "potion", "stairs", "water", "c1" }) {
        SCOPED_TRACE(name);
        const ThingPtr thing = named(name);
        const TilePtr tile = g_map.createTile(HERE);
        tile->addThing(thing, -1);
        // Each flag is compared with the thing's own answer, so a flag that is set wrongly fails
        // just like one that is missing.
        EXPECT_EQ(tile->hasThingFlag(TileHasCommonItem), thing->isCommon());
        EXPECT_EQ(tile->hasThingFlag(TileHasTopItem), thing->isOnTop());
        EXPECT_EQ(tile->hasThingFlag(TileHasBottomItem), thing->isOnBottom());
        EXPECT_EQ(tile->hasThingFlag(TileHasGroundBorder), thing->isSingleGroundBorder());
        EXPECT_EQ(tile->hasThingFlag(TileHasCreature), thing->isCreature());
        EXPECT_EQ(tile->hasThingFlag(TileHasLight), thing->hasLight());
        EXPECT_EQ(tile->hasGround(), tile->getGround() != nullptr);
        // The thing must leave this tile, as it is asked again after the loop.
        ASSERT_TRUE(tile->removeThing(thing));
    }
    // The table must hold each kind at least once, or it proves nothing.
    EXPECT_TRUE(named("sword")->isCommon());
    EXPECT_TRUE(named("border")->isSingleGroundBorder());
    EXPECT_TRUE(named("c1")->isCreature());
    EXPECT_FALSE(named("c1")->isCommon());
}

// What an item's type gives its square is worked out once per type: a type changed while items of
// it lie on the map (scripts set flags) gives the next item's square what it says now.
TEST_F(TileStack, FlagsFollowATypeChangedBetweenTwoItems)
{
    const TilePtr before = tileOf({ "ground", "sword" });
    // These questions make sure the sword's type has been worked out once before it changes.
    EXPECT_TRUE(before->isWalkable());
    EXPECT_TRUE(before->hasThingFlag(TileHasCommonItem));
    // The flags are added to the type and not to an item. A result remembered from the first sword
    // must not be used for the second.
    addFlag(SWORD, ThingFlagNotWalkable);
    addFlag(SWORD, ThingFlagOnBottom);
    // A new tile is needed, since this test only says what the next item gives its square and
    // nothing of the tile built before the change.
    const TilePtr after = g_map.createTile(HERE.translated(1, 0));
    after->addThing(item(GROUND), -1);
    after->addThing(item(SWORD), -1);
    EXPECT_FALSE(after->isWalkable());
    EXPECT_TRUE(after->hasThingFlag(TileHasBottomItem));
    EXPECT_FALSE(after->hasThingFlag(TileHasCommonItem));
}

// The tile asks a thing's type and kind once per add and passes them down. A creature dressed as
// an item carries that item's type, flags and minimap colour, yet must sort, colour and shine as
// a creature wherever it stands in the stack.
TEST_F(TileStack, ACreatureDressedAsAnItemCountsAsACreature)
{
    const ThingType& wallType = *g_things.getThingType(WALL, ThingCategoryItem);
    // The disguise has to be a type that would change both the order and the colour of a tile, or
    // treating the creature as an item would go unnoticed.
    ASSERT_TRUE(wallType.isOnBottom());
    ASSERT_NE(wallType.getMinimapColor(), 0);
    // Stores the creature under "c" itself, so that named finds it instead of making a plain
    // creature. It must run after the names are cleared.
    const auto dressed = [&] {
        Outfit outfit;
        outfit.category = ThingCategoryItem;
        outfit.auxId = WALL;
        const CreaturePtr disguised = creature(7);
        disguised->setOutfit(outfit, false);
        m_named["c"] = disguised;
        return disguised;
    };
    struct Step
    {
        std::string thing;
        int stackPos;
    };
    // The rows put the creature at different heights, by priority and by index. As a bottom item
    // it would sort below the roof in the first row, but as a creature it goes above.
    const struct
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } cases[] = {
        { "above the top items", { { "ground", -1 }, { "roof", -1 }, { "c", -1 } }, { "ground", "roof", "c" } },
        { "between the ground and a common item", { { "ground", -1 }, { "sword", -1 }, { "c", -1 } },
            { "ground", "c", "sword" } },
        { "put at the bottom", { { "ground", -1 }, { "sword", -1 }, { "c", 0 } }, { "c", "ground", "sword" } },
        { "put on top of everything", { { "ground", -1 }, { "roof", -1 }, { "sword", -1 }, { "c", 3 } },
            { "ground", "roof", "sword", "c" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_named.clear();
        const CreaturePtr disguised = dressed();
        // Confirms that the creature really answers with the wall's type; without this the checks
        // below would pass for an ordinary creature.
        ASSERT_EQ(disguised->getThingType(), &wallType);
        const TilePtr tile = std::make_shared<Tile>(HERE);
        // The twin gets the same steps without the creature. Its items are new ones with the same
        // ids, because the originals already lie on the first tile.
        const TilePtr twin = std::make_shared<Tile>(HERE);
        for (const Step& step : c.steps) {
            tile->addThing(named(step.thing), step.stackPos);
            if (step.thing != "c")
                twin->addThing(item(named(step.thing)->getId()), -1);
        }
        EXPECT_EQ(stackNames(tile), c.expected);
        EXPECT_TRUE(tile->hasCreatures());
        // Both flags belong to the wall's type, and either one would show that the tile read the
        // disguise as an item.
        EXPECT_FALSE(tile->hasThingFlag(TileHasBottomItem));
        EXPECT_FALSE(tile->hasThingFlag(TileNotWalkable));
        // The creature gives the square no colour: it is the colour of the same stack without it.
        EXPECT_NE(twin->getMinimapTile().color, wallType.getMinimapColor());
        EXPECT_EQ(tile->getMinimapTile().color, twin->getMinimapTile().color);
        EXPECT_EQ(tile->getMinimapColorByte(), twin->getMinimapColorByte());
    }

    // A creature shines by its own light, which its type does not have.
    m_named.clear();
    const CreaturePtr lit = dressed();
    // The type gives no light, so the flag found below can come only from the creature's own
    // light.
    ASSERT_FALSE(wallType.hasLight());
    lit->setLight({ 5, 215 });
    const TilePtr tile = std::make_shared<Tile>(HERE);
    tile->addThing(lit, -1);
    EXPECT_TRUE(tile->hasThingFlag(TileHasLight));
}

// Cleaning looks for elevated things only when the tile is lifted; a lifted tile must come down.
TEST_F(TileStack, ACleanedTileIsLevelAgainWithOrWithoutHandlers)
{
    // Both settings are run because removing things with script handlers on may take another way
    // than without them, and the result has to be the same.
    for (const bool handlers : { false, true }) {
        SCOPED_TRACE(handlers ? "handlers on" : "handlers off");
        g_game.enableTileThingLuaCallback(handlers);
        m_named.clear();
        const TilePtr tile = std::make_shared<Tile>(HERE);
        for (const char* name : { "ground", "table", "sword" })
            tile->addThing(named(name), -1);
        // Makes sure the table did lift the tile, so that the clean has something to undo.
        ASSERT_GT(tile->getDrawElevation(), 0);
        tile->clean();
        EXPECT_EQ(tile->getDrawElevation(), 0);
        EXPECT_EQ(tile->getElevationCount(), 0);

        // Refilled with level things it stays level.
        tile->addThing(named("ground"), -1);
        tile->addThing(named("sword"), -1);
        // This second clean starts from a level tile, the case in which the search for elevated
        // things is skipped.
        tile->clean();
        EXPECT_EQ(tile->getDrawElevation(), 0);
    }
}

TEST_F(TileStack, CleanRemovesTheStackButKeepsEffectsTextAndFill)
{
    const TilePtr tile = tileOf({ "ground", "c1", "sword" });
    tile->addThing(effect(1), -1);
    tile->setText("here", Color::red);
    tile->setFill(Color::blue);

    tile->clean();
    EXPECT_TRUE(tile->isEmpty());
    // The light and displacement bits are masked out, so they may be set or not. Every other flag
    // has to be gone along with the stack.
    EXPECT_EQ(tile->getFlags() & ~uint32_t{ TileHasLight | TileHasDisplacement }, 0u);
    EXPECT_TRUE(tile->getCreatures().empty());
    // Things taken off by clean lose their stack position just as removed ones do.
    EXPECT_EQ(named("sword")->getRawStackPos(), -1);
    // The effect, text and fill belong to the tile and not to its stack, so cleaning leaves them.
    EXPECT_EQ(tile->getEffects().size(), 1u);
    EXPECT_EQ(tile->getText(), "here");
    EXPECT_EQ(tile->getFill().rgba(), Color::blue.rgba());
}

// ---- effects

class TileEffects : public TileFixture
{
};

TEST_F(TileEffects, WithoutOptimisationOnlyTheSameIdPlayingIsRefused)
{
    const TilePtr tile = tileAt(HERE, { item(GROUND) });
    const EffectPtr first = effect(1);
    tile->addThing(first, -1);
    // Same id at the same moment, so it is dropped and the list still holds just the first effect.
    tile->addThing(effect(1), -1);
    EXPECT_EQ(tile->getEffects(), std::vector<EffectPtr>{ first });

    const EffectPtr other = effect(2);
    tile->addThing(other, -1);
    // An effect with another id is accepted and goes to the front of the list.
    EXPECT_EQ(tile->getEffects(), (std::vector<EffectPtr>{ other, first }));

    // Once the first phase third has played, the same id is welcome again.
    setMillis(START_MILLIS + 1000);
    const EffectPtr later = effect(1);
    tile->addThing(later, -1);
    ASSERT_EQ(tile->getEffects().size(), 3u);
    EXPECT_EQ(tile->getEffects().front(), later);
    // Without optimisation a newcomer plays at once, even though an effect with the same id is
    // still in the list.
    EXPECT_EQ(later->getStartDelay(), 0);

    // Effects are not on the stack and raise no flags of things.
    EXPECT_EQ(tile->getThingCount(), 1);
    // The first removal finds the effect and the second does not; in both cases the stack count
    // stays at the ground alone.
    EXPECT_TRUE(tile->removeThing(other));
    EXPECT_FALSE(tile->removeThing(other));
    EXPECT_EQ(tile->getThingCount(), 1);
}

TEST_F(TileEffects, WithOptimisationAnyEffectNotLargerIsRefusedWhileOneStarts)
{
    g_app.forceEffectOptimization(true);
    const TilePtr tile = std::make_shared<Tile>(HERE);
    const EffectPtr first = effect(1);
    tile->addThing(first, -1);
    // Here another id does not help: an effect of the same size is refused while the first one is
    // starting.
    tile->addThing(effect(2), -1);
    EXPECT_EQ(tile->getEffects(), std::vector<EffectPtr>{ first });

    // Later the newcomer starts where the first leaves off.
    setMillis(START_MILLIS + 100);
    const EffectPtr next = effect(2);
    tile->addThing(next, -1);
    ASSERT_EQ(tile->getEffects().size(), 2u);
    // The delay is the first effect's duration divided by 1.5, less the 100 ms already gone, and
    // never below 0. A duration of 300 ms would give 200 - 100 = 100.
    const int64_t expected = static_cast<int64_t>(first->getDuration() / 1.5) - 100;
    EXPECT_EQ(next->getStartDelay(), std::max<int64_t>(0, expected));
}

TEST_F(TileEffects, WithOptimisationALargerEffectHidesTheSmallerOnes)
{
    g_app.forceEffectOptimization(true);
    // Effect 3 is two by two tiles, which makes it larger than effect 1.
    installThingType(ThingCategoryEffect, 3, { .width = 2, .height = 2, .phases = 3 });
    const TilePtr tile = std::make_shared<Tile>(HERE);
    const EffectPtr small = effect(1), large = effect(3);
    tile->addThing(small, -1);
    tile->addThing(large, -1);
    EXPECT_EQ(tile->getEffects(), (std::vector<EffectPtr>{ large, small }));
    // The small effect stays in the list but can no longer be drawn, so hiding is not the same as
    // removing.
    EXPECT_FALSE(small->canDraw(Color::white));
    EXPECT_TRUE(large->canDraw(Color::white));

    // The large one now refuses the small ones while it starts.
    tile->addThing(effect(1), -1);
    EXPECT_EQ(tile->getEffects().size(), 2u);
}

TEST_F(TileEffects, TopEffectsGoToTheEndOfTheList)
{
    // The flag is given to the type before the effect is made from it.
    addFlag(2, ThingFlagTopEffect, ThingCategoryEffect);
    const TilePtr tile = std::make_shared<Tile>(HERE);
    const EffectPtr plain = effect(1), top = effect(2);
    tile->addThing(plain, -1);
    tile->addThing(top, -1);
    // The same id as the plain effect, which has only just started, so it is refused and the list
    // keeps two entries. The top effect stays last although it is newer and newcomers otherwise go
    // to the front.
    tile->addThing(effect(1), -1);
    EXPECT_EQ(tile->getEffects(), (std::vector<EffectPtr>{ plain, top }));
}

// ---- texts, timer, shooting

class TileTexts : public TileFixture
{
};

TEST_F(TileTexts, TimerCountsDownAndRefusesTooLongTimes)
{
    const TilePtr tile = std::make_shared<Tile>(HERE);
    EXPECT_EQ(tile->getTimer(), 0);
    EXPECT_EQ(tile->getText(), "");

    // getTimer gives the time left, counted from the clock at the moment of this call: 1500, then
    // 500 after one second. Once it has run out it stays at 0 and does not go negative.
    tile->setTimer(1500, Color::red);
    EXPECT_EQ(tile->getTimer(), 1500);
    setMillis(START_MILLIS + 1000);
    EXPECT_EQ(tile->getTimer(), 500);
    setMillis(START_MILLIS + 1500);
    EXPECT_EQ(tile->getTimer(), 0);
    setMillis(START_MILLIS + 5000);
    EXPECT_EQ(tile->getTimer(), 0);

    tile->setTimer(300000, Color::red);
    EXPECT_EQ(tile->getTimer(), 300000);
    warnings().clear();
    // 300000 is the largest time accepted. One more is refused with a warning, and the timer
    // already running stays as it was.
    tile->setTimer(300001, Color::green);
    EXPECT_EQ(tile->getTimer(), 300000);
    EXPECT_TRUE(hasLogged("Max tile timer value is 300000 (300s)!"));

    tile->setText("exit", Color::green);
    EXPECT_EQ(tile->getText(), "exit");
}

TEST_F(TileTexts, ShootingNeedsTheLocalPlayerInRangeAndAClearLine)
{
    const TilePtr target = tileAt(HERE, { item(GROUND) });
    // Without a local player there is nobody to shoot, so the answer is false even with no
    // distance given.
    EXPECT_FALSE(target->canShoot(0));

    const auto player = std::make_shared<LocalPlayer>();
    g_game.setLocalPlayer(player);
    // Lays ground on each square from the player's to the target's, so that the line between them
    // is made of known tiles.
    for (int dx = -4; dx <= 0; ++dx)
        tileAt(HERE.translated(dx, 0), { item(GROUND) });
    player->setPosition(HERE.translated(-4, 0));

    // A distance of 0 means no limit. The player stands 4 squares away, so a range of 4 just
    // reaches and a range of 3 does not.
    EXPECT_TRUE(target->canShoot(0));
    EXPECT_TRUE(target->canShoot(4));
    EXPECT_FALSE(target->canShoot(3));

    // The wall stands half way, so the range of 4 that was enough before now fails because the
    // line is blocked.
    g_map.getTile(HERE.translated(-2, 0))->addThing(item(WALL), -1);
    EXPECT_FALSE(target->canShoot(4));
}

} // namespace
