// A map view of 5 x 5 tiles recorded into the map and light pools and read back from the screen.
#include <gtest/gtest.h>

#include "client/data/sampleassets.h"
#include "client/world/lightview.h"
#include "client/world/mapview.h"
#include "client/world/tile.h"
#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/gltestsupport.h"
#include "mapfixture.h"

namespace {

constexpr int GROUND = 100;
constexpr int TORCH = 115;
constexpr int TILE = 32;
// Five tiles of 32 pixels shown 1:1 in the top-left corner of the screen.
const Rect WIDGET(0, 0, 5 * TILE, 5 * TILE);
const Rgba GRASS{ 60, 160, 60, 255 };
const Rgba SEA{ 39, 76, 165, 255 };
const Rgba BLACK{ 0, 0, 0, 255 };

Rgba scaled(const Rgba& c, float f)
{
    return { static_cast<uint8_t>(c.r * f), static_cast<uint8_t>(c.g * f), static_cast<uint8_t>(c.b * f), 255 };
}

// The ground's sprite as the asset builder draws it, darkened by `f`, over the tile rectangle.
void paintGround(Picture& picture, const Rect& tile, float f = 1.f)
{
    const sampleassets::Sprite sprite = sampleassets::Sprite().tile({ GRASS.r, GRASS.g, GRASS.b });
    for (int y = 0; y < sampleassets::SIDE; ++y) {
        for (int x = 0; x < sampleassets::SIDE; ++x) {
            const uint8_t* p = &sprite.pixels[(y * sampleassets::SIDE + x) * 4];
            picture.at(tile.left() + x, tile.top() + y) = scaled({ p[0], p[1], p[2], 255 }, f);
        }
    }
}

class MapViewDraw : public MapFixture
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
        g_clock.setFrameMicros(10'000'000);
        g_map.setLight(Light{ 255, 215 });

        view = std::make_shared<MapView>();
        g_map.addMapView(view);
        view->setVisibleDimension(Size(5, 5));
        view->setDrawNames(false);
        view->setDrawHealthBars(false);
        view->setDrawManaBar(false);
        // The resize the view posts to the main thread, done here.
        g_drawPool.get(DrawPoolType::MAP)->resize(Size(8 * TILE, 8 * TILE));
    }

    void TearDown() override
    {
        if (view)
            g_map.removeMapView(view);
        view.reset();
        if (g_painter)
            stopPainterAndPools();
        g_clock.setFrameMicros(0);
        MapFixture::TearDown();
    }

    // One frame: update, record the map and light pools, replay them.
    Picture drawFrame(const Position& camera)
    {
        view->setCameraPosition(camera);
        view->updateScreenMapping(WIDGET, false);
        view->updateVisibleTiles();
        // The map framebuffer takes its clear colour from the frame before: draw two, the second
        // even when its picture did not change.
        for (int i = 0; i < 2; ++i) {
            g_drawPool.repaint(DrawPoolType::MAP);
            view->draw(DrawPoolType::MAP, false);
            view->draw(DrawPoolType::LIGHT, false);
            g_drawPool.draw();
        }
        return Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT);
    }

    // A screen that is black beyond the widget and `background` within it.
    static Picture screenWith(const Rgba& background)
    {
        Picture picture(GlTestContext::WIDTH, GlTestContext::HEIGHT, BLACK);
        picture.fill(WIDGET, background);
        return picture;
    }

    // The screen rectangle of the tile `column`, `row` of the 5 x 5 visible tiles.
    static Rect tileRect(int column, int row) { return Rect(column * TILE, row * TILE, TILE, TILE); }

    std::shared_ptr<MapView> view;
};

TEST_F(MapViewDraw, TheSeaFloorIsClearedBlueOtherFloorsBlack)
{
    const Position camera{ 100, 100, 7 };
    g_map.addThing(item(GROUND), Position(99, 99, 7));
    g_map.addThing(item(GROUND), Position(102, 101, 7));
    Picture expected = screenWith(SEA);
    paintGround(expected, tileRect(1, 1));
    paintGround(expected, tileRect(4, 3));
    EXPECT_PICTURE(drawFrame(camera), expected, 2, false);

    // One floor up, with a ground of its own.
    g_map.clean();
    g_map.addThing(item(GROUND), Position(98, 100, 6));
    expected = screenWith(BLACK);
    paintGround(expected, tileRect(0, 2));
    EXPECT_PICTURE(drawFrame(Position(100, 100, 6)), expected, 2, false);
}

TEST_F(MapViewDraw, TheShadowDarkensOnlyTheFloorBelowTheCamera)
{
    const Position camera{ 100, 100, 6 };
    // A floor-7 tile is shown one tile down and right of its place on the camera floor.
    g_map.addThing(item(GROUND), Position(100, 100, 7));
    g_map.addThing(item(GROUND), Position(99, 99, 6));

    Picture plain = screenWith(BLACK);
    paintGround(plain, tileRect(3, 3));
    paintGround(plain, tileRect(1, 1));
    EXPECT_PICTURE(drawFrame(camera), plain, 2, false);

    view->setShadowFloorIntensity(0.3f);
    Picture shadowed = screenWith(BLACK);
    paintGround(shadowed, tileRect(3, 3), 0.7f);
    paintGround(shadowed, tileRect(1, 1));
    EXPECT_PICTURE(drawFrame(camera), shadowed, 2, false);
}

TEST_F(MapViewDraw, TheLightMapIsMultipliedOverTheMap)
{
    const Position camera{ 100, 100, 7 };
    for (int y = 98; y <= 102; ++y)
        for (int x = 98; x <= 102; ++x)
            g_map.addThing(item(GROUND), Position(x, y, 7));

    // Full daylight: no light view at all.
    const Picture day = drawFrame(camera);
    EXPECT_FALSE(view->isDrawingLights());
    Picture grass = screenWith(BLACK);
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
            paintGround(grass, tileRect(column, row));
    EXPECT_PICTURE(day, grass, 2, false);

    // Dusk: every cell starts from half the light.
    g_map.setLight(Light{ 127, 215 });
    view->updateLight();
    ASSERT_TRUE(view->isDrawingLights());
    const Picture dusk = drawFrame(camera);
    const auto half = [&](int x, int y) { return scaled(day.at(x, y), 127 / 255.f); };
    EXPECT_TRUE(dusk.at(16, 16).near(half(16, 16), 3, false)) << dusk.at(16, 16);
    EXPECT_TRUE(dusk.at(80, 80).near(half(80, 80), 3, false)) << dusk.at(80, 80);
    // Outside the widget the light is not applied.
    EXPECT_TRUE(dusk.at(200, 100).near(BLACK, 0, false)) << dusk.at(200, 100);

    // A torch in the top-left corner lights the grass beside it, not the far corner.
    g_map.addThing(item(TORCH), Position(98, 98, 7));
    const Picture lit = drawFrame(camera);
    EXPECT_GT(lit.at(24, 24).g, dusk.at(24, 24).g + 8) << lit.at(24, 24) << " against " << dusk.at(24, 24);
    EXPECT_TRUE(lit.at(144, 144).near(half(144, 144), 3, false)) << lit.at(144, 144);
}

} // namespace
