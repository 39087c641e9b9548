/*
 * Tests three ways to search for routes: findPath, which answers at once, findPathAsync, which
 * answers later through the dispatcher, and findEveryPath, which floods outwards and reports each
 * square it reached. The fixture lays a patch of ground around CENTER, and tests add walls and
 * creatures to it or mark squares beyond it as seen in the minimap, which the searches use where
 * the map has no tiles. Routes come back as lists of directions; walk() turns them into squares
 * and text() into a readable form, so that routes can be checked without fixing which of several
 * equal ones is chosen.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/customtypes.h"
#include "client/world/mapfixture.h"
#include "client/world/minimap/minimap.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/exception.h"
#include "support/luarun.h"

namespace {

constexpr uint16_t PATH_GROUND = 105;  // speed 100, minimap colour 86
constexpr uint16_t NOT_PATHABLE = 900; // made in the test

// Open ground around the centre, a few walls and creatures; the minimap is cleared around each test.
class PathFinding : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_minimap.init();
        g_map.setAwareRange({ 8, 6, 9, 7 });
        // Differs from the ground only by the not-pathable flag that matters here; it is made
        // without a minimap colour, which the colour test depends on.
        installThingType(ThingCategoryItem, NOT_PATHABLE, ThingShape{}, { ThingFlagNotPathable });
        // Covers x 93 to 109 and y 95 to 106. Column 92 and row 94 stay without tiles, and tests
        // rely on it: one uses (92, 100) as a goal without a tile, another puts a single item on
        // (93, 94).
        for (int x = 93; x <= 109; ++x) {
            for (int y = 95; y <= 106; ++y)
                g_map.addThing(item(PATH_GROUND), Position(x, y, 7));
        }
    }

    void TearDown() override
    {
        // The minimap is global, so squares marked by one test would be known ground in the next.
        g_minimap.clean();
        MapFixture::TearDown();
    }

    static ItemPtr wall(const Position& pos)
    {
        ItemPtr thing = item(WALL);
        g_map.addThing(thing, pos);
        // Handed back so that the caller can take the same item off the map again.
        return thing;
    }

    // Marks squares outside the map's reach as seen ground in the minimap.
    static void seenRow(int x0, int x1, int y, uint8_t flags = MinimapTileWasSeen)
    {
        // Both ends are included. Colour 86 is the one PATH_GROUND has, so the colour alone does
        // not tell whether map or minimap answered.
        for (int x = x0; x <= x1; ++x)
            g_minimap.getBlock(Position(x, y, 7))->updateTile(x, y, MinimapTile{ flags, 86, 10 });
    }

    // Where a path leads, and the squares it crosses.
    static std::vector<Position> walk(Position from, const std::vector<Lmc::Direction>& dirs)
    {
        std::vector<Position> out;
        // Gives one square for each step and leaves out the start, so the last entry is where the
        // route ends. An empty route gives an empty list, on which back() must not be called.
        for (const auto dir : dirs) {
            from = from.translatedToDirection(dir);
            out.push_back(from);
        }
        return out;
    }

    static std::string text(const std::vector<Lmc::Direction>& dirs)
    {
        // Ordered by the direction numbers, from North 0 to NorthWest 7. Larger values are clamped
        // to index 8 and shown as "?" instead of reading past the array.
        static const char* names[] = { "N", "E", "S", "W", "NE", "SE", "SW", "NW", "?" };
        std::string out;
        for (const auto dir : dirs)
            out += std::string(out.empty() ? "" : ",") + names[std::min<int>(dir, 8)];
        return out;
    }

    // Runs the background search and polls the dispatcher until its callback came.
    static PathFindResultPtr searchInBackground(const Position& from, const Position& to)
    {
        PathFindResultPtr result;
        std::thread::id callbackThread;
        g_map.findPathAsync(from, to, [&](const PathFindResultPtr& r) {
            result = r;
            callbackThread = std::this_thread::get_id();
        });
        // Hang guard only: the verdict never depends on how long the search took.
        for (int i = 0; i < 60000 && !result; ++i) {
            // The answer is delivered from inside poll(), so waiting without polling would never
            // end the loop early.
            g_dispatcher.poll();
            if (!result)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A default-made thread id equals that of no running thread, so this also fails if the
        // callback never came. The result is null then, which is why callers assert it first.
        EXPECT_EQ(callbackThread, std::this_thread::get_id()) << "the callback runs on the polling thread";
        return result;
    }
};

TEST_F(PathFinding, FindPathStatusesAndRoutes)
{
    const Position c = CENTER;
    // One search from CENTER. Walls and creatures exist for this row alone, flags may be combined
    // with |, and steps is checked even where path is "*".
    struct Case
    {
        const char* name;
        std::vector<Position> walls;
        std::vector<Position> creatures;
        Position goal;
        int maxComplexity;
        int flags;
        Lmc::PathFindResult status;
        std::string path; // "*" = any route to the goal; checked by walking it
        size_t steps;
    };
    // The eight neighbours of the goal at +5, diagonals included, so that no step of any kind
    // leads in.
    const std::vector<Position> ringAroundGoal = { c.translated(4, -1), c.translated(4, 0), c.translated(4, 1), c.translated(5, -1),
        c.translated(5, 1), c.translated(6, -1), c.translated(6, 0), c.translated(6, 1) };
    // A wall seven squares high next to the start. Getting round it to the square behind takes 4
    // steps up or down, 2 across and 4 back, which makes the 10 steps expected below.
    const std::vector<Position> barrier = { c.translated(1, -3), c.translated(1, -2), c.translated(1, -1), c.translated(1, 0),
        c.translated(1, 1), c.translated(1, 2), c.translated(1, 3) };
    // Many rows differ from a neighbour in one point: the ring with and without a flag, the
    // barrier with bounds of 1000 and 20, one creature under different flags. A path is spelled
    // out where a single cheapest route exists; where several cost the same, "*" leaves the choice
    // to the search.
    const Case cases[] = {
        { "straight", {}, {}, c.translated(3, 0), 1000, 0, Lmc::PathFindResultOk, "E,E,E", 3 },
        // Two diagonal steps cost 6, four straight ones 4.
        { "diagonals cost three", {}, {}, c.translated(2, 2), 1000, 0, Lmc::PathFindResultOk, "*", 4 },
        { "same square", {}, {}, c, 1000, 0, Lmc::PathFindResultSamePosition, "", 0 },
        { "other floor", {}, {}, c.translated(0, 0, -1), 1000, 0, Lmc::PathFindResultImpossible, "", 0 },
        { "goal is a wall", { c.translated(2, 0) }, {}, c.translated(2, 0), 1000, 0, Lmc::PathFindResultNoWay, "", 0 },
        { "goal without tile", {}, {}, Position(92, 100, 7), 1000, 0, Lmc::PathFindResultNoWay, "", 0 },
        { "goal walled in", ringAroundGoal, {}, c.translated(5, 0), 1000, 0, Lmc::PathFindResultNoWay, "", 0 },
        { "walled goal, non-walkable allowed", ringAroundGoal, {}, c.translated(5, 0), 1000, Lmc::PathFindAllowNonWalkable,
            Lmc::PathFindResultOk, "E,E,E,E,E", 5 },
        { "no node allowed", {}, {}, c.translated(3, 0), 0, 0, Lmc::PathFindResultTooFar, "", 0 },
        { "detour within the bound", barrier, {}, c.translated(2, 0), 1000, 0, Lmc::PathFindResultOk, "*", 10 },
        { "detour beyond the bound", barrier, {}, c.translated(2, 0), 20, 0, Lmc::PathFindResultTooFar, "", 0 },
        { "creature avoided", {}, { c.translated(1, 0) }, c.translated(2, 0), 1000, 0, Lmc::PathFindResultOk, "*", 4 },
        { "creature ignored", {}, { c.translated(1, 0) }, c.translated(2, 0), 1000, Lmc::PathFindIgnoreCreatures,
            Lmc::PathFindResultOk, "E,E", 2 },
        // Allowing creatures alone is not enough: the square still counts as not walkable.
        { "creature allowed", {}, { c.translated(1, 0) }, c.translated(2, 0), 1000, Lmc::PathFindAllowCreatures, Lmc::PathFindResultOk,
            "*", 4 },
        { "creature allowed and walked over", {}, { c.translated(1, 0) }, c.translated(2, 0), 1000,
            Lmc::PathFindAllowCreatures | Lmc::PathFindAllowNonWalkable, Lmc::PathFindResultOk, "E,E", 2 },
        { "creature on the goal", {}, { c.translated(2, 0) }, c.translated(2, 0), 1000, 0, Lmc::PathFindResultNoWay, "", 0 },
        { "creature on the goal ignored", {}, { c.translated(2, 0) }, c.translated(2, 0), 1000, Lmc::PathFindIgnoreCreatures,
            Lmc::PathFindResultOk, "E,E", 2 },
    };

    // Counts on across the rows, so no creature takes the id of one from an earlier row.
    uint32_t creatureId = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<ItemPtr> walls;
        for (const auto& pos : k.walls)
            walls.push_back(wall(pos));
        std::vector<CreaturePtr> creatures;
        for (const auto& pos : k.creatures)
            creatures.push_back(creatureAt(creatureId++, pos));

        const auto [dirs, status] = g_map.findPath(c, k.goal, k.maxComplexity, k.flags);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(dirs.size(), k.steps) << text(dirs);
        if (k.path == "*" && !dirs.empty()) {
            // The start is not among these squares, and the check for an empty route above makes
            // back() valid.
            const auto squares = walk(c, dirs);
            EXPECT_EQ(squares.back(), k.goal) << text(dirs);
            for (const auto& pos : squares) {
                for (const auto& blocked : k.walls)
                    EXPECT_NE(pos, blocked) << text(dirs);
                // With either of these flags a route may cross a creature. PathFindAllowCreatures
                // is left out on purpose: alone it does not open the square, so the detour is
                // still required.
                if (!(k.flags & (Lmc::PathFindIgnoreCreatures | Lmc::PathFindAllowNonWalkable))) {
                    for (const auto& creature : k.creatures)
                        EXPECT_TRUE(pos != creature || pos == k.goal) << text(dirs);
                }
            }
        } else if (k.path != "*") {
            EXPECT_EQ(text(dirs), k.path);
        }

        // Leaving the square and dropping the id from the map are two separate calls. A creature
        // or wall left behind would change the route of the next row.
        for (const auto& creature : creatures) {
            g_map.removeThing(creature);
            g_map.removeCreatureById(creature->getId());
        }
        for (const auto& thing : walls)
            EXPECT_TRUE(g_map.removeThing(thing));
    }
}

TEST_F(PathFinding, FindPathAvoidsNonPathableSquaresUnlessAllowed)
{
    const Position c = CENTER;
    // Sits on the straight line to the goal two squares east, so the search must either step
    // around it or be allowed over it.
    g_map.addThing(item(NOT_PATHABLE), c.translated(1, 0));

    auto [dirs, status] = g_map.findPath(c, c.translated(2, 0), 1000, 0);
    EXPECT_EQ(status, Lmc::PathFindResultOk);
    for (const auto& pos : walk(c, dirs))
        EXPECT_NE(pos, c.translated(1, 0)) << text(dirs);

    // The same search again: the flag alone turns the detour back into two steps east.
    std::tie(dirs, status) = g_map.findPath(c, c.translated(2, 0), 1000, Lmc::PathFindAllowNonPathable);
    EXPECT_EQ(text(dirs), "E,E");

    // As the goal it is entered.
    std::tie(dirs, status) = g_map.findPath(c, c.translated(1, 0), 1000, 0);
    EXPECT_EQ(text(dirs), "E");
}

TEST_F(PathFinding, FindPathBeyondTheMapReadsTheMinimap)
{
    // The map reaches x 109; the row continues in the minimap to x 115, with a wall at 112
    // that the path must go around through the row below.
    const Position c = CENTER;
    const Position goal(115, 100, 7);
    // Starts at x 110, right after the last map column, so that known ground has no gap. Row 101
    // is the way round the wall at 112.
    seenRow(110, 115, 100);
    seenRow(110, 115, 101);
    // Has to come after seenRow, which would write plain ground over the wall.
    g_minimap.getBlock(Position(112, 100, 7))->updateTile(112, 100, MinimapTile{ MinimapTileWasSeen | MinimapTileNotWalkable, 86, 10 });

    auto [dirs, status] = g_map.findPath(c, goal, 10000, 0);
    // Ends the test on failure, since an empty route has no last square to compare.
    ASSERT_EQ(status, Lmc::PathFindResultOk);
    const auto squares = walk(c, dirs);
    EXPECT_EQ(squares.back(), goal);
    for (const auto& pos : squares)
        EXPECT_NE(pos, Position(112, 100, 7)) << text(dirs);

    // A minimap wall as the goal, and a goal reached only over unseen squares.
    std::tie(dirs, status) = g_map.findPath(c, Position(112, 100, 7), 10000, 0);
    EXPECT_EQ(status, Lmc::PathFindResultNoWay);
    // Squares from x 116 on were never marked, the goal included. That makes the goal unreachable
    // until PathFindAllowNotSeenTiles is passed, and then the same search succeeds.
    std::tie(dirs, status) = g_map.findPath(c, Position(120, 100, 7), 10000, 0);
    EXPECT_EQ(status, Lmc::PathFindResultNoWay);
    std::tie(dirs, status) = g_map.findPath(c, Position(120, 100, 7), 10000, Lmc::PathFindAllowNotSeenTiles);
    EXPECT_EQ(status, Lmc::PathFindResultOk);
    EXPECT_EQ(walk(c, dirs).back(), Position(120, 100, 7));
}

TEST_F(PathFinding, BackgroundSearchAnswersOnTheDispatcher)
{
    // Far from the map: only the minimap is known.
    const Position start(300, 300, 7);
    // Six known squares in a single row, so eastward routes within them have no equal alternative
    // and can be compared as text.
    seenRow(300, 305, 300);

    auto result = searchInBackground(start, Position(301, 300, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Lmc::PathFindResultOk);
    EXPECT_EQ(text(result->path), "E");
    EXPECT_EQ(result->complexity, 2) << "the goal is the next square taken after the start";
    EXPECT_EQ(result->origin, start);
    EXPECT_EQ(result->destination, Position(301, 300, 7));

    result = searchInBackground(start, Position(305, 300, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Lmc::PathFindResultOk);
    EXPECT_EQ(text(result->path), "E,E,E,E,E");

    // The route over never-seen squares ends before the first of them.
    result = searchInBackground(start, Position(309, 300, 7));
    ASSERT_TRUE(result);
    // The status is Ok although the route stops at x 305, four squares short of the goal at 309. A
    // caller that needs to arrive has to search again from there.
    EXPECT_EQ(result->status, Lmc::PathFindResultOk);
    EXPECT_EQ(text(result->path), "E,E,E,E,E");

    result = searchInBackground(start, start);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Lmc::PathFindResultSamePosition);
    EXPECT_TRUE(result->path.empty());

    result = searchInBackground(start, Position(305, 300, 6));
    ASSERT_TRUE(result);
    // findPath answers the same question with PathFindResultImpossible, so code that handles both
    // searches has to expect either status.
    EXPECT_EQ(result->status, Lmc::PathFindResultNoWay) << "another floor stays 'no way' here";
}

TEST_F(PathFinding, BackgroundSearchUsesTheMapPreparedOnTheLogicThread)
{
    const Position c = CENTER;
    // A wall on the map (not in the minimap) between start and goal is walked around.
    const std::vector<Position> walls = { c.translated(1, -1), c.translated(1, 0), c.translated(1, 1) };
    for (const auto& pos : walls)
        wall(pos);

    // The walls close rows 99 to 101 at x 101, so a valid route passes row 98 or 102. The minimap
    // was never told about them; avoiding them shows that the search was given the map's own
    // tiles.
    auto result = searchInBackground(c, c.translated(2, 0));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Lmc::PathFindResultOk);
    ASSERT_FALSE(result->path.empty());
    const auto squares = walk(c, result->path);
    EXPECT_EQ(squares.back(), c.translated(2, 0));
    for (const auto& pos : squares) {
        for (const auto& blocked : walls)
            EXPECT_NE(pos, blocked) << text(result->path);
    }

    // An aware goal without walkable tile is refused before the search.
    result = searchInBackground(c, c.translated(1, 0));
    ASSERT_TRUE(result);
    // The goal is the middle wall itself.
    EXPECT_EQ(result->status, Lmc::PathFindResultNoWay);
    EXPECT_TRUE(result->path.empty());
}

TEST_F(PathFinding, FindEveryPathFloodsByCost)
{
    const Position c = CENTER;
    // Keys are squares as "x,y,z". An entry holds the cost, the number of steps, the direction of
    // the last step and the key of the square before it; the start has -1 and an empty key there.
    // One step in each direction gives 3 x 3 = 9 squares.
    auto result = g_map.findEveryPath(c, 1, {});
    ASSERT_EQ(result.size(), 9u);
    EXPECT_EQ(result[c.toString()], Map::EveryPathEntry(0, 0, -1, ""));
    // A straight step costs the ground's speed of 100 and a diagonal one three times that, while
    // both count as one step.
    EXPECT_EQ(result["101,100,7"], Map::EveryPathEntry(100, 1, Lmc::East, "100,100,7"));
    EXPECT_EQ(result["101,101,7"], Map::EveryPathEntry(300, 1, Lmc::SouthEast, "100,100,7"));

    // With "ignoreCost" every step costs 1; a wall is left out.
    wall(c.translated(1, 0));
    result = g_map.findEveryPath(c, 2, { { "ignoreCost", "yes" } });
    // Asked with contains(), because [] on a missing key would add an entry and spoil the count of
    // 24 below.
    EXPECT_FALSE(result.contains("101,100,7"));
    // The wall blocks the straight line, so the square is reached by two diagonal steps, for
    // example over 101,99. Each costs 1 here, hence cost 2 after 2 steps.
    EXPECT_EQ(std::get<0>(result["102,100,7"]), 2);
    EXPECT_EQ(std::get<1>(result["102,100,7"]), 2);
    EXPECT_EQ(result.size(), 24u) << "5 x 5 squares less the wall";
}

TEST_F(PathFinding, FindEveryPathOptions)
{
    const Position c = CENTER;
    const auto creature = creatureAt(7, c.translated(1, 0));

    struct Case
    {
        const char* name;
        std::map<std::string, std::string> options;
        bool hasCreatureSquare;
        int creatureSquareCost;
    };
    // An option is off when its text is empty or "0" and on for other texts such as "false". With
    // ignoreLastCreature the creature's square is listed with its normal cost of 100.
    const Case cases[] = {
        { "creatures block", {}, false, 0 },
        { "\"0\" is off", { { "ignoreCreatures", "0" } }, false, 0 },
        { "empty is off", { { "ignoreCreatures", "" } }, false, 0 },
        { "\"false\" is on", { { "ignoreCreatures", "false" } }, true, 100 },
        { "the blocked square is reported", { { "ignoreLastCreature", "1" } }, true, 100 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto result = g_map.findEveryPath(c, 1, k.options);
        EXPECT_EQ(result.contains("101,100,7"), k.hasCreatureSquare);
        if (k.hasCreatureSquare) {
            EXPECT_EQ(result["101,100,7"], Map::EveryPathEntry(k.creatureSquareCost, 1, Lmc::East, "100,100,7"));
        }
    }

    // The destination ends the flood when taken; margin mode goes 4 steps further.
    const auto toDestination = g_map.findEveryPath(c, 20, { { "destination", "100,98,7" } });
    EXPECT_TRUE(toDestination.contains("100,98,7"));
    // The key marginMin works here with an empty value, unlike ignoreCreatures above, where empty
    // text means off.
    const auto withMargin = g_map.findEveryPath(c, 20, { { "destination", "100,98,7" }, { "marginMin", "" } });
    EXPECT_GT(withMargin.size(), toDestination.size());
    int farthest = 0;
    for (const auto& [key, entry] : withMargin)
        farthest = std::max(farthest, std::get<1>(entry));
    // The destination lies 2 steps north of the start, so with the margin the farthest square is 6
    // steps away.
    EXPECT_EQ(farthest, 2 + 4);

    // The text is a position followed by a range, measured as a straight line: 102,100 is exactly
    // 2 away and stays in, 102,102 is about 2.83 away and is left out.
    const auto limited = g_map.findEveryPath(c, 20, { { "maxDistanceFrom", "100,100,7,2" } });
    for (const auto& [key, entry] : limited) {
        int x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(key.c_str(), "%d,%d,%d", &x, &y, &z), 3) << key;
        EXPECT_LE(Position(x, y, uint8_t(z)).euclideanDistance(c), 2.0) << key;
    }
    EXPECT_TRUE(limited.contains("102,100,7"));
    EXPECT_FALSE(limited.contains("102,102,7")) << "farther than 2 in a straight line";

    // Text that is not a plain number throws instead of being read as some default; even the sign
    // in "+3" is refused.
    EXPECT_THROW(g_map.findEveryPath(c, 2, { { "destination", "100,x,7" } }), stdext::cast_exception);
    EXPECT_THROW(g_map.findEveryPath(c, 2, { { "maxDistanceFrom", "1,2,+3,4" } }), stdext::cast_exception);
    (void)creature;
}

TEST_F(PathFinding, MinimapColorPrefersTheTile)
{
    EXPECT_EQ(g_map.getMinimapColor(CENTER), 86);
    // Beyond the map: the minimap's colour, or 255 where it knows nothing.
    seenRow(200, 200, 200);
    EXPECT_EQ(g_map.getMinimapColor(Position(200, 200, 7)), 86);
    // The square next to the marked one was never written, so the minimap has no colour for it.
    EXPECT_EQ(g_map.getMinimapColor(Position(201, 200, 7)), 255);
    // A tile without colour falls back to the minimap too.
    g_map.addThing(item(NOT_PATHABLE), Position(93, 94, 7));
    // This square lies one row above the laid ground, so the item without a colour is all it
    // holds. The value 40 differs from the ground's 86 and shows that the minimap answered.
    g_minimap.getBlock(Position(93, 94, 7))->updateTile(93, 94, MinimapTile{ MinimapTileWasSeen, 40, 10 });
    EXPECT_EQ(g_map.getMinimapColor(Position(93, 94, 7)), 40);
}

TEST_F(PathFinding, ScriptsCallTheSearches)
{
    // Scripts get the route and the status as two return values. Searching from a square to itself
    // gives 0 steps and code 1; two steps east give "1,1", East being 1, and code 0.
    EXPECT_EQ(runLuaChunk(R"lua(
        local p = { x = 100, y = 100, z = 7 }
        local dirs, code = g_map.findPath(p, p, 100, 0)
        local dirs2, code2 = g_map.findPath(p, { x = 102, y = 100, z = 7 }, 100, 0)
        return #dirs .. ' ' .. code .. ' ' .. table.concat(dirs2, ',') .. ' ' .. code2
    )lua"),
        "0 1 1,1 0");
    // An entry arrives as a Lua array counted from 1: cost, steps, direction and previous key. The
    // cost is 1 instead of 100 because ignoreCost is on.
    EXPECT_EQ(runLuaChunk(R"lua(
        local r = g_map.findEveryPath({ x = 100, y = 100, z = 7 }, 1, { ignoreCost = '1' })
        local e = r['101,100,7']
        return e[1] .. ' ' .. e[2] .. ' ' .. e[3] .. ' ' .. e[4] .. ' ' .. g_map.getMinimapColor({ x = 100, y = 100, z = 7 })
    )lua"),
        "1 1 1 100,100,7 86");
    // A boolean option arrives as the empty text (off), a number as its digits (on); keys
    // that are not strings do not upset the reading of the table.
    EXPECT_EQ(runLuaChunk(R"lua(
        local p = { x = 100, y = 100, z = 7 }
        local function cost(options) return g_map.findEveryPath(p, 1, options)['101,101,7'][1] end
        return cost({ ignoreCost = true }) .. ' ' .. cost({ ignoreCost = 1 }) .. ' ' .. cost({ [1] = 'x', [2.5] = 'y', ignoreCost = 'on' })
    )lua"),
        "300 1 1");
    // Options that are not a table end in an error whose message names the type received;
    // runLuaChunk hands that message back as its result.
    EXPECT_NE(runLuaChunk("return g_map.findEveryPath({ x = 1, y = 1, z = 7 }, 1, 'ignoreCost')").find("string"), std::string::npos);
    // The malformed destination throws in C++ and reaches the script as an ordinary error, which
    // pcall turns into false.
    EXPECT_EQ(runLuaChunk("local ok, err = pcall(g_map.findEveryPath, { x = 1, y = 1, z = 7 }, 1, { destination = 'a,b,c' }) "
                          "return tostring(ok)"),
        "false");
}

} // namespace
