/*
 * Checks the global registry g_things against small data files and ztml texts that the tests
 * generate themselves. A test builds its input, has the registry load it, then compares list
 * sizes, lookups, logged messages and the calls made to the Lua hook. State carries over between
 * loads within a test, and several checks rely on what an earlier load left behind. The message
 * log accumulates too, so it is cleared just before the calls whose messages are counted. Races
 * and the proficiency fields are written directly through ThingTypeManagerTestAccess.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "client/data/thingtypemanagertestaccess.h"
#include "datfixture.h"

namespace {

using datwriter::DatFile;
using datwriter::Record;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using ThingRegistry = DatFixture;

// Returns the chunk's top stack value as text, or the error message if it fails to compile or run,
// so a broken script shows up in whatever comparison uses the result.
std::string runLua(const std::string& code)
{
    lua_State* L = g_lua.getLuaState();
    if (luaL_dostring(L, code.c_str()) != 0) {
        // Copied before the stack is cleared, because Lua owns the characters and may free them
        // once the value is popped.
        std::string error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    // lua_isstring also accepts numbers, so a returned count arrives as "2"; nil, a boolean or a
    // table gives an empty string.
    std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    return result;
}

// Two items (ids 100, 101), one creature, two effects, no missile; codes of client version 1098
// (34 is the market, 31 the full ground).
DatFile smallFile(uint32_t signature)
{
    DatFile file({}, signature);
    // The order of the adds decides the ids: the first item becomes 100 and the second 101. Code
    // 12 reads back as ThingAttrNotWalkable, which the attribute searches rely on.
    file.add(DatFile::ITEM).flag(12).market(34, 1, 0, 0, "blade", 0, 0);
    file.add(DatFile::ITEM).flag(12).flag(31);
    file.add(DatFile::CREATURE);
    file.add(DatFile::EFFECT).flag(12);
    file.add(DatFile::EFFECT);
    return file;
}

// Keeps the list's order, so an ElementsAre on the result checks the order of a search as well as
// its content.
std::vector<uint16_t> idsOf(const ThingTypeList& list)
{
    std::vector<uint16_t> ids;
    for (const ThingTypePtr& type : list)
        ids.push_back(type->getId());
    return ids;
}

TEST_F(ThingRegistry, LoadFillsTheListsAndFiresTheEvent)
{
    // The hook has to exist before the load. It appends to a global table that later chunks can
    // still read, so both the names and the number of calls can be checked.
    runLua("loaded = {} g_things = { onLoadDat = function(name) loaded[#loaded + 1] = name end }");
    EXPECT_FALSE(g_things.isDatLoaded());
    ASSERT_TRUE(load(smallFile(0x5a6b7c8d)));
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 0x5a6b7c8du);
    // The revision is the low 16 bits of the signature: 0x5a6b7c8d gives 0x7c8d.
    EXPECT_EQ(g_things.getContentRevision(), 0x7c8d);
    EXPECT_EQ(runLua("return table.concat(loaded, ',')"), "/things.dat");

    // Lists are indexed by id, so their sizes include the unused slots: items 0 to 99 plus two
    // real ones make 102, and the other categories have one extra slot at index 0.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 102u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 2u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 3u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 1u);
    // The slots below 100 hold the shared null type itself, so asking for them is a valid lookup
    // and logs nothing, as the check on errors() below confirms.
    for (uint16_t id = 0; id < 100; ++id)
        EXPECT_EQ(g_things.getThingType(id, ThingCategoryItem), g_things.getNullThingType()) << id;
    EXPECT_EQ(g_things.getThingType(101, ThingCategoryItem)->getId(), 101);
    EXPECT_EQ(g_things.getThingType(0, ThingCategoryMissile), g_things.getNullThingType());
    EXPECT_THAT(errors(), IsEmpty()) << "index 0 exists in every list";

    // An item count of 99 creates no item.
    DatFile noItems;
    noItems.add(DatFile::EFFECT);
    ASSERT_TRUE(load(noItems));
    // Down from 102, which shows that a load replaces the lists and does not append to them.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 100u);
    EXPECT_EQ(runLua("return #loaded"), "2");
}

// A failed load logs, returns false, fires no event and leaves the earlier lists, flag and
// signature in place, whatever byte the file ends at.
TEST_F(ThingRegistry, AFailedLoadKeepsThePreviousData)
{
    ASSERT_TRUE(load(smallFile(0x11112222)));
    // Holding the pointer keeps the object alive, so the comparison in the loop proves that the
    // very same type is still listed and not an equal one at a reused address.
    const ThingTypePtr before = g_things.getThingType(100, ThingCategoryItem);
    runLua("fired = 0 g_things = { onLoadDat = function() fired = fired + 1 end }");

    DatFile replacement(datwriter::Layout{ .clientVersion = 1098, .animationBlock = true, .frameGroups = true }, 0x33334444);
    // The reader must expect the layout the file is written with; otherwise even the uncut bytes
    // would be misread and the final load would prove nothing.
    useLayout({ .clientVersion = 1098, .animationBlock = true, .frameGroups = true });
    replacement.add(DatFile::ITEM).market(33, 1, 2, 3, "axe", 4, 5).pair(21, 1, 2);
    // A second, larger frame group puts some of the cuts inside nested data, and its 2x2 size is
    // what the complete load is recognised by at the end.
    datwriter::FrameGroup moving;
    moving.type = 1;
    moving.width = 2;
    moving.height = 2;
    moving.phases = 2;
    replacement.add(DatFile::CREATURE).groups = { datwriter::FrameGroup{}, moving };
    replacement.add(DatFile::MISSILE);
    const std::string bytes = replacement.build();

    // Tries each proper prefix, from the empty file up to one byte short. The full length is left
    // out because it loads, as shown after the loop.
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        writeFile("cut.dat", bytes.substr(0, length));
        errors().clear();
        // The name is given without an extension, yet the message says 'cut.dat': loadDat adds it
        // when it is absent and accepts "whole.dat" as it is.
        EXPECT_FALSE(g_things.loadDat("cut"));
        // Has to be an ASSERT, since the next line reads the first entry.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Failed to read dat 'cut.dat': "));
        EXPECT_TRUE(g_things.isDatLoaded());
        EXPECT_EQ(g_things.getDatSignature(), 0x11112222u);
        EXPECT_EQ(g_things.getThingType(100, ThingCategoryItem), before);
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 102u);
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 1u);
    }
    // Checked once after the loop, so it covers the failed loads of all lengths together.
    EXPECT_EQ(runLua("return fired"), "0");

    errors().clear();
    EXPECT_FALSE(g_things.loadDat("missing"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Failed to read dat 'missing.dat': "));

    // The same bytes, uncut, now load, so the earlier failures came from the cut alone and left
    // the registry able to load again.
    writeFile("whole.dat", bytes);
    ASSERT_TRUE(g_things.loadDat("whole.dat"));
    EXPECT_EQ(g_things.getDatSignature(), 0x33334444u);
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryCreature)->getSize(), Size(2, 2));
    EXPECT_EQ(runLua("return fired"), "1");
}

TEST_F(ThingRegistry, LookupsByIdAndCategory)
{
    ASSERT_TRUE(load(smallFile(1)));
    errors().clear();

    // A category out of range is tolerated here: the lookup logs and falls back to the null type,
    // whereas getThingTypes throws for one.
    EXPECT_EQ(g_things.getThingType(5, static_cast<ThingCategory>(7)), g_things.getNullThingType());
    // rawThingType has no null-type fallback: an unknown id gives nullptr, so its callers must
    // test the pointer.
    EXPECT_EQ(g_things.rawThingType(3, ThingCategoryEffect), nullptr);
    EXPECT_EQ(g_things.rawThingType(2, ThingCategoryEffect), g_things.getThingType(2, ThingCategoryEffect).get());
    EXPECT_EQ(g_things.getThingType(102, ThingCategoryItem), g_things.getNullThingType());
    EXPECT_THAT(errors(), ElementsAre("Invalid thing type client id 5 in category 7", "Invalid thing type client id 3 in category 2", "Invalid thing type client id 102 in category 0"));

    EXPECT_THAT(idsOf(g_things.findThingTypeByAttr(ThingAttrNotWalkable, ThingCategoryItem)), ElementsAre(100, 101));
    EXPECT_THAT(idsOf(g_things.findThingTypeByAttr(ThingAttrFullGround, ThingCategoryItem)), ElementsAre(101));
    EXPECT_THAT(idsOf(g_things.findThingTypeByAttr(ThingAttrNotWalkable, ThingCategoryEffect)), ElementsAre(1));
    EXPECT_THAT(g_things.findThingTypeByAttr(ThingAttrNoMoveAnimation, ThingCategoryItem), IsEmpty());

    // 4 is ThingInvalidCategory, the first value past the real categories, and 255 is the largest
    // value the loop's type can hold.
    for (const uint8_t category : { 4, 255 }) {
        EXPECT_THROW(g_things.getThingTypes(static_cast<ThingCategory>(category)), stdext::exception);
        EXPECT_THROW(g_things.findThingTypeByAttr(ThingAttrGround, static_cast<ThingCategory>(category)), stdext::exception);
    }
    // The loop above already demands that category 4 throws; this call only looks at the message.
    try {
        g_things.getThingTypes(ThingInvalidCategory);
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid thing type category 4");
    }

    errors().clear();
    EXPECT_EQ(g_things.getCyclopediaItemName(100), "blade");
    EXPECT_EQ(g_things.getCyclopediaItemName(101), "") << "no market name: the type's own (empty) name";
    // Id 50 lies inside the list as a null type, so its name is empty without a message. Id 900
    // below is past the end and is logged.
    EXPECT_EQ(g_things.getCyclopediaItemName(50), "");
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(g_things.getCyclopediaItemName(900), "");
    EXPECT_THAT(errors(), ElementsAre("Invalid thing type client id 900 in category 0"));
}

TEST_F(ThingRegistry, InitAndTerminate)
{
    for (int category = 0; category < ThingLastCategory; ++category) {
        ASSERT_EQ(g_things.getThingTypes(static_cast<ThingCategory>(category)).size(), 1u);
        EXPECT_TRUE(g_things.getThingTypes(static_cast<ThingCategory>(category))[0]->isNull());
    }
    ASSERT_TRUE(load(smallFile(1)));
    ThingTypeManagerTestAccess::proficienciesFileField(g_things) = "/x.json";
    // Terminating drops the null type along with the lists and clears the proficiencies path.
    g_things.terminate();
    EXPECT_EQ(g_things.getNullThingType(), nullptr);
    EXPECT_THAT(g_things.getThingTypes(ThingCategoryItem), IsEmpty());
    EXPECT_TRUE(ThingTypeManagerTestAccess::proficienciesFileField(g_things).empty());
    errors().clear();
    // Between terminate and init there is no null type to fall back on, so getThingType returns
    // nullptr and the usual habit of dereferencing its result does not hold.
    EXPECT_EQ(g_things.getThingType(0, ThingCategoryItem), nullptr);
    EXPECT_EQ(errors().size(), 1u);
    g_things.init();
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 1u);
}

TEST_F(ThingRegistry, RacesByIdAndName)
{
    auto& races = ThingTypeManagerTestAccess::raceList(g_things);
    const auto race = [](uint32_t id, const char* name) {
        RaceType r;
        r.raceId = id;
        r.name = name;
        r.outfit.id = static_cast<uint16_t>(id + 1);
        return r;
    };
    // Id 2 appears twice to show which entry wins, and the outfit ids are never 0, so the zeros
    // expected of an unknown race cannot come from one of these.
    races = { race(1, "sewer rat"), race(2, "Rat"), race(3, "Pirate"), race(2, "second two") };

    std::vector<std::string> names;
    for (const RaceType& r : g_things.getRacesByName("rat"))
        names.push_back(r.name);
    // The search is a case-sensitive substring match in list order: "Pirate" contains "rat", while
    // "Rat" does not. An empty search text matches every race.
    EXPECT_THAT(names, ElementsAre("sewer rat", "Pirate"));
    EXPECT_EQ(g_things.getRacesByName("").size(), 4u);
    EXPECT_THAT(g_things.getRacesByName("RAT"), IsEmpty());

    // With a duplicated id the first entry in the list is returned.
    EXPECT_EQ(g_things.getRaceData(2).name, "Rat");
    // An unknown id gives a default RaceType and no error, so a caller can tell it only by its
    // contents, such as raceId 0.
    const RaceType missing = g_things.getRaceData(9);
    EXPECT_EQ(missing.raceId, 0u);
    EXPECT_EQ(missing.name, "");
    EXPECT_FALSE(missing.hasCategory);
    EXPECT_FALSE(missing.boss);
    EXPECT_EQ(missing.outfit.category, ThingInvalidCategory);
    EXPECT_EQ(missing.outfit.id, 0);
    EXPECT_EQ(missing.outfit.headColor.rgba(), 0u);
    EXPECT_EQ(missing.outfit.feetColor.rgba(), 0u);
}

TEST_F(ThingRegistry, ProficiencyCacheAndFile)
{
    ASSERT_TRUE(load(smallFile(1)));
    auto& cache = ThingTypeManagerTestAccess::proficiencyCache(g_things);
    // A reference to the live flag, so later reads see what loads and queries have done to it.
    auto& stale = ThingTypeManagerTestAccess::proficiencyStaleField(g_things);
    EXPECT_THAT(g_things.getProficiencyThings(), IsEmpty()) << "types of the thing-type file have no proficiency";
    EXPECT_FALSE(stale);
    // A fresh cache is answered as it stands.
    cache.push_back(g_things.getThingType(100, ThingCategoryItem));
    // Item 100 has no proficiency, so finding it in the answer proves that the list was not
    // rebuilt.
    EXPECT_EQ(g_things.getProficiencyThings().size(), 1u);
    // A new load marks it stale.
    ASSERT_TRUE(load(smallFile(2)));
    EXPECT_TRUE(stale);
    // The stale mark forces a rebuild from the loaded types, which drops the entry pushed by hand.
    EXPECT_THAT(g_things.getProficiencyThings(), IsEmpty());

    writeFile("prof.json", "{}");
    struct Case
    {
        bool feature;
        const char* file;
        const char* expected;
    };
    // The path comes back only when the feature is on and the file exists; each later row breaks
    // one of these conditions.
    const Case cases[] = {
        { true, "/prof.json", "/prof.json" },
        { false, "/prof.json", "" },
        { true, "/gone.json", "" },
        { true, "", "" },
    };
    for (const Case& c : cases) {
        g_game.setFeature(135, c.feature);
        ThingTypeManagerTestAccess::proficienciesFileField(g_things) = c.file;
        EXPECT_EQ(g_things.getProficienciesFile(), c.expected) << c.feature << " " << c.file;
    }
}

TEST_F(ThingRegistry, ZtmlOverrides)
{
    ASSERT_TRUE(load(smallFile(1)));
    writeFile("over.ztml", "items\n"
                           "  101\n"
                           "    opacity: 0.5\n"
                           "    image: /images/custom\n"
                           "    full-ground: true\n"
                           "    unknown: 3\n"
                           "  100\n"
                           "    full-ground: false\n"
                           "effects\n"
                           "  2\n"
                           "    opacity: 0.25\n");
    // full-ground: true clears the flag that item 101 got from the data file, and false sets it on
    // item 100. The unknown key is skipped without a message.
    EXPECT_TRUE(g_things.loadZtml("over"));
    EXPECT_THAT(errors(), IsEmpty());
    const ThingTypePtr& item = g_things.getThingType(101, ThingCategoryItem);
    EXPECT_FLOAT_EQ(item->getOpacity(), 0.5f);
    EXPECT_EQ(item->getCustomImage(), "/images/custom");
    EXPECT_FALSE(item->isFullGround());
    EXPECT_TRUE(item->isNotWalkable()) << "other bits stay";
    EXPECT_TRUE(g_things.getThingType(100, ThingCategoryItem)->isFullGround());
    EXPECT_FLOAT_EQ(g_things.getThingType(2, ThingCategoryEffect)->getOpacity(), 0.25f);

    struct Case
    {
        const char* what;
        const char* text;
        const char* message;
    };
    // 65636 is 65536 + 100, so cutting it to 16 bits would hit the existing item 100; the cast has
    // to fail instead. The empty message in the bool row matches any text, so only the common
    // prefix is checked there.
    const Case cases[] = {
        { "unknown category", "weapons\n  100\n    opacity: 0.1\n", "not a valid thing category" },
        { "id past the count", "items\n  102\n    opacity: 0.1\n", "thing not found" },
        { "id below the first item", "items\n  50\n    opacity: 0.1\n", "thing not found" },
        { "id that is no number", "missiles\n  abc\n    opacity: 0.1\n", "failed to cast value" },
        { "id past 16 bits", "items\n  65636\n    opacity: 0.1\n", "failed to cast value" },
        { "full-ground that is no bool", "items\n  100\n    full-ground: yes\n", "" },
        { "applied before the failure", "effects\n  1\n    opacity: 0.75\n  9\n    opacity: 0.1\n", "thing not found" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("bad.ztml", c.text);
        errors().clear();
        EXPECT_FALSE(g_things.loadZtml("bad.ztml"));
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Failed to read dat ztml 'bad.ztml': "));
        EXPECT_THAT(errors()[0], HasSubstr(c.message));
    }
    // Entries take effect as they are read and are not rolled back: effect 1 got its 0.75 before
    // id 9 stopped the load.
    EXPECT_FLOAT_EQ(g_things.getThingType(1, ThingCategoryEffect)->getOpacity(), 0.75f);
    EXPECT_TRUE(g_things.getThingType(100, ThingCategoryItem)->isFullGround());

    errors().clear();
    EXPECT_FALSE(g_things.loadZtml("nothing"));
    // Unlike the data file's message, this one names the file as the caller gave it, with no
    // extension added.
    EXPECT_THAT(errors(), ElementsAre(HasSubstr("Failed to read dat ztml 'nothing': ")));
}

}
