/*
 * Checks the sample .dat and .spr pair in two steps. The first test compares the files in two
 * folders byte for byte with the strings sampleassets::make() builds, and can write them first.
 * The second copies the pair from ASSET_DIR into the fixture's folder, loads it through g_things
 * and g_sprites, and checks list sizes, a few attributes and a pixel. Both managers are globals,
 * so the fixture sets the client version before a test body loads anything and unloads the sprites
 * afterwards.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "client/data/spritemanager.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "datfixture.h"
#include "framework/graphics/images/image.h"
#include "sampleassets.h"

namespace {

// Both folders end in a slash because file names are appended to them directly.
const std::string ASSET_DIR = std::string(VEMRIX_TEST_DATA_DIR) + "/assets/";
// The sample work directory carries a copy.
const std::string SAMPLE_DIR = std::string(VEMRIX_TEST_DATA_DIR) + "/../../../../sample/things/";

std::string readFile(const std::string& path)
{
    // A file that can't be opened reads as an empty string, so a missing asset shows up as a
    // mismatch in the comparison, not as an error of its own.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

class SampleAssets : public DatFixture
{
protected:
    void SetUp() override
    {
        DatFixture::SetUp();
        g_game.setClientVersion(sampleassets::CLIENT_VERSION);
    }
    void TearDown() override
    {
        g_sprites.unload();
        DatFixture::TearDown();
    }
};

// The files in the repository are what the writers make; VEMRIX_WRITE_SAMPLE_ASSETS=1 rewrites
// them after a change of the set.
TEST_F(SampleAssets, TheCommittedFilesAreTheGeneratedSet)
{
    const sampleassets::Assets assets = sampleassets::make();
    for (const std::string& dir : { ASSET_DIR, SAMPLE_DIR }) {
        // The variable counts as set whatever its value, even an empty one. Each ofstream is a
        // temporary that closes at the end of its statement, so the comparison below already reads
        // the new bytes.
        if (std::getenv("VEMRIX_WRITE_SAMPLE_ASSETS")) {
            std::ofstream(dir + "things.dat", std::ios::binary) << assets.dat;
            std::ofstream(dir + "things.spr", std::ios::binary) << assets.spr;
        }
        // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both binary
        // files on a mismatch.
        EXPECT_TRUE(readFile(dir + "things.dat") == assets.dat) << dir << ": rerun with VEMRIX_WRITE_SAMPLE_ASSETS=1";
        EXPECT_TRUE(readFile(dir + "things.spr") == assets.spr) << dir << ": rerun with VEMRIX_WRITE_SAMPLE_ASSETS=1";
    }
}

TEST_F(SampleAssets, LoadWithTheirThingsAndColours)
{
    writeFile("things.dat", readFile(ASSET_DIR + "things.dat"));
    writeFile("things.spr", readFile(ASSET_DIR + "things.spr"));
    // The lookups below need loaded types, so a failed load ends the test here and prints the
    // logged errors.
    ASSERT_TRUE(g_things.loadDat("/things")) << ::testing::PrintToString(errors());
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());

    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 124u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 3u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 3u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 2u);

    const ThingTypePtr& grass = g_things.getThingType(100, ThingCategoryItem);
    EXPECT_TRUE(grass->isGround());
    EXPECT_EQ(grass->getGroundSpeed(), 150);
    const ThingTypePtr& water = g_things.getThingType(107, ThingCategoryItem);
    EXPECT_TRUE(water->isNotWalkable());
    EXPECT_EQ(water->getAnimationPhases(), 4);
    const ThingTypePtr& tree = g_things.getThingType(110, ThingCategoryItem);
    EXPECT_EQ(tree->getSize(), Size(2, 2));
    EXPECT_TRUE(tree->blockProjectile());
    const ThingTypePtr& coins = g_things.getThingType(113, ThingCategoryItem);
    EXPECT_TRUE(coins->isStackable());
    EXPECT_EQ(coins->getMarketData().name, "gold coin");
    EXPECT_TRUE(g_things.getThingType(115, ThingCategoryItem)->hasLight());
    EXPECT_TRUE(g_things.getThingType(118, ThingCategoryItem)->hasFloorChange());
    const ThingTypePtr& person = g_things.getThingType(1, ThingCategoryCreature);
    EXPECT_EQ(person->getLayers(), 2);
    EXPECT_EQ(person->getNumPatternX(), 4);
    EXPECT_EQ(person->getAnimationPhases(), 3);

    // Every sprite a type names exists; the grass sprite is green.
    for (int category = ThingCategoryItem; category < ThingLastCategory; ++category)
        for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category)))
            for (const uint32_t id : type->getSprites()) {
                bool busy = false;
                EXPECT_NE(g_sprites.fetchSpriteImage(id, busy), nullptr) << "sprite " << id;
            }
    bool busy = false;
    const ImagePtr grassSprite = g_sprites.fetchSpriteImage(grass->getSprites().at(0), busy);
    ASSERT_NE(grassSprite, nullptr);
    const uint8_t* pixel = grassSprite->getPixelData();
    // The channels are joined as decimal text, so a failure shows all four numbers at once in the
    // order red, green, blue, alpha.
    EXPECT_EQ(std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]) + "," + std::to_string(pixel[3]), "60,160,60,255");
}

} // namespace
