/*
 * Runs small Lua chunks against the registered Thing functions and compares the text they return
 * with what is expected. The fixture sets up the world first, then registers the framework and
 * game functions, then defines the show helper that turns Lua values into text. Objects made in
 * C++ reach a chunk as Lua globals, while the others are created by the chunk itself. The last
 * test covers arguments that are not a Thing.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/session/container.h"
#include "client/session/game.h"
#include "client/world/model/item.h"
#include "client/world/model/tile.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"

namespace {

// The Thing class as scripts get it from the real registration.
class ThingBindings : public WorldFixture
{
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it has to be checked
        // here before going on with a half-built world.
        if (HasFatalFailure())
            return;
        initWorldForTests();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        run(LUA_SHOW_FUNCTION);
    }

    void TearDown() override
    {
        // The map is global, so its things are dropped while the world of the fixture is still up.
        g_map.clean();
        WorldFixture::TearDown();
    }

    // The result is taken before the dispatcher is polled. Events the chunk queued therefore still
    // run, but within this call and not during a later chunk.
    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        g_dispatcher.poll();
        return result;
    }
};

TEST_F(ThingBindings, ThingFunctionsAnswerForEveryKindOfThing)
{
    // An expected text of "error" is a marker and not compared as it stands: the result then only
    // has to begin with "error:". In the row with the nil position a result of "reached" would
    // mean that the script went on past the bad call. A missing z is read as 0.
    const struct
    {
        const char* what;
        const char* code;
        const char* expected;
    } cases[] = {
        { "kind", "local t = Item.create(113) return show(t:isItem(), t:isCreature(), t:isEffect(), Thing.isMissile(Missile.create()))",
            "true false false true" },
        { "the object's own getId", "return show(Thing.getId(Item.create(113)), Thing.getId(Item.create(0)))", "113 0" },
        { "type flags", "local t = Item.create(113) return show(t:isStackable(), t:isGround(), Item.create(100):isGround(), t:isPickupable())",
            "true false true true" },
        { "stack priority", "return show(Item.create(100):getStackPriority(), Item.create(123):getStackPriority(), Item.create(120):getStackPriority())",
            "0 3 5" },
        { "not on the map", "local t = Item.create(120) return show(t:getPosition(), t:getTile(), t:getParentContainer())", "nil nil nil" },
        { "position with missing keys", "local t = Item.create(120) t:setPosition({x = 100, y = 200}) return show(t:getPosition())",
            "{x=100,y=200,z=0}" },
        { "a position must be a table", "local t = Item.create(120) t:setPosition(nil) return 'reached'", "error" },
        { "marking", "local t = Item.create(120) t:setMarked('red') local a = t:isMarked() t:setMarked('white') return show(a, t:isMarked())",
            "true false" },
        { "highlight", "local t = Item.create(120) t:setHighlight('#00ff00') return show(t:isHighlighted())", "true" },
        { "a shader name that is no text", "local t = Item.create(120) t:setShader({}) t:setShader(5) return show(t:isItem())", "true" },
        { "scale", "local t = Item.create(120) t:setScaleFactor(0.5, 0) return show(t:getScaleFactor())", "0.5" },
        { "animation switch", "local t = Item.create(120) t:setAnimate(false) return show(t:canAnimate())", "false" },
        { "market record without market", "return show(Item.create(120):getMarketData())",
            "{category=0,name=,requiredLevel=0,restrictVocation=0,showAs=0,tradeAs=0}" },
        { "no NPC sales", "return show(Item.create(120):getNpcSaleData(), Item.create(120):getMeanPrice())", "{} 0" },
        { "default action", "return show(Item.create(120):getDefaultAction(), Item.create(120):getClassification())", "0 0" },
    };
    for (const auto& c : cases) {
        const std::string result = run(c.code);
        // rfind with position 0 can match only at the very start, so it works as a starts-with
        // test.
        if (std::string(c.expected) == "error")
            EXPECT_EQ(result.rfind("error:", 0), 0u) << c.what << ": " << result;
        else
            EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST_F(ThingBindings, ThingsOnTheMapAndInContainers)
{
    const auto container = std::make_shared<Container>(3);
    g_game.setContainer(3, container);
    // The ground takes stack position 0 and item 120 goes above it at 1, so back() below is that
    // item and the script sees 1.
    g_map.addThing(Item::create(100), Position(100, 100, 7));
    g_map.addThing(Item::create(120), Position(100, 100, 7));

    g_lua.pushObject(g_map.getTile(Position(100, 100, 7))->getThings().back());
    g_lua.setGlobal("onTile");
    auto inContainer = Item::create(120);
    // Slot 5 becomes the stack position. The item lies in a container and not on the map, so its
    // tile is nil in Lua.
    inContainer->setPosition(container->getSlotPosition(5));
    g_lua.pushObject(inContainer);
    g_lua.setGlobal("inContainer");

    EXPECT_EQ(run("return show(onTile:getStackPos(), onTile:getTile() ~= nil, onTile:getPosition())"), "1 true {x=100,y=100,z=7}");
    // The container object itself reaches scripts once the session binds its class.
    EXPECT_EQ(run("return show(inContainer:getStackPos(), inContainer:getTile())"), "5 nil");
    // Takes the container out of the global game again, so that later tests do not find it under
    // id 3.
    g_game.setContainer(3, nullptr);
}

TEST_F(ThingBindings, ANilOrForeignObjectSkipsTheCall)
{
    // A skipped call still returns the empty value of its result type: 0 for a number, false for a
    // boolean, nil for a position.
    EXPECT_EQ(run("return show(Thing.getId(nil), Thing.isItem(nil), Thing.getPosition(nil))"), "0 false nil");
    // StaticText is a live object but no Thing. It is handled like nil and gives the empty market
    // record instead of an error.
    EXPECT_EQ(run("return show(Thing.getMarketData(StaticText.create()))"),
        "{category=0,name=,requiredLevel=0,restrictVocation=0,showAs=0,tradeAs=0}");
    // Four warnings, one for each of the three nil calls and one for the StaticText.
    EXPECT_EQ(warnings(), std::vector<std::string>(4, "Lua warning: member function call skipped because the passed object is nil"));
}

} // namespace
