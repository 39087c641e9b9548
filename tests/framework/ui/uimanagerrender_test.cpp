// Recording the UI pool through the manager: a frame in which no widget changed keeps the
// pool's last picture, or draws again only what changes with time, and after any change or
// any step of the clock the picture on screen is the one a full recording of the tree gives.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/ui/uifixture.h"
#include "uitexteditfixture.h"

namespace {

constexpr int WIDTH = GlTestContext::WIDTH;
constexpr int HEIGHT = GlTestContext::HEIGHT;
constexpr int64_t FRAME_MICROS = 1'000'000 / 60;

// Draws as a plain widget does, counting its drawings.
class DrawCountingWidget : public UIWidget
{
public:
    void drawSelf(DrawPoolType drawPane) override
    {
        ++drawings;
        UIWidget::drawSelf(drawPane);
    }
    int drawings{ 0 };

protected:
    bool hasLiveDrawing() const override { return hasAnimatedLook(); }
};

// Shows an image as a plain widget does, whatever the texture.
class PlainImageWidget : public UIWidget
{
public:
    void show(const TexturePtr& texture)
    {
        m_imageTexture = texture;
        resetImageCache();
    }

protected:
    bool hasLiveDrawing() const override { return hasAnimatedLook(); }
};

// Draws by itself a square that steps right every 100 ms, as particles move with the clock.
class ClockSquareWidget : public UIWidget
{
public:
    void drawSelf(DrawPoolType drawPane) override
    {
        if (drawPane != DrawPoolType::FOREGROUND)
            return;
        const int step = static_cast<int>(g_clock.millis() / 100 % 4);
        g_drawPool.addFilledRect(Rect(m_rect.left() + step * 10, m_rect.top(), 10, 10), Color::yellow);
    }
};

ImagePtr solidImage(const Color& color)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), { uint8_t(color.r()), uint8_t(color.g()), uint8_t(color.b()), 255 });
    return std::make_shared<Image>(Size(4, 4), 4, pixels.data());
}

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
        ownRefreshDelay = pool()->getRefreshDelay();
        // No refresh by time: only a change may bring a new frame.
        pool()->setRefreshDelay(0);
        g_lua.declareClass<UITextEdit, UIWidget>();
        g_lua.declareClass<TestTextEdit, UITextEdit>();
        g_lua.declareClass<DrawCountingWidget, UIWidget>();
        g_lua.declareClass<PlainImageWidget, UIWidget>();
        g_lua.declareClass<ClockSquareWidget, UIWidget>();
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

    // Text whose event a listener underlines, in a font of known glyphs, under the cells.
    void addEventText()
    {
        g_fonts.setDefaultWidgetFont(fonttest::gridFont(10, 12));
        auto text = make("text");
        g_fonts.setDefaultWidgetFont(nullptr);
        text->setRect(Rect(20, 100, 120, 20));
        text->setColor(Color::white);
        text->setEventListener(EVENT_TEXT_CLICK);
        text->setText("[text-event]go[/text-event] on");
        panel->addChild(text);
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

    // The picture of a recording of the whole tree, forced whatever changed.
    static Picture fullFrame()
    {
        g_ui.invalidateDrawing();
        pool()->repaint();
        return frame();
    }

    // The clock one frame on, as in a running client.
    static void nextFrameTime() { g_clock.setFrameMicros(g_clock.micros() + FRAME_MICROS); }

    UIWidgetPtr child(const std::string& id) const { return panel->getChildById(id); }

    UIWidgetPtr panel;
    uint16_t ownRefreshDelay{ 0 };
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
        // Run before the picture the change is seen against.
        std::function<void()> before{};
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
        { "text-event listener removed: the underline goes", [&] { child("text")->removeEventListener(EVENT_TEXT_CLICK); }, [&] { addEventText(); } },
        { "text-event listener added again: the underline comes back", [&] { child("text")->setEventListener(EVENT_TEXT_CLICK); }, [&] {
                addEventText();
                child("text")->removeEventListener(EVENT_TEXT_CLICK); } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildScene();
        if (c.before) {
            c.before();
            poll();
        }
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

TEST_F(UIManagerRenderTest, AnUnchangedTreeRecordsNothingWhenItsRefreshFallsDue)
{
    pool()->setRefreshDelay(ownRefreshDelay);
    ASSERT_GT(ownRefreshDelay, 0);
    buildScene();
    auto counted = std::make_shared<DrawCountingWidget>();
    counted->setRect(Rect(120, 100, 40, 30));
    counted->setBackgroundColor(Color(0xff808080u));
    panel->addChild(counted);
    poll();
    const Picture first = frame();
    const int drawings = counted->drawings;
    ASSERT_GT(drawings, 0);
    // A second of frames, six refresh delays and more: none of them draws the tree or hands a
    // frame over, and each stands for its round, as a screenshot waiting for one needs.
    for (int i = 0; i < 60; ++i) {
        nextFrameTime();
        const uint64_t request = g_drawPool.getRound();
        g_drawPool.beginRound();
        g_ui.render(DrawPoolType::FOREGROUND);
        g_drawPool.endRound();
        EXPECT_FALSE(pool()->isFrameReady()) << "frame " << i;
        EXPECT_TRUE(g_drawPool.showsRoundAfter(request)) << "frame " << i;
    }
    EXPECT_EQ(counted->drawings, drawings);
    EXPECT_PICTURE(frame(), first, 0, true);
}

TEST_F(UIManagerRenderTest, WhatChangesWithTimeShowsInEveryFrameAsAFullRecordingDrawsItAndNothingElseIsDrawnAgain)
{
    struct Case
    {
        std::string name;
        // The widget, placed between the cells and under cell "b"; and what moves it on.
        std::function<UIWidgetPtr()> make;
        std::function<void()> step;
    };
    std::shared_ptr<AnimatedTexture> animation;
    const std::vector<Case> cases = {
        { "blinking cursor of a focused text edit", [&] {
             auto edit = std::make_shared<TestTextEdit>();
             edit->useFont(fonttest::gridFont(10, 12));
             edit->setColor(Color::yellow);
             return UIWidgetPtr(edit); },
            [] {} },
        { "animated image", [&] {
             animation = std::make_shared<AnimatedTexture>(Size(4, 4), std::vector<ImagePtr>{ solidImage(Color::red), solidImage(Color::blue) },
                 std::vector<uint16_t>{ 150, 150 }, 0);
             animation->create();
             animation->update(g_clock.millis());
             auto image = std::make_shared<PlainImageWidget>();
             image->show(animation);
             return UIWidgetPtr(image); },
            [&] { animation->update(g_clock.millis()); } },
        { "widget drawing by itself with the clock", [] { return UIWidgetPtr(std::make_shared<ClockSquareWidget>()); }, [] {} },
    };

    pool()->setRefreshDelay(ownRefreshDelay);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildScene();
        const UIWidgetPtr timed = c.make();
        timed->setRect(Rect(40, 50, 60, 30));
        panel->insertChild(2, timed);
        auto counted = std::make_shared<DrawCountingWidget>();
        counted->setRect(Rect(120, 100, 40, 30));
        counted->setBackgroundColor(Color(0xff808080u));
        panel->addChild(counted);
        poll();
        panel->focus();
        timed->focus();
        poll();

        Picture previous = fullFrame();
        int changes = 0;
        // A second and a half of frames, through cursor periods and animation frames.
        for (int i = 0; i < 90; ++i) {
            nextFrameTime();
            c.step();
            const int drawn = counted->drawings;
            const Picture after = frame();
            EXPECT_EQ(counted->drawings, drawn) << "frame " << i << ": a widget that changes neither by itself nor with time was drawn again";
            changes += after.countDifferences(previous, 0, true) > 0 ? 1 : 0;
            previous = after;
            if (i % 10 == 0) {
                SCOPED_TRACE("frame " + std::to_string(i));
                EXPECT_PICTURE(after, fullFrame(), 0, true);
            }
        }
        EXPECT_GE(changes, 4) << "what changes with time did not show";

        panel->destroy();
        poll();
    }
}

TEST_F(UIManagerRenderTest, ATextEditCursorShownAgainBlinksAgain)
{
    pool()->setRefreshDelay(ownRefreshDelay);
    buildScene();
    auto edit = std::make_shared<TestTextEdit>();
    edit->useFont(fonttest::gridFont(10, 12));
    edit->setColor(Color::yellow);
    edit->setRect(Rect(40, 120, 60, 20));
    panel->addChild(edit);
    poll();
    panel->focus();
    edit->focus();
    poll();
    ASSERT_TRUE(edit->isActive());

    const auto cursorShows = [&] {
        bool shown = false;
        for (int i = 0; i < 45; ++i) {
            nextFrameTime();
            const Picture picture = frame();
            for (int y = 120; y < 140 && !shown; ++y)
                for (int x = 40; x < 100 && !shown; ++x)
                    shown = picture.at(x, y).near(Rgba::of(Color::yellow), 0, false);
        }
        return shown;
    };
    EXPECT_TRUE(cursorShows());
    edit->setCursorVisible(false);
    EXPECT_FALSE(cursorShows());
    // Another change: the tree records again while the cursor cannot show.
    child("a")->setBackgroundColor(Color(0xffff00ffu));
    frame();
    edit->setCursorVisible(true);
    EXPECT_TRUE(cursorShows());
}

TEST_F(UIManagerRenderTest, WhenTheAtlasMayHaveGivenRegionsAwayTheWholeTreeIsDrawnAgain)
{
    const auto atlas = std::make_shared<TextureAtlas>(1, 256, true);
    pool()->setAtlas(atlas);
    buildScene();
    const UIWidgetPtr timed = std::make_shared<ClockSquareWidget>();
    timed->setRect(Rect(40, 50, 60, 30));
    panel->addChild(timed);
    auto counted = std::make_shared<DrawCountingWidget>();
    counted->setRect(Rect(120, 100, 40, 30));
    counted->setBackgroundColor(Color(0xff808080u));
    panel->addChild(counted);
    poll();
    frame();
    const int drawings = counted->drawings;
    frame();
    ASSERT_EQ(counted->drawings, drawings) << "what is kept is not drawn again";

    // A texture placed and removed: its region may go to another, and kept drawings of the
    // old one would show the new one's pixels.
    auto image = std::make_shared<Image>(Size(8, 8), 4);
    auto texture = std::make_shared<Texture>(image);
    texture->allowAtlasCache();
    texture->create();
    atlas->addTexture(texture);
    atlas->removeTexture(texture->getId(), false);
    frame();
    EXPECT_EQ(counted->drawings, drawings + 1);
    frame();
    EXPECT_EQ(counted->drawings, drawings + 1);
}

// Tiles are recorded for the surface the pool had when the tree was drawn. When the pool grows
// (the window grew, and the main thread resized the pool after the tree was recorded for the
// old size), drawings kept beside a widget that changes with time are not replayed: the tree
// is drawn again, and the tiled background covers the new surface.
TEST_F(UIManagerRenderTest, TilesRecordedForASmallerSurfaceAreDrawnAgainWhenThePoolGrows)
{
    buildScene();
    auto tiled = std::make_shared<PlainImageWidget>();
    tiled->setRect(Rect(0, 0, WIDTH, HEIGHT));
    tiled->show(std::make_shared<Texture>(solidImage(Color::red)));
    tiled->setImageRepeated(true);
    g_ui.getRootWidget()->insertChild(1, tiled);
    const UIWidgetPtr timed = std::make_shared<ClockSquareWidget>();
    timed->setRect(Rect(40, 50, 60, 30));
    panel->addChild(timed);
    poll();

    pool()->resize(Size(WIDTH / 2, HEIGHT / 2));
    frame();
    pool()->resize(Size(WIDTH, HEIGHT));
    nextFrameTime();
    const Picture grown = frame();
    EXPECT_TRUE(grown.at(WIDTH - 5, HEIGHT - 5).near(Rgba::of(Color::red), 0, false)) << grown.at(WIDTH - 5, HEIGHT - 5);
    EXPECT_PICTURE(grown, fullFrame(), 0, true);
    tiled->destroy();
    poll();
}
