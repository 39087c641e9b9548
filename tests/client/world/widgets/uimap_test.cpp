// The map widget: its map rectangle, the zoom and aspect rules, range and point conversions,
// its pointer handling and its script functions.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/views/mapview.h"
#include "client/world/widgets/uimap.h"
#include "framework/lua/luabinder.h"
#include "framework/ztml/ztmlnode.h"
#include "client/world/mapfixture.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

// The handlers are the widget's own; the tests call them as the UI manager would.
class TestMap : public UIMap
{
public:
    using UIMap::onMouseMove;
    using UIMap::onStyleApply;
};

class UIMapTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        if (HasFatalFailure())
            return;
        run(LUA_SHOW_FUNCTION);
        // Scripts see the test's widget class as a map widget.
        g_lua.declareClass<TestMap, UIMap>();
    }

    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        poll();
        return result;
    }

    // Widget geometry events are deferred to the dispatcher.
    static void place(UIMap& map, const Rect& rect)
    {
        map.setRect(rect);
        poll();
    }
};

TEST_F(UIMapTest, ANewWidgetStartsFromItsViewAndJoinsTheMapUntilDestroyed)
{
    const size_t before = g_map.getMapViews().size();
    auto first = std::make_shared<UIMap>();
    auto second = std::make_shared<UIMap>();
    auto third = std::make_shared<UIMap>();

    EXPECT_EQ(second->getZoom(), 11);
    EXPECT_FLOAT_EQ(second->getAspectRatio(), 15.0f / 11.0f);
    EXPECT_TRUE(second->isKeepAspectRatioEnabled());
    EXPECT_FALSE(second->isLimitVisibleRangeEnabled());
    EXPECT_EQ(second->getMaxZoomIn(), 3);
    EXPECT_EQ(second->getMaxZoomOut(), 513);
    EXPECT_EQ(second->getVisibleDimension(), Size(15, 11));
    EXPECT_TRUE(second->isDraggable());
    EXPECT_EQ(second->getMapRect(), Rect(0, 0, 1, 1));

    ASSERT_EQ(g_map.getMapViews().size(), before + 3);
    const MapViewPtr firstView = first->getMapView();
    const MapViewPtr thirdView = third->getMapView();
    second.reset();
    // Exactly the destroyed widget's view leaves, the others keep their order.
    ASSERT_EQ(g_map.getMapViews().size(), before + 2);
    EXPECT_EQ(g_map.getMapViews()[before], firstView);
    EXPECT_EQ(g_map.getMapViews()[before + 1], thirdView);
}

TEST_F(UIMapTest, ZoomStepsStopAtTheLimitsAndReportTheChange)
{
    struct Case
    {
        const char* step;
        int maxZoomOut;
        int zoom;
        bool result;
        int zoomAfter;
        const char* events;
    };
    const std::vector<Case> cases = {
        { "zoomIn", 513, 5, true, 3, "3<5" },
        // Only one row left above the limit: a step of one.
        { "zoomIn", 513, 4, true, 3, "3<4" },
        { "zoomIn", 513, 3, false, 3, "" },
        { "zoomOut", 513, 11, true, 13, "13<11" },
        { "zoomOut", 513, 511, true, 513, "513<511" },
        { "zoomOut", 513, 513, false, 513, "" },
        // An even limit one above the zoom: the step of one stops at the limit, not beyond it.
        { "zoomOut", 12, 11, true, 12, "12<11" },
        { "zoomOut", 12, 12, false, 12, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " from " + std::to_string(c.zoom));
        EXPECT_EQ(run(fmt::format(R"lua(
            local map = UIMap.create()
            map:setMaxZoomOut({})
            map:setZoom({})
            local events = {{}}
            map.onZoomChange = function(widget, new, old) events[#events + 1] = new .. '<' .. old end
            local result = map:{}()
            return show(result, map:getZoom(), table.concat(events, ','))
        )lua",
                      c.maxZoomOut, c.zoom, c.step)),
            fmt::format("{} {} {}", c.result, c.zoomAfter, c.events));
    }
}

TEST_F(UIMapTest, SetZoomClampsToTheLimitsAndAlwaysAnswersFalse)
{
    EXPECT_EQ(run(R"lua(
        local map = UIMap.create()
        local fired = false
        map.onZoomChange = function() fired = true end
        local high = map:setZoom(1000)
        local highZoom = map:getZoom()
        local low = map:setZoom(1)
        local lowZoom = map:getZoom()
        local inRange = map:setZoom(7)
        -- The limits are plain stores: the zoom stays where it was.
        map:setMaxZoomIn(9)
        return show(high, highZoom, low, lowZoom, inRange, map:getZoom(), map:getVisibleDimension(), fired)
    )lua"),
        "false 513 false 3 false 7 {height=7,width=9} false");
}

TEST_F(UIMapTest, TheMapRectangleAndTheVisibleDimensionFollowEachOther)
{
    // Keep aspect ratio: the height fills the area, the width follows the ratio, centred.
    // An area of 482 x 200 inside the one-pixel frame.
    auto kept = std::make_shared<UIMap>();
    place(*kept, Rect(0, 0, 484, 202));
    EXPECT_EQ(kept->getMapRect(), Rect(106, 1, 272, 200));
    EXPECT_EQ(kept->getScaledMapRect(), kept->getMapRect());
    EXPECT_EQ(kept->getVisibleDimension(), Size(15, 11));

    // A tall area: the width fills it and the height follows.
    place(*kept, Rect(0, 0, 152, 402));
    EXPECT_EQ(kept->getMapRect().width(), 150);
    EXPECT_EQ(kept->getMapRect().height(), 150 * 11 / 15);

    // Without keeping the ratio the rectangle fills the area and the dimension takes its shape:
    // 11 rows × 1.5 = 16.5, truncated to 16 and raised to the odd 17.
    auto filled = std::make_shared<UIMap>();
    filled->setLimitVisibleDimension(false);
    filled->setKeepAspectRatio(false);
    place(*filled, Rect(10, 20, 302, 202));
    EXPECT_EQ(filled->getMapRect(), Rect(11, 21, 300, 200));
    EXPECT_EQ(filled->getVisibleDimension(), Size(17, 11));

    // A limited visible range follows the stored ratio instead of the rectangle.
    filled->setLimitVisibleRange(true);
    EXPECT_EQ(filled->getVisibleDimension(), Size(15, 11));
    filled->setLimitVisibleRange(false);
    // An even zoom is raised to the next odd height.
    filled->setZoom(8);
    EXPECT_EQ(filled->getVisibleDimension(), Size(13, 9));
}

TEST_F(UIMapTest, SetVisibleDimensionStoresTheRatioAndAdaptsTheRectangle)
{
    auto map = std::make_shared<UIMap>();
    place(*map, Rect(0, 0, 484, 202));
    map->setVisibleDimension(Size(11, 11));
    EXPECT_EQ(map->getVisibleDimension(), Size(11, 11));
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 1.0f);
    EXPECT_EQ(map->getMapRect(), Rect(142, 1, 200, 200));

    // Refused by the view (even): the view keeps its dimension and logs why.
    map->setVisibleDimension(Size(12, 11));
    EXPECT_EQ(map->getVisibleDimension(), Size(11, 11));
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors().back().find("visible dimension must be odd"), std::string::npos);
}

TEST_F(UIMapTest, RangeAndTilePointsAroundTheCamera)
{
    auto map = std::make_shared<UIMap>();
    map->setCameraPosition(CENTER);
    // The default view: range 8, 6, 9, 7 around (100, 100, 7).
    struct Case
    {
        Position pos;
        bool inRange;
    };
    const std::vector<Case> cases = {
        { { 93, 100, 7 }, true },
        { { 92, 100, 7 }, false },
        { { 107, 100, 7 }, true },
        { { 108, 100, 7 }, false },
        { { 100, 95, 7 }, true },
        { { 100, 94, 7 }, false },
        { { 100, 105, 7 }, true },
        { { 100, 106, 7 }, false },
        { { 100, 100, 6 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos.toString());
        EXPECT_EQ(map->isInRange(c.pos), c.inRange);
        if (!c.inRange) {
            EXPECT_EQ(map->getTilePoint(c.pos), Point(0, 0));
            EXPECT_EQ(map->getTileRect(c.pos), Rect());
        }
    }
}

TEST_F(UIMapTest, APointerOffTheWorldAnswersFalseWithoutTheScript)
{
    auto map = std::make_shared<TestMap>();
    map->setCameraPosition(CENTER);
    EXPECT_EQ(run(R"lua(
        moved = 0
        return 'ok'
    )lua"),
        "ok");
    g_lua.pushObject(std::static_pointer_cast<UIWidget>(map));
    g_lua.setGlobal("testMap");
    EXPECT_EQ(run(R"lua(
        testMap.onMouseMove = function() moved = moved + 1 return true end
        return 'ok'
    )lua"),
        "ok");

    // The view has not mapped any screen area yet: every point is off the world.
    EXPECT_FALSE(map->onMouseMove(Point(-5, -5), Point(1, 1)));
    EXPECT_EQ(run("return moved"), "0");
}

TEST_F(UIMapTest, TheStyleTurnsLightsOff)
{
    auto map = std::make_shared<TestMap>();
    map->setDrawLights(true);
    const auto style = ZTMLNode::create("UIMap");
    const auto lights = ZTMLNode::create("draw-lights");
    lights->setValue("false");
    style->addChild(lights);
    map->onStyleApply("UIMap", style);
    EXPECT_FALSE(map->getMapView()->isDrawLightsSet());
}

TEST_F(UIMapTest, ScriptsDriveTheViewThroughTheWidget)
{
    EXPECT_EQ(run(R"lua(
        local map = UIMap.create()
        map:setCameraPosition({ x = 100, y = 100, z = 7 })
        map:setDrawNames(false)
        map:setDrawHealthBars(false)
        map:setDrawManaBar(false)
        map:setFloorViewMode(2)
        map:setMinimumAmbientLight(0.25)
        map:setKeepAspectRatio(false)
        map:setLimitVisibleRange(true)
        map:setLimitVisibleDimension(false)
        return show(map:getCameraPosition(), map:getFollowingCreature(), map:isDrawingNames(),
            map:isDrawingHealthBars(), map:isDrawingManaBar(), map:getFloorViewMode(),
            map:getMinimumAmbientLight(), map:isKeepAspectRatioEnabled(), map:isLimitVisibleRangeEnabled(),
            map:isLimitedVisibleDimension(), map:isInRange({ x = 93, y = 100, z = 7 }),
            map:getTilePoint({ x = 100, y = 100, z = 6 }), #map:getSpectators(false))
    )lua"),
        "{x=100,y=100,z=7} nil false false false 2 0.25 false true false true {x=0,y=0} 0");
}

TEST_F(UIMapTest, SpectatorsComeFromTheViewRange)
{
    auto map = std::make_shared<UIMap>();
    map->setCameraPosition(CENTER);
    const CreaturePtr inside = creatureAt(1, Position(108, 100, 7));
    // The sight range stops two columns earlier on the right.
    EXPECT_EQ(map->getSpectators(false).size(), 1u);
    EXPECT_TRUE(map->getSightSpectators(false).empty());
    ASSERT_TRUE(inside);
}

}
