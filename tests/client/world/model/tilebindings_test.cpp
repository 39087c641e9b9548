/*
 * Exercises the tile's script interface from both sides: C++ changes the stack and Lua handlers
 * log what they see, or Lua chunks change the tile and return values as text for comparison.
 * Fixture setup publishes a ground tile as a global and attaches handlers that append to the Lua
 * table "events", which the tests read back between steps. The last test replaces those handlers
 * with ones that clear the whole map in the middle of a change.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/world/tiletestsupport.h"
#include "client/world/worldtestvalues.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

using namespace tiletest;

// A tile of the map as scripts see it through the real registration, as the global "tile".
class TileBindings : public TileFixture
{
protected:
    void SetUp() override
    {
        TileFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the Lua calls below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        run(LUA_SHOW_FUNCTION);
        m_tile = tileAt(HERE, { item(GROUND) });
        g_lua.pushObject(m_tile);
        g_lua.setGlobal("tile");
        run(R"(
            events = {}
            tile.onAddThing = function(t, thing) events[#events + 1] = 'add ' .. t:getThingStackPos(thing) end
            tile.onRemoveThing = function(t, thing) events[#events + 1] = 'remove ' .. t:getThingStackPos(thing) end
        )");
    }

    void TearDown() override
    {
        m_tile.reset();
        TileFixture::TearDown();
    }

    // The chunk's result is taken before the dispatcher is polled, so work queued by the chunk has
    // run by the time the caller continues but cannot alter the returned text.
    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        g_dispatcher.poll();
        return result;
    }

    // Reading also empties the log, so each expectation covers only what was logged since the
    // previous read.
    static std::string events() { return run("local s = table.concat(events, ', '); events = {}; return s"); }

    TilePtr m_tile;
};

TEST_F(TileBindings, ThingEventsFireOnlyWhileSwitchedOnAndNeverForEffects)
{
    const ItemPtr sword = item(SWORD);
    m_tile->addThing(sword, -1);
    m_tile->removeThing(sword);
    EXPECT_EQ(events(), "");

    g_game.enableTileThingLuaCallback(true);
    m_tile->addThing(sword, -1);
    const EffectPtr burst = effect(1);
    m_tile->addThing(burst, -1);
    m_tile->removeThing(burst);
    // The handler sees the thing in place after an add, and gone after a removal.
    EXPECT_EQ(events(), "add 1");
    m_tile->removeThing(sword);
    EXPECT_EQ(events(), "remove -1");

    m_tile->addThing(item(SHIELD), -1);
    m_tile->clean();
    // The shield lands at 1 above the ground at 0. Cleaning then removes both things, and each is
    // already off the stack when its handler asks, hence -1 twice.
    EXPECT_EQ(events(), "add 1, remove -1, remove -1");
}

TEST_F(TileBindings, ScriptsReadAndChangeTheStack)
{
    EXPECT_EQ(run("return show(tile:getThingCount(), tile:isEmpty(), tile:getThing(-1), tile:getThing(1))"), "1 false nil nil");
    EXPECT_EQ(run("return show(tile:getPosition())"), "{x=100,y=100,z=7}");
    EXPECT_EQ(run("return show(tile:getThingStackPos(tile:getGround()), tile:isWalkable(false), tile:hasElevation(0))"),
        "0 true true");
    EXPECT_EQ(run("return show(tile:isCovered(0), tile:isCompletelyCovered(0, true), tile:isFullGround())"), "false false false");

    // A thing moved from one tile to another through scripts.
    const TilePtr other = tileAt(HERE.translated(1, 0), { item(GROUND), item(SWORD) });
    g_lua.pushObject(other);
    g_lua.setGlobal("other");
    EXPECT_EQ(run(R"(
        local sword = other:getTopThing()
        other:removeThing(sword)
        tile:addThing(sword, -1)
        return show(#tile:getThings(), #tile:getItems(), other:getThingCount(), tile:getThingStackPos(sword))
    )"),
        "2 2 1 1");

    EXPECT_EQ(run("tile:select(2); local a = tile:isSelected(); tile:unselect(); return show(a, tile:isSelected())"), "true false");
    EXPECT_EQ(run("tile:setText('exit', 'red'); tile:setTimer(2000, 'green'); return show(tile:getText(), tile:getTimer())"),
        "exit 2000");
    EXPECT_EQ(run("return show(tile:canShoot(0), tile:getTopCreature(true), #tile:getCreatures())"), "false nil 0");
}

TEST_F(TileBindings, AHandlerThatEmptiesTheMapLeavesTheSquareBeingChangedSafe)
{
    // The map lets go of the square's block while it adds to or cleans the square.
    struct Case
    {
        std::string handler;
        std::string label;
        // A plain function pointer, so the lambdas cannot capture and must work through globals
        // and constants.
        void (*change)();
        std::string events;
    };
    const Case cases[] = {
        { "onAddThing", "add", [] { g_map.addThing(item(SWORD), HERE, -1); }, "add 1" },
        { "onRemoveThing", "remove", [] { g_map.cleanTile(HERE); }, "remove -1" },
        // The squares after it in the run are looked up again, not in the dropped block.
        { "onRemoveThing", "remove",
            [] {
                // Stays alive until the lambda returns, so the cleaning happens inside the scope.
                const Map::DescriptionScope scope;
                g_map.cleanTiles(HERE.translated(0, -2), 5);
            },
            "remove -1" },
        // A script turns the handlers on inside a description that began without them.
        { "onRemoveThing", "remove",
            [] {
                // The loop switches callbacks on just before the change, so this case must switch
                // them off again before opening its scope.
                g_game.enableTileThingLuaCallback(false);
                const Map::DescriptionScope scope;
                run("g_game.enableTileThingLuaCallback(true)");
                g_map.cleanTile(HERE);
            },
            "remove -1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // Off while the map is reset and the tile rebuilt, so that the setup does not trigger
        // handlers.
        g_game.enableTileThingLuaCallback(false);
        g_map.clean();
        m_tile = tileAt(HERE, { item(GROUND) });
        g_lua.pushObject(m_tile);
        g_lua.setGlobal("tile");
        // The position is logged before the map is emptied. Exactly one entry is expected, so
        // clearing the map from inside the handler must not report the same thing again.
        run("tile." + c.handler + " = function(t, thing) events[#events + 1] = '" + c.label + " ' .. t:getThingStackPos(thing); g_map.clean() end");
        events();
        g_game.enableTileThingLuaCallback(true);
        c.change();
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(g_map.getTile(HERE), nullptr);
    }
}

} // namespace
