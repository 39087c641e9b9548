/*
 * Checks what Lua scripts read from g_things once a dat file or a race list is in place. Each test
 * puts data into the global manager, either by writing a small dat file and loading it from Lua or
 * by filling the race list directly, then runs Lua chunks and compares their results as text. The
 * Lua state, g_things and g_game are shared globals, so a chunk can leave a global for the next
 * one, and the feature flags have to be set before an outfit is converted. Errors logged on the
 * way are collected and compared too.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/data/datfixture.h"
#include "client/data/datwriter.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypemanagertestaccess.h"
#include "client/session/game.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// g_things as scripts get it from the real registration, over a fresh folder of the virtual
// file system.
class ThingsBindings : public DatFixture
{
protected:
    // The show helper is itself a Lua chunk, so it is loaded through run before a test's own
    // chunks call it to turn their values into text.
    void SetUp() override
    {
        DatFixture::SetUp();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        run(LUA_SHOW_FUNCTION);
    }

    // The poll after the chunk delivers what it logged, so errors() is up to date as soon as run
    // returns. A Lua error does not throw here: its message comes back as the result text.
    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        // Logged messages reach the callback through the logic dispatcher.
        g_dispatcher.poll();
        return result;
    }
};

TEST_F(ThingsBindings, LoadAndLookUpFromLua)
{
    // The two items get ids 100 and 101 and the effect gets id 1. Both items carry flag 12, but
    // only the first has a market entry with a name, which separates the attribute lookup from the
    // name lookup.
    datwriter::DatFile file({}, 0xfedc1234);
    file.add(datwriter::DatFile::ITEM).flag(12).market(34, 1, 0, 0, "blade", 0, 0);
    file.add(datwriter::DatFile::ITEM).flag(12);
    file.add(datwriter::DatFile::EFFECT);
    writeFile("things.dat", file.build());

    EXPECT_EQ(run("return show(g_things.isDatLoaded())"), "false");
    // The handler stores its argument in a global. The next chunk reads it right after loadDat,
    // before any poll, so the handler has to run inside the load; the name it receives has the
    // extension added.
    run("g_things.onLoadDat = function(name) loadedName = name end");
    EXPECT_EQ(run("return show(g_things.loadDat('/things'), g_things.isDatLoaded(), loadedName)"), "true true /things.dat");
    // 4275835444 is 0xfedc1234 in decimal, and the revision is its low 16 bits: 0x1234 is 4660.
    EXPECT_EQ(run("return show(g_things.getDatSignature(), g_things.getContentRevision())"), "4275835444 4660");

    // The item list has 102 entries because it is indexed by id, up to 101. One effect gives 2
    // entries, index 0 and itself, and a category without things still has its index 0.
    const struct
    {
        const char* what;
        const char* code;
        const char* expected;
    } cases[] = {
        { "a type is an object", "return show(type(g_things.getThingType(100, 0)), g_things.getThingType(100, 0) == g_things.getThingType(100, 0))",
            "userdata true" },
        { "a bad id gives the null type, not nil", "return show(g_things.getThingType(5, 7) ~= nil)", "true" },
        { "lists hold index 0", "return show(#g_things.getThingTypes(0), #g_things.getThingTypes(2), #g_things.getThingTypes(3))", "102 2 1" },
        { "by attribute", "return show(#g_things.findThingTypeByAttr(12, 0), #g_things.findThingTypeByAttr(12, 2))", "2 0" },
        { "cyclopedia name", "return show(g_things.getCyclopediaItemName(100), g_things.getCyclopediaItemName(101))", "blade " },
        { "proficiency", "return show(g_things.getProficiencyThings(), g_things.getProficienciesFile())", "{} " },
        { "no protobuf assets here", "return show(g_things.loadAppearances('/none'))", "false" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.what;
    // The order matters: the first message comes from the null type case and the second from the
    // appearances case, while the other cases log nothing.
    EXPECT_THAT(errors(), ElementsAre("Invalid thing type client id 5 in category 7", HasSubstr("Failed to load '/none'")));

    // Unlike the single lookup, which logs and returns the null type, the list functions raise a
    // Lua error for a bad category.
    EXPECT_THAT(run("return g_things.getThingTypes(4)"), HasSubstr("invalid thing type category 4"));
    EXPECT_THAT(run("return g_things.findThingTypeByAttr(12, 9)"), HasSubstr("invalid thing type category 9"));

    errors().clear();
    // A prefix of 20 bytes makes the load fail midway. The earlier file's 102 item entries and the
    // loaded state survive, and onLoadDat is not called.
    writeFile("cut.dat", file.build().substr(0, 20));
    EXPECT_EQ(run("loadedName = nil return show(g_things.loadDat('cut'), g_things.isDatLoaded(), loadedName, #g_things.getThingTypes(0))"),
        "false true nil 102");
    EXPECT_THAT(errors(), ElementsAre(HasSubstr("Failed to read dat 'cut.dat'")));
}

TEST_F(ThingsBindings, RacesAsTables)
{
    RaceType rat;
    // Above 2147483647, so a conversion through a signed 32-bit integer would show up as a
    // different number in Lua.
    rat.raceId = 3000000000u;
    rat.name = "sewer rat";
    rat.category = 4;
    rat.hasCategory = true;
    rat.outfit.id = 21;
    rat.outfit.head = 1;
    rat.outfit.body = 2;
    rat.outfit.legs = 3;
    rat.outfit.feet = 4;
    RaceType boss;
    boss.raceId = 7;
    boss.name = "Rat King";
    boss.boss = true;
    boss.outfit.auxId = 3031;
    ThingTypeManagerTestAccess::raceList(g_things) = { rat, boss };

    EXPECT_EQ(run("return show(g_things.getRaceData(3000000000))"),
        "{boss=false,category=4,hasCategory=true,name=sewer rat,outfit={auxType=0,body=2,feet=4,head=1,legs=3,type=21},raceId=3000000000}");
    // An unknown id yields a table of default values with raceId 0, not nil, so a script has to
    // look at the id to tell.
    EXPECT_EQ(run("return show(g_things.getRaceData(8))"),
        "{boss=false,category=0,hasCategory=false,name=,outfit={auxType=0,body=0,feet=0,head=0,legs=0,type=0},raceId=0}");
    // Matches are substrings, returned in list order: "at" is in both names. The search respects
    // case, so "rat" misses "Rat King" and "RAT" finds nothing.
    EXPECT_EQ(run("local r = g_things.getRacesByName('at') return show(#r, r[1].name, r[2].name, r[2].boss, r[2].outfit.auxType)"),
        "2 sewer rat Rat King true 3031");
    EXPECT_EQ(run("return show(#g_things.getRacesByName(''), #g_things.getRacesByName('rat'), #g_things.getRacesByName('RAT'))"), "2 1 0");
}

// The Outfit table's keys follow the features on at the moment of the conversion, both ways.
TEST_F(ThingsBindings, OutfitKeysFollowTheFeatures)
{
    RaceType race;
    race.raceId = 1;
    race.outfit.id = 10;
    race.outfit.auxId = 0;
    race.outfit.addons = 3;
    race.outfit.mount = 20;
    race.outfit.familiar = 30;
    race.outfit.wings = 40;
    race.outfit.effect = 50;
    race.outfit.aura = 60;
    race.outfit.shader = "glow";
    ThingTypeManagerTestAccess::raceList(g_things) = { race };

    const struct
    {
        // Feature 118 governs four keys at once (auras, effects, shaders, wings); 12, 44 and 123
        // govern one each.
        std::vector<uint8_t> features;
        const char* keys;
    } cases[] = {
        { {}, "auxType body feet head legs type" },
        { { 118 }, "auras auxType body effects feet head legs shaders type wings" },
        { { 12 }, "auxType body feet head legs mount type" },
        { { 44 }, "addons auxType body feet head legs type" },
        { { 123 }, "auxType body familiar feet head legs type" },
        { { 12, 44, 118, 123 }, "addons auras auxType body effects familiar feet head legs mount shaders type wings" },
    };
    // pairs has no fixed order, hence the sort before joining the keys.
    const char* keysOf = "local keys = {} for k in pairs(g_things.getRaceData(1).outfit) do keys[#keys + 1] = k end "
                         "table.sort(keys) return table.concat(keys, ' ')";
    for (const auto& c : cases) {
        // Switching all four off first keeps a feature of the previous case from leaking into this
        // one.
        for (const uint8_t feature : { 12, 44, 118, 123 })
            g_game.disableFeature(feature);
        for (const uint8_t feature : c.features)
            g_game.enableFeature(feature);
        EXPECT_EQ(run(keysOf), c.keys);

        // Back into an Outfit: keys of features that are off are not read.
        run("t = { type = 11, auxType = 12, addons = 1, head = 2, body = 3, legs = 4, feet = 5, mount = 6, familiar = 7, "
            "wings = 8, effects = 9, auras = 10, shaders = 'x' }");
        g_lua.getGlobal("t");
        // A new Outfit for each case, so a key that is not read leaves the default that the checks
        // below expect.
        Outfit outfit;
        ASSERT_TRUE(luavalue_cast(-1, outfit));
        g_lua.pop();
        const auto on = [&](uint8_t feature) { return std::find(c.features.begin(), c.features.end(), feature) != c.features.end(); };
        EXPECT_EQ(outfit.id, 11);
        EXPECT_EQ(outfit.auxId, 12);
        EXPECT_EQ(outfit.head, 2);
        EXPECT_EQ(outfit.feet, 5);
        EXPECT_EQ(outfit.addons, on(44) ? 1 : 0);
        EXPECT_EQ(outfit.mount, on(12) ? 6 : 0);
        EXPECT_EQ(outfit.familiar, on(123) ? 7 : 0);
        EXPECT_EQ(outfit.wings, on(118) ? 8 : 0);
        EXPECT_EQ(outfit.aura, on(118) ? 10 : 0);
        EXPECT_EQ(outfit.shader, on(118) ? "x" : "");
    }
    // A number is no outfit table: the cast reports failure through its return value.
    run("n = 5");
    g_lua.getGlobal("n");
    Outfit outfit;
    EXPECT_FALSE(luavalue_cast(-1, outfit));
    g_lua.pop();
}

}
