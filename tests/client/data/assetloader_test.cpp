/*
 * Exercises the loading of appearances, static data and the proficiencies file through the global
 * g_things, with real files in a temporary folder. Each test writes a catalogue and the files it
 * names, calls a loader with the virtual path of that folder, then reads the result back from
 * g_things, g_spriteAppearances and the captured log. These globals outlive a single test, so the
 * fixture resets them, and tests that load more than once use that carried-over state to check
 * what a later load replaces or keeps. Log text arrives through the dispatcher, which has to be
 * polled before the text is read; errors() does that itself.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assetwriter.h"
#include "client/data/spriteappearances.h"
#include "client/outfitpalette.h"
#include "datfixture.h"
#include "framework/core/exception.h"
#include "staticdata.pb.h"

namespace {

using assets::GroupSpec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace pb = lumecast::protobuf::appearances;
namespace sd = lumecast::protobuf::staticdata;
using json = nlohmann::json;

// Adds asset-folder writers to DatFixture. Its m_root is a search path of the virtual file system,
// so a file written here as "/assets/x" is loaded under that same path.
class AssetLoaderTest : public DatFixture
{
protected:
    void TearDown() override
    {
        // The base fixture renews g_things in its SetUp but does not touch g_spriteAppearances.
        // Without this reset the sheets, sprite count and path of one test would still be there
        // when the next one starts.
        g_spriteAppearances.unload();
        g_spriteAppearances.setSpritesCount(0);
        g_spriteAppearances.setPath({});
        DatFixture::TearDown();
    }

    void write(const std::string& path, const std::string& bytes) const
    {
        // The path must begin with a slash, which is cut off here: joining m_root with an absolute
        // path would discard m_root and write outside the temporary folder. "/assets/good.dat"
        // becomes m_root / "assets/good.dat".
        const auto file = m_root / path.substr(1);
        // An ofstream does not create folders, so a missing parent would make the write fail
        // without an exception.
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the caller starts a load. Truncation lets a test write the same path again with
        // shorter content.
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }

    // A folder with a catalogue naming "appearances.dat" and the given sheets.
    void writeAssets(const std::string& dir, const pb::Appearances& appearances, json sheets = json::array()) const
    {
        // No assets.json.sha256 is written, so a test that cares about the hash has to add that
        // file itself. The sheets are only listed in the catalogue; their image files are not
        // created.
        json catalog = json::array({ assets::fileEntry("appearances", "appearances.dat") });
        for (auto& sheet : sheets)
            catalog.push_back(sheet);
        write(dir + "catalog-content.json", catalog.dump());
        write(dir + "appearances.dat", assets::serialize(appearances));
    }

    static pb::Appearances itemsAndOutfit()
    {
        // The highest ids give the list sizes that the tests expect: 102 makes 103 item slots and
        // 3 makes 4 creature slots, as index 0 counts too. Id 101 is left out on purpose as a gap.
        pb::Appearances appearances;
        *appearances.add_object() = assets::appearance(100);
        *appearances.add_object() = assets::appearance(102);
        *appearances.add_outfit() = assets::appearance(3);
        return appearances;
    }
};

TEST_F(AssetLoaderTest, FillsEachCategoryFromTheLastAppearancesEntry)
{
    pb::Appearances appearances;
    *appearances.add_object() = assets::appearance(100);
    // mutable_object takes the position in the list, not the id. Positions 0 and 2 both carry id
    // 100, and their different names show which of the duplicates is kept.
    appearances.mutable_object(0)->set_name("first");
    *appearances.add_object() = assets::appearance(102);
    *appearances.add_object() = assets::appearance(100);
    appearances.mutable_object(2)->set_name("second");
    *appearances.add_outfit() = assets::appearance(3);
    *appearances.add_effect() = assets::appearance(1);

    // Two appearances entries, of which only the last is to be used, followed by an unrelated type
    // and three malformed entries: no type, not an object, and a type that is not a string. The
    // load must pass over these without logging an error.
    const json catalog = json::array({ assets::fileEntry("appearances", "broken.dat"), assets::fileEntry("appearances", "good.dat"),
        assets::fileEntry("sounds", "sounds.dat"), json{ { "file", "untyped" } }, json(5), json{ { "type", 7 } } });
    write("/assets/catalog-content.json", catalog.dump());
    write("/assets/broken.dat", "\xff\xff\xff");
    write("/assets/good.dat", assets::serialize(appearances));
    write("/assets/assets.json.sha256", "4a7c");

    ASSERT_TRUE(g_things.loadAppearances("/assets/")) << ::testing::PrintToString(errors());
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getAppearancesHash(), "4a7c");

    const auto& items = g_things.getThingTypes(ThingCategoryItem);
    // The list is indexed by id, so its size is the highest id plus one: 102 + 1 = 103, although
    // the message holds just three objects.
    ASSERT_EQ(items.size(), 103u);
    EXPECT_EQ(items[100]->getName(), "second");
    EXPECT_EQ(items[100]->getCategory(), ThingCategoryItem);
    // The gap at 101 holds the shared null type itself rather than a null pointer, so indexing by
    // an absent id still gives an object.
    EXPECT_EQ(items[101], g_things.getNullThingType());
    EXPECT_FALSE(items[102]->isNull());
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 4u);
    EXPECT_EQ(g_things.getThingType(3, ThingCategoryCreature)->getCategory(), ThingCategoryCreature);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 2u);
    // An empty list still holds index 0.
    ASSERT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 1u);
    EXPECT_TRUE(g_things.getThingTypes(ThingCategoryMissile)[0]->isNull());
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
}

TEST_F(AssetLoaderTest, MissingHashFileGivesTheStandInHashAndAWarning)
{
    std::vector<std::string> warnings;
    // This takes the place of the handler set by the fixture, so errors() and warnings() collect
    // nothing from here on. That is why the test keeps its own list and polls the dispatcher by
    // hand before reading it.
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t) {
        if (level == Fw::LogWarning)
            warnings.emplace_back(text);
    });
    writeAssets("/assets/", itemsAndOutfit());
    ASSERT_TRUE(g_things.loadAppearances("/assets/"));
    EXPECT_EQ(g_things.getAppearancesHash(), "appearancesHash");
    g_dispatcher.poll();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], ::testing::StartsWith("Cannot load asset hash identifier from assets.json.sha256: "));
}

TEST_F(AssetLoaderTest, SheetsAreRegisteredClampedToTheirCapacity)
{
    struct Case
    {
        const char* name;
        json sheets;
        std::vector<std::pair<int, int>> ranges;
        int spritesCount;
    };
    // The last id kept is the smaller of the listed one and first + capacity - 1. For layout 1
    // starting at 145 that is 145 + 72 - 1 = 216 instead of 300. The sprite count is the largest
    // kept last id plus one, so 217 there, and 1 when there are no sheets.
    const Case cases[] = {
        // Layout 0 holds 144 sprites of 32 x 32.
        { "clamped", json::array({ assets::spriteEntry("a.lzma", 1, 200, 0) }), { { 1, 144 } }, 145 },
        { "none", json::array(), {}, 1 },
        // Layout 1 (32 x 64) holds 72 sprites; the largest last id counts, not the last sheet's.
        { "two",
            json::array({ assets::spriteEntry("a.lzma", 145, 300, 1), assets::spriteEntry("b.lzma", 1, 100, 0) }),
            { { 145, 216 }, { 1, 100 } }, 217 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps their catalogues apart and makes the path check below tell
        // this load from the one before.
        const std::string dir = std::string("/") + c.name + "/";
        writeAssets(dir, itemsAndOutfit(), c.sheets);
        ASSERT_TRUE(g_things.loadAppearances(dir));
        std::vector<std::pair<int, int>> ranges;
        // The ranges are compared in order, so this also checks that sheets stay in catalogue
        // order and are not sorted by first id: in the case "two", 145 comes before 1.
        for (const auto& sheet : *g_spriteAppearances.getSheets())
            ranges.emplace_back(sheet->firstId, sheet->lastId);
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(g_spriteAppearances.getSpritesCount(), c.spritesCount);
        EXPECT_EQ(g_spriteAppearances.getPath(), dir);
    }
}

TEST_F(AssetLoaderTest, AppearanceSizeUsesTheSheetsOfTheSameLoad)
{
    // Sprite 10 lies within 1 to 36, the range of the only sheet. No sheet was registered before
    // this load, so a size of 2 x 2 can be found only if the sheets are in place by the time the
    // size of the type is worked out.
    pb::Appearances appearances;
    *appearances.add_outfit() = assets::appearance(1, { GroupSpec{ .firstSprite = 10 } });
    writeAssets("/assets/", appearances, json::array({ assets::spriteEntry("a.lzma", 1, 36, 3) }));
    ASSERT_TRUE(g_things.loadAppearances("/assets/"));
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryCreature)->getSize(), Size(2, 2));
}

TEST_F(AssetLoaderTest, AFailedLoadKeepsTheEarlierTypesSheetsAndHash)
{
    // A failure before anything was loaded leaves the registry unloaded.
    EXPECT_FALSE(g_things.loadAppearances("/nothing/"));
    EXPECT_FALSE(g_things.isDatLoaded());

    writeAssets("/good/", itemsAndOutfit(), json::array({ assets::spriteEntry("a.lzma", 1, 100, 0) }));
    write("/good/assets.json.sha256", "good-hash");
    ASSERT_TRUE(g_things.loadAppearances("/good/"));
    // Kept to compare by pointer later: after a failed load the registry must still hold this very
    // object, not an equal one built again.
    const ThingTypePtr item = g_things.getThingType(100, ThingCategoryItem);
    const auto sheets = g_spriteAppearances.getSheets();

    // These three messages start from valid content and add one bad appearance each, so the load
    // gets past the catalogue and fails on that appearance. The second asks for 17 x 241 = 4097
    // sprites, one more than the limit; the third needs 2 x 1 = 2 ids and lists one.
    pb::Appearances farId = itemsAndOutfit();
    *farId.add_effect() = assets::appearance(70000);
    pb::Appearances tooManySprites = itemsAndOutfit();
    *tooManySprites.add_outfit() = assets::appearance(4, { GroupSpec{ .patternX = 17, .patternY = 241 } });
    pb::Appearances shortList = itemsAndOutfit();
    *shortList.add_object() = assets::appearance(5, { GroupSpec{ .patternX = 2, .sprites = { 1 } } });

    struct Case
    {
        const char* name;
        std::function<void(const std::string& dir)> write;
        const char* error;
    };
    // The cases follow the load from a missing catalogue, through bad entries, to bad appearances.
    // Inside the lambdas, write means the fixture's method, captured through this, and not the
    // member of Case with the same name.
    const Case cases[] = {
        { "no catalogue", [](const std::string&) {}, "" },
        { "catalogue not JSON", [&](const std::string& dir) { write(dir + "catalog-content.json", "[{\"type\": "); }, "parse_error" },
        { "catalogue not a list",
            [&](const std::string& dir) { write(dir + "catalog-content.json", assets::fileEntry("appearances", "a.dat").dump()); },
            "is not a list" },
        { "sheet without its last id",
            [&](const std::string& dir) {
                json sheet = assets::spriteEntry("b.lzma", 1, 10, 0);
                sheet.erase("lastspriteid");
                writeAssets(dir, itemsAndOutfit(), json::array({ sheet }));
            },
            "key 'lastspriteid' not found" },
        { "sheet with a negative id",
            [&](const std::string& dir) { writeAssets(dir, itemsAndOutfit(), json::array({ assets::spriteEntry("b.lzma", -5, 10, 0) })); },
            "sprite sheet 'b.lzma' has firstspriteid -5 out of range" },
        { "file not a string",
            [&](const std::string& dir) { write(dir + "catalog-content.json", R"([{"type": "appearances", "file": 3}])"); },
            "type must be string" },
        { "appearances without file",
            [&](const std::string& dir) { write(dir + "catalog-content.json", R"([{"type": "appearances"}])"); },
            "key 'file' not found" },
        { "appearances not protobuf",
            [&](const std::string& dir) {
                // Writes a complete valid folder first and then overwrites only the appearances,
                // so the catalogue cannot be the cause of the failure.
                writeAssets(dir, itemsAndOutfit());
                write(dir + "appearances.dat", "\x0a\xff\xff\xff\xff\x0f");
            },
            "Couldn't parse appearances lib." },
        { "appearances missing",
            [&](const std::string& dir) { write(dir + "catalog-content.json", json::array({ assets::fileEntry("appearances", "gone.dat") }).dump()); },
            "" },
        { "id out of range", [&](const std::string& dir) { writeAssets(dir, farId); }, "appearance id 70000 in category 2 is out of range" },
        { "more than 4096 sprites", [&](const std::string& dir) { writeAssets(dir, tooManySprites); }, "a thing type has more than 4096 sprites" },
        { "short sprite list", [&](const std::string& dir) { writeAssets(dir, shortList); },
            "appearance 5 lists 1 sprite ids where its frame group needs 2" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/bad" + std::to_string(n++) + "/";
        c.write(dir);
        // A hash unlike the good one is present in every bad folder, so a load that took over the
        // hash before it failed would show up in the check below.
        write(dir + "assets.json.sha256", "bad-hash");
        // errors() polls first, so messages still queued from earlier work are delivered and
        // dropped here, and the count of one below belongs to this load alone.
        errors().clear();

        EXPECT_FALSE(g_things.loadAppearances(dir));
        ASSERT_EQ(errors().size(), 1u) << ::testing::PrintToString(errors());
        EXPECT_THAT(errors()[0], ::testing::StartsWith("Failed to load '" + dir + "' (Appearances): "));
        EXPECT_THAT(errors()[0], HasSubstr(c.error));

        EXPECT_EQ(g_things.getThingType(100, ThingCategoryItem), item);
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 103u);
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 4u);
        // Both sides are dereferenced, so this compares the lists of sheets and not the pointers
        // to them.
        EXPECT_EQ(*g_spriteAppearances.getSheets(), *sheets);
        // The good sheet ends at 100, which makes the count 101.
        EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 101);
        EXPECT_EQ(g_spriteAppearances.getPath(), "/good/");
        EXPECT_EQ(g_things.getAppearancesHash(), "good-hash");
        EXPECT_TRUE(g_things.isDatLoaded());
    }
}

// A failed load puts the sheets it let go back: a damaged sheet's count of failed fetches is told
// once, when a load that succeeds replaces it, not at every failed load.
TEST_F(AssetLoaderTest, ADamagedSheetsFailuresAreCountedOnceWhenItIsReplaced)
{
    writeAssets("/good/", itemsAndOutfit(), json::array({ assets::spriteEntry("a.lzma", 1, 100, 0) }));
    // The load still succeeds with this content, because the damage comes to light only when a
    // sprite of the sheet is fetched.
    write("/good/a.lzma", "not a sprite sheet");
    ASSERT_TRUE(g_things.loadAppearances("/good/"));
    // Both ids fall in the range 1 to 100 of the one damaged sheet, so it collects two failed
    // fetches, the number in the message below.
    for (const int id : { 1, 2 }) {
        bool busy = false;
        EXPECT_FALSE(g_spriteAppearances.fetchSpriteImage(id, busy));
    }
    const std::string counted = "Sprite sheet 'a.lzma' could not be loaded for 2 sprite fetches";
    const auto timesCounted = [&] { return std::count(errors().begin(), errors().end(), counted); };

    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(g_things.loadAppearances("/nothing/"));
    EXPECT_EQ(timesCounted(), 0) << ::testing::PrintToString(errors());

    // This folder lists no sheets, so a successful load drops the damaged one and its count is
    // logged. The errors were not cleared in between, so the expected 1 covers the whole test.
    writeAssets("/other/", itemsAndOutfit());
    ASSERT_TRUE(g_things.loadAppearances("/other/"));
    EXPECT_EQ(timesCounted(), 1) << ::testing::PrintToString(errors());
}

TEST_F(AssetLoaderTest, WithLegacyAssetsTheAppearancesOnlyAddFlagsToTheThingTypeFile)
{
    datwriter::DatFile dat;
    for (int i = 0; i < 3; ++i)
        dat.add(datwriter::DatFile::ITEM);
    ASSERT_TRUE(load(dat)) << ::testing::PrintToString(errors());
    // A pointer to the registered type, used again after the overlay: the appearances have to
    // change this object in place, not put a new one in its slot.
    ThingType* item = g_things.rawThingType(100, ThingCategoryItem);
    ASSERT_NE(item, nullptr);
    // Gives the item a flag of its own before the overlay, so the later check can tell adding
    // flags from replacing them.
    item->setFlag(ThingFlagUsable);
    const uint64_t flagsBefore = item->getFlags();
    const auto spritesBefore = item->getSprites();
    const size_t itemCount = g_things.getThingTypes(ThingCategoryItem).size();

    pb::Appearances appearances;
    pb::Appearance overlay;
    overlay.set_id(100);
    overlay.set_name("ignored");
    overlay.mutable_flags()->set_clip(true);
    overlay.mutable_flags()->mutable_market()->set_name("torch");
    *appearances.add_object() = overlay;
    // Ids that no loaded item has. Id 0 is passed over without a message while the other two are
    // each logged as an error, and neither makes the load fail. That 70000 appears in full shows
    // the id is not cut to 16 bits, which would give 4464.
    for (const uint32_t id : { 0u, 5000u, 70000u }) {
        pb::Appearance other;
        other.set_id(id);
        other.mutable_flags()->set_container(true);
        *appearances.add_object() = other;
    }
    // Only items take part.
    *appearances.add_outfit() = overlay;
    write("/legacy/appearances.dat", assets::serialize(appearances));

    g_game.enableFeature(featureNumber(GameFeature::LegacyAssets));
    errors().clear();
    // In legacy mode the argument names the appearances file itself, not a folder with a
    // catalogue. It works without the extension here and with it in the failing load below.
    ASSERT_TRUE(g_things.loadAppearances("/legacy/appearances"));

    // The clip flag of the message arrives as ThingFlagGroundBorder and its market block as
    // ThingFlagMarket, both on top of the earlier flags. Name, sprites and list size stay those of
    // the thing type file.
    EXPECT_EQ(item->getFlags(), flagsBefore | (uint64_t{ 1 } << ThingFlagGroundBorder) | (uint64_t{ 1 } << ThingFlagMarket));
    EXPECT_EQ(item->getMarketData().name, "torch");
    EXPECT_EQ(item->getName(), "");
    EXPECT_EQ(item->getSprites(), spritesBefore);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), itemCount);
    // The stand-in for missing ids stays without flags.
    EXPECT_EQ(g_things.getNullThingType()->getFlags(), 0u);
    EXPECT_THAT(errors(), ElementsAre("Invalid thing type client id 5000 in category 0", "Invalid thing type client id 70000 in category 0"));
    EXPECT_EQ(g_spriteAppearances.getSheetCount(), 0u);

    errors().clear();
    write("/legacy/broken.dat", "\x0a\xff\xff\xff\xff\x0f");
    EXPECT_FALSE(g_things.loadAppearances("/legacy/broken.dat"));
    EXPECT_THAT(errors(), ElementsAre("Failed to load '/legacy/broken.dat' (Appearances): Couldn't parse appearances.dat."));
}

TEST_F(AssetLoaderTest, ProtobufAssetsFromProtocol1281WithoutLegacyAssets)
{
    struct Case
    {
        uint16_t protocol;
        bool legacy;
        bool protobuf;
    };
    // Both sides of the threshold, 1280 and 1281, are covered, and the legacy feature turns
    // protobuf off even at a version that would otherwise use it.
    const Case cases[] = { { 0, false, false }, { 1280, false, false }, { 1281, false, true }, { 1281, true, false }, { 1412, false, true } };
    for (const Case& c : cases) {
        g_game.setProtocolVersion(c.protocol);
        g_game.setFeature(featureNumber(GameFeature::LegacyAssets), c.legacy);
        EXPECT_EQ(g_game.isUsingProtobuf(), c.protobuf) << c.protocol << " " << c.legacy;
    }

    // The setup's last supported version bounds the protocol version.
    g_gameConfig.setLastSupportedVersion(1280);
    EXPECT_THROW(g_game.setProtocolVersion(1281), stdext::exception);
    // The rejected call leaves the version as it was, which is 1412 from the last case of the
    // loop.
    EXPECT_EQ(g_game.getProtocolVersion(), 1412);
    // g_game is shared by the tests, and the fixture's SetUp sets the client version and the
    // features but not the protocol version, so it is put back here.
    g_game.setProtocolVersion(0);
}

// ---- static data

sd::Creature creature(uint32_t raceId, const std::string& name)
{
    // Leaves category and outfit unset, so a test can tell an absent field from one that holds
    // zero.
    sd::Creature result;
    result.set_raceid(raceId);
    result.set_name(name);
    return result;
}

TEST_F(AssetLoaderTest, StaticDataListsMonstersThenBossesWithTheirOutfits)
{
    sd::Staticdata data;
    sd::Creature rat = creature(21, "rat");
    rat.set_category(2);
    auto* look = rat.mutable_outfit();
    look->set_looktype(21);
    // As with the feet colour below, only the low 8 bits count: 0x103 is 259, and 259 - 256 leaves
    // addons 3.
    look->set_lookaddons(0x103);
    look->mutable_colors()->set_body(19);
    look->mutable_colors()->set_legs(132);
    look->mutable_colors()->set_feet(0x185); // 8 bits kept: 133, which the palette takes as white
    *data.add_monsters() = rat;
    sd::Creature statue = creature(22, "statue");
    // Sets both an item and a look type to show which one wins: the item goes to auxId and the
    // outfit id stays 0, so look type 5 is dropped.
    statue.mutable_outfit()->set_lookitem(3031);
    statue.mutable_outfit()->set_looktype(5);
    *data.add_monsters() = statue;
    *data.add_bosses() = rat;
    // Houses give no race, so the list holds two monsters and one boss, three in all.
    data.add_houses()->set_name("Villa");

    write("/static/catalog-content.json",
        json::array({ assets::fileEntry("staticdata", "old.dat"), assets::fileEntry("staticdata", "static.dat") }).dump());
    // Not a valid message, and listed before static.dat: the load succeeds only because the last
    // staticdata entry is the one used.
    write("/static/old.dat", "\xff");
    write("/static/static.dat", assets::serialize(data));
    ASSERT_TRUE(g_things.loadStaticData("/static/")) << ::testing::PrintToString(errors());

    const auto& races = g_things.getRaces();
    ASSERT_EQ(races.size(), 3u);
    const RaceType& first = races[0];
    EXPECT_EQ(first.raceId, 21u);
    EXPECT_EQ(first.name, "rat");
    EXPECT_EQ(first.category, 2u);
    EXPECT_TRUE(first.hasCategory);
    EXPECT_FALSE(first.boss);
    EXPECT_EQ(first.outfit.id, 21);
    EXPECT_EQ(first.outfit.auxId, 0);
    EXPECT_EQ(first.outfit.addons, 3);
    EXPECT_EQ(first.outfit.head, 0);
    // The head colour was not set, so it counts as 0, and the expected colour for that is white.
    EXPECT_EQ(first.outfit.headColor.rgba(), Color::white.rgba());
    EXPECT_EQ(first.outfit.body, 19);
    EXPECT_EQ(first.outfit.bodyColor.rgba(), getOutfitColor(19).rgba());
    EXPECT_EQ(first.outfit.legs, 132);
    EXPECT_EQ(first.outfit.legsColor.rgba(), getOutfitColor(132).rgba());
    EXPECT_EQ(first.outfit.feet, 133);
    EXPECT_EQ(first.outfit.feetColor.rgba(), Color::white.rgba());

    EXPECT_EQ(races[1].outfit.id, 0);
    EXPECT_EQ(races[1].outfit.auxId, 3031);
    EXPECT_FALSE(races[1].hasCategory);
    EXPECT_FALSE(races[1].boss);

    // The same race id may occur twice: the boss built from the rat is a separate entry after all
    // monsters, not merged with the first, and differs from it in the boss flag.
    EXPECT_EQ(races[2].raceId, 21u);
    EXPECT_TRUE(races[2].boss);
    EXPECT_EQ(races[2].outfit, first.outfit);
}

TEST_F(AssetLoaderTest, StaticDataReplacesTheRacesOnlyWhenItParses)
{
    sd::Staticdata data;
    *data.add_monsters() = creature(1, "wolf");
    write("/a/catalog-content.json", json::array({ assets::fileEntry("staticdata", "static.dat") }).dump());
    write("/a/static.dat", assets::serialize(data));
    ASSERT_TRUE(g_things.loadStaticData("/a/"));

    write("/b/catalog-content.json", json::array({ assets::fileEntry("staticdata", "static.dat") }).dump());
    write("/b/static.dat", "\x0a\xff\xff\xff\xff\x0f");
    EXPECT_FALSE(g_things.loadStaticData("/b/"));
    EXPECT_THAT(errors(), ElementsAre("Failed to load '/b/' (StaticData): Couldn't parse staticdata lib."));
    // An assertion rather than an expectation, since the next line indexes the list and must not
    // run when it is empty.
    ASSERT_EQ(g_things.getRaces().size(), 1u);
    EXPECT_EQ(g_things.getRaces()[0].name, "wolf");

    // Houses, achievements and quests alone give no race.
    sd::Staticdata noRaces;
    // This message parses, so the load counts as a success and its empty result replaces the wolf
    // from the first folder. A message that fails to parse, as above, leaves the list alone.
    noRaces.add_houses()->set_sqms(40);
    noRaces.add_achievements()->set_name("Explorer");
    noRaces.add_quests()->set_name("Postman");
    write("/c/catalog-content.json", json::array({ assets::fileEntry("staticdata", "static.dat") }).dump());
    write("/c/static.dat", assets::serialize(noRaces));
    ASSERT_TRUE(g_things.loadStaticData("/c/"));
    EXPECT_TRUE(g_things.getRaces().empty());
}

TEST_F(AssetLoaderTest, TheCatalogueIsReadOncePerPathAndReplacedOnlyByOneThatParses)
{
    sd::Staticdata data;
    *data.add_monsters() = creature(1, "wolf");
    write("/a/catalog-content.json", json::array({ assets::fileEntry("staticdata", "static.dat") }).dump());
    write("/a/static.dat", assets::serialize(data));
    ASSERT_TRUE(g_things.loadStaticData("/a/"));

    // The cached catalogue answers for the same path.
    write("/a/catalog-content.json", "not json");
    EXPECT_TRUE(g_things.loadStaticData("/a/"));

    // Another catalogue that does not parse leaves the cache to the first.
    write("/b/catalog-content.json", "not json");
    EXPECT_FALSE(g_things.loadStaticData("/b/"));
    // The catalogue of "/a/" on disk is no longer JSON by now, so success here can come only from
    // the cached copy, which the failed load of "/b/" must not have pushed out.
    EXPECT_TRUE(g_things.loadStaticData("/a/"));
}

TEST_F(AssetLoaderTest, ProficienciesFileIsTheLastEntryThatExists)
{
    struct Case
    {
        const char* name;
        bool feature;
        json catalog;
        bool exists;
        bool found;
    };
    // Each of the first three cases lacks one condition: the feature, an entry of the right type,
    // or the file on disk. In the last one old.json is listed but never written, and the later
    // entry p.json is the one found.
    const Case cases[] = {
        { "feature off", false, json::array({ assets::fileEntry("proficiencies", "p.json") }), true, false },
        { "no entry", true, json::array({ assets::fileEntry("staticdata", "s.dat") }), true, false },
        { "missing file", true, json::array({ assets::fileEntry("proficiencies", "p.json") }), false, false },
        { "found", true, json::array({ assets::fileEntry("proficiencies", "old.json"), assets::fileEntry("proficiencies", "p.json") }), true, true },
    };
    write("/earlier/catalog-content.json", json::array({ assets::fileEntry("proficiencies", "p.json") }).dump());
    write("/earlier/p.json", "{}");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/p" + std::to_string(n++) + "/";
        write(dir + "catalog-content.json", c.catalog.dump());
        if (c.exists)
            write(dir + "p.json", "{}");
        // Every call first forgets the file of the call before.
        g_game.enableFeature(featureNumber(GameFeature::Proficiency));
        // Resolving the earlier folder first leaves a non-empty path behind, so a case that finds
        // nothing shows that the call cleared it. The feature has to be on for this step, whatever
        // the case sets afterwards.
        ASSERT_TRUE(g_things.resolveProficienciesFile("/earlier/"));
        g_game.setFeature(featureNumber(GameFeature::Proficiency), c.feature);
        EXPECT_EQ(g_things.resolveProficienciesFile(dir), c.found);
        EXPECT_EQ(g_things.getProficienciesFile(), c.found ? dir + "p.json" : "");
    }
}

} // namespace
