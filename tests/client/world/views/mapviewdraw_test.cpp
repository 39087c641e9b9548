// A map view of 5 x 5 tiles recorded into the map and light pools and read back from the screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/data/sampleassets.h"
#include "client/world/mapfixture.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/tile.h"
#include "client/world/views/lightview.h"
#include "client/world/views/mapview.h"
#include "client/world/widgets/uimap.h"
#include "client/world/worlddrawvalues.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"

namespace {

// Five tiles of 32 pixels shown 1:1 in the top-left corner of the screen.
const Rect DRAW_WIDGET(0, 0, 5 * TILE, 5 * TILE);
const Rgba GRASS{ 60, 160, 60, 255 };
const Rgba SEA{ 39, 76, 165, 255 };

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
        view->updateScreenMapping(DRAW_WIDGET, false);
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
        picture.fill(DRAW_WIDGET, background);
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

// The lights pass asks a tile's things only when the tile's flags say one may shine or lift the
// stack; a tile of plain items still gives the light of what is attached to them.
TEST_F(MapViewDraw, LightsComeFromWhatEachTileHoldsNow)
{
    constexpr int BAG = 114;
    constexpr int TABLE = 119;
    constexpr uint16_t GLOW = 900;
    const Position camera{ 100, 100, 7 };
    for (int y = 98; y <= 102; ++y)
        for (int x = 98; x <= 102; ++x)
            g_map.addThing(item(GROUND), Position(x, y, 7));
    g_map.setLight(Light{ 60, 215 });
    view->updateLight();
    ASSERT_TRUE(view->isDrawingLights());

    const auto torch = item(TORCH);
    g_map.addThing(torch, Position(99, 100, 7));
    g_map.addThing(item(TABLE), Position(101, 100, 7));
    g_map.addThing(item(TORCH), Position(101, 100, 7));
    const auto bag = item(BAG);
    g_map.addThing(bag, Position(100, 101, 7));
    ASSERT_NE(g_attachedEffects.registerByThing(GLOW, "glow", 1, ThingCategoryEffect), nullptr);
    const auto glow = g_attachedEffects.getById(GLOW);
    glow->setLight(Light{ 3, 215 });
    AttachableObject::attachEffect(bag, glow);

    // The lights of the frame's sources, brightest first.
    const auto lights = [&] {
        drawFrame(camera);
        std::vector<std::pair<int, int>> result;
        for (const LightView::Source& source : view->getLightView()->getSources())
            result.emplace_back(source.light.intensity, source.light.color);
        std::sort(result.rbegin(), result.rend());
        return result;
    };
    using Lights = std::vector<std::pair<int, int>>;
    EXPECT_EQ(lights(), (Lights{ { 4, 206 }, { 4, 206 }, { 3, 215 } }));

    // What was taken away shines no more.
    g_map.removeThing(torch);
    bag->clearAttachedEffects();
    EXPECT_EQ(lights(), (Lights{ { 4, 206 } }));
    g_attachedEffects.remove(GLOW);
}

// A light source is placed where the thing that gives it is drawn. Each stack is drawn in
// daylight with and without the source (the pixels that differ are where it is drawn) and in the
// dark (where its light is); both are compared with the source alone on the ground.
TEST_F(MapViewDraw, ALightRisesWithTheThingThatGivesIt)
{
    constexpr int TABLE = 119;
    constexpr int PERSON = 1;
    const Position camera{ 100, 100, 7 };
    const Light creatureLight{ 5, 180 };
    for (int y = 98; y <= 102; ++y)
        for (int x = 98; x <= 102; ++x)
            if (x != camera.x || y != camera.y)
                g_map.addThing(item(GROUND), Position(x, y, 7));

    struct Stack
    {
        const char* name;
        std::vector<int> below; // added before the source, in order
        std::vector<int> above; // added after it
        bool creature;
        int lift; // pixels up and left at which the source is drawn
    };
    const Stack torchAlone{ "a torch on the ground", {}, {}, false, 0 };
    const Stack creatureAlone{ "a creature on the ground", {}, {}, true, 0 };
    const Stack stacks[] = {
        { "a torch on a table", { TABLE }, {}, false, 8 },
        { "a torch on two tables", { TABLE, TABLE }, {}, false, 16 },
        { "a torch under a table", {}, { TABLE }, false, 0 },
        { "a torch between two tables", { TABLE }, { TABLE }, false, 8 },
        { "a creature on two tables", { TABLE, TABLE }, {}, true, 16 },
    };

    // The spot holds the ground, then the stack's items in order, the source among them.
    const auto build = [&](const Stack& stack, bool withSource) {
        g_map.cleanTile(camera);
        g_map.addThing(item(GROUND), camera);
        for (const int id : stack.below)
            g_map.addThing(item(id), camera);
        if (withSource && stack.creature) {
            Outfit outfit;
            outfit.category = ThingCategoryCreature;
            outfit.id = PERSON;
            const CreaturePtr creature = creatureAt(7, camera);
            creature->setOutfit(outfit, false);
            creature->setLight(creatureLight);
        } else if (withSource)
            g_map.addThing(item(TORCH), camera);
        for (const int id : stack.above)
            g_map.addThing(item(id), camera);
        poll();
    };
    // The top-left corner of the pixels the source changes, in daylight (no light pass).
    const auto drawnCorner = [&](const Stack& stack) {
        g_map.setLight(Light{ 255, 215 });
        view->updateLight();
        build(stack, false);
        const Picture without = drawFrame(camera);
        build(stack, true);
        const Picture with = drawFrame(camera);
        Point corner(GlTestContext::WIDTH, GlTestContext::HEIGHT);
        for (int y = 0; y < GlTestContext::HEIGHT; ++y)
            for (int x = 0; x < GlTestContext::WIDTH; ++x)
                if (!with.at(x, y).near(without.at(x, y), 0, false)) {
                    corner.x = std::min(corner.x, x);
                    corner.y = std::min(corner.y, y);
                }
        return corner;
    };
    const auto lightCenter = [&](const Stack& stack) {
        g_map.setLight(Light{ 60, 215 });
        view->updateLight();
        build(stack, true);
        drawFrame(camera);
        const auto& sources = view->getLightView()->getSources();
        EXPECT_EQ(sources.size(), 1u);
        return sources.empty() ? Point() : sources.front().center;
    };

    const Point torchDrawn = drawnCorner(torchAlone);
    const Point torchLight = lightCenter(torchAlone);
    const Point creatureDrawn = drawnCorner(creatureAlone);
    const Point creatureLit = lightCenter(creatureAlone);
    ASSERT_LT(torchDrawn.x, GlTestContext::WIDTH) << "the torch is not drawn";
    ASSERT_LT(creatureDrawn.x, GlTestContext::WIDTH) << "the creature is not drawn";
    const auto minus = [](const Point& a, const Point& b) { return Point(a.x - b.x, a.y - b.y); };
    for (const Stack& stack : stacks) {
        SCOPED_TRACE(stack.name);
        const Point drawn = minus(drawnCorner(stack), stack.creature ? creatureDrawn : torchDrawn);
        const Point lit = minus(lightCenter(stack), stack.creature ? creatureLit : torchLight);
        EXPECT_EQ(drawn, Point(-stack.lift, -stack.lift));
        EXPECT_EQ(lit, drawn);
    }
}

// Two cameras a step apart on floor 7 with nothing of floor 7 around them: a ground at floor 6
// that covers the second camera only (the roof) and one that covers neither (shown a tile up and
// left of its place, as every floor above is). A ground of floor 7 away from both keeps every
// frame from being empty: the tests ask for each frame, and an empty one counts as unchanged.
class MapViewFloors : public MapViewDraw
{
protected:
    static constexpr Position OPEN{ 100, 100, 7 };
    static constexpr Position UNDER_ROOF{ 101, 100, 7 };
    static constexpr Position ROOF{ 102, 101, 6 };
    static constexpr Position ABOVE{ 100, 99, 6 };
    static constexpr Position FAR{ 102, 102, 7 };

    void SetUp() override
    {
        MapViewDraw::SetUp();
        if (HasFatalFailure())
            return;
        g_map.addThing(item(GROUND), ROOF);
        g_map.addThing(item(GROUND), ABOVE);
        g_map.addThing(item(GROUND), FAR);
    }

    // The pixel at the middle of a visible tile's top-left light square of the checkerboard.
    static Point inside(const Rect& tile) { return Point(tile.left() + 1, tile.top() + 1); }

    // `part` of the grass over the sea.
    static Rgba grassOverSea(float part)
    {
        const auto mix = [part](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * part + b * (1.f - part)); };
        return { mix(GRASS.r, SEA.r), mix(GRASS.g, SEA.g), mix(GRASS.b, SEA.b), 255 };
    }
};

TEST_F(MapViewFloors, TheFloorAboveShowsUntilSomethingCoversTheCamera)
{
    Picture open = screenWith(SEA);
    paintGround(open, tileRect(1, 0));
    paintGround(open, tileRect(3, 2));
    paintGround(open, tileRect(4, 4));
    EXPECT_PICTURE(drawFrame(OPEN), open, 2, false);
    EXPECT_EQ(view->getTopFloor(), 0);

    // Under the roof only the camera's floor is drawn.
    Picture covered = screenWith(SEA);
    paintGround(covered, tileRect(3, 4));
    EXPECT_PICTURE(drawFrame(UNDER_ROOF), covered, 2, false);
    EXPECT_EQ(view->getTopFloor(), 7);
}

TEST_F(MapViewFloors, FadingFloorsBlendOverTheirFadeTimeBothWays)
{
    view->setFloorViewMode(Lmc::FloorViewFade);
    view->setFloorFading(500);
    const int64_t start = 10'000'000;
    const auto at = [](int64_t micros) { g_clock.setFrameMicros(micros); };

    drawFrame(OPEN);
    // A step under the roof: the floor above fades out over half a second.
    const Point roofMark = inside(tileRect(2, 2));
    const Point aboveMark = inside(tileRect(0, 0));
    const struct
    {
        int64_t ms;
        float part;
    } out[] = { { 0, 1.f }, { 250, 0.5f }, { 400, 0.2f }, { 500, 0.f }, { 900, 0.f } };
    const Picture first = drawFrame(UNDER_ROOF);
    EXPECT_TRUE(first.at(roofMark.x, roofMark.y).near(GRASS, 3, false)) << first.at(roofMark.x, roofMark.y);
    for (const auto& step : out) {
        at(start + step.ms * 1000);
        const Picture picture = drawFrame(UNDER_ROOF);
        for (const Point& mark : { roofMark, aboveMark })
            EXPECT_TRUE(picture.at(mark.x, mark.y).near(grassOverSea(step.part), 4, false))
                << step.ms << " ms: " << picture.at(mark.x, mark.y) << " against " << grassOverSea(step.part);
    }

    // Back into the open: the floor above fades in again from nothing.
    const int64_t back = start + 2'000'000;
    const struct
    {
        int64_t ms;
        float part;
    } in[] = { { 0, 0.f }, { 125, 0.25f }, { 250, 0.5f }, { 500, 1.f } };
    for (const auto& step : in) {
        at(back + step.ms * 1000);
        const Picture picture = drawFrame(OPEN);
        const Point mark = inside(tileRect(1, 0));
        EXPECT_TRUE(picture.at(mark.x, mark.y).near(grassOverSea(step.part), 4, false))
            << step.ms << " ms: " << picture.at(mark.x, mark.y) << " against " << grassOverSea(step.part);
    }
}

TEST_F(MapViewFloors, ZoomingInShowsFewerLargerTiles)
{
    g_map.addThing(item(GROUND), OPEN);
    const Point nearCorner(56, 56); // outside the middle tile at 5 x 5, inside it at 3 x 3
    const Picture wide = drawFrame(OPEN);
    EXPECT_TRUE(wide.at(nearCorner.x, nearCorner.y).near(SEA, 2, false)) << wide.at(nearCorner.x, nearCorner.y);
    EXPECT_TRUE(wide.at(65, 65).near(GRASS, 2, false)) << wide.at(65, 65);

    view->setVisibleDimension(Size(3, 3));
    ASSERT_EQ(view->getVisibleDimension(), Size(3, 3));
    const Picture zoomed = drawFrame(OPEN);
    // The middle third of the widget is the camera's tile now, scaled from 32 to 53 pixels.
    for (const Point& p : { nearCorner, Point(104, 104), Point(80, 80) })
        EXPECT_TRUE(zoomed.at(p.x, p.y).near(GRASS, 24, false)) << p << ": " << zoomed.at(p.x, p.y);
    for (const Point& p : { Point(50, 50), Point(110, 110), Point(80, 20) })
        EXPECT_TRUE(zoomed.at(p.x, p.y).near(SEA, 2, false)) << p << ": " << zoomed.at(p.x, p.y);

    // Below the smallest view nothing changes.
    view->setVisibleDimension(Size(1, 1));
    EXPECT_EQ(view->getVisibleDimension(), Size(3, 3));
}

TEST_F(MapViewFloors, APointPicksTheTopmostTileDrawnThere)
{
    drawFrame(OPEN);
    const struct
    {
        Rect tile;
        Position position; // on the camera's floor
        Position top;      // the tile drawn there, possibly from above
    } cases[] = {
        { tileRect(1, 0), Position(99, 98, 7), ABOVE },
        { tileRect(3, 2), Position(101, 100, 7), ROOF },
        { tileRect(2, 2), OPEN, Position() },
        { tileRect(4, 4), FAR, FAR },
        { tileRect(0, 4), Position(98, 102, 7), Position() },
    };
    for (const auto& c : cases) {
        for (const Point& p : { c.tile.topLeft(), c.tile.center(), c.tile.bottomRight() }) {
            EXPECT_EQ(view->getPosition(p), c.position) << p;
            const TilePtr tile = view->topTileAt(view->getPosition(p));
            EXPECT_EQ(tile ? tile->getPosition() : Position(), c.top) << p;
        }
    }
    // Outside the widget nothing is picked.
    EXPECT_EQ(view->getPosition(Point(200, 20)), Position());
}

// Scripts give the fade-in time before the fade-out time; a switch with a fade-out waits for it.
TEST_F(MapViewDraw, ScriptsSwitchTheMapShaderWithFadeInThenFadeOut)
{
    g_shaders.createFragmentShaderFromCode("first", "void main() { gl_FragColor = vec4(1.0); }");
    g_shaders.createFragmentShaderFromCode("second", "void main() { gl_FragColor = vec4(0.5); }");
    auto map = std::make_shared<UIMap>();
    g_lua.pushObject(std::static_pointer_cast<UIWidget>(map));
    g_lua.setGlobal("testMap");
    const MapViewPtr& mapView = map->getMapView();

    runLuaChunk("testMap:setShader('first', 0.25, 0)");
    g_mainDispatcher.poll();
    EXPECT_EQ(map->getShader(), g_shaders.getShader("first"));
    EXPECT_FLOAT_EQ(mapView->getShaderFadeIn(), 0.25f);
    EXPECT_FLOAT_EQ(mapView->getShaderFadeOut(), 0.f);

    // With a fade-out the old shader stays until it has faded.
    runLuaChunk("testMap:setShader('second', 0, 2)");
    g_mainDispatcher.poll();
    EXPECT_FLOAT_EQ(mapView->getShaderFadeIn(), 0.f);
    EXPECT_FLOAT_EQ(mapView->getShaderFadeOut(), 2.f);
    EXPECT_EQ(map->getShader(), g_shaders.getShader("first"));
    EXPECT_EQ(map->getNextShader(), g_shaders.getShader("second"));
    EXPECT_TRUE(map->isSwitchingShader());

    g_lua.pushNil();
    g_lua.setGlobal("testMap");
    g_shaders.clear();
}

} // namespace
