// Building a thing type's phase textures: sprite placement in both sprite orders, colour-template
// masks, failures of the sprite source, the opaque state, asynchronous builds and the release.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <physfs.h>

#include "client/data/gameconfig.h"
#include "client/data/spritemanager.h"
#include "client/data/thingtexturesupport.h"
#include "client/session/game.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/pngcraft.h"
#include "framework/resources/resourcemanager.h"
#include "support/logcapture.h"

namespace {

constexpr uint32_t YELLOW = 0xFF00FFFFu, GREY = 0xFF808080u;

class ThingTextureBuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Textures are made off the main thread and uploaded later; only their size is checked here.
        g_graphics.setMaxTextureSize(4096);
        testlog::startDispatcherOnce();
        MemorySprites::get().install();
    }

    void TearDown() override
    {
        MemorySprites::get().uninstall();
        g_app.setLoadingAsyncTexture(false);
        g_game.setProtocolVersion(0);
    }

    static MemorySprites& sprites() { return MemorySprites::get(); }

    static const std::vector<FrameBounds>& frames(const ThingType& type, int phase = 0)
    {
        return type.getPhaseTextures().at(phase).frames;
    }

    static void useProtobufAssets()
    {
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setProtocolVersion(1281);
        ASSERT_TRUE(g_game.isUsingProtobuf());
    }
};

// A PhysicsFS search path over a temporary folder holding one sprite file.
class SpriteFileTest : public ThingTextureBuildTest
{
protected:
    void SetUp() override
    {
        ThingTextureBuildTest::SetUp();
        MemorySprites::get().uninstall(); // the real sprite file answers
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-sprites-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.generic_string()));
    }

    void TearDown() override
    {
        g_sprites.unload();
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        ThingTextureBuildTest::TearDown();
    }

    void loadSprites(const std::vector<ImagePtr>& images)
    {
        std::ofstream(m_root / "things.spr", std::ios::binary) << writeSpriteFile(images);
        ASSERT_TRUE(g_sprites.loadSpr("/things.spr"));
    }

    std::filesystem::path m_root;
};

} // namespace

TEST_F(SpriteFileTest, TileZeroIsTheBottomRightTileAndMissingTilesStayTransparent)
{
    // Sprite 1 is a full grey tile; a 2x2 item holds it in one tile only, the other three are
    // missing from the file (id 2 has no data).
    loadSprites({ opaqueSprite(32, GREY), nullptr });
    struct Case
    {
        int w, h;
        Rect quarter;
    };
    const Case cases[] = {
        { 0, 0, Rect(32, 32, 32, 32) },
        { 1, 0, Rect(0, 32, 32, 32) },
        { 0, 1, Rect(32, 0, 32, 32) },
        { 1, 1, Rect(0, 0, 32, 32) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.w << "," << c.h);
        std::vector<uint32_t> ids = { 2, 2, 2, 2 };
        ids[c.w + 2 * c.h] = 1;
        auto type = ThingTypeTestAccess::make({ .width = 2, .height = 2 }, ids);
        ASSERT_TRUE(type->getTexture(0));
        EXPECT_EQ(type->getTexture(0)->getSize(), Size(64, 64));
        ASSERT_EQ(frames(*type).size(), 1u);
        EXPECT_EQ(opaqueRect(frames(*type)[0]), c.quarter);
    }
}

TEST_F(SpriteFileTest, CustomImageIsTheWholeTextureOfTheFirstPhase)
{
    ErrorCapture capture;
    // A 1x1 item with two patterns: a 32x64 grid. The image has pixels in the lower frame only.
    std::vector<uint8_t> rgba(32 * 64 * 4, 0);
    for (int y = 40; y < 44; ++y)
        for (int x = 3; x < 9; ++x)
            rgba[(y * 32 + x) * 4] = rgba[(y * 32 + x) * 4 + 3] = 255;
    std::ofstream(m_root / "custom.png", std::ios::binary) << pngcraft::still(32, 64, rgba);
    loadSprites({ opaqueSprite(32, GREY) });

    auto type = ThingTypeTestAccess::make({ .patternX = 2, .phases = 2 }, { 1, 1, 1, 1 });
    type->setCustomImage("/custom.png");
    ASSERT_TRUE(type->getTexture(0));
    EXPECT_EQ(type->getTexture(0)->getSize(), Size(32, 64));
    EXPECT_FALSE(opaqueRect(frames(*type)[0]).isValid()); // no sprite drawn over the image
    EXPECT_EQ(opaqueRect(frames(*type)[1]), Rect(3, 40, 6, 4));
    // Later phases are made of sprites.
    ASSERT_TRUE(type->getTexture(1));
    EXPECT_EQ(opaqueRect(frames(*type, 1)[0]), Rect(0, 0, 32, 32));

    // An image that cannot be loaded leaves the phase without texture.
    auto missing = ThingTypeTestAccess::make({}, { 1 });
    missing->setCustomImage("/nothing.png");
    EXPECT_FALSE(missing->getTexture(0));
    g_dispatcher.poll();
    ASSERT_FALSE(capture.errors().empty());
    EXPECT_NE(capture.errors().back().find("Unable to load image"), std::string::npos) << capture.errors().back();
}

TEST_F(ThingTextureBuildTest, ThingFileOrderPlacesPatternsAndLayersInTheirFrames)
{
    // 1x1 item, pattern 2x1x1, 2 layers, 2 phases. Sprite index = layer + 2 * (x + 2 * phase): the
    // sprite of index i is a dot at (i, i), so a frame's bounds tell which sprites it holds. Both
    // layers of an item land in the same frame.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 8; ++i) {
        ids.push_back(i + 1);
        sprites().images[i + 1] = spriteWith(32, { { Rect(int(i), int(i), 1, 1), RED } });
    }
    auto type = ThingTypeTestAccess::make({ .layers = 2, .patternX = 2, .phases = 2 }, ids);

    ASSERT_TRUE(type->getTexture(0));
    ASSERT_EQ(frames(*type, 0).size(), 2u);
    EXPECT_EQ(opaqueRect(frames(*type, 0)[0]), Rect::fromEdges(0, 0, 1, 1));   // indexes 0, 1
    EXPECT_EQ(opaqueRect(frames(*type, 0)[1]), Rect::fromEdges(2, 34, 3, 35)); // indexes 2, 3 in the lower cell
    ASSERT_TRUE(type->getTexture(1));
    EXPECT_EQ(opaqueRect(frames(*type, 1)[1]), Rect::fromEdges(6, 38, 7, 39)); // indexes 6, 7
}

TEST_F(ThingTextureBuildTest, ProtobufSpritesAreOnePerFrameAlignedToTheBottomRightTile)
{
    useProtobufAssets();
    struct Case
    {
        const char* name;
        int spriteSide;
        Rect expected;
    };
    // A 2x2 type: a 64-pixel sprite covers the cell, a 32-pixel one only its bottom-right tile.
    const Case cases[] = {
        { "full-size sprite", 64, Rect(0, 0, 64, 64) },
        { "one-tile sprite", 32, Rect(32, 32, 32, 32) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sprites().images[7] = opaqueSprite(c.spriteSide, GREY);
        auto type = ThingTypeTestAccess::make({ .width = 2, .height = 2 }, { 7 });
        type->buildTexture(0);
        ASSERT_TRUE(type->getPhaseTextures()[0].texture);
        EXPECT_EQ(opaqueRect(frames(*type)[0]), c.expected);
    }

    // Sprite index = layer + layers * (x + pattern X * ...): a 1x1 item, pattern 2, 2 layers.
    for (uint32_t i = 0; i < 4; ++i)
        sprites().images[10 + i] = spriteWith(32, { { Rect(int(i), 0, 1, 1), RED } });
    auto layered = ThingTypeTestAccess::make({ .layers = 2, .patternX = 2 }, { 10, 11, 12, 13 });
    layered->buildTexture(0);
    ASSERT_EQ(frames(*layered).size(), 2u);
    EXPECT_EQ(opaqueRect(frames(*layered)[0]), Rect::fromEdges(0, 0, 1, 0));
    EXPECT_EQ(opaqueRect(frames(*layered)[1]), Rect::fromEdges(2, 32, 3, 32));
}

TEST_F(ThingTextureBuildTest, CreatureTemplateLayerBecomesOneMaskPerTemplateColour)
{
    // A 1x1 creature with 2 layers: 5 texture layers; the template has a red, a green and a
    // yellow patch and no blue. Mask frames hold the patch of their colour only.
    sprites().images[1] = opaqueSprite(32, GREY);
    sprites().images[2] = spriteWith(32, { { Rect(1, 1, 2, 2), RED }, { Rect(10, 10, 3, 3), GREEN }, { Rect(20, 5, 4, 1), YELLOW }, { Rect(0, 30, 1, 1), 0xFF0000FEu } }); // near-red is no template colour
    auto type = ThingTypeTestAccess::make({ .category = ThingCategoryCreature, .layers = 2 }, { 1, 2 });

    ASSERT_TRUE(type->getTexture(0));
    EXPECT_EQ(type->getTexture(0)->getSize(), Size(64, 128)); // 5 frames in a 2x4 grid
    const auto& f = frames(*type);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(opaqueRect(f[0]), Rect(0, 0, 32, 32));
    EXPECT_EQ(opaqueRect(f[1]), Rect(32 + 1, 1, 2, 2));
    EXPECT_EQ(opaqueRect(f[2]), Rect(10, 32 + 10, 3, 3));
    EXPECT_FALSE(opaqueRect(f[3]).isValid());
    EXPECT_EQ(opaqueRect(f[4]), Rect(20, 64 + 5, 4, 1));
}

TEST_F(ThingTextureBuildTest, BusySpritesLeaveThePhaseWithoutTextureUntilARetryMissingOnesAreDrawnAsNothing)
{
    ErrorCapture capture;
    sprites().images[1] = opaqueSprite(32, GREY);
    sprites().images[2] = opaqueSprite(32, GREY);

    // Busy: no texture, no message, the building flag cleared; the next request builds.
    auto type = ThingTypeTestAccess::make({ .patternX = 2 }, { 1, 2 });
    sprites().busyId = 2;
    EXPECT_FALSE(type->getTexture(0));
    EXPECT_FALSE(type->isLoading());
    sprites().busyId = 0;
    EXPECT_TRUE(type->getTexture(0));

    // A protobuf sprite that does not come back leaves its frame empty: the texture is built,
    // so no later frame asks again, and the sprite source alone reports the failure.
    useProtobufAssets();
    auto creature = ThingTypeTestAccess::make({ .category = ThingCategoryCreature, .patternX = 2 }, { 1, 5 }, 321);
    creature->buildTexture(0);
    ASSERT_TRUE(creature->getPhaseTextures()[0].texture);
    const auto& f = frames(*creature);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(opaqueRect(f[0]), Rect(0, 0, 32, 32));
    EXPECT_FALSE(opaqueRect(f[1]).isValid());
    g_dispatcher.poll();
    EXPECT_TRUE(capture.errors().empty()) << capture.errors()[0];
}

TEST_F(ThingTextureBuildTest, OpaqueStateComesFromTheFirstBuild)
{
    struct Case
    {
        const char* name;
        int width;
        ImagePtr tile0, tile1;
        float opacity;
        int8_t opaque;
    };
    const Case cases[] = {
        { "opaque sprite", 1, opaqueSprite(32, GREY), nullptr, 1.0f, 1 },
        { "sprite with transparent pixels", 1, spriteWith(32, { { Rect(0, 0, 8, 8), GREY } }), nullptr, 1.0f, 0 },
        { "opaque sprite, translucent type", 1, opaqueSprite(32, GREY), nullptr, 0.5f, 0 },
        // In the thing-type file only the first tile's transparency counts.
        { "transparent second tile", 2, opaqueSprite(32, GREY), spriteWith(32, {}), 1.0f, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sprites().images[1] = c.tile0;
        sprites().images[2] = c.tile1 ? c.tile1 : c.tile0;
        auto type = ThingTypeTestAccess::make({ .width = c.width }, c.width == 1 ? std::vector<uint32_t>{ 1 } : std::vector<uint32_t>{ 1, 2 });
        type->setOpacity(c.opacity);
        EXPECT_EQ(ThingTypeTestAccess::opaqueState(*type), -1);
        ASSERT_TRUE(type->getTexture(0));
        EXPECT_EQ(ThingTypeTestAccess::opaqueState(*type), c.opaque);
        EXPECT_EQ(type->isOpaque(), c.opaque == 1);
    }
}

TEST_F(ThingTextureBuildTest, FramesThatNoTextureHoldsAreRefusedOnceWithAMessage)
{
    ErrorCapture capture;
    struct Case
    {
        const char* name;
        ThingShape shape;
    };
    const Case cases[] = {
        { "255x255x255 patterns", { .patternX = 255, .patternY = 255, .patternZ = 255 } },
        { "creature masks beyond the grid", { .category = ThingCategoryCreature, .width = 4, .height = 4, .layers = 2, .patternX = 4, .patternY = 4 } },
        { "wider than a texture", { .width = 33 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = ThingTypeTestAccess::make(c.shape, { 1 });
        const size_t before = capture.errors().size();
        EXPECT_FALSE(type->getTexture(0));
        EXPECT_FALSE(type->getTexture(0));
        EXPECT_TRUE(frames(*type).empty());
        g_dispatcher.poll();
        ASSERT_EQ(capture.errors().size(), before + 1);
        EXPECT_NE(capture.errors().back().find("more than one texture holds"), std::string::npos) << capture.errors().back();
    }
    EXPECT_EQ(sprites().fetches.load(), 0);
}

TEST_F(ThingTextureBuildTest, ExactSizeIsTheExtentFromTheOpaqueOffsetToTheCellEnd)
{
    // A 2x2 type; its only sprite is the top-left tile. The extent is the larger of the two
    // distances from the opaque offset to the cell's right and bottom edges.
    struct Case
    {
        const char* name;
        Rect pixels;
        int size;
    };
    const Case cases[] = {
        { "pixels from 10 right of the left edge, at the top", Rect(10, 0, 5, 5), 64 },
        { "pixels from (10, 20)", Rect(10, 20, 5, 5), 54 },
        { "pixels from (30, 12)", Rect(30, 12, 2, 2), 52 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sprites().images[1] = spriteWith(32, { { c.pixels, GREY } });
        auto type = ThingTypeTestAccess::make({ .width = 2, .height = 2 }, { 0, 0, 0, 1 });
        EXPECT_EQ(type->getExactSize(), c.size);
        // Frames past the last are lowered to it.
        EXPECT_EQ(type->getExactSize(0, 5, 5, 5), c.size);
    }
    EXPECT_EQ(ThingType().getExactSize(), 0);
}

TEST_F(ThingTextureBuildTest, AsynchronousBuildMakesEveryPhaseAndOwnsItsType)
{
    g_app.setLoadingAsyncTexture(true);
    sprites().images[1] = opaqueSprite(32, GREY);
    auto type = ThingTypeTestAccess::make({ .phases = 3 }, { 1, 1, 1 });

    EXPECT_FALSE(type->getTexture(1)); // the task builds it
    ASSERT_TRUE(eventually([&] { return !type->isLoading(); }));
    for (int phase = 0; phase < 3; ++phase)
        EXPECT_TRUE(type->getPhaseTextures()[phase].texture) << phase;
    EXPECT_TRUE(type->getTexture(2));

    // The registry drops the type while its task waits for a sprite: the task keeps it alive.
    sprites().gateClosed = true;
    auto pending = ThingTypeTestAccess::make({ .phases = 2 }, { 1, 1 });
    const std::weak_ptr<ThingType> watch = pending;
    EXPECT_FALSE(pending->getTexture(0));
    ASSERT_TRUE(eventually([] { return MemorySprites::get().waiting.load(); }));
    pending.reset();
    EXPECT_FALSE(watch.expired());
    sprites().gateClosed = false;
    // Its last reference is handed back to the logic thread.
    EXPECT_TRUE(eventually([&] {
        g_dispatcher.poll();
        return watch.expired();
    }));
}

TEST_F(ThingTextureBuildTest, ReleaseWalksFiveHundredTypesPerLookThroughTheCategories)
{
    sprites().images[1] = opaqueSprite(32, GREY);
    ThingTypeManager manager;
    auto& items = ThingTypeManagerTestAccess::types(manager, ThingCategoryItem);
    for (int i = 0; i < 600; ++i)
        items.push_back(ThingTypeTestAccess::make({ .phases = 2 }, { 1, 1 }, uint16_t(i)));
    items.push_back(nullptr);
    auto creature = ThingTypeTestAccess::make({ .category = ThingCategoryCreature }, { 1 });
    ThingTypeManagerTestAccess::types(manager, ThingCategoryCreature).push_back(creature);

    const int64_t start = g_clock.millis();
    for (const auto& item : items)
        if (item) {
            ASSERT_TRUE(item->getTexture(0));
            ASSERT_TRUE(item->getTexture(1));
        }
    ASSERT_TRUE(creature->getTexture(0));
    // Whether a phase has its texture is also answered without loading it: both must agree.
    const auto released = [](const ThingTypePtr& type) {
        const bool gone = !type->getPhaseTextures()[0].texture;
        EXPECT_EQ(type->hasTexture(0), !gone);
        return gone;
    };

    // Within a minute nothing goes; a look still moves on.
    manager.releaseUnusedTextures(start + 60000);
    EXPECT_FALSE(released(items[0]));

    const int64_t later = start + 61000;
    manager.releaseUnusedTextures(later); // items 500 .. 600
    EXPECT_FALSE(released(items[499]));
    EXPECT_TRUE(released(items[500]));
    EXPECT_TRUE(released(items[599]));
    EXPECT_FALSE(items[599]->getPhaseTextures()[1].texture);        // every phase goes
    EXPECT_FALSE(items[599]->hasTexture(1));
    EXPECT_TRUE(items[499]->hasTexture(1));
    EXPECT_FALSE(items[599]->getPhaseTextures()[0].frames.empty()); // the bounds stay
    EXPECT_FALSE(released(creature));
    manager.releaseUnusedTextures(later); // creatures
    EXPECT_TRUE(released(creature));
    manager.releaseUnusedTextures(later); // effects
    manager.releaseUnusedTextures(later); // missiles
    EXPECT_FALSE(released(items[0]));
    manager.releaseUnusedTextures(later); // items 0 .. 499
    EXPECT_TRUE(released(items[0]));
    EXPECT_TRUE(released(items[499]));

    // A type used recently keeps its textures; the next request rebuilds a released one.
    g_clock.setFrameMicros(later * 1000);
    ASSERT_TRUE(creature->getTexture(0));
    manager.releaseUnusedTextures(later + 1000);
    EXPECT_FALSE(released(creature));
    EXPECT_TRUE(items[0]->getTexture(0));
}
