// The map view's geometry, its screen mapping and the floors and tile lists of its refresh,
// on a small map without drawing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypetestaccess.h"
#include "client/world/mapfixture.h"
#include "client/world/model/tile.h"
#include "client/world/views/lightview.h"
#include "client/world/views/mapview.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/clock.h"
#include "framework/graphics/graphics.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

const Position VIEW_CAMERA{ 100, 100, 7 };
// The screen mapping of a 15 x 11 view shown 1:1: the framebuffer's border tile is cut off.
const Rect VIEW_WIDGET(0, 0, 15 * 32, 11 * 32);

class MapViewTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_clock.setFrameMicros(10'000'000);
        m_maxTextureSize = g_graphics.getMaxTextureSize();
        view = std::make_shared<MapView>();
        g_map.addMapView(view);
    }

    void TearDown() override
    {
        g_map.removeMapView(view);
        view.reset();
        g_graphics.setMaxTextureSize(m_maxTextureSize);
        g_clock.setFrameMicros(0);
        MapFixture::TearDown();
    }

    static void setMillis(int64_t millis) { g_clock.setFrameMicros(millis * 1000); }

    // One frame update: the screen mapping, then the refresh.
    void frame(const Position& camera)
    {
        view->setCameraPosition(camera);
        view->updateScreenMapping(VIEW_WIDGET, false);
        view->updateVisibleTiles();
    }

    static void ground(const Position& pos) { g_map.addThing(item(GROUND), pos); }

    std::shared_ptr<MapView> view;
    int m_maxTextureSize{ -1 };
};

// ---- geometry

TEST_F(MapViewTest, GeometryFollowsTheVisibleDimensionAndTheScale)
{
    struct Case
    {
        const char* what;
        Size visible;
        Lmc::AntialiasingMode mode;
        float poolScale;
        int tileSize;
        Size draw;
        Rect framebuffer;
        Point center;
        bool large;
    };
    const Case cases[] = {
        { "default", { 15, 11 }, Lmc::AntialiasingDisabled, 1.f, 32, { 18, 14 }, Rect(0, 0, 576, 448), { 8, 6 }, false },
        { "smooth retro doubles", { 15, 11 }, Lmc::AntialiasingSmoothRetro, 2.f, 64, { 18, 14 }, Rect(0, 0, 1152, 896),
            { 8, 6 }, false },
        { "over 100 halves", { 101, 51 }, Lmc::AntialiasingDisabled, 0.5f, 16, { 104, 54 }, Rect(0, 0, 1664, 864),
            { 51, 26 }, false },
        { "over 115 is large", { 201, 151 }, Lmc::AntialiasingDisabled, 0.5f, 16, { 204, 154 }, Rect(0, 0, 3264, 2464),
            { 101, 76 }, true },
    };
    // No texture limit whatever context an earlier test made.
    g_graphics.setMaxTextureSize(-1);
    for (const Case& c : cases) {
        auto v = std::make_shared<MapView>();
        v->setLimitVisibleDimension(false);
        v->setAntiAliasingMode(c.mode);
        v->setVisibleDimension(c.visible);
        EXPECT_EQ(v->getVisibleDimension(), c.visible) << c.what;
        EXPECT_FLOAT_EQ(v->getPoolScale(), c.poolScale) << c.what;
        EXPECT_EQ(v->getTileSize(), c.tileSize) << c.what;
        EXPECT_EQ(v->getDrawDimension(), c.draw) << c.what;
        EXPECT_EQ(v->getFramebufferRect(), c.framebuffer) << c.what;
        EXPECT_EQ(v->getVirtualCenterOffset(), c.center) << c.what;
        EXPECT_EQ(v->isLargeView(), c.large) << c.what;
        EXPECT_NE(v->isSmallView(), c.large) << c.what;
    }

    // The default view's ranges around the camera.
    EXPECT_EQ(view->getSpectatorRange(), (AwarenessRange{ 8, 6, 9, 7 }));
    for (const AwarenessRange& viewport : view->getViewPorts())
        EXPECT_EQ(viewport, (AwarenessRange{ 9, 7, 10, 8 }));
    EXPECT_EQ(view->getViewPort(), (AwarenessRange{ 9, 7, 10, 8 }));
}

TEST_F(MapViewTest, RefusedDimensionsLeaveTheViewAsItWas)
{
    struct Case
    {
        Size visible;
        const char* error;
    };
    const Case cases[] = {
        { { 16, 11 }, "visible dimension must be odd" },
        { { 15, -3 }, "visible dimension must be odd" },
        { { 1, 1 }, "reach max zoom in" },
        { { 3, 1 }, "reach max zoom in" },
        // Beyond the aware area while the limit is set: refused without a word.
        { { 17, 11 }, nullptr },
    };
    for (const Case& c : cases) {
        errors().clear();
        view->setVisibleDimension(c.visible);
        EXPECT_EQ(view->getVisibleDimension(), Size(15, 11)) << c.visible.width() << "x" << c.visible.height();
        EXPECT_EQ(view->getDrawDimension(), Size(18, 14));
        if (c.error)
            EXPECT_THAT(errors(), ElementsAre(::testing::HasSubstr(c.error)));
        else
            EXPECT_THAT(errors(), IsEmpty());
    }

    // Without the limit the wide view is taken and its edge is drawn.
    EXPECT_FALSE(view->isDrawingViewportEdgeEffective());
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(17, 11));
    EXPECT_EQ(view->getVisibleDimension(), Size(17, 11));
    EXPECT_TRUE(view->isDrawingViewportEdgeEffective());

    // A framebuffer beyond the texture limit keeps the previous geometry.
    errors().clear();
    g_graphics.setMaxTextureSize(1000);
    view->setVisibleDimension(Size(33, 11));
    EXPECT_THAT(errors(), ElementsAre(::testing::HasSubstr("reached max zoom out")));
    EXPECT_EQ(view->getVisibleDimension(), Size(17, 11));
    EXPECT_EQ(view->getFramebufferRect(), Rect(0, 0, 20 * 32, 14 * 32));
}

// ---- screen mapping

TEST_F(MapViewTest, ScreenPointsAndPositionsMapOntoEachOther)
{
    frame(VIEW_CAMERA);
    EXPECT_EQ(view->getSourceRect(), Rect(32, 32, 480, 352));
    EXPECT_FLOAT_EQ(view->getHorizontalScale(), 1.f);

    struct Case
    {
        Point point;
        Position position;
    };
    const Case cases[] = {
        { { 0, 0 }, { 93, 95, 7 } },
        { { 31, 31 }, { 93, 95, 7 } },
        { { 32, 0 }, { 94, 95, 7 } },
        // The centre of the widget is the camera.
        { { 240, 176 }, VIEW_CAMERA },
        { { 479, 351 }, { 107, 105, 7 } },
        // Outside the widget.
        { { 480, 10 }, {} },
        { { -1, 10 }, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->pointToPosition(c.point), c.position) << c.point.x << "," << c.point.y;

    EXPECT_EQ(view->getTilePoint(VIEW_CAMERA), Point(224, 160));
    EXPECT_EQ(view->getTileRect(VIEW_CAMERA), Rect(224, 160, 32, 32));
    EXPECT_EQ(view->getTilePoint(Position(93, 95, 7)), Point(0, 0));
    // Another floor, or beyond the spectator range: nothing.
    EXPECT_EQ(view->getTilePoint(Position(100, 100, 6)), Point(0, 0));
    EXPECT_EQ(view->getTilePoint(Position(108, 100, 7)), Point(0, 0));
    EXPECT_EQ(view->getTileRect(Position(108, 100, 7)), Rect());

    // A wider widget shows the same source stretched.
    view->updateScreenMapping(Rect(0, 0, 960, 704), false);
    EXPECT_FLOAT_EQ(view->getHorizontalScale(), 2.f);
    EXPECT_EQ(view->pointToPosition(Point(480, 352)), VIEW_CAMERA);
    EXPECT_EQ(view->getTileRect(VIEW_CAMERA), Rect(448, 320, 64, 64));

    // Near the map's edge a tile left of x = 0 keeps its negative column.
    frame(Position(6, 100, 7));
    EXPECT_EQ(view->pointToPosition(Point(0, 0)), Position(-1, 95, 7));
    frame(Position(6, 4, 7));
    EXPECT_EQ(view->pointToPosition(Point(0, 0)), Position());
    // No camera: no position.
    frame(Position());
    EXPECT_EQ(view->pointToPosition(Point(240, 176)), Position());
}

TEST_F(MapViewTest, RangeIsTheVisibleAreaOnTheCameraFloor)
{
    frame(VIEW_CAMERA);
    for (int x = 90; x <= 110; ++x)
        EXPECT_EQ(view->isInRange(Position(x, 100, 7)), x >= 93 && x <= 107) << x;
    for (int y = 92; y <= 108; ++y)
        EXPECT_EQ(view->isInRange(Position(100, y, 7)), y >= 95 && y <= 105) << y;
    EXPECT_FALSE(view->isInRange(Position(100, 100, 6)));
}

TEST_F(MapViewTest, PixelMovesCarryWholeTilesIntoTheCamera)
{
    frame(VIEW_CAMERA);
    view->clearMarks();
    view->movePixels(40, 0);
    EXPECT_EQ(view->getCameraPosition(), Position(101, 100, 7));
    EXPECT_EQ(view->getPixelMoveOffset(), Point(8, 0));
    EXPECT_TRUE(view->isVisibleTilesCacheUpdateRequested());

    view->clearMarks();
    view->movePixels(-10, 20);
    EXPECT_EQ(view->getCameraPosition(), Position(101, 100, 7));
    EXPECT_EQ(view->getPixelMoveOffset(), Point(-2, 20));
    EXPECT_FALSE(view->isVisibleTilesCacheUpdateRequested());
    EXPECT_TRUE(view->isScreenMappingUpdateRequested());

    // The remainder keeps the sign of the offset.
    view->movePixels(-40, 0);
    EXPECT_EQ(view->getCameraPosition(), Position(100, 100, 7));
    EXPECT_EQ(view->getPixelMoveOffset(), Point(-10, 20));
    // The sub-tile offset moves the source rectangle.
    view->updateScreenMapping(VIEW_WIDGET, false);
    EXPECT_EQ(view->getSourceRect(), Rect(22, 52, 480, 352));
}

TEST_F(MapViewTest, FollowingACreatureAndLettingItGo)
{
    const CreaturePtr creature = creatureAt(5, Position(120, 120, 7));
    view->followCreature(creature);
    EXPECT_TRUE(creature->isCameraFollowing());
    EXPECT_EQ(view->getCameraPosition(), Position(120, 120, 7));

    // None keeps the camera where the creature stood.
    view->followCreature(nullptr);
    EXPECT_FALSE(creature->isCameraFollowing());
    EXPECT_FALSE(view->isFollowingCreature());
    EXPECT_EQ(view->getCameraPosition(), Position(120, 120, 7));
    EXPECT_EQ(view->getFollowingCreature(), nullptr);
}

TEST_F(MapViewTest, TopTileLooksDownTheDiagonalFromTheTopFloor)
{
    ground(VIEW_CAMERA);
    frame(VIEW_CAMERA);
    ASSERT_EQ(view->getTopFloor(), 0);
    // A camera-floor tile counts even when nothing on it is clickable.
    const TilePtr bare = g_map.createTile(Position(101, 100, 7));
    EXPECT_EQ(view->topTileAt(Position(101, 100, 7)), bare);
    EXPECT_EQ(view->topTileAt(VIEW_CAMERA), g_map.getTile(VIEW_CAMERA));
    // A clickable tile higher up on the diagonal wins: it is drawn over the camera's tile.
    ground(Position(101, 101, 6));
    EXPECT_EQ(view->topTileAt(VIEW_CAMERA), g_map.getTile(Position(101, 101, 6)));
    EXPECT_EQ(view->topTileAt(Position()), nullptr);
}

// ---- floors

TEST_F(MapViewTest, FloorsShownDependOnTheCameraAndTheMode)
{
    struct Case
    {
        const char* what;
        Position camera;
        bool roof;
        Lmc::FloorViewMode mode;
        uint8_t top;
        uint8_t bottom;
    };
    const Case cases[] = {
        { "open sky", VIEW_CAMERA, false, Lmc::FloorViewNormal, 0, 7 },
        { "under a roof", VIEW_CAMERA, true, Lmc::FloorViewNormal, 7, 7 },
        { "under a roof, always", VIEW_CAMERA, true, Lmc::FloorViewAlways, 0, 7 },
        { "open sky, locked to the camera floor", VIEW_CAMERA, false, Lmc::FloorViewLocked, 7, 7 },
        { "underground", Position(100, 100, 10), false, Lmc::FloorViewNormal, 8, 12 },
        { "deep underground", Position(100, 100, 15), false, Lmc::FloorViewNormal, 13, 15 },
    };
    for (const Case& c : cases) {
        g_map.clean();
        ground(c.camera);
        if (c.roof)
            ground(Position(c.camera.x, c.camera.y, c.camera.z - 1));
        auto v = std::make_shared<MapView>();
        v->setFloorViewMode(c.mode);
        // A pin does not change the floors shown: the refresh sets it from the mode.
        v->lockVisibleFloor(3);
        v->setCameraPosition(c.camera);
        v->updateScreenMapping(VIEW_WIDGET, false);
        v->updateVisibleTiles();
        EXPECT_EQ(v->getTopFloor(), c.top) << c.what;
        EXPECT_EQ(v->getBottomFloor(), c.bottom) << c.what;
        EXPECT_FALSE(v->isVisibleTilesCacheUpdateRequested()) << c.what;
    }
}

TEST_F(MapViewTest, TileListsHoldWhatHasSomethingToDrawDeepestFloorFirst)
{
    ground(VIEW_CAMERA);
    ground(Position(101, 100, 7));
    ground(Position(98, 99, 5));
    g_map.createTile(Position(102, 100, 7));
    // Beyond the draw area.
    ground(Position(120, 100, 7));
    frame(VIEW_CAMERA);

    const auto positions = [&](uint8_t z) {
        std::vector<Position> out;
        for (const TilePtr& tile : view->getFloor(z).drawTiles)
            out.push_back(tile->getPosition());
        return out;
    };
    // Diagonal by diagonal; the empty tile and the far one are left out.
    EXPECT_THAT(positions(7), ElementsAre(VIEW_CAMERA, Position(101, 100, 7)));
    EXPECT_THAT(positions(5), ElementsAre(Position(98, 99, 5)));
    EXPECT_EQ(view->getLowestTouchedFloor(), 5);
    EXPECT_EQ(view->getHighestTouchedFloor(), 7);

    // The lists stay until something asks for a refresh.
    g_map.removeThing(g_map.getTile(Position(101, 100, 7))->getThing(0));
    view->clearMarks();
    view->updateVisibleTiles();
    EXPECT_EQ(positions(7).size(), 2u);
    view->requestVisibleTilesCacheUpdate();
    view->updateVisibleTiles();
    EXPECT_THAT(positions(7), ElementsAre(VIEW_CAMERA));

    // Without a camera the refresh stops and keeps what it had.
    frame(Position());
    EXPECT_TRUE(view->isVisibleTilesCacheUpdateRequested());
    EXPECT_THAT(positions(7), ElementsAre(VIEW_CAMERA));
}

TEST_F(MapViewTest, FloorsFadeInAndOutWithoutJumps)
{
    // A roof over the camera's tile only: two steps aside show the sky.
    ground(VIEW_CAMERA);
    ground(Position(102, 100, 7));
    ground(Position(105, 100, 7));
    ground(Position(100, 100, 6));
    view->setFloorViewMode(Lmc::FloorViewFade);
    view->setFloorFading(500);
    setMillis(10'000);
    frame(VIEW_CAMERA);
    ASSERT_EQ(view->getTopFloor(), 7);
    EXPECT_EQ(view->getFadeDirection(), MapView::FadeNone);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(7), 1.f);

    // Out from under the roof: the floors above fade in.
    frame(Position(102, 100, 7));
    ASSERT_EQ(view->getTopFloor(), 0);
    EXPECT_EQ(view->getFadeDirection(), MapView::FadeIn);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(6), 0.f);
    setMillis(10'250);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(6), 0.5f);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(0), 0.5f);

    // Back under the roof half-way: the fade turns round from where it was.
    frame(VIEW_CAMERA);
    ASSERT_EQ(view->getTopFloor(), 7);
    EXPECT_EQ(view->getFadeDirection(), MapView::FadeOut);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(6), 0.5f);
    setMillis(10'500);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(6), 0.f);

    // A jump of three tiles shows every floor at once.
    frame(Position(105, 100, 7));
    EXPECT_EQ(view->getFadeDirection(), MapView::FadeNone);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(6), 1.f);

    // Without fading time, or in another mode, floors are always fully shown.
    view->setFloorFading(0);
    EXPECT_FLOAT_EQ(view->floorFadeProgress(6), 1.f);
}

TEST_F(MapViewTest, AFinishedFadeInAsksForOneMoreRefresh)
{
    ground(VIEW_CAMERA);
    ground(Position(102, 100, 7));
    ground(Position(100, 100, 6));
    view->setFloorViewMode(Lmc::FloorViewFade);
    setMillis(10'000);
    frame(VIEW_CAMERA);
    frame(Position(102, 100, 7));
    ASSERT_EQ(view->getFadeDirection(), MapView::FadeIn);

    setMillis(10'250);
    view->updateVisibleTiles();
    EXPECT_FALSE(view->isVisibleTilesCacheUpdateRequested());
    setMillis(10'500);
    view->updateVisibleTiles();
    EXPECT_TRUE(view->isVisibleTilesCacheUpdateRequested());
    view->updateVisibleTiles();
    EXPECT_FALSE(view->isVisibleTilesCacheUpdateRequested());
    EXPECT_TRUE(view->isFadeDone());
}

TEST_F(MapViewTest, LargeViewsCollectInParallelSlicesInTheSameOrder)
{
    // 117 x 117 tiles: 120 x 120 drawn, 239 diagonals.
    const Size draw(120, 120);
    const Position origin(VIEW_CAMERA.x - 59, VIEW_CAMERA.y - 59, 7);
    // A scattered set of tiles over the whole draw area, and the corner just below it.
    std::vector<Position> placed;
    for (int y = 0; y < draw.height(); y += 7)
        for (int x = (y % 3); x < draw.width(); x += 5)
            placed.emplace_back(origin.x + x, origin.y + y, 7);
    const Position corner(origin.x + draw.width() - 1, origin.y + draw.height(), 7);
    for (const Position& pos : placed)
        ground(pos);
    ground(corner);

    // In diagonal order, each diagonal left to right, every tile once.
    std::vector<Position> sorted = placed;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Position& a, const Position& b) {
        return std::pair(a.x + a.y, a.x) < std::pair(b.x + b.y, b.x);
    });
    std::vector<Position> withCorner = sorted;
    withCorner.push_back(corner);

    struct Case
    {
        size_t workers;
        // Slices of ceil(239 / workers) diagonals reach diagonal 239, the corner's, unless they divide it.
        bool corner;
    };
    const Case cases[] = { { 1, false }, { 2, true }, { 3, true }, { 4, true }, { 239, false } };
    for (const Case& c : cases) {
        auto v = std::make_shared<MapView>(c.workers);
        v->setLimitVisibleDimension(false);
        v->setVisibleDimension(Size(117, 117));
        ASSERT_TRUE(v->isLargeView());
        ASSERT_EQ(v->getDrawDimension(), draw);
        v->setCameraPosition(VIEW_CAMERA);
        v->updateScreenMapping(VIEW_WIDGET, false);
        v->updateVisibleTiles();

        std::vector<Position> got;
        for (const TilePtr& tile : v->getFloor(7).drawTiles)
            got.push_back(tile->getPosition());
        EXPECT_EQ(got, c.corner ? withCorner : sorted) << c.workers << " workers";
        EXPECT_EQ(v->getLowestTouchedFloor(), 7);
        EXPECT_EQ(v->getHighestTouchedFloor(), 7);
    }

    // The pool's own threads give the same lists.
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(117, 117));
    frame(VIEW_CAMERA);
    std::vector<Position> got;
    for (const TilePtr& tile : view->getFloor(7).drawTiles)
        got.push_back(tile->getPosition());
    const int workers = static_cast<int>(view->getWorkerCount());
    EXPECT_EQ(got, 239 % workers != 0 ? withCorner : sorted) << workers << " workers";
}

// A large corpse is drawn over its upper-left neighbours, which then leave their creatures and top
// things to it. Those neighbours lie on earlier diagonals, so a large view collects them in other
// slices, on other threads: whatever the order the slices ran in, they end up unmarked.
TEST_F(MapViewTest, ALargeCorpseUnmarksItsNeighboursCollectedInOtherSlices)
{
    constexpr uint16_t TREE = 110;
    ThingType& tree = *g_things.getThingType(TREE, ThingCategoryItem);
    ThingTypeTestAccess::setFlags(tree, tree.getFlags() | (uint64_t{ 1 } << ThingFlagLyingCorpse));
    ASSERT_EQ(tree.getWidth(), 2);
    ASSERT_EQ(tree.getHeight(), 2);

    const Position origin(VIEW_CAMERA.x - 59, VIEW_CAMERA.y - 59, 7);
    std::vector<Position> corpses;
    std::vector<Position> neighbours;
    for (int y = 2; y < 118; y += 4) {
        for (int x = 2 + (y % 3); x < 118; x += 5) {
            const Position at(origin.x + x, origin.y + y, 7);
            corpses.push_back(at);
            ground(at);
            g_map.addThing(item(TREE), at);
            for (const Position& near : { at.translated(-1, -1), at.translated(-1, 0), at.translated(0, -1) }) {
                neighbours.push_back(near);
                ground(near);
            }
        }
    }

    for (const size_t workers : { size_t{ 1 }, size_t{ 4 }, size_t{ 239 } }) {
        SCOPED_TRACE(workers);
        for (const Position& pos : neighbours)
            g_map.getTile(pos)->onAddedToDrawList();
        auto v = std::make_shared<MapView>(workers);
        v->setLimitVisibleDimension(false);
        v->setVisibleDimension(Size(117, 117));
        ASSERT_TRUE(v->isLargeView());
        v->setCameraPosition(VIEW_CAMERA);
        v->updateScreenMapping(VIEW_WIDGET, false);
        v->updateVisibleTiles();
        for (const Position& pos : corpses)
            EXPECT_TRUE(g_map.getTile(pos)->isDrawn()) << pos.toString();
        for (const Position& pos : neighbours)
            EXPECT_FALSE(g_map.getTile(pos)->isDrawn()) << pos.toString();
    }
}

TEST_F(MapViewTest, ACoveredTileLeavesTheDrawListButStillShadesTheLight)
{
    // Underground: the camera floor 8 under a ceiling of floor 7 on the diagonal.
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(117, 117));
    const Position camera(300, 300, 8);
    const Position hidden(290, 290, 9);
    // The set's grounds are opaque only once their textures are built: call them full grounds.
    ThingType& type = *g_things.getThingType(GROUND, ThingCategoryItem);
    ThingTypeTestAccess::setFlags(type, type.getFlags() | (uint64_t{ 1 } << ThingFlagFullGround));
    ground(camera);
    ground(hidden);
    ground(Position(291, 291, 8));
    const Position open(280, 280, 9);
    ground(open);
    view->getLightView()->setEnabled(true);
    frame(camera);
    ASSERT_EQ(view->getTopFloor(), 6);

    const auto& floor = view->getFloor(9);
    EXPECT_THAT(floor.drawTiles, Not(Contains(g_map.getTile(hidden))));
    EXPECT_THAT(floor.lightTiles, Contains(g_map.getTile(hidden)));
    EXPECT_THAT(floor.drawTiles, Contains(g_map.getTile(open)));
}

// ---- highlight

TEST_F(MapViewTest, HighlightSelectsTheTileUnderThePointer)
{
    ground(VIEW_CAMERA);
    frame(VIEW_CAMERA);
    view->highlightPosition(VIEW_CAMERA);
    EXPECT_EQ(view->getHighlightedPosition(), VIEW_CAMERA);
    // Without the highlight target nothing is selected.
    EXPECT_EQ(view->getHighlightedTile(), nullptr);

    view->setDrawHighlightTarget(true);
    view->highlightPosition(VIEW_CAMERA);
    ASSERT_EQ(view->getHighlightedTile(), g_map.getTile(VIEW_CAMERA));
    EXPECT_EQ(g_map.getTile(VIEW_CAMERA)->getSelectType(), TileSelectFiltered);

    // Shift picks the top thing and clears what was highlighted.
    view->onShiftChange(true);
    EXPECT_EQ(view->getHighlightedTile(), nullptr);
    EXPECT_FALSE(g_map.getTile(VIEW_CAMERA)->isSelected());
    view->highlightPosition(VIEW_CAMERA);
    EXPECT_EQ(g_map.getTile(VIEW_CAMERA)->getSelectType(), TileSelectNoFilter);

    view->setDrawHighlightTarget(false);
    EXPECT_EQ(view->getHighlightedTile(), nullptr);
    EXPECT_EQ(view->getHighlightedPosition(), Position());
}

// ---- ambient light

TEST_F(MapViewTest, AmbientLightFollowsTheWorldAboveGroundOnly)
{
    struct Case
    {
        Position camera;
        Light world;
        float minimum;
        bool enabled;
        Color global;
    };
    const Case cases[] = {
        { VIEW_CAMERA, { 255, 215 }, 0.f, false, Color::from8bit(215, 1.f) },
        { VIEW_CAMERA, { 100, 215 }, 0.f, true, Color::from8bit(215, 100 / 255.f) },
        { VIEW_CAMERA, { 100, 215 }, 0.8f, true, Color::from8bit(215, 204 / 255.f) },
        // Underground the world's light does not reach.
        { Position(100, 100, 8), { 255, 215 }, 0.5f, true, Color::from8bit(215, 127 / 255.f) },
    };
    for (const Case& c : cases) {
        g_map.setLight(c.world);
        view->setCameraPosition(c.camera);
        view->setMinimumAmbientLight(c.minimum);
        EXPECT_EQ(view->getLightView()->isEnabled(), c.enabled) << c.camera.z << " " << int(c.world.intensity);
        EXPECT_EQ(view->getLightView()->getGlobalLight().rgba(), c.global.rgba()) << c.camera.z;
        EXPECT_EQ(view->isDrawingLights(), c.enabled);
    }
    view->setDrawLights(false);
    EXPECT_FALSE(view->isDrawingLights());
}

} // namespace
