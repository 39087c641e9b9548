// Recording the UI pool through the manager: a frame in which no widget changed keeps the
// pool's last picture, and after any change the picture on screen is the one a full recording
// of the tree gives.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/graphics/gltestsupport.h"
#include "framework/ui/uifixture.h"

namespace {

constexpr int WIDTH = GlTestContext::WIDTH;
constexpr int HEIGHT = GlTestContext::HEIGHT;

class UIManagerRenderTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        REQUIRE_GL_CONTEXT();
        startPainterAndPools();
        m_poolsReady = true;
        pool()->resize(Size(WIDTH, HEIGHT));
        // No refresh by time: only a change may bring a new frame.
        pool()->setRefreshDelay(0);
        g_ui.setWindowSize(Size(WIDTH, HEIGHT));
        g_ui.resize(Size(WIDTH, HEIGHT));
    }

    // A panel with two overlapping bordered cells.
    void buildScene()
    {
        panel = make("panel");
        panel->setRect(Rect(10, 10, 200, 150));
        panel->setBackgroundColor(Color(0xff303030u));
        g_ui.getRootWidget()->addChild(panel);
        for (const auto& [id, rect, rgba] : { std::tuple{ "a", Rect(20, 20, 60, 40), 0xff0000ffu }, std::tuple{ "b", Rect(50, 40, 60, 40), 0xff00ff00u } }) {
            auto cell = make(id);
            cell->setRect(rect);
            cell->setBackgroundColor(Color(rgba));
            cell->setBorderWidth(2);
            cell->setBorderColor(Color(0xffffffffu));
            panel->addChild(cell);
        }
        poll();
    }

    void TearDown() override
    {
        panel.reset();
        if (m_poolsReady)
            stopPainterAndPools();
        UIFixture::TearDown();
    }

    static DrawPool* pool() { return g_drawPool.get(DrawPoolType::FOREGROUND); }

    // One frame as the application runs it: the logic side records, the main side replays.
    static Picture frame()
    {
        g_ui.render(DrawPoolType::FOREGROUND);
        g_drawPool.draw();
        return Picture::read(WIDTH, HEIGHT);
    }

    // The picture of a recording forced whatever changed.
    static Picture fullFrame()
    {
        pool()->repaint();
        return frame();
    }

    UIWidgetPtr child(const std::string& id) const { return panel->getChildById(id); }

    UIWidgetPtr panel;
    bool m_poolsReady{ false };
};

} // namespace

TEST_F(UIManagerRenderTest, AFrameWithNothingChangedHandsNoFrameOverAndKeepsThePicture)
{
    buildScene();
    const Picture first = frame();
    EXPECT_FALSE(pool()->isFrameReady());
    EXPECT_EQ(first.at(30, 30).r, 255);
    for (int i = 0; i < 3; ++i) {
        g_ui.render(DrawPoolType::FOREGROUND);
        EXPECT_FALSE(pool()->isFrameReady()) << "frame " << i;
    }
    EXPECT_PICTURE(frame(), first, 0, true);
}

TEST_F(UIManagerRenderTest, EveryChangeShowsInTheNextFrameAsAFullRecordingDrawsIt)
{
    struct Case
    {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        { "setRect", [&] { child("a")->setRect(Rect(100, 100, 30, 30)); } },
        { "move before its deferred geometry", [&] { child("a")->setPosition(Point(120, 20)); } },
        { "background colour", [&] { child("b")->setBackgroundColor(Color(0xffff0000u)); } },
        { "border colour of one side", [&] { child("a")->setBorderColorLeft(Color(0xff00ffffu)); } },
        { "border width", [&] { child("a")->setBorderWidth(6); } },
        { "hidden", [&] { child("b")->setVisible(false); } },
        { "opacity", [&] { child("b")->setOpacity(0.5f); } },
        { "rotation", [&] { child("a")->setRotation(90.f); } },
        { "raised under its sibling", [&] { panel->lowerChild(child("b")); } },
        { "destroyed", [&] { child("a")->destroy(); } },
        { "added", [&] {
             auto added = make("c");
             added->setRect(Rect(150, 100, 40, 40));
             added->setBackgroundColor(Color(0xffffff00u));
             panel->addChild(added);
         } },
        { "clipping with padding", [&] {
             child("b")->setRect(Rect(150, 120, 100, 100));
             poll();
             frame();
             panel->setPaddingBottom(30);
             panel->setClipping(true);
         } },
        { "debug boxes", [] { g_ui.setDebugBoxesDrawing(true); } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildScene();
        const Picture before = frame();
        c.change();
        const Picture after = frame();
        EXPECT_GT(after.countDifferences(before, 0, true), 0) << "the change shows nothing";
        EXPECT_PICTURE(after, fullFrame(), 0, true);
        g_ui.setDebugBoxesDrawing(false);
        panel->destroy();
        poll();
    }
}
