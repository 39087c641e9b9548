// A 3 x 3 piece of the world recorded tile by tile into the map pool and read back from the
// screen: grounds, an item on the middle tile and a creature half-way through a step.
#include <gtest/gtest.h>

#include "client/data/sampleassets.h"
#include "client/world/mapfixture.h"
#include "client/world/model/mapposinfo.h"
#include "client/world/model/tile.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/clock.h"
#include "framework/graphics/gltestsupport.h"

namespace {

using sampleassets::Rgb;
using sampleassets::Sprite;

constexpr int SHIELD = 121;
constexpr uint16_t RAT = 2;
constexpr int AREA = 3 * 32;
const Position ORIGIN{ 100, 100, 7 };
// Bit 0: draw the things (and animate them).
constexpr int DRAW_FLAGS = 1;

// The sprites of the asset set that the picture shows, drawn as the asset builder draws them.
Sprite groundSprite() { return Sprite().tile({ 60, 160, 60 }); }
Sprite shieldSprite() { return Sprite().disc(16, 16, 10, { 40, 60, 160 }).disc(16, 16, 4, { 230, 200, 60 }); }
// The rat facing east in its first phase.
Sprite ratSprite()
{
    Sprite s;
    s.disc(16, 20, 6, { 120, 110, 100 }).disc(23, 20, 3, { 150, 130, 120 });
    s.line(10, 20, 6, 20, { 200, 150, 150 });
    return s;
}

void paint(Picture& picture, const Sprite& sprite, int left, int top)
{
    for (int y = 0; y < sampleassets::SIDE; ++y) {
        for (int x = 0; x < sampleassets::SIDE; ++x) {
            const uint8_t* p = &sprite.pixels[(y * sampleassets::SIDE + x) * 4];
            if (p[3] != 0 && left + x >= 0 && top + y >= 0 && left + x < picture.width() && top + y < picture.height())
                picture.at(left + x, top + y) = { p[0], p[1], p[2], 255 };
        }
    }
}

class WorldDraw : public MapFixture
{
protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT();
        MapFixture::SetUp();
        if (HasFatalFailure())
            return;
        startPainterAndPools();
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.get(DrawPoolType::MAP)->resize(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
    }

    void TearDown() override
    {
        if (g_painter)
            stopPainterAndPools();
        g_clock.setFrameMicros(0);
        MapFixture::TearDown();
    }

    // Every tile of the area through Tile::draw, as the map view records a floor.
    static void recordArea()
    {
        MapPosInfo info;
        info.rect = Rect(0, 0, AREA, AREA);
        info.srcRect = info.rect;
        info.camera = Position(101, 101, 7);
        info.awareRange = g_map.getAwareRange();
        const Rect screen(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT);
        const auto drawTiles = [&] {
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 3; ++x) {
                    if (const TilePtr tile = g_map.getTile(Position(ORIGIN.x + x, ORIGIN.y + y, ORIGIN.z)))
                        tile->draw(info, Point(x * 32, y * 32), DRAW_FLAGS);
                }
            }
        };
        g_drawPool.preDraw(DrawPoolType::MAP, drawTiles, nullptr, screen, screen, Color::alpha);
        g_drawPool.draw();
    }
};

TEST_F(WorldDraw, GroundsItemAndACreatureInMidStep)
{
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            g_map.addThing(item(GROUND), Position(ORIGIN.x + x, ORIGIN.y + y, ORIGIN.z));
    g_map.addThing(item(SHIELD), Position(101, 101, 7));

    // The rat stood on the top-left tile and the server moved it one tile east.
    g_clock.setFrameMicros(1'000'000);
    const Position from{ 100, 100, 7 };
    const Position to{ 101, 100, 7 };
    const CreaturePtr rat = creatureAt(9, from);
    Outfit outfit;
    outfit.category = ThingCategoryCreature;
    outfit.id = RAT;
    rat->setOutfit(outfit);
    rat->setSpeed(300);
    ASSERT_TRUE(g_map.removeThing(rat));
    g_map.addThing(rat, to);
    rat->walk(from, to);

    // Half of the step's time has passed: half of the tile is walked.
    const uint16_t duration = rat->getStepDuration(true);
    ASSERT_GT(duration, 0);
    g_clock.setFrameMicros(1'000'000 + int64_t(duration) * 500);
    rat->advanceWalk();
    ASSERT_TRUE(rat->isWalking());
    ASSERT_EQ(rat->getWalkOffset(), Point(-16, 0));

    recordArea();
    const Picture actual = Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT);

    Picture expected(GlTestContext::WIDTH, GlTestContext::HEIGHT, { 0, 0, 0, 255 });
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            paint(expected, groundSprite(), x * 32, y * 32);
    paint(expected, shieldSprite(), 32, 32);
    // Drawn from its new tile, pulled back by the half tile still to go.
    const int ratLeft = 32 - 16;
    paint(expected, ratSprite(), ratLeft, 0);
    // The tail's tip moves with the walking phase; the rest of the rat does not.
    for (int y = 19; y <= 21; ++y)
        for (int x = 3; x <= 4; ++x)
            expected.at(ratLeft + x, y) = actual.at(ratLeft + x, y);

    EXPECT_PICTURE(actual, expected, 2, false);
}

TEST_F(WorldDraw, TheStepEndsOnTheNewTile)
{
    for (int x = 0; x < 3; ++x)
        g_map.addThing(item(GROUND), Position(ORIGIN.x + x, ORIGIN.y, ORIGIN.z));

    g_clock.setFrameMicros(1'000'000);
    const Position from{ 100, 100, 7 };
    const Position to{ 101, 100, 7 };
    const CreaturePtr rat = creatureAt(9, from);
    Outfit outfit;
    outfit.category = ThingCategoryCreature;
    outfit.id = RAT;
    rat->setOutfit(outfit);
    rat->setSpeed(300);
    ASSERT_TRUE(g_map.removeThing(rat));
    g_map.addThing(rat, to);
    rat->walk(from, to);

    g_clock.setFrameMicros(1'000'000 + int64_t(rat->getStepDuration(true)) * 1000);
    rat->advanceWalk();
    EXPECT_FALSE(rat->isWalking());

    recordArea();
    const Picture actual = Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT);
    Picture expected(GlTestContext::WIDTH, GlTestContext::HEIGHT, { 0, 0, 0, 255 });
    for (int x = 0; x < 3; ++x)
        paint(expected, groundSprite(), x * 32, 0);
    paint(expected, ratSprite(), 32, 0);
    for (int y = 19; y <= 21; ++y)
        for (int x = 3; x <= 4; ++x)
            expected.at(32 + x, y) = actual.at(32 + x, y);

    EXPECT_PICTURE(actual, expected, 2, false);
}
}
