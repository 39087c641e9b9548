/*
 * Runs short Lua chunks against the registered classes for items, effects, missiles and floating
 * texts, and compares what they return as text. The fixture builds a world, registers the
 * framework and game functions and loads the show helper, which turns Lua values into the strings
 * seen in the tables. A case passes through expectAll to run, which executes the chunk and then
 * polls the dispatcher. Objects that scripts cannot create are made in C++ and handed over as
 * globals.
 */
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/data/thingtypetestaccess.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/map.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

// Item, Effect, Missile, StaticText and AnimatedText as scripts get them from the real registration.
class ItemBindings : public WorldFixture
{
protected:
    // The order matters: the world and the clock come first, then the registration, and the show
    // helper last because it is itself a Lua chunk. A fatal failure in the base only leaves the
    // base function, so it is checked here before going on.
    void SetUp() override
    {
        WorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        initWorldForTests();
        g_app.optimize(false);
        g_clock.setFrameMicros(T0 * 1000);
        registerFrameworkLuaApi();
        registerGameLuaApi();
        run(LUA_SHOW_FUNCTION);
    }

    // The optimize switch belongs to the global application object, so it is turned on again for
    // the tests that follow.
    void TearDown() override
    {
        g_map.clean();
        g_app.optimize(true);
        WorldFixture::TearDown();
    }

    // The result is taken before the dispatcher is polled. Polling here runs what the chunk has
    // queued, so it does not spill over into the next chunk.
    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        g_dispatcher.poll();
        return result;
    }

    // Uses EXPECT, so one wrong case does not hide the others. The cases share one Lua state; the
    // chunks keep their variables local so as not to affect each other.
    static void expectAll(const std::vector<std::tuple<const char*, std::string, const char*>>& cases)
    {
        for (const auto& [what, code, expected] : cases)
            EXPECT_EQ(run(code), expected) << what;
    }
};

TEST_F(ItemBindings, ItemsFromScripts)
{
    auto sword = installThingType(ThingCategoryItem, 140, {});
    ThingTypeTestAccess::fill(*sword);
    // Set after fill, so the id is 140 whatever fill has written to the type.
    ThingTypeTestAccess::setId(*sword, 140);

    // Several expected values show how numbers cross the border. 65536 + 113 comes back as 113,
    // and tier 300 as 300 - 256 = 44, so a tier keeps 8 bits. The level 4000000000 exceeds a
    // signed 32-bit integer and must still arrive positive. A list becomes a table counted from 1,
    // and an empty one becomes {} instead of nil.
    expectAll({
        { "ids", "return show(Item.create(113):getId(), Item.create(0):getId(), Item.create(65536 + 113):getId(), Item.create(60000):getId())",
            "113 0 113 0" },
        { "count of a stackable", "local i = Item.create(113) i:setCount(30) return show(i:getCount(), i:getCountOrSubType(), i:getSubType())",
            "30 30 1" },
        { "count of anything else", "local i = Item.create(120) i:setCount(30) return show(i:getCount(), i:getCountOrSubType())", "1 30" },
        { "a fluid's sub-type", "local i = Item.create(116) i:setCount(5) return show(i:getSubType(), i:isFluidContainer())", "5 true" },
        { "tooltip and tier", "local i = Item.create(120) i:setTooltip('old') i:setTier(300) return show(i:getTooltip(), i:getTier())",
            "old 44" },
        { "no charges or duration yet", "local i = Item.create(120) return show(i:getCharges(), i:getDurationTime())", "0 0" },
        { "clone", "local i = Item.create(113) i:setCount(7) local c = i:clone() i:setCount(1) return show(c:getCount(), c:getId(), c ~= i)",
            "7 113 true" },
        { "type values", "local i = Item.create(140) return show(i:getClothSlot(), i:getWeaponType(), i:getMinimumLevel(), i:getImbueSlots())",
            "9 13 4000000000 2" },
        { "vocations", "return show(Item.create(140):getRestrictVocation(), Item.create(120):getRestrictVocation())", "{1=1,2=4} {}" },
        { "cyclopedia", "local i = Item.create(140) return show(i:getCyclopediaType(), i:getProficiencyId(), i:isMarketable())", "11 12 false" },
        { "flags without a type", "local i = Item.create(0) return show(i:hasWearOut(), i:hasClockExpire(), i:hasExpire(), i:hasExpireStop(), i:isDualWield())",
            "false false false false false" },
        { "market", "return show(Item.create(113):getMarketData().name)", "gold coin" },
    });
}

TEST_F(ItemBindings, EffectsAndMissilesFromScripts)
{
    // The two classes treat a bad id differently: an effect refuses 0 and 99 and keeps 2, whereas
    // a missile drops to 0. The path is given as plain tables with x, y and z, and the missile
    // stands at its start.
    expectAll({
        { "effect ids out of range keep the last one",
            "local e = Effect.create() local a = e:getId() e:setId(2) e:setId(0) e:setId(99) return show(a, e:getId(), e:isEffect())",
            "0 2 true" },
        { "permanent", "local e = Effect.create() e:setPermanent(true) return show(e:isPermanent())", "true" },
        { "missile ids out of range become 0", "local m = Missile.create() m:setId(1) local a = m:getId() m:setId(99) return show(a, m:getId())",
            "1 0" },
        { "a path places the missile", "local m = Missile.create() m:setId(1) m:setPath({x=10, y=10, z=7}, {x=12, y=10, z=7}) return show(m:getPosition())",
            "{x=10,y=10,z=7}" },
    });
}

TEST_F(ItemBindings, TextsFromScripts)
{
    // Ann's message is refused by a text that already holds Bob's, which the script sees as false.
    // A colour arrives as a table with the channels a, b, g and r.
    expectAll({
        { "messages", "local t = StaticText.create() return show(t:addMessage('Bob', 1, 'hi'), t:addMessage('Ann', 1, 'ho'))", "true false" },
        { "colour set by a script", "local t = StaticText.create() t:addMessage('Bob', 10, 'hi') t:setColor('red') return show(t:getColor())",
            "{a=255,b=0,g=0,r=255}" },
        { "colour of a speech", "local t = StaticText.create() t:addMessage('Bob', 1, 'hi') return show(t:getColor())", "{a=255,b=0,g=239,r=239}" },
    });

    // Scripts have no AnimatedText.create, as the last check confirms, so the object is built here
    // and given to Lua as a global.
    const auto animated = std::make_shared<AnimatedText>("12", 180);
    animated->setOffset(Point(0, 7));
    g_lua.pushObject(animated);
    g_lua.setGlobal("animated");
    EXPECT_EQ(run("return show(animated:getText(), animated:getOffset(), animated:getColor())"), "12 {x=0,y=7} {a=255,b=0,g=0,r=255}");
    EXPECT_EQ(run("return show(AnimatedText.create)"), "nil");
}

} // namespace
