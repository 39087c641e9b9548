// The minimap widget: zoom, camera and floors, point and position conversions, position anchors,
// and what its drawing asks of the satellite map and the live minimap.
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/mapfixture.h"
#include "client/world/minimap/minimap.h"
#include "client/world/minimap/satellitemap.h"
#include "client/world/satellitechunks.h"
#include "client/world/widgets/uimapanchorlayout.h"
#include "client/world/widgets/uiminimap.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/ztml/ztmlnode.h"
#include "support/luarun.h"

namespace {

// Drives one minimap widget through C++ calls and Lua scripts and compares what it answers, where
// it places its children and what it draws. The fixture resets the process-wide minimap and
// creates the widget for each test; a test then sets its rectangle, camera and zoom before asking
// for conversions or a drawing. Script tests join results and change events into one string, so a
// single comparison covers values and their order. Drawing tests first look at which chunks and
// block textures a drawing touched, and the derived fixture at the end renders through the UI pool
// and compares pixels.
const Position MINIMAP_CAMERA{ 1000, 1000, 7 };

class UIMinimapTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failed base set-up has to
        // be noticed here, before the minimap is initialised on top of it.
        if (HasFatalFailure())
            return;
        g_minimap.init();
        // Map edits of earlier tests were recorded into the process-wide minimap.
        g_minimap.clean();
        m_minimap = std::make_shared<UIMinimap>();
    }

    void TearDown() override
    {
        // Scripts must let go of the widgets before the minimap is destroyed. The names are those
        // set by exposeToLua and by the anchor test; setting a global that was never used to nil
        // does no harm.
        runLuaChunk("minimap = nil mark = nil flag = nil lost = nil");
        m_minimap->destroy();
        m_minimap = nullptr;
        // The chunk index is process-wide like the minimap, so the pictures one test listed must
        // not reach the next.
        g_satelliteMap.clear();
        g_minimap.terminate();
        MapFixture::TearDown();
    }

    // The minimap as a script sees it, in the global "minimap".
    void exposeToLua()
    {
        lua_State* L = g_lua.getLuaState();
        g_lua.pushObject(m_minimap);
        // Takes the pushed object off the stack again, so the stack is left as it was found.
        lua_setglobal(L, "minimap");
    }

    void writeFile(const std::string& path, const std::string& bytes) const
    {
        // An output stream does not create folders, and the parent may already exist from an
        // earlier call, which create_directories accepts.
        std::filesystem::create_directories((m_root / path).parent_path());
        // Binary mode keeps the bytes of a picture unchanged. The stream is a temporary that
        // closes at the end of the statement, so the file is complete when a test loads the
        // directory.
        std::ofstream(m_root / path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }

    UIMinimapPtr m_minimap;
};

TEST_F(UIMinimapTest, ZoomStepsInPowersOfTwoWithinItsLimits)
{
    exposeToLua();
    // Each try adds result:zoom:scale, where the scale is 2 to the power of the zoom: -5 gives
    // 1/32 = 0.03125 and 6 gives 64. The limits start at -5 and 5, and a refused step leaves the
    // zoom alone and fires no event. setMixZoom sets the value getMinZoom returns; with 7 it lies
    // above the current 6, which stays, while a new request for 5 is refused.
    EXPECT_EQ(runLuaChunk(R"lua(
        events = {}
        minimap.onZoomChange = function(self, zoom, old) events[#events + 1] = old .. '>' .. zoom end
        local out = {}
        local function try(f, ...) out[#out + 1] = tostring(f(minimap, ...)) .. ':' .. minimap:getZoom() .. ':' .. minimap:getScale() end
        try(minimap.setZoom, 0)   -- unchanged: true, no event
        try(minimap.setZoom, -5)
        try(minimap.zoomOut)      -- below the minimum
        try(minimap.setZoom, 5)
        try(minimap.zoomIn)       -- above the maximum
        try(minimap.setZoom, 6)
        minimap:setMaxZoom(6)
        try(minimap.zoomIn)
        minimap:setMixZoom(7)     -- the current zoom is not checked again
        try(minimap.getZoom)
        try(minimap.setZoom, 5)
        return table.concat(out, ' ') .. ' | ' .. table.concat(events, ' ') .. ' | ' .. minimap:getMinZoom() .. ' ' .. minimap:getMaxZoom()
    )lua"),
        "true:0:1 true:-5:0.03125 false:-5:0.03125 true:5:32 false:5:32 false:5:32 true:6:64 6:6:64 false:6:64"
        " | 0>-5 -5>5 5>6 | 7 6");
}

TEST_F(UIMinimapTest, CameraMovesAndChangesFloorWithinTheMap)
{
    exposeToLua();
    // Read from the configuration, so the lowest floor is tested whatever number of floors is set.
    const int maxZ = g_gameConfig.getMapMaxZ();
    // Setting the same position twice fires one event, and the refused floorUp calls fire none, so
    // two events remain: the first placement, with nil as the old position, and the step from
    // floor 1 to 0. Floor 0 is the top, where floorUp answers false and the camera stays.
    EXPECT_EQ(runLuaChunk(R"lua(
        events = {}
        minimap.onCameraPositionChange = function(self, pos, old)
            events[#events + 1] = (old and (old.x .. ',' .. old.y .. ',' .. old.z) or 'nil') .. '>' .. pos.x .. ',' .. pos.y .. ',' .. pos.z
        end
        local out = { tostring(minimap:floorUp()) } -- no camera yet
        minimap:setCameraPosition({ x = 100, y = 200, z = 1 })
        minimap:setCameraPosition({ x = 100, y = 200, z = 1 })
        out[#out + 1] = tostring(minimap:floorUp())
        out[#out + 1] = tostring(minimap:floorUp())
        local p = minimap:getCameraPosition()
        out[#out + 1] = p.x .. ',' .. p.y .. ',' .. p.z
        return table.concat(out, ' ') .. ' | ' .. table.concat(events, ' ')
    )lua"),
        "false true false 100,200,0 | nil>100,200,1 100,200,1>100,200,0");

    // Starts one floor above the last, so the first step down succeeds and the second is refused
    // without moving the camera.
    m_minimap->setCameraPosition(Position(5, 5, static_cast<uint8_t>(maxZ - 1)));
    EXPECT_TRUE(m_minimap->floorDown());
    EXPECT_FALSE(m_minimap->floorDown());
    EXPECT_EQ(m_minimap->getCameraPosition(), Position(5, 5, static_cast<uint8_t>(maxZ)));
}

TEST_F(UIMinimapTest, FloorSeparatorOpacityIsClampedToOne)
{
    // Both ends are limited: 1.7 is stored as 1 and -0.2 as 0, while values within the range are
    // kept as given.
    const std::pair<float, float> cases[] = { { 1.7f, 1.0f }, { -0.2f, 0.0f }, { 0.25f, 0.25f }, { 1.0f, 1.0f } };
    for (const auto& [given, stored] : cases) {
        m_minimap->setFloorSeparatorOpacity(given);
        EXPECT_FLOAT_EQ(m_minimap->getFloorSeparatorOpacity(), stored) << given;
    }
}

// A 100 x 100 minimap at (20, 10) centred on MINIMAP_CAMERA: at scale 1 the camera's tile is at (69, 59).
TEST_F(UIMinimapTest, PointsAndPositionsConvertBothWays)
{
    // The centre is the middle pixel rounded down: (20 + 119) / 2 = 69 across and (10 + 109) / 2 =
    // 59 down.
    m_minimap->setRect(Rect(20, 10, 100, 100));
    m_minimap->setCameraPosition(MINIMAP_CAMERA);

    // The box is a square of 32 pixels times the scale, and its left and top lie half a side less
    // one before the point. At zoom 1 the side is 64, so around pixel 69 it starts at 69 - 31 =
    // 38.
    struct Case
    {
        int zoom;
        Position position;
        Point point;
        Rect box;
        Position back; // under the point: at scale 0.5 a pixel shows two tiles
    };
    // A tile's offset from the camera is multiplied by the scale: three tiles right at zoom 1 is
    // 69 + 6 = 75, ten tiles left at zoom -1 is 69 - 5 = 64. At zoom -1 the way back answers one
    // tile further left and up, so an offset of (-10, 4) returns as (-11, 3).
    const Case cases[] = {
        { 0, MINIMAP_CAMERA, { 69, 59 }, Rect(54, 44, 32, 32), MINIMAP_CAMERA },
        { 0, MINIMAP_CAMERA.translated(1, -2), { 70, 57 }, Rect(55, 42, 32, 32), MINIMAP_CAMERA.translated(1, -2) },
        { 1, MINIMAP_CAMERA, { 69, 59 }, Rect(38, 28, 64, 64), MINIMAP_CAMERA },
        { 1, MINIMAP_CAMERA.translated(3, 0), { 75, 59 }, Rect(44, 28, 64, 64), MINIMAP_CAMERA.translated(3, 0) },
        { -1, MINIMAP_CAMERA, { 69, 59 }, Rect(62, 52, 16, 16), MINIMAP_CAMERA.translated(-1, -1) },
        { -1, MINIMAP_CAMERA.translated(-10, 4), { 64, 61 }, Rect(57, 54, 16, 16), MINIMAP_CAMERA.translated(-11, 3) },
    };
    for (const Case& c : cases) {
        // An unchanged zoom also answers true, so neighbouring cases may share one. A refused zoom
        // would make the expected numbers below meaningless, hence the assertion.
        ASSERT_TRUE(m_minimap->setZoom(static_cast<int8_t>(c.zoom)));
        EXPECT_EQ(m_minimap->getTilePoint(c.position), c.point) << c.zoom << " " << c.position.toString();
        EXPECT_EQ(m_minimap->getTileRect(c.position), c.box) << c.zoom << " " << c.position.toString();
        EXPECT_EQ(m_minimap->getTilePosition(c.point), c.back) << c.zoom << " " << c.position.toString();
    }

    // Off the camera's floor there is no tile to show.
    EXPECT_EQ(m_minimap->getTilePoint(MINIMAP_CAMERA.translated(0, 0, -1)), Point(-1, -1));
    // The point reports a missing tile as (-1, -1), the rectangle by being invalid, so a caller
    // has to test each in its own way.
    EXPECT_FALSE(m_minimap->getTileRect(MINIMAP_CAMERA.translated(0, 0, 1)).isValid());

    // Padding narrows the area the map is laid out in.
    m_minimap->setZoom(0);
    m_minimap->setPaddingLeft(10);
    // The area now runs from 30 to 119, so its centre moves to (30 + 119) / 2 = 74; the vertical
    // centre stays.
    EXPECT_EQ(m_minimap->getTilePoint(MINIMAP_CAMERA), Point(74, 59));
    EXPECT_EQ(m_minimap->getTilePosition({ 74, 59 }), MINIMAP_CAMERA);

    // With no room at all nothing maps.
    m_minimap->setRect(Rect(0, 0, 0, 0));
    EXPECT_EQ(m_minimap->getTilePoint(MINIMAP_CAMERA), Point(-1, -1));
    EXPECT_FALSE(m_minimap->getTileRect(MINIMAP_CAMERA).isValid());
    // Without an area the conversion back gives a default position, not the camera's.
    EXPECT_EQ(m_minimap->getTilePosition({ 0, 0 }), Position());
}

TEST_F(UIMinimapTest, PositionAnchorsPlaceChildrenOnTheirTilesAndFollowZoomAndCamera)
{
    m_minimap->setRect(Rect(20, 10, 100, 100));
    m_minimap->setCameraPosition(MINIMAP_CAMERA);
    exposeToLua();
    runLuaChunk(R"lua(
        mark = UIWidget.create()
        flag = UIWidget.create()
        lost = UIWidget.create()
        for _, w in ipairs({ mark, flag, lost }) do
            minimap:addChild(w)
            w:setRect({ x = 5, y = 5, width = 10, height = 10 })
        end
        function rectOf(w) local r = w:getRect() return r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height end
    )lua");

    // Before the first drawing the minimap has no map layout: nothing is anchored.
    runLuaChunk("minimap:centerInPosition(mark, { x = 1000, y = 1000, z = 7 })");
    // The rectangle is still the one given by the script, so the request had no effect and was not
    // carried out later either.
    EXPECT_EQ(runLuaChunk("return rectOf(mark)"), "5,5,10,10");

    // The first drawing installs the map anchor layout, so it has to come before the anchoring
    // calls below.
    m_minimap->drawSelf(DrawPoolType::FOREGROUND);
    ASSERT_TRUE(std::dynamic_pointer_cast<UIMapAnchorLayout>(m_minimap->getLayout()));

    // Tile 1001 is one pixel right of the centre, so its box starts at 55. After zoomIn it is two
    // pixels right and 64 wide: 71 - 31 = 40. With the camera on that tile it starts at 38 and
    // ends at 101. Tying the left edge to tile 1002 moves only that edge to 40, which leaves a
    // width of 62. The marker tied to floor 6 has no tile to follow: its left goes to 0 and its
    // top stays at 5.
    EXPECT_EQ(runLuaChunk(R"lua(
        minimap:centerInPosition(mark, { x = 1000, y = 1000, z = 7 })
        minimap:fillPosition(flag, { x = 1001, y = 1000, z = 7 })
        minimap:anchorPosition(lost, 3, { x = 1000, y = 1000, z = 6 }, 3) -- left to left
        local out = { rectOf(mark), rectOf(flag), rectOf(lost) }
        minimap:zoomIn()
        out[#out + 1] = rectOf(flag)
        minimap:setCameraPosition({ x = 1001, y = 1000, z = 7 })
        out[#out + 1] = rectOf(flag)
        -- A second anchor on the same edge replaces the first.
        minimap:anchorPosition(flag, 3, { x = 1002, y = 1000, z = 7 }, 3)
        out[#out + 1] = rectOf(flag)
        return table.concat(out, ' ')
    )lua"),
        "65,55,10,10 55,44,32,32 0,5,10,10 40,28,64,64 38,28,64,64 40,28,62,64");

    const auto layout = std::dynamic_pointer_cast<UIMapAnchorLayout>(m_minimap->getLayout());
    // Children keep the order they were added in, so index 1 is the flag.
    const auto group = layout->getAnchorGroup(m_minimap->getChildren()[1]);
    ASSERT_TRUE(group);
    // Filling a tile ties four edges; the later anchor on the left edge took the place of the old
    // one instead of becoming a fifth.
    EXPECT_EQ(group->getAnchors().size(), 4u);
}

// Markers tied to tiles one by one, tied anew or taken away one by one cost the layout work in
// proportion to their number (one run per dispatcher pass, each change placed alone), and end
// where one run over all of them puts them.
TEST_F(UIMinimapTest, MarkersTiedOrTakenAwayOneByOneCostLinearWorkAndEndAsOneRun)
{
    m_minimap->setRect(Rect(20, 10, 100, 100));
    m_minimap->setCameraPosition(MINIMAP_CAMERA);
    // Spreads the markers over an 11 x 11 square of tiles, 995 to 1005 on both axes, with the
    // camera in the middle. Tiles repeat after 121 markers. A shift moves a marker diagonally and
    // wraps around: marker 13 with shift 3 is on x = 995 + 16 % 11 = 1000 and y = 995 + 4 = 999.
    const auto tile = [](int i, int shift) { return Position(995 + (i + shift) % 11, 995 + (i / 11 + shift) % 11, 7); };
    using Steps = std::function<void(UIMinimap & minimap, int count)>;
    const Steps none = [](UIMinimap&, int) {};
    // Centred on a tile or filling it, by turns.
    const auto tie = [&](UIMinimap& minimap, const UIWidgetPtr& marker, int i, int shift) {
        if (i % 2 == 0)
            minimap.centerInPosition(marker, tile(i, shift));
        else
            minimap.fillPosition(marker, tile(i, shift));
    };
    const Steps tieEach = [&](UIMinimap& minimap, int count) {
        for (int i = 0; i < count; ++i) {
            const auto marker = std::make_shared<UIWidget>();
            // Filled markers take their size from the tile, so only the centred ones keep these
            // widths of 4, 5 or 6.
            marker->setRect(Rect(0, 0, 4 + i % 3, 4));
            minimap.addChild(marker);
            tie(minimap, marker, i, 0);
        }
    };
    struct Case
    {
        const char* name;
        // Builds the markers the change starts from; not counted.
        Steps prepare;
        // Counted.
        Steps change;
    };
    const Case cases[] = {
        { "tied one by one", none, tieEach },
        { "each tied anew to another tile", tieEach,
            [&](UIMinimap& minimap, int) {
                // Runs in step with the children in the order tieEach added them, so a centred
                // marker is centred again and a filled one filled again, each three tiles further
                // along the square.
                int i = 0;
                for (const auto& marker : minimap.getChildren()) {
                    tie(minimap, marker, i, 3);
                    // One edge of a filled marker tied elsewhere: its top and bottom both stay tied.
                    if (i % 2 == 1)
                        minimap.anchorPosition(marker, Fw::AnchorTop, tile(i, 5), Fw::AnchorTop);
                    ++i;
                }
            } },
        { "one marker moved from tile to tile", tieEach,
            [&](UIMinimap& minimap, int count) {
                // Child indexes start at 1, so this is the 50th of 100 markers or the 500th of
                // 1000. The number of moves grows with count although a single marker moves.
                const UIWidgetPtr marker = minimap.getChildByIndex(count / 2);
                for (int i = 0; i < count; ++i)
                    minimap.centerInPosition(marker, tile(i, 1));
            } },
        { "destroyed from the first", tieEach,
            [](UIMinimap& minimap, int count) {
                // Only half are destroyed, so there are rectangles left to compare. Index 1 is the
                // right one each time, because the next marker moves up when the first goes.
                for (int i = 0; i < count / 2; ++i)
                    minimap.getChildByIndex(1)->destroy();
            } },
        { "destroyed from the last", tieEach,
            [](UIMinimap& minimap, int count) {
                for (int i = 0; i < count / 2; ++i)
                    minimap.getLastChild()->destroy();
            } },
    };
    const auto rectsOf = [](const UIWidget& minimap) {
        // The rectangles are copied, since the next measurement destroys the markers they come
        // from.
        std::vector<Rect> rects;
        for (const auto& marker : minimap.getChildren())
            rects.push_back(marker->getRect());
        return rects;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout's work for the change on `count` markers; the markers stay on the minimap.
        const auto measure = [&](int count, bool held) {
            // Each measurement starts without the markers of the one before, so the counts do not
            // depend on the order of the cases.
            m_minimap->destroyChildren();
            // Nothing is drawn in this test, so the layout that a first drawing would install is
            // set by hand.
            m_minimap->setLayout(std::make_shared<UIMapAnchorLayout>(m_minimap));
            const UILayoutPtr layout = m_minimap->getLayout();
            c.prepare(*m_minimap, count);
            // Lets the deferred layout work of the preparation run now; otherwise it would be
            // counted as part of the change.
            poll();
            if (held)
                layout->disableUpdates();
            // The counter belongs to the class and not to one layout, so the work is taken as a
            // difference.
            const uint64_t before = UIAnchorLayout::placementSteps();
            c.change(*m_minimap, count);
            if (held) {
                // While updates were held the changes only gathered; this single update then
                // places them all together and gives the reference for cost and result.
                layout->enableUpdates();
                layout->update();
            }
            // Deferred layout runs belong to the change as well, so they have to finish before the
            // counter is read again.
            poll();
            return UIAnchorLayout::placementSteps() - before;
        };
        // The held run comes first and its rectangles are saved at once. The large run must come
        // last, because the comparison at the end reads the markers it leaves on the minimap, and
        // both have to start from 1000.
        const uint64_t held = measure(1000, true);
        const std::vector<Rect> oneRun = rectsOf(*m_minimap);
        const uint64_t small = measure(100, false);
        const uint64_t large = measure(1000, false);
        // Guards the comparison below: a counter that never moved would give 0 for both sizes and
        // pass as linear.
        EXPECT_GT(small, 0u);
        // Ten times the markers, about ten times the work: quadratic work would be 100 times.
        EXPECT_LE(large, 15 * small) << "steps: " << small << " for 100, " << large << " for 1000";
        // Placing each change alone may cost at most eight times the single run over the same
        // number of markers.
        EXPECT_LE(large, 8 * held) << "held: " << held;

        const std::vector<Rect> built = rectsOf(*m_minimap);
        // Reading the first and last element needs a list that is not empty; the destroying cases
        // leave 500 of the 1000.
        ASSERT_GT(built.size(), 1u);
        // Where all 1000 markers remain, the first and the last (0 and 999) both start as 4 x 4 at
        // the origin, so a difference shows that they were really placed.
        EXPECT_NE(built.front(), built.back());
        EXPECT_EQ(built, oneRun);
    }
}

// Which chunk files a drawing tried to load, as "kind-level-floor".
std::set<std::string> triedChunks()
{
    // A set, so only which kinds, levels and floors were reached counts, not how often or in which
    // order. The file satellite-32-0-0-5-a becomes "s-32-5", and the one at 200, 200 becomes
    // "s-32-5-far".
    std::set<std::string> tried;
    for (const auto& file : g_satelliteMap.getScannedFiles()) {
        const SatelliteMap::Chunk& chunk = g_satelliteMap.getChunk({ file.lod, file.x, file.y, file.floor }, file.satellite);
        // A picture that loaded and one that failed both count as tried; a chunk the drawing did
        // not reach has neither mark.
        if (chunk.loadFailed || chunk.texture)
            tried.insert(fmt::format("{}-{}-{}{}", file.satellite ? "s" : "m", file.lod, file.floor, file.x == 0 ? "" : "-far"));
    }
    return tried;
}

TEST_F(UIMinimapTest, DrawingLoadsTheChunksOfTheFloorsAndLevelsInView)
{
    // Unreadable pictures: every chunk the drawing reaches is marked failed.
    for (const char* name : { "satellite-64-0-0-7-a", "satellite-32-0-0-7-a", "satellite-16-0-0-7-a", "satellite-64-0-0-6-a",
             "satellite-32-0-0-6-a", "satellite-64-0-0-5-a", "satellite-32-0-0-5-a", "satellite-16-0-0-5-a",
             "satellite-32-200-200-5-a", "minimap-32-0-0-5-a", "minimap-32-0-0-8-a", "minimap-64-0-0-8-a" })
        writeFile(std::string("chunks/") + name + ".bmp.lzma", "x");

    struct Case
    {
        int zoom;
        float separator;
        int floor;
        bool satellite;
        bool staticMinimap;
        std::set<std::string> tried;
    };
    // Zoom 0 draws levels 64 and 32, zoom 1 levels 32 and 16, zoom -1 level 64 alone. Above a
    // separator opacity of 0 the floors from 7 up to the camera's are drawn, at 0 just the
    // camera's. Combinations without a file drop out, such as s-16-6 in the second case and m-64-5
    // in the sixth. No case expects a "-far" entry, since that chunk lies outside the view.
    const Case cases[] = {
        { 0, 1.0f, 5, true, false, { "s-64-7", "s-32-7", "s-64-6", "s-32-6", "s-64-5", "s-32-5" } },
        { 1, 0.5f, 5, true, false, { "s-32-7", "s-16-7", "s-32-6", "s-32-5", "s-16-5" } },
        { -1, 0.0f, 5, true, false, { "s-64-5" } },
        { 0, 1.0f, 7, true, true, { "s-64-7", "s-32-7" } },
        // Underground: no satellite pictures; the static minimap shows the camera's floor only.
        { 0, 1.0f, 8, true, true, { "m-64-8", "m-32-8" } },
        { 0, 1.0f, 5, false, true, { "m-32-5" } },
        { 0, 1.0f, 5, false, false, {} },
    };
    for (const Case& c : cases) {
        // Loading again drops the marks of the previous case. Without it the third case, which
        // expects a single chunk, would still find those of the first two.
        g_satelliteMap.loadDirectory("/chunks");
        m_minimap->setRect(Rect(0, 0, 100, 100));
        m_minimap->setZoom(static_cast<int8_t>(c.zoom));
        m_minimap->setFloorSeparatorOpacity(c.separator);
        m_minimap->setCameraPosition(Position(100, 100, static_cast<uint8_t>(c.floor)));
        m_minimap->setSatelliteMode(c.satellite);
        m_minimap->setUseStaticMinimap(c.staticMinimap);
        m_minimap->drawSelf(DrawPoolType::FOREGROUND);
        EXPECT_EQ(triedChunks(), c.tried) << "zoom " << c.zoom << " floor " << c.floor << " separator " << c.separator;
    }
}

TEST_F(UIMinimapTest, AChunkThatFailsIsReportedOnceAndNotTriedAgain)
{
    writeFile("chunks/satellite-32-0-0-7-a.bmp.lzma", "x");
    writeFile("chunks/minimap-32-0-0-7-a.bmp.lzma", "x");
    g_satelliteMap.loadDirectory("/chunks");
    m_minimap->setRect(Rect(0, 0, 100, 100));
    m_minimap->setCameraPosition(Position(100, 100, 7));

    // Each mode is drawn twice but may warn once, so the second drawing has to respect the failure
    // mark. The two kinds are marked separately: the failed satellite chunk does not keep the
    // minimap chunk of the same place from being tried. The zoom is still 0, which includes level
    // 32.
    m_minimap->setSatelliteMode(true);
    m_minimap->drawSelf(DrawPoolType::FOREGROUND);
    m_minimap->drawSelf(DrawPoolType::FOREGROUND);
    m_minimap->setSatelliteMode(false);
    m_minimap->setUseStaticMinimap(true);
    m_minimap->drawSelf(DrawPoolType::FOREGROUND);
    m_minimap->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(warnings(), (std::vector<std::string>{ "SatelliteMap: failed to load chunk '/chunks/satellite-32-0-0-7-a.bmp.lzma'", "SatelliteMap: failed to load minimap chunk '/chunks/minimap-32-0-0-7-a.bmp.lzma'" }));
}

TEST_F(UIMinimapTest, LiveBlocksGetATextureOnlyWhenSomeTileHasAColour)
{
    m_minimap->setRect(Rect(0, 0, 100, 100));
    m_minimap->setCameraPosition(Position(100, 100, 7));

    // At scale 1 the view shows tiles 51 to 150 on both axes, so tiles 70 and 130 are in view and
    // tile 1000 is not. The two must belong to different blocks, or the blank one would share the
    // texture.
    const MinimapBlockPtr blank = g_minimap.getBlock(Position(70, 70, 7));
    const MinimapBlockPtr coloured = g_minimap.getBlock(Position(130, 130, 7));
    const MinimapBlockPtr outOfView = g_minimap.getBlock(Position(1000, 1000, 7));
    const MinimapBlockPtr otherFloor = g_minimap.getBlock(Position(100, 100, 6));
    coloured->updateTile(130, 130, { MinimapTileWasSeen, 40, 10 });

    m_minimap->drawSelf(DrawPoolType::FOREGROUND);
    // The blank block counts as up to date although it got no texture, so it need not be examined
    // again until one of its tiles changes.
    EXPECT_FALSE(blank->isTextureOutdated());
    EXPECT_FALSE(blank->getTexture());
    EXPECT_FALSE(coloured->isTextureOutdated());
    EXPECT_TRUE(coloured->getTexture());
    // Blocks that the drawing does not show stay outdated; their textures wait until they come
    // into view.
    EXPECT_TRUE(outOfView->isTextureOutdated());
    EXPECT_TRUE(otherFloor->isTextureOutdated());

    // A changed colour rebuilds the block on the next drawing.
    const TexturePtr first = coloured->getTexture();
    coloured->updateTile(131, 130, { MinimapTileWasSeen, 41, 10 });
    m_minimap->drawSelf(DrawPoolType::FOREGROUND);
    // The old texture is still held by first, so its address cannot be reused and a different
    // pointer really means a new texture.
    EXPECT_NE(coloured->getTexture(), first);
}

TEST_F(UIMinimapTest, StyleSetsZoomAndItsLimits)
{
    const ZTMLNodePtr style = ZTMLNode::create("Minimap");
    // The zoom equals the new maximum, which shows that the limit itself is allowed; the scale is
    // then 2 to the power of 3 = 8.
    for (const auto& [tag, value] : { std::pair{ "min-zoom", "-2" }, std::pair{ "max-zoom", "3" }, std::pair{ "zoom", "3" } }) {
        const ZTMLNodePtr node = ZTMLNode::create(tag);
        node->setValue(value);
        style->addChild(node);
    }
    m_minimap->applyStyle(style);
    EXPECT_EQ(m_minimap->getMinZoom(), -2);
    EXPECT_EQ(m_minimap->getMaxZoom(), 3);
    EXPECT_EQ(m_minimap->getZoom(), 3);
    EXPECT_FLOAT_EQ(m_minimap->getScale(), 8.0f);
}

// The widget recorded into the UI pool and read back from the screen.
class UIMinimapDraw : public UIMinimapTest
{
protected:
    static constexpr int SIDE = 64;

    void SetUp() override
    {
        REQUIRE_GL_CONTEXT();
        UIMinimapTest::SetUp();
        if (HasFatalFailure())
            return;
        startPainterAndPools();
        // The area outside the widget keeps this colour, so it has to match the background in
        // expectedScreen.
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The pool gets the size of the picture read back, so a widget coordinate is also the
        // pixel coordinate in the picture.
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
        // 16 x 16 tiles of 4 x 4 pixels.
        m_minimap->setRect(Rect(0, 0, SIDE, SIDE));
        m_minimap->setZoom(2);
        m_minimap->setColor(Color(0xFFFF0000)); // blue where nothing is known
    }

    void TearDown() override
    {
        // gtest calls TearDown even when SetUp returned early, so the painter may not have been
        // started.
        if (g_painter)
            stopPainterAndPools();
        UIMinimapTest::TearDown();
    }

    Picture draw()
    {
        const Rect screen(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT);
        // preDraw runs the callback to record the widget into the pool; nothing is on the screen
        // until the pools are drawn, which has to happen before the pixels are read.
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND, [this] { m_minimap->drawSelf(DrawPoolType::FOREGROUND); }, nullptr, screen, Rect(),
            Color::alpha);
        g_drawPool.draw();
        return Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT);
    }

    static Picture expectedScreen() { return Picture(GlTestContext::WIDTH, GlTestContext::HEIGHT, { 0, 0, 0, 255 }); }
};

TEST_F(UIMinimapDraw, LiveTilesShowTheirPaletteColours)
{
    // The view starts at tile (93, 93); the camera's tile covers pixels 28..31.
    m_minimap->setCameraPosition(Position(100, 100, 7));
    const MinimapBlockPtr block = g_minimap.getBlock(Position(100, 100, 7));
    block->updateTile(100, 100, { MinimapTileWasSeen, 180, 10 }); // palette red
    block->updateTile(101, 100, { MinimapTileWasSeen, 0, 10 });   // no colour: the widget shows through

    // Tiles are scaled up with the texture's filtering, and the texture may be stored compressed:
    // compare the middle of each tile, loosely.
    const Picture actual = draw();
    struct Probe
    {
        Point pixel;
        Rgba colour;
    };
    // Tile 101 covers pixels 32 to 35. Pixel 5 lies on tile 94 and pixel 60 on tile 108, neither
    // of which was updated. So a tile set to colour 0 lets the widget's colour through, while an
    // untouched tile of a known block is black.
    const Probe probes[] = {
        { { 29, 29 }, { 255, 0, 0, 255 } },
        { { 34, 29 }, { 0, 0, 255, 255 } }, // the widget's colour
        { { 5, 5 }, { 0, 0, 0, 255 } },     // known block, tile without colour: black
        { { 60, 60 }, { 0, 0, 0, 255 } },
    };
    for (const Probe& probe : probes) {
        // Probes a 2 x 2 patch inside the tile, away from its first pixel row and column, where
        // filtering would mix in the neighbour's colour.
        for (const Point& offset : { Point(0, 0), Point(1, 0), Point(0, 1), Point(1, 1) }) {
            const Rgba& got = actual.at(probe.pixel.x + offset.x, probe.pixel.y + offset.y);
            EXPECT_TRUE(got.near(probe.colour, 40, false)) << "at " << probe.pixel.x + offset.x << "," << probe.pixel.y + offset.y
                                                           << " got " << got << " expected " << probe.colour;
        }
    }
}

TEST_F(UIMinimapDraw, SatelliteChunksArePlacedOnTheirTilesOverTheSeaColour)
{
    // A level-16 chunk at (4, 0) covers tiles 128..383; with the camera on tile 130 (centre pixel
    // 31) it starts at pixel 31 - 2 * 4 = 23.
    writeFile("chunks/satellite-16-4-0-7-a.bmp.lzma", solidChunk(SatelliteMap::CHUNK_PIXELS, 0, 200, 0));
    // Exactly the one file written above must be listed, otherwise the pixel comparison would say
    // nothing about its placement.
    ASSERT_EQ(g_satelliteMap.loadDirectory("/chunks"), 1);
    m_minimap->setCameraPosition(Position(130, 100, 7));
    m_minimap->setSatelliteMode(true);

    Picture expected = expectedScreen();
    // Fills the whole widget first; after the chunk is laid over it, the sea colour remains in the
    // 23 columns left of tile 128.
    expected.fill(Rect(0, 0, SIDE, SIDE), { 39, 76, 165, 255 }); // floor 7 is the sea floor
    // The view's rows and its remaining columns all lie within the chunk, so it reaches the top,
    // right and bottom edges of the widget.
    expected.fill(Rect(23, 0, SIDE - 23, SIDE), { 0, 200, 0, 255 });
    EXPECT_PICTURE(draw(), expected, 2, false);
}

} // namespace
