// A described square placed in one pass must leave what cleaning it and adding its things one by
// one leaves, and set off the same events in the same order.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/world/creaturefixture.h"
#include "client/world/minimap/minimap.h"

namespace {

constexpr int GROUND = 100;
constexpr int WALL = 108;
constexpr int COINS = 113;
constexpr int TORCH = 115;
constexpr int TABLE = 119;
constexpr int SWORD = 120;
constexpr int ROOF = 123;
// Ids from here on are creatures.
constexpr int FIRST_CREATURE = 1000;
// The stack position of every described thing is -1: placed by its stack priority.
constexpr int BY_PRIORITY = -1;

// Both squares share floor 7 and are direct neighbours, so a creature can be described on one
// while it still stands on the other.
const Position SQUARE{ 100, 100, 7 };
const Position NEXT{ 101, 100, 7 };

// One row of the comparison. Numbers below FIRST_CREATURE become items and the rest creatures, and
// each list is added from first to last.
struct PlacementCase
{
    const char* name;
    std::vector<int> before;
    std::vector<int> beforeNext;
    // Needs a non-empty before list: the selection is made on the existing tile, ahead of the
    // placement.
    bool selected;
    std::vector<int> described;
    // The stack position of the first described thing (the reader's count goes on from it).
    int firstStackPos;
};

class TilePlacement : public CreatureFixture
{
protected:
    // Items are new on each call, but a creature id that the map knows gives back the same object.
    // So 1001 in both before and described is one creature that gets placed again, not two with
    // the same id.
    ThingPtr thingOf(int id)
    {
        if (id < FIRST_CREATURE)
            return item(id);
        if (CreaturePtr known = g_map.getCreatureById(static_cast<uint32_t>(id)))
            return known;
        const CreaturePtr creature = newCreature(static_cast<uint32_t>(id));
        // Registered before it stands anywhere, so that the lookup above finds it when the id
        // comes up again.
        g_map.addCreature(creature);
        // Every creature's events are recorded under its name.
        const std::string global = fmt::format("c{}", id);
        // The object becomes a Lua global such as c1001, which the chunks below need in order to
        // hang their recording handlers on it.
        g_lua.pushObject(creature);
        g_lua.setGlobal(global);
        for (const char* event : { "onAppear", "onDisappear", "onWalk", "onPositionChange" })
            runLuaChunk(fmt::format("{0}.{1} = function(self, ...) record('{0} {1}', ...) end", global, event));
        return creature;
    }

    // Turns all that is compared about a tile into text, so that one string comparison covers
    // order, positions, marks, flags and selection, and a failure shows both states. A missing
    // tile is a result too, not an error.
    static std::string stackOf(const TilePtr& tile)
    {
        if (!tile)
            return "no tile";
        std::string out;
        for (const ThingPtr& thing : tile->getThings()) {
            const std::string name = thing->isCreature() ? fmt::format("c{}", thing->getId()) : std::to_string(thing->getId());
            out += fmt::format("{}@{} {} mark {:08x}; ", name, thing->getRawStackPos(), thing->getPosition().toString(),
                thing->getMarkedColor().rgba());
        }
        return out + fmt::format("flags {:x} selected {} elevation {}/{}", tile->getFlags(), tile->getSelectedIndex(), tile->getDrawElevation(), tile->getElevationCount());
    }

    // The world after describing the square, from a fresh map holding what the case says.
    std::string describe(const PlacementCase& row, bool onePass)
    {
        // Both runs of a row use the same global map and minimap, so each starts by emptying them.
        g_map.clean();
        g_minimap.clean();
        advance(60'000);
        runLuaChunk("events = {}");
        for (int id : row.beforeNext)
            g_map.addThing(thingOf(id), NEXT);
        for (int id : row.before)
            g_map.addThing(thingOf(id), SQUARE);
        if (row.selected)
            g_map.getTile(SQUARE)->select(TileSelectFiltered);

        // Made before the events are cleared and outside either path, so both paths receive
        // finished things and differ only in how they place them.
        std::vector<ThingPtr> things;
        for (int id : row.described)
            things.push_back(thingOf(id));
        // Counts up from the first position: a start of 1 gives 1, 2 for two things. By priority
        // the answer stays -1 for each thing; adding the index would turn the second into 0.
        const auto stackPos = [&](size_t i) {
            return static_cast<int16_t>(row.firstStackPos == BY_PRIORITY ? -1 : row.firstStackPos + static_cast<int>(i));
        };
        // Drops what the setup set off, so the record begins with the placement itself.
        runLuaChunk("events = {}");

        std::string out;
        {
            // Open around either path and closed by the brace below. The state is written down
            // once inside it and once after, so a difference in what waits for its end shows up as
            // well.
            const Map::DescriptionScope scope;
            if (onePass) {
                g_map.placeTile(SQUARE, things.size(), [&](size_t i, int16_t& position) {
                    position = stackPos(i);
                    return things[i];
                });
            } else {
                g_map.cleanTile(SQUARE);
                for (size_t i = 0; i < things.size(); ++i)
                    g_map.addThing(things[i], SQUARE, stackPos(i));
            }
            out += "in the description: " + stackOf(g_map.getTile(SQUARE)) + "\n";
        }
        // Time passes before the second reading, so work that falls due in it counts in the
        // stacks, the minimap and the events.
        advance(1000);
        const MinimapTile square = g_minimap.getTile(SQUARE);
        out += "after it: " + stackOf(g_map.getTile(SQUARE)) + "\nnext: " + stackOf(g_map.getTile(NEXT));
        out += fmt::format("\nminimap colour {} flags {:x} speed {}\nevents: {}", square.color, square.flags, square.speed, recorded());
        return out;
    }
};

TEST_F(TilePlacement, OnePassLeavesWhatThingByThingLeaves)
{
    const std::vector<PlacementCase> cases = {
        { "ground only", {}, {}, false, { GROUND }, 0 },
        { "ground, elevations, a stack, a top item", {}, {}, false, { GROUND, TABLE, TABLE, COINS, SWORD, ROOF }, 0 },
        { "new creatures among items", {}, {}, false, { GROUND, 1001, SWORD, 1002 }, 0 },
        { "a selected tile that held things", { GROUND, SWORD, 1001 }, {}, true, { GROUND, TORCH, 1001, COINS }, 0 },
        { "a selected tile of items only", { GROUND }, {}, true, { GROUND, WALL, SWORD, COINS }, 0 },
        { "a creature that stood on the next square", {}, { GROUND, 1003 }, false, { GROUND, 1003 }, 0 },
        { "a tile emptied", { GROUND, SWORD, 1001 }, {}, false, {}, 0 },
        { "an empty square of a known block", {}, { GROUND }, false, {}, 0 },
        { "more things than a tile holds", {}, {},
            false, { GROUND, SWORD, SWORD, SWORD, SWORD, SWORD, SWORD, SWORD, SWORD, SWORD, SWORD, 1001 }, 0 },
        { "things placed by their stack priority", { GROUND }, {}, true, { SWORD, 1001, ROOF, GROUND, TABLE }, BY_PRIORITY },
        { "stack positions after the environment's", {}, {}, false, { GROUND, SWORD }, 1 },
    };
    for (const PlacementCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string thingByThing = describe(row, false);
        EXPECT_EQ(describe(row, true), thingByThing);
    }
}

// A fault both paths share passes the comparison: the state itself, for one selected square.
TEST_F(TilePlacement, TheSquareEndsSelectedMarkedAndRecorded)
{
    const PlacementCase row{ "", { GROUND }, {}, true, { GROUND, SWORD, 1001, COINS }, 0 };
    // The returned text is not needed: describe cleans the map only at its start, so the placed
    // square is still there to be examined.
    describe(row, true);
    const TilePtr tile = g_map.getTile(SQUARE);
    ASSERT_NE(tile, nullptr);
    // Stops the test here on a wrong count, since the lines below index the stack up to 3.
    ASSERT_EQ(tile->getThingCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tile->getThings()[i]->getRawStackPos(), i);
    // The creature is what a selected tile marks.
    EXPECT_EQ(tile->getSelectedIndex(), 2);
    EXPECT_TRUE(tile->getThings()[2]->isMarked());
    EXPECT_FALSE(tile->getThings()[1]->isMarked());
    EXPECT_TRUE(tile->hasCreatures());
    EXPECT_TRUE(tile->hasThingFlag(TileHasCommonItem));
    const MinimapTile square = g_minimap.getTile(SQUARE);
    EXPECT_TRUE(square.hasFlag(MinimapTileWasSeen));
    EXPECT_NE(square.color, MinimapTile::NO_COLOR);
}

}
