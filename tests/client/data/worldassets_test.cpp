/*
 * Loads the sample's data through its Lua setup script and checks what the registry and the sprite
 * managers then hold. SetUp registers the Lua functions, adds the sample folder to the search path
 * and runs the script; a test then calls apply with a version and reads types and sprite images
 * from the globals. One test checks chosen values of the protobuf set, and the other takes a
 * snapshot of each set and compares them. Because everything lives in globals, TearDown has to
 * undo it for the next test.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/data/spriteanimator.h"
#include "client/data/spriteappearances.h"
#include "client/data/spritemanager.h"
#include "datfixture.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/images/image.h"
#include "support/logcapture.h"
#include "support/luarun.h"

// The test world's two data sets in the sample (tests/gameworld/datagen.py writes them), loaded by
// the sample's own game setup script: 1098 from the thing-type and sprite files, 1310 from the
// protobuf asset folder.
namespace {

const std::filesystem::path SAMPLE_DIR = std::filesystem::path(VEMRIX_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "sample";

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, which
// SetUp checks for.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

using Rgba = std::tuple<int, int, int, int>;

class WorldAssets : public DatFixture
{
protected:
    void SetUp() override
    {
        DatFixture::SetUp();
        testlog::startDispatcherOnce();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        // canonical resolves the ".." parts and throws if the folder does not exist. The result is
        // kept because TearDown must remove the same path that was added.
        m_sample = std::filesystem::canonical(SAMPLE_DIR).string();
        ASSERT_TRUE(g_resources.addSearchPath(m_sample));
        const std::string setup = readFile(SAMPLE_DIR / "login" / "gamesetup.lua");
        ASSERT_FALSE(setup.empty());
        // Running the script defines GameSetup, which apply needs. It comes after the API
        // registration and the search path so that both are in place; an empty result means it ran
        // without an error.
        ASSERT_EQ(runLuaChunk(setup), "");
    }

    // Unloads both sprite sources and resets the version, since these would otherwise carry over
    // into the next test. The base fixture is torn down last, the reverse of SetUp.
    void TearDown() override
    {
        g_sprites.unload();
        g_spriteAppearances.unload();
        g_spriteAppearances.setSpritesCount(0);
        g_spriteAppearances.setPath({});
        g_game.setProtocolVersion(0);
        g_resources.removeSearchPath(m_sample);
        DatFixture::TearDown();
    }

    // "ok", or the reason GameSetup.apply gives.
    static std::string apply(int version) { return runLuaChunk("return GameSetup.apply(" + std::to_string(version) + ") or 'ok'"); }

    static const ThingTypePtr& item(uint16_t id) { return g_things.getThingType(id, ThingCategoryItem); }

    // The image may still be null, so callers check it before reading pixels.
    static ImagePtr sprite(uint32_t id)
    {
        bool busy = false;
        ImagePtr image = g_sprites.fetchSpriteImage(id, busy);
        EXPECT_FALSE(busy);
        return image;
    }

    // Pixels are stored row by row, four bytes each: in a 32-wide image (16, 7) starts at byte (7
    // * 32 + 16) * 4 = 960. The coordinates are not checked and must lie inside the image.
    static Rgba pixel(const ImagePtr& image, int x, int y)
    {
        const uint8_t* p = image->getPixelData() + (y * image->getSize().width() + x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    std::string m_sample;
};

TEST_F(WorldAssets, The1310SetLoadsFromTheProtobufFolder)
{
    ASSERT_EQ(apply(1310), "ok") << ::testing::PrintToString(errors());
    EXPECT_TRUE(g_game.isUsingProtobuf());
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_TRUE(warnings().empty()) << ::testing::PrintToString(warnings());
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 59);

    // Grass: a ground of speed 150 drawn as a full green tile with a darker grain.
    const ThingTypePtr& grass = item(100);
    ASSERT_FALSE(grass->isNull());
    EXPECT_TRUE(grass->isGround());
    EXPECT_EQ(grass->getGroundSpeed(), 150);
    EXPECT_EQ(grass->getMinimapColor(), 24);
    EXPECT_EQ(grass->getSize(), Size(1, 1));
    EXPECT_TRUE(grass->isOpaque());
    ASSERT_EQ(grass->getSprites().size(), 1u);
    const ImagePtr grassImage = sprite(grass->getSprites()[0]);
    ASSERT_TRUE(grassImage);
    EXPECT_EQ(grassImage->getSize(), Size(32, 32));
    EXPECT_EQ(pixel(grassImage, 0, 0), Rgba(60, 160, 60, 255));
    EXPECT_EQ(pixel(grassImage, 4, 0), Rgba(52, 140, 52, 255));
    EXPECT_FALSE(grassImage->hasTransparentPixel());

    EXPECT_TRUE(item(114)->isContainer());
    EXPECT_TRUE(item(114)->isPickupable());
    EXPECT_FALSE(item(114)->isOpaque());
    EXPECT_EQ(item(115)->getLight(), (Light{ 4, 206 }));
    EXPECT_EQ(item(119)->getElevation(), 8);
    EXPECT_TRUE(item(108)->blockProjectile());

    // The person: an idle group of the standing pose and a moving group of two steps, two layers
    // (the colour template) in four directions.
    const ThingTypePtr& person = g_things.getThingType(1, ThingCategoryCreature);
    ASSERT_FALSE(person->isNull());
    EXPECT_EQ(person->getLayers(), 2);
    EXPECT_EQ(person->getNumPatternX(), 4);
    // The standing pose is a single phase and gets no animator; only the moving group, with two
    // phases, has one.
    EXPECT_EQ(person->getIdleAnimator(), nullptr);
    ASSERT_NE(person->getMovingAnimator(), nullptr);
    EXPECT_EQ(person->getMovingAnimator()->getPhaseCount(), 2);
    EXPECT_EQ(person->getAnimationPhases(), 2);
    // The sprite list spans both groups although the phase count above is that of the moving one:
    // (1 + 2) phases * 4 directions * 2 layers = 24, with ids 25 to 48.
    ASSERT_EQ(person->getSprites().size(), 24u);
    EXPECT_EQ(person->getSprites().front(), 25u);
    EXPECT_EQ(person->getSprites().back(), 48u);
    // Layer 1 of the first frame is the template: its head is pure red, the rest of the sprite clear.
    const ImagePtr mask = sprite(person->getSprites()[1]);
    ASSERT_TRUE(mask);
    EXPECT_EQ(pixel(mask, 16, 7), Rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(mask, 0, 0), Rgba(0, 0, 0, 0));
    EXPECT_TRUE(mask->hasTransparentPixel());

    EXPECT_FALSE(g_things.getThingType(2, ThingCategoryCreature)->isNull());
    EXPECT_FALSE(g_things.getThingType(1, ThingCategoryEffect)->isNull());
    EXPECT_FALSE(g_things.getThingType(1, ThingCategoryMissile)->isNull());
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
}

// What one set gives for a thing type: flags, values, layout and the pixels of its sprites.
struct Seen
{
    uint64_t flags;
    uint16_t groundSpeed;
    uint8_t minimapColor, elevation;
    Light light;
    Size size;
    int layers, patternX, patternY, patternZ;
    std::vector<uint32_t> sprites;
    std::vector<std::vector<uint8_t>> pixels;
    bool operator==(const Seen&) const = default;
};

TEST_F(WorldAssets, BothVersionsGiveTheSameThings)
{
    // Copies everything out of the loaded set, because the next apply replaces it. The key of
    // category and id lets the two snapshots be matched whatever order they were read in.
    const auto seeAll = [this] {
        std::map<std::pair<int, int>, Seen> seen;
        for (const int category : { ThingCategoryItem, ThingCategoryCreature, ThingCategoryEffect, ThingCategoryMissile }) {
            for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category))) {
                // Leaves out the filler entries, such as the item slots below 100, so the map's
                // size counts real things only.
                if (type->isNull())
                    continue;
                Seen s{ type->getFlags(), type->getGroundSpeed(), type->getMinimapColor(), type->getElevation(), type->getLight(), type->getSize(),
                    type->getLayers(), type->getNumPatternX(), type->getNumPatternY(), type->getNumPatternZ(), type->getSprites(), {} };
                for (const uint32_t id : type->getSprites()) {
                    const ImagePtr image = sprite(id);
                    EXPECT_TRUE(image) << "sprite " << id;
                    // A missing image adds an empty entry, which keeps the pixel list in step with
                    // the sprite ids.
                    s.pixels.push_back(image ? image->getPixels() : std::vector<uint8_t>{});
                }
                seen[{ category, type->getId() }] = std::move(s);
            }
        }
        return seen;
    };

    ASSERT_EQ(apply(1098), "ok") << ::testing::PrintToString(errors());
    EXPECT_FALSE(g_game.isUsingProtobuf());
    const auto legacy = seeAll();
    ASSERT_EQ(apply(1310), "ok") << ::testing::PrintToString(errors());
    EXPECT_TRUE(g_game.isUsingProtobuf());
    const auto assets = seeAll();

    // 24 items, 2 creatures, 1 effect and 1 missile. With equal sizes, finding each legacy key in
    // the other map also rules out extra things there.
    ASSERT_EQ(legacy.size(), 24u + 2 + 1 + 1);
    ASSERT_EQ(assets.size(), legacy.size());
    for (const auto& [key, thing] : legacy) {
        SCOPED_TRACE(::testing::Message() << "category " << key.first << " id " << key.second);
        // Stops here if the key is absent, as at() would throw.
        ASSERT_TRUE(assets.contains(key));
        const Seen& other = assets.at(key);
        // The separate checks tell which part differs; the final one covers the remaining fields.
        // Pixels are compared inside EXPECT_TRUE so that a mismatch does not print whole images.
        EXPECT_EQ(other.flags, thing.flags);
        EXPECT_EQ(other.sprites, thing.sprites);
        EXPECT_TRUE(other.pixels == thing.pixels);
        EXPECT_TRUE(other == thing);
    }
    // A few that must differ from each other, so equal sets are not two empty ones.
    EXPECT_TRUE(assets.at({ ThingCategoryItem, 114 }).flags & (uint64_t{ 1 } << ThingFlagContainer));
    // A ThingFlag value is a bit position in a 64-bit mask, so the 1 must be 64 bits wide before
    // it is shifted.
    EXPECT_TRUE(assets.at({ ThingCategoryItem, 113 }).flags & (uint64_t{ 1 } << ThingFlagStackable));
    EXPECT_EQ(assets.at({ ThingCategoryItem, 107 }).groundSpeed, 500);
    EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
}

} // namespace
