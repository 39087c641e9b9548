// The client's draw events: which pools are recorded, the map panel it finds and drops, the
// widgets placed over map objects, map screenshots and the script settings.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/widgets/client.h"
#include "client/world/views/mapview.h"
#include "client/world/model/tile.h"
#include "client/world/widgets/uimap.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/ui/uimanager.h"
#include "client/world/mapfixture.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

// Drives the global client object through Lua chunks and direct calls, then reads the result back
// from its getters, the map panel, the drawn frame or a file on disk. The settings live in globals
// that outlast a test, so each fixture puts back what its tests change. The first tests need no
// window; the later fixture adds painter, pools and UI tree on top, and takes them down in a fixed
// order. No test logs in, so drawing through the client drops its panel, and tests that need one
// set it again or draw the panel directly.
class ClientTest : public MapFixture
{
protected:
    void TearDown() override
    {
        g_client.setMapWidget(nullptr);
        // The alphas outlive the test, and the setter test compares all of them at once, so a
        // value left at 0.5 here would fail its rows.
        for (size_t kind = 0; kind < Client::EFFECT_ALPHA_COUNT; ++kind)
            setAlpha(kind, 1.0f);
        g_client.setMissileAlpha(1.0f);
        MapFixture::TearDown();
    }

    // Maps an index to its named setter, since there is no setter by index. The order has to match
    // the indices getEffectAlpha() reads. Indices 0 to 3 have their own case and the last setter
    // takes 4, so a further kind would need a case of its own or it would never be reset.
    static void setAlpha(size_t kind, float alpha)
    {
        switch (kind) {
        case 0:
            g_client.setEffectAlpha(alpha);
            break;
        case 1:
            g_client.setOwnSpellEffectAlpha(alpha);
            break;
        case 2:
            g_client.setOtherPlayerSpellEffectAlpha(alpha);
            break;
        case 3:
            g_client.setCreatureSpellEffectAlpha(alpha);
            break;
        default:
            g_client.setBossAreaCreatureEffectAlpha(alpha);
            break;
        }
    }

    // Joins the effect alphas in index order and puts the missile alpha last, so one string
    // comparison also catches a setter that touches a neighbour. With only kind 1 at one half it
    // gives "1 0.5 1 1 1 1".
    static std::string alphas()
    {
        std::string out;
        for (size_t kind = 0; kind < Client::EFFECT_ALPHA_COUNT; ++kind)
            out += fmt::format("{} ", g_client.getEffectAlpha(kind));
        return out + fmt::format("{}", g_client.getMissileAlpha());
    }
};

TEST_F(ClientTest, EachScriptAlphaSetterChangesItsOwnKindOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "setEffectAlpha", "0.5 1 1 1 1 1" },
        { "setOwnSpellEffectAlpha", "1 0.5 1 1 1 1" },
        { "setOtherPlayerSpellEffectAlpha", "1 1 0.5 1 1 1" },
        { "setCreatureSpellEffectAlpha", "1 1 1 0.5 1 1" },
        { "setBossAreaCreatureEffectAlpha", "1 1 1 1 0.5 1" },
        { "setMissileAlpha", "1 1 1 1 1 0.5" },
    };
    for (const auto& [setter, expected] : cases) {
        SCOPED_TRACE(setter);
        // The returned 'ok' shows that the chunk ran to its end, so an unbound setter fails here
        // and not only in the values.
        EXPECT_EQ(runLuaChunk("g_client." + setter + "(0.5) return 'ok'"), "ok");
        EXPECT_EQ(alphas(), expected);
        // Back to opaque, because the next row expects a single value that differs from 1.
        EXPECT_EQ(runLuaChunk("g_client." + setter + "(1) return 'ok'"), "ok");
    }
    // Kinds outside the table draw opaque.
    EXPECT_EQ(g_client.getEffectAlpha(Client::EFFECT_ALPHA_COUNT), 1.0f);
}

TEST_F(ClientTest, ProtobufAssetsFollowTheProtocolVersionAndTheLegacyFeature)
{
    // 1281 and 1280 are the two sides of the switch: the first uses protobuf assets, the second
    // does not.
    g_game.setProtocolVersion(1281);
    EXPECT_TRUE(g_client.isUsingProtobuf());
    EXPECT_TRUE(g_client.isLoadingAsyncTexture());
    // The feature wins over the version, which is still 1281 here.
    g_game.enableFeature(featureNumber(GameFeature::LegacyAssets));
    EXPECT_FALSE(g_client.isUsingProtobuf());
    EXPECT_FALSE(g_client.isLoadingAsyncTexture());
    // Turned off before the version drops, so that the next false can only come from 1280.
    g_game.disableFeature(featureNumber(GameFeature::LegacyAssets));
    g_game.setProtocolVersion(1280);
    EXPECT_FALSE(g_client.isUsingProtobuf());
    g_game.setProtocolVersion(0);
}

TEST_F(ClientTest, ViewportEdgeNeedsAMapPanel)
{
    EXPECT_EQ(runLuaChunk("setDrawViewportEdge(true) return tostring(isDrawingViewportEdge())"), "false");

    auto panel = std::make_shared<UIMap>();
    g_client.setMapWidget(panel);
    // Taken before the panel existed: nothing was stored.
    EXPECT_FALSE(panel->getMapView()->isDrawingViewportEdge());
    // The panel starts with the edge off, so each of the three values is a real change and a
    // setter that does nothing fails on the first.
    for (const bool draw : { true, false, true }) {
        EXPECT_EQ(runLuaChunk(fmt::format("setDrawViewportEdge({}) return tostring(isDrawingViewportEdge())", draw)),
            draw ? "true" : "false");
    }
    EXPECT_EQ(panel->getVisibleDimension(), Size(15, 11));

    // A view taller than the aware area draws the edge whatever the setting says.
    panel->setLimitVisibleDimension(false);
    panel->setZoom(15);
    // With the setting off, only the size of the view can make the last check true.
    g_client.setDrawViewportEdge(false);
    EXPECT_EQ(panel->getVisibleDimension(), Size(21, 15));
    EXPECT_TRUE(g_client.isDrawingViewportEdge());
}

TEST_F(ClientTest, OfflineNothingOfTheMapIsDrawnAndThePanelIsDropped)
{
    auto panel = std::make_shared<UIMap>();
    g_client.setMapWidget(panel);
    for (const auto type : { DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT,
             DrawPoolType::FOREGROUND_MAP, DrawPoolType::LAST }) {
        EXPECT_FALSE(g_client.canDraw(type)) << int(type);
    }
    g_client.draw(DrawPoolType::MAP);
    EXPECT_EQ(g_client.getMapWidget(), nullptr);

    // A destroyed panel is dropped by the next frame update.
    g_client.setMapWidget(panel);
    // The local pointer still owns the panel, so an expired reference cannot explain the null
    // below.
    panel->destroy();
    g_client.updateFrame();
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
}

TEST_F(ClientTest, TerminateDropsThePanelAndCleansTheWorld)
{
    g_map.addThing(item(100), CENTER);
    g_client.setMapWidget(std::make_shared<UIMap>());
    g_client.terminate();
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
    EXPECT_EQ(g_map.getTile(CENTER), nullptr);
    EXPECT_EQ(g_things.getThingType(100, ThingCategoryItem), nullptr);
}

// The pools and a window: what is recorded and read back.
class ClientDrawTest : public ClientTest
{
protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT();
        ClientTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be asked
        // for before going on.
        if (HasFatalFailure())
            return;
        startPainterAndPools();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT));
        poll();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp was skipped or failed. The painter tells
        // whether SetUp got as far as starting the pools.
        if (!g_painter)
            return;
        // The widgets call into Lua while they are destroyed.
        g_ui.terminate();
        ClientTest::TearDown();
        // Events posted for the main thread (framebuffer sizes) belong to these pools.
        g_mainDispatcher.poll();
        stopPainterAndPools();
    }

    // A map panel in the UI tree, placed over the whole window.
    UIMapPtr addPanel()
    {
        // Parent first, then rectangle and camera, then both event queues, so that what these
        // calls posted has run before a test draws or measures.
        auto panel = std::make_shared<UIMap>();
        panel->setId("gameMapPanel");
        g_ui.getRootWidget()->addChild(panel);
        panel->setRect(Rect(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT));
        panel->setCameraPosition(CENTER);
        poll();
        g_mainDispatcher.poll();
        return panel;
    }
};

TEST_F(ClientDrawTest, OfflineOnlyTheUiPoolIsDrawn)
{
    const UIMapPtr panel = addPanel();
    // Fresh pools may repaint: the UI pool follows its pool only.
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::FOREGROUND));
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::MAP));
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::FOREGROUND_MAP));
    g_client.draw(DrawPoolType::MAP);
    EXPECT_EQ(g_client.getMapWidget(), nullptr);

    // Set by hand so that the null below shows that drawing the UI pool drops the panel too, not
    // just the map pool.
    g_client.setMapWidget(panel);
    g_client.draw(DrawPoolType::FOREGROUND);
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
}

TEST_F(ClientDrawTest, ScreenshotsOfTheMapPoolNeedAPanel)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vemrix-client-shots";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Screenshots are written into the write directory of the virtual file system.
    ASSERT_TRUE(g_resources.setWriteDir(folder.string()));
    const std::filesystem::path with = folder / "with.png";

    // Gives the map pool its size before the first request, so that the missing panel is what
    // keeps without.png from being written.
    g_drawPool.get(DrawPoolType::MAP)->resize(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
    g_mainDispatcher.poll();
    g_client.doMapScreenshot("without.png");

    const UIMapPtr panel = addPanel();
    g_client.setMapWidget(panel);
    g_client.updateFrame();
    g_mainDispatcher.poll();
    // Drawn on the panel itself: offline, g_client.draw() would drop the panel and record nothing
    // of the map.
    panel->draw(DrawPoolType::MAP);
    g_drawPool.draw();
    g_client.doMapScreenshot("with.png");

    // The pixels are read on the main thread and written by a worker: a hang guard only.
    g_mainDispatcher.poll();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // On failure file_size() returns the largest value of its type, which passes the size test, so
    // the error code must be checked as well. Eight bytes are what the signature read below needs.
    const auto written = [&with] {
        std::error_code error;
        return std::filesystem::file_size(with, error) >= 8 && !error;
    };
    while (!written() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(written());
    std::ifstream file(with, std::ios::binary);
    char signature[8]{};
    file.read(signature, 8);
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the three
    // characters from offset 1.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    // Checked only after the later request has produced its file, as right after the call a file
    // might merely not be there yet.
    EXPECT_FALSE(std::filesystem::exists(folder / "without.png"));
    std::filesystem::remove_all(folder);
}

TEST_F(ClientDrawTest, AttachedWidgetsFollowTheirTileUnlessHidden)
{
    const UIMapPtr panel = addPanel();
    g_client.setMapWidget(panel);
    g_map.addThing(item(100), CENTER);
    g_map.addThing(item(100), Position(CENTER.x + 1, CENTER.y, CENTER.z));

    auto shown = std::make_shared<UIWidget>();
    auto hidden = std::make_shared<UIWidget>();
    g_ui.getRootWidget()->addChild(shown);
    g_ui.getRootWidget()->addChild(hidden);
    shown->setRect(Rect(0, 0, 10, 10));
    hidden->setRect(Rect(0, 0, 10, 10));
    hidden->setVisible(false);
    AttachableObject::attachWidget(g_map.getTile(CENTER), shown);
    AttachableObject::attachWidget(g_map.getTile(Position(CENTER.x + 1, CENTER.y, CENTER.z)), hidden);

    g_client.updateFrame();
    const MapViewPtr& view = panel->getMapView();
    // The camera's tile on screen: its offset in tiles becomes map pixels, loses the source
    // origin, is scaled and cut to whole pixels, then moved by the widget's corner. For instance,
    // offset 7, tiles of 32, origin 0 and scale 2 give 7 * 32 * 2 = 448 pixels from the left edge.
    const Point expected(view->getWidgetRect().left()
            + int(((view->getVirtualCenterOffset().x) * view->getTileSize() - view->getSourceOrigin().x)
                * view->getHorizontalScale()),
        view->getWidgetRect().top()
            + int(((view->getVirtualCenterOffset().y) * view->getTileSize() - view->getSourceOrigin().y)
                * view->getVerticalScale()));
    EXPECT_EQ(shown->getRect(), Rect(expected.x, expected.y, 10, 10));
    // Its tile lies east of the camera, so an update that ignored visibility would have moved it
    // off the corner.
    EXPECT_EQ(hidden->getRect(), Rect(0, 0, 10, 10));

    // One tile east of the camera: one scaled tile to the right.
    auto east = std::make_shared<UIWidget>();
    g_ui.getRootWidget()->addChild(east);
    east->setRect(Rect(0, 0, 10, 10));
    AttachableObject::attachWidget(g_map.getTile(Position(CENTER.x + 1, CENTER.y, CENTER.z)), east);
    g_client.updateFrame();
    // The extra tile is added before scaling because the cut to whole pixels comes last. With a
    // start of 10.6 and a scaled tile of 40.6, the sum 51.2 gives 51, while cutting each part
    // first gives 50.
    EXPECT_EQ(east->getRect().left(),
        view->getWidgetRect().left()
            + int(((view->getVirtualCenterOffset().x + 1) * view->getTileSize() - view->getSourceOrigin().x)
                * view->getHorizontalScale()));
    EXPECT_EQ(east->getRect().top(), expected.y);
}

}
