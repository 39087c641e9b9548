/*
 * Runs small Lua chunks against the g_map table and compares the text they return with an expected
 * line. Setup installs the Lua helpers the later chunks call, and each chunk is followed by a
 * poll, so queued work is finished before the next one starts. Some tests fill the map from C++
 * and read it back through Lua, which also shows that both sides work on the same map.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/world/mapfixture.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

// g_map as scripts get it from the real registration.
class MapBindings : public MapFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base setup only returns from that function, so the failure is
        // checked before any Lua runs on a half-built fixture.
        MapFixture::SetUp();
        if (HasFatalFailure())
            return;
        run(LUA_SHOW_FUNCTION);
        // Joins ids in the order the query returned them, so the expected strings check order as
        // well as content. It is a global because locals end with their chunk.
        run(R"lua(
            function ids(creatures)
                local out = {}
                for i, creature in ipairs(creatures) do out[i] = creature:getId() end
                return table.concat(out, ',')
            end
        )lua");
    }

    static std::string run(const std::string& code)
    {
        // The result is taken before the poll, so it shows the state the chunk itself saw, not the
        // effects of events it queued.
        std::string result = runLuaChunk(code);
        poll();
        return result;
    }
};

TEST_F(MapBindings, EveryFunctionOfTheModelIsBound)
{
    // Collects the names that are not functions instead of stopping at the first, so a failure
    // prints the whole list of absent bindings.
    EXPECT_EQ(run(R"lua(
        local names = { 'isLookPossible', 'addThing', 'addStaticText', 'addAnimatedText', 'getThing',
            'removeThingByPos', 'removeThing', 'removeThingColor', 'colorizeThing', 'clean', 'cleanTile',
            'cleanTexts', 'getTile', 'getTiles', 'setCentralPosition', 'getCentralPosition', 'getCreatureById',
            'removeCreatureById', 'getSpectators', 'getSpectatorsInRange', 'getSpectatorsInRangeEx', 'createTile',
            'setWidth', 'setHeight', 'getSize', 'beginGhostMode', 'endGhostMode', 'findItemsById',
            'setFloatingEffect', 'isDrawingFloatingEffects', 'isSightClear', 'getSpectatorsByPattern' }
        local missing = {}
        for _, name in ipairs(names) do
            if type(g_map[name]) ~= 'function' then missing[#missing + 1] = name end
        end
        return 'missing: ' .. table.concat(missing, ',')
    )lua"),
        "missing: ");
}

TEST_F(MapBindings, TilesAndThingsFromLua)
{
    // The arguments of show run left to right, and the output depends on it: item 120 is read at
    // stack position 1, the first removal takes it, and the second finds nothing there and gives
    // false. Floor -1 counts tiles on any floor, while floor 16 gives an empty list.
    EXPECT_EQ(run(R"lua(
        local pos = { x = 100, y = 101, z = 7 }
        local before = g_map.getTile(pos)
        g_map.addThing(Item.create(100), pos, -1)
        g_map.addThing(Item.create(120), pos, -1)
        local tile = g_map.getTile(pos)
        return show(before, tile ~= nil, g_map.getThing(pos, 1):getId(), g_map.getThing(pos, 5),
            g_map.getTile({ x = 65535, y = 1, z = 7 }), #g_map.getTiles(-1), #g_map.getTiles(16),
            g_map.removeThingByPos(pos, 1), g_map.removeThingByPos(pos, 1), g_map.isLookPossible(pos))
    )lua"),
        "nil true 120 nil nil 1 0 true false true");
}

TEST_F(MapBindings, ValuesStoredAndReadBack)
{
    // The floating flag is read once after each setter, so a getter stuck on one value fails.
    EXPECT_EQ(run(R"lua(
        g_map.setWidth(300)
        g_map.setHeight(200)
        g_map.setFloatingEffect(false)
        local floating = g_map.isDrawingFloatingEffects()
        g_map.setFloatingEffect(true)
        g_map.setCentralPosition({ x = 120, y = 130, z = 6 })
        return show(g_map.getSize(), floating, g_map.isDrawingFloatingEffects(), g_map.getCentralPosition(),
            g_map.isSightClear({ x = 1, y = 1, z = 7 }, { x = 1, y = 1, z = 7 }))
    )lua"),
        "{height=200,width=300} false true {x=120,y=130,z=6} true");
}

TEST_F(MapBindings, SpectatorQueriesAgree)
{
    creatureAt(1, Position(100, 100, 7));
    creatureAt(2, Position(103, 100, 7));
    creatureAt(3, Position(100, 102, 7));
    // Offset 9,7 is exactly the east and south limit of the 8, 9, 6, 7 range below, so a default
    // range one tile smaller would lose this creature.
    creatureAt(4, Position(109, 107, 7));
    // One floor up, so it appears only in the multi-floor query, where it comes ahead of the floor
    // 7 creatures.
    creatureAt(5, Position(100, 100, 6));

    EXPECT_EQ(run(R"lua(
        local c = { x = 100, y = 100, z = 7 }
        return show(ids(g_map.getSpectators(c, false)), ids(g_map.getSpectatorsInRangeEx(c, false, 8, 9, 6, 7)),
            ids(g_map.getSpectators(c, true)), ids(g_map.getSpectatorsInRange(c, false, 3, 2)),
            ids(g_map.getSpectatorsInRangeEx(c, false, 3, 3, 2, 2)),
            ids(g_map.getSpectatorsByPattern(c, '+++\n+++\n+++', 0)), g_map.getCreatureById(3):getId())
    )lua"),
        "1,2,3,4 1,2,3,4 5,1,2,3,4 1,2,3 1,2,3 1 3");

    // A row of two cells has no middle tile to place on the centre; the call yields an empty list
    // and one recorded error.
    EXPECT_EQ(run("return show(#g_map.getSpectatorsByPattern({ x = 100, y = 100, z = 7 }, '++', 0))"), "0");
    EXPECT_EQ(patternErrors().size(), 1u);

    // Removal has its own chunk so that the poll runs before the lookup.
    run("g_map.removeCreatureById(3)");
    EXPECT_EQ(run("return show(g_map.getCreatureById(3))"), "nil");
}

TEST_F(MapBindings, ItemsFoundByIdAreKeyedByPosition)
{
    g_map.addThing(item(113), Position(100, 100, 7));
    g_map.addThing(item(113), Position(101, 100, 6));
    g_map.addThing(item(120), Position(102, 100, 7));

    // Pairs visits keys in no fixed order, so the lines are sorted before comparing. The second
    // call has a limit of 1 and returns one entry although two items match.
    EXPECT_EQ(run(R"lua(
        local found = {}
        for pos, item in pairs(g_map.findItemsById(113, 10)) do
            found[#found + 1] = pos.x .. ',' .. pos.y .. ',' .. pos.z .. '=' .. item:getId()
        end
        table.sort(found)
        local count = 0
        for _ in pairs(g_map.findItemsById(113, 1)) do count = count + 1 end
        return show(table.concat(found, ' '), count)
    )lua"),
        "100,100,7=113 101,100,6=113 1");
}

TEST_F(MapBindings, CleanEmptiesTheMap)
{
    g_map.addThing(item(100), Position(100, 100, 7));
    creatureAt(1, Position(101, 100, 7));
    EXPECT_EQ(run("g_map.clean() return show(#g_map.getTiles(-1), g_map.getCreatureById(1))"), "0 nil");
}

}
