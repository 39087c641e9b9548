#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/tiletestsupport.h"
#include "client/world/worldtestvalues.h"

namespace {

using namespace tiletest;

class TileQueries : public TileFixture
{
protected:
    void SetUp() override
    {
        TileFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Ground 102 covers what lies below it; the tree plays a 2x2 ground or a 2x2 corpse.
        addFlag(COVER, ThingFlagFullGround);
    }

    static constexpr uint16_t COVER = 102;
};

TEST_F(TileQueries, CoveringNeedsAFloorAboveAndIsNeverAskedOfTheTopOrTheSameFloor)
{
    const TilePtr top = tileAt(Position(100, 100, 0), { item(GROUND) });
    EXPECT_FALSE(top->isCovered(0));
    EXPECT_FALSE(top->isCompletelyCovered(0, false));

    const TilePtr tile = tileAt(HERE, { item(GROUND) });
    tileAt(HERE.translated(1, 1, -1), { item(COVER) });
    EXPECT_FALSE(tile->isCovered(7));
    EXPECT_FALSE(tile->isCompletelyCovered(7, false));
    EXPECT_TRUE(tile->isCovered(0));
    // The cover must lie on the diagonal: straight above hides nothing.
    const TilePtr beside = tileAt(HERE.translated(5, 0), { item(GROUND) });
    tileAt(HERE.translated(5, 0, -1), { item(COVER) });
    EXPECT_FALSE(beside->isCovered(0));
}

TEST_F(TileQueries, AnswersAreCachedPerFirstFloorUntilReset)
{
    const TilePtr tile = tileAt(HERE, { item(GROUND) });
    const TilePtr cover = tileAt(HERE.translated(1, 1, -1), { item(COVER) });
    ASSERT_TRUE(tile->isCovered(0));
    ASSERT_TRUE(tile->isCompletelyCovered(0, false));
    // Only floors from the first floor down count.
    EXPECT_FALSE(tile->isCovered(7));

    cover->clean();
    EXPECT_TRUE(tile->isCovered(0));
    EXPECT_TRUE(tile->isCompletelyCovered(0, false));
    EXPECT_FALSE(tile->isCompletelyCovered(0, true));
    EXPECT_FALSE(tile->isCovered(0));

    // A question answered "no" is cached as well.
    cover->addThing(item(COVER), -1);
    EXPECT_FALSE(tile->isCovered(0));
    EXPECT_TRUE(tile->isCompletelyCovered(0, true));
}

TEST_F(TileQueries, ALargeGroundBesideTheDiagonalCovers)
{
    giveFlags(TREE, { ThingFlagGround });
    const TilePtr tile = tileAt(HERE, { item(GROUND) });
    const TilePtr large = tileAt(HERE.translated(2, 2, -1), { item(TREE) });
    EXPECT_TRUE(large->hasLargeGround());
    EXPECT_TRUE(tile->isCovered(5));
}

TEST_F(TileQueries, WhatMovesOrShinesIsNeverCompletelyCovered)
{
    const struct
    {
        const char* what;
        std::vector<ThingPtr> things;
        bool walker;
    } cases[] = {
        { "plain ground", { item(GROUND) }, false },
        { "a creature", { item(GROUND), creature() }, false },
        { "a light", { item(GROUND), item(TORCH) }, false },
        { "a walker passing", { item(GROUND) }, true },
    };
    tileAt(HERE.translated(1, 1, -1), { item(COVER) });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TilePtr tile = std::make_shared<Tile>(HERE);
        for (const ThingPtr& thing : c.things)
            tile->addThing(thing, -1);
        if (c.walker)
            tile->addWalkingCreature(creature(9));
        const bool hidden = !c.walker && c.things.size() == 1;
        EXPECT_EQ(tile->isCompletelyCovered(0, true), hidden);
        EXPECT_TRUE(tile->isCovered(0));
    }
}

TEST_F(TileQueries, ABigThingNeedsAllFourCoversOfTheFloorAbove)
{
    // The tree is 2x2: one cover on the diagonal is not enough.
    const TilePtr tile = tileAt(HERE, { item(GROUND), item(TREE) });
    tileAt(HERE.translated(1, 1, -1), { item(COVER) });
    EXPECT_FALSE(tile->isCompletelyCovered(0, true));

    tileAt(HERE.translated(0, 1, -1), { item(COVER) });
    tileAt(HERE.translated(1, 0, -1), { item(COVER) });
    tileAt(HERE.translated(0, 0, -1), { item(COVER) });
    EXPECT_TRUE(tile->isCompletelyCovered(0, true));
}

TEST_F(TileQueries, FloorViewIsLimitedByGroundAndByWallsThatBlockSight)
{
    giveFlags(WALL2, { ThingFlagOnBottom });
    const struct
    {
        const char* what;
        std::vector<uint16_t> items;
        bool look;
        bool blocks;
    } cases[] = {
        { "common item at the bottom", { SWORD, GROUND }, false, false },
        { "ground", { GROUND }, false, true },
        { "a wall that blocks projectiles", { WALL }, false, true },
        { "a wall that lets projectiles through", { WALL2 }, false, false },
        { "the same wall when looking", { WALL2 }, true, true },
        { "nothing", {}, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TilePtr tile = std::make_shared<Tile>(HERE);
        for (size_t i = 0; i < c.items.size(); ++i)
            tile->addThing(item(c.items[i]), static_cast<int>(i));
        EXPECT_EQ(tile->blocksFloorView(c.look), c.blocks);
    }

    // A ground that must not hide is passed over.
    addFlag(GROUND, ThingFlagDontHide);
    const TilePtr seeThrough = std::make_shared<Tile>(HERE);
    seeThrough->addThing(item(GROUND), -1);
    EXPECT_FALSE(seeThrough->blocksFloorView(true));
}

TEST_F(TileQueries, ALargeCorpseHandsItsUpperLeftNeighboursToTheTileThatDrawsIt)
{
    addFlag(TREE, ThingFlagLyingCorpse);
    const TilePtr corpse = tileAt(HERE, { item(GROUND), item(TREE) });
    std::vector<TilePtr> around;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                around.push_back(tileAt(HERE.translated(dx, dy), { item(GROUND) }));

    corpse->onAddedToDrawList();
    const std::vector<TilePtr> expected = { g_map.getTile(HERE.translated(-1, -1)), g_map.getTile(HERE.translated(-1, 0)),
        g_map.getTile(HERE.translated(0, -1)) };
    EXPECT_EQ(corpse->getLargeCorpseNeighbours(), expected);
    for (const TilePtr& tile : around) {
        const bool overlapped = std::find(expected.begin(), expected.end(), tile) != expected.end();
        EXPECT_EQ(tile->isDrawn(), !overlapped) << tile->getPosition().toString();
    }

    // Each neighbour's own hook gives it back its drawing; a second run does not list twice.
    expected[0]->onAddedToDrawList();
    EXPECT_TRUE(expected[0]->isDrawn());
    corpse->onAddedToDrawList();
    EXPECT_EQ(corpse->getLargeCorpseNeighbours().size(), 3u);

    // The session feature that draws corpses itself turns the overlap off.
    g_game.enableFeature(81);
    const TilePtr other = tileAt(HERE.translated(10, 10), { item(GROUND), item(TREE) });
    tileAt(HERE.translated(9, 9), { item(GROUND) });
    other->onAddedToDrawList();
    EXPECT_TRUE(other->getLargeCorpseNeighbours().empty());
    EXPECT_TRUE(g_map.getTile(HERE.translated(9, 9))->isDrawn());
}

TEST_F(TileQueries, SelectionMarksTheThingThePickMeans)
{
    const ItemPtr ground = item(GROUND);
    const TilePtr tile = tileAt(HERE, { ground });

    // The filtered pick passes over ground.
    tile->select(TileSelectFiltered);
    EXPECT_TRUE(tile->isSelected());
    EXPECT_EQ(tile->getSelectedIndex(), -1);
    EXPECT_FALSE(ground->isMarked());

    // A new common item is what the filtered pick means, and it is marked at once.
    const ItemPtr sword = item(SWORD);
    tile->addThing(sword, -1);
    EXPECT_EQ(tile->getSelectedIndex(), 1);
    EXPECT_TRUE(sword->isMarked());

    // A creature wins whatever the pick; the item loses its mark.
    const CreaturePtr visitor = creature();
    tile->addThing(visitor, -1);
    for (const TileSelectType type : { TileSelectFiltered, TileSelectNoFilter }) {
        tile->select(type);
        EXPECT_EQ(tile->getSelectedIndex(), tile->getThingStackPos(visitor));
        EXPECT_TRUE(visitor->isMarked());
        EXPECT_FALSE(sword->isMarked());
    }

    // Removing the selected thing unmarks it and selects anew.
    ASSERT_TRUE(tile->removeThing(visitor));
    EXPECT_FALSE(visitor->isMarked());
    EXPECT_EQ(tile->getSelectedIndex(), tile->getThingStackPos(sword));
    EXPECT_TRUE(sword->isMarked());

    tile->unselect();
    EXPECT_FALSE(tile->isSelected());
    EXPECT_FALSE(sword->isMarked());
}

// Cleaning skips the selection pass over the emptied stack: the selection it leaves must be the
// one a pass would leave, so that filling the tile again marks what a new tile would mark.
TEST_F(TileQueries, ASelectedTileCleanedAndFilledAgainMarksWhatAFreshTileMarks)
{
    const ItemPtr sword = item(SWORD);
    const TilePtr tile = tileAt(HERE, { item(GROUND), sword });
    tile->select(TileSelectFiltered);
    ASSERT_TRUE(sword->isMarked());

    tile->clean();
    EXPECT_EQ(tile->getSelectedIndex(), -1);
    EXPECT_FALSE(sword->isMarked());

    const ItemPtr ground = item(GROUND);
    const ItemPtr apple = item(APPLE);
    tile->addThing(ground, -1);
    tile->addThing(apple, -1);
    EXPECT_EQ(tile->getSelectedIndex(), 1);
    EXPECT_TRUE(apple->isMarked());
    EXPECT_FALSE(ground->isMarked());
    EXPECT_FALSE(sword->isMarked());
}

// A creature walking across the tile takes the selection from the stack (no index is selected),
// even after a change to the stack rebuilt the tile's flags without the walker.
TEST_F(TileQueries, AWalkerAcrossTheTileKeepsTheSelectionOffTheStack)
{
    const ItemPtr sword = item(SWORD);
    const ItemPtr apple = item(APPLE);
    const TilePtr tile = tileAt(HERE, { item(GROUND), sword, apple });
    tile->select(TileSelectFiltered);
    ASSERT_GE(tile->getSelectedIndex(), 0);

    const CreaturePtr walker = creature(9);
    tile->addWalkingCreature(walker);
    tile->updateSelection(TileSelectFiltered);
    EXPECT_EQ(tile->getSelectedIndex(), -1);

    // The removal rebuilds the flags from the stack alone; the walker is still here.
    ASSERT_TRUE(tile->removeThing(apple));
    EXPECT_EQ(tile->getSelectedIndex(), -1);
    EXPECT_FALSE(sword->isMarked());

    tile->removeWalkingCreature(walker);
    tile->updateSelection(TileSelectFiltered);
    EXPECT_EQ(tile->getSelectedIndex(), tile->getThingStackPos(sword));
    EXPECT_TRUE(sword->isMarked());
}

TEST_F(TileQueries, TheTopPickTakesGroundWhenNothingElseIsThere)
{
    const ItemPtr ground = item(GROUND);
    const TilePtr tile = tileAt(HERE, { ground });
    tile->select(TileSelectNoFilter);
    EXPECT_EQ(tile->getSelectedIndex(), 0);
    EXPECT_TRUE(ground->isMarked());
    tile->unselect();
    EXPECT_FALSE(ground->isMarked());
}

TEST_F(TileQueries, TheFilteredPickSkipsWhatCannotBeLookedAt)
{
    giveFlags(WALL2, { ThingFlagOnBottom, ThingFlagLook });
    const TilePtr tile = tileAt(HERE, { item(GROUND), item(WALL2) });
    tile->select(TileSelectFiltered);
    EXPECT_EQ(tile->getSelectedIndex(), -1);
    tile->select(TileSelectNoFilter);
    EXPECT_EQ(tile->getSelectedIndex(), 1);

    const TilePtr walled = tileAt(HERE.translated(1, 0), { item(GROUND), item(WALL) });
    walled->select(TileSelectFiltered);
    EXPECT_EQ(walled->getSelectedIndex(), 1);
}

} // namespace
