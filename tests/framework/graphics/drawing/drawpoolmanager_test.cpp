// Recording frames through g_drawPool and replaying them on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"

namespace {

// Each test here records drawing calls with preDraw(), which fills a pool without touching the
// screen, then calls g_drawPool.draw() to replay them through OpenGL and compares the pixels read
// back with a picture built by hand. The pools belong to the global g_drawPool, so checks on a
// pool's state depend on which frames were recorded and drawn before them.
class DrawPoolManagerTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so without
        // this check the code below would go on to use the pools after a set-up that did not
        // finish.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The foreground pool draws into a framebuffer of its own. Giving it the size of the
        // destination rectangle in recordUi() makes one framebuffer pixel one screen pixel, so
        // expected pictures can use the recorded coordinates unchanged.
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));
    }

    static void recordUi(const std::function<void()>& draw)
    {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, draw, nullptr, Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
    }

    static void recordLight(const std::function<void()>& draw) { g_drawPool.preDraw(DrawPoolType::LIGHT, draw); }

    // Sums the vertex floats in the pool's list of recorded objects, which shows how much geometry
    // was kept after repeats were dropped, however it is split into objects. An object without
    // coords adds nothing. The tests read it between recording and draw().
    static size_t recordedFloats(DrawPoolType type)
    {
        size_t floats = 0;
        for (const DrawObject& object : g_drawPool.get(type)->getNextList())
            floats += object.coords ? object.coords->getVertexArray().size() : 0;
        return floats;
    }
};

// Builds a square of one colour as RGBA bytes, four per pixel: side 8 gives 64 pixels, or 256
// bytes. The image is told 4 channels, so the order and number of bytes pushed here must match
// that.
TexturePtr plainTexture(const Color& color, int side)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < side * side; ++i)
        pixels.insert(pixels.end(), { uint8_t(color.r()), uint8_t(color.g()), uint8_t(color.b()), uint8_t(color.a()) });
    return std::make_shared<Texture>(std::make_shared<Image>(Size(side, side), 4, pixels.data()));
}

// Four pixels: red, green / blue, white.
TexturePtr quadrantTexture()
{
    // Rows run from the top down and pixels from left to right, four bytes each. The four colours
    // differ so that a flipped, swapped or smoothed sampling shows up in the picture.
    const uint8_t pixels[] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
    return std::make_shared<Texture>(std::make_shared<Image>(Size(2, 2), 4, pixels));
}

} // namespace

TEST_F(DrawPoolManagerTest, UiFrameIsDrawnThroughItsFramebuffer)
{
    recordUi([] {
        g_drawPool.addFilledRect(Rect(10, 10, 50, 30), Color::red);
        g_drawPool.addBoundingRect(Rect(100, 10, 40, 40), Color::green, 2);
        g_drawPool.addFilledTriangle(Point(200, 100), Point(240, 100), Point(200, 140), Color::blue);
        g_drawPool.addFilledRect(Rect(20, 20, 10, 10), Color::white);
    });
    EXPECT_FALSE(DrawPoolManager::isRecording());
    // preDraw() leaves a finished frame waiting, and draw() takes it. The same flag must therefore
    // be false after the replay.
    EXPECT_TRUE(g_drawPool.get(DrawPoolType::FOREGROUND)->isFrameReady());
    g_drawPool.draw();
    EXPECT_FALSE(g_drawPool.get(DrawPoolType::FOREGROUND)->isFrameReady());

    Picture expected = blackScreen();
    expected.fill(Rect(10, 10, 50, 30), Rgba::of(Color::red));
    // Filled after the red because the white square was recorded later and lies inside the red
    // one: replay keeps the recording order.
    expected.fill(Rect(20, 20, 10, 10), Rgba::of(Color::white));
    expected.fill(Rect(100, 10, 40, 2), Rgba::of(Color::green));
    // The border lies inside the rectangle: with top 10, height 40 and width 2, the lower edge
    // starts at 10 + 40 - 2 = 48. The right edge starts at 138 in the same way.
    expected.fill(Rect(100, 48, 40, 2), Rgba::of(Color::green));
    expected.fill(Rect(100, 10, 2, 40), Rgba::of(Color::green));
    expected.fill(Rect(138, 10, 2, 40), Rgba::of(Color::green));
    // Read before the expectation is finished, because the triangle's slanted edge is copied from
    // it. With offsets from (200, 100), a sum below 39 must be blue, 39 and 40 take whatever was
    // drawn, and 41 or more must stay black. So (220, 118), sum 38, is checked as blue, while
    // (220, 119), sum 39, cannot fail.
    const Picture picture = screen();
    // The triangle's edge pixels depend on the rasteriser; its inside and its corners do not.
    for (int y = 100; y < 140; ++y)
        for (int x = 200; x < 240; ++x)
            if ((x - 200) + (y - 100) < 39)
                expected.at(x, y) = Rgba::of(Color::blue);
            else if ((x - 200) + (y - 100) < 41)
                expected.at(x, y) = picture.at(x, y);
    EXPECT_PICTURE(picture, expected, 1, false);
}

TEST_F(DrawPoolManagerTest, UnchangedUiFrameWithinItsDelayIsDiscardedAndThePictureReused)
{
    const auto draw = [] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::red); };
    recordUi(draw);
    g_drawPool.draw();
    Picture expected = blackScreen();
    expected.fill(Rect(5, 5, 20, 20), Rgba::of(Color::red));
    EXPECT_PICTURE(screen(), expected, 1, false);

    DrawPool* ui = g_drawPool.get(DrawPoolType::FOREGROUND);
    recordUi(draw);
    // The second recording equals the first and comes within the refresh delay, so it is dropped
    // instead of handed over. This relies on both recordings running close together in time.
    EXPECT_FALSE(ui->isFrameReady());
    // Wipes the first result, so the red square in the next check has to come from the picture
    // kept in the pool's framebuffer and not from pixels left on the screen.
    clearScreen();
    g_drawPool.draw();
    EXPECT_PICTURE(screen(), expected, 1, false);

    // A change is handed over at once; a repaint request lets an equal frame through.
    recordUi([] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::green); });
    EXPECT_TRUE(ui->isFrameReady());
    // Takes the green frame. Without this, the flag would still be set by that frame and the next
    // check could not tell whether the repeat was dropped.
    g_drawPool.draw();
    recordUi([] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::green); });
    EXPECT_FALSE(ui->isFrameReady());
    // Must come before the recording it is meant for: the choice to keep or drop a frame has been
    // made by the time recordUi() returns.
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
    recordUi([] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::green); });
    EXPECT_TRUE(ui->isFrameReady());
}

TEST_F(DrawPoolManagerTest, UiPoolHasAPictureOnlyOnceAFrameWasDrawnSinceItsLastResize)
{
    // A screenshot waits for this: a framebuffer that no frame reached yet is black.
    DrawPool* ui = g_drawPool.get(DrawPoolType::FOREGROUND);
    EXPECT_FALSE(ui->hasPicture());
    // A replay with nothing recorded must not mark the framebuffer as holding a picture, even
    // though draw() ran.
    g_drawPool.draw();
    EXPECT_FALSE(ui->hasPicture()) << "no frame was recorded";
    recordUi([] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::red); });
    g_drawPool.draw();
    EXPECT_TRUE(ui->hasPicture());
    g_drawPool.draw();
    EXPECT_TRUE(ui->hasPicture()) << "replaying the kept picture keeps it";

    // A new size makes the old picture unusable, so hasPicture() falls back to false until another
    // frame has been replayed.
    ui->resize(Size(WIDTH / 2, HEIGHT / 2));
    EXPECT_FALSE(ui->hasPicture());
    ui->resize(Size(WIDTH / 2, HEIGHT / 2));
    EXPECT_FALSE(ui->hasPicture()) << "the same size again leaves it as it was";
    // The same square as in the frame before the resize, recorded straight after it. It still has
    // to reach the framebuffer, so a resize must also keep the comparison with the last frame from
    // dropping an equal one.
    recordUi([] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::red); });
    g_drawPool.draw();
    EXPECT_TRUE(ui->hasPicture());
}

TEST_F(DrawPoolManagerTest, ExactRepeatsAreDroppedButRectanglesOfAnotherSizeAreNot)
{
    recordUi([] {
        g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::red);
        g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::red);
    });
    // One filled rectangle is two triangles of three vertices with two floats each: 2 × 3 × 2 =
    // 12. Two recorded copies would give 24.
    EXPECT_EQ(recordedFloats(DrawPoolType::FOREGROUND), 12u);
    g_drawPool.draw();

    recordUi([] {
        // These two share their top left corner and colour and differ in size alone, so a
        // comparison that looked at less than the whole rectangle would lose one of them. The two
        // triangles below likewise differ in their first point alone.
        g_drawPool.addFilledRect(Rect(5, 5, 10, 10), Color::red);
        g_drawPool.addFilledRect(Rect(5, 5, 40, 30), Color::red);
        g_drawPool.addBoundingRect(Rect(100, 100, 20, 20), Color::green, 1);
        g_drawPool.addBoundingRect(Rect(130, 100, 20, 20), Color::green, 1);
        g_drawPool.addFilledTriangle(Point(0, 15), Point(5, 5), Point(10, 10), Color::blue);
        g_drawPool.addFilledTriangle(Point(1, 0), Point(5, 5), Point(10, 10), Color::blue);
    });
    // A border is four filled edges, 4 × 12 = 48 floats, and a triangle is 3 × 2 = 6. The sum is
    // 24 + 96 + 12 = 132, so a single dropped shape changes it.
    EXPECT_EQ(recordedFloats(DrawPoolType::FOREGROUND), 12u * 2 + 48u * 2 + 6u * 2);
    g_drawPool.draw();
    const Picture picture = screen();
    // (40, 30) lies inside the 40 × 30 rectangle but outside the 10 × 10 one, so red here proves
    // that the larger one was drawn. (130, 110) lies on the left edge of the second border.
    EXPECT_TRUE(picture.at(40, 30).near(Rgba::of(Color::red), 1, false));
    EXPECT_TRUE(picture.at(130, 110).near(Rgba::of(Color::green), 1, false));
}

// A stretch is a run of recorded drawings that later frames can put in again without making the
// calls. The first frame captures two stretches with freshly drawn squares between them; the later
// frames replay both and vary what lies between.
TEST_F(DrawPoolManagerTest, KeptStretchesDrawAgainAllTheyDrewAroundWhatIsDrawnAnew)
{
    DrawPool* ui = g_drawPool.get(DrawPoolType::FOREGROUND);
    DrawPool::Stretch before;
    DrawPool::Stretch after;
    std::optional<DrawPool::Context> context;
    // What each frame draws anew: green squares, under the clip that the first stretch set.
    const auto drawAnew = [](std::initializer_list<int> lefts) {
        for (const int left : lefts)
            g_drawPool.addFilledRect(Rect(left, 10, 20, 20), Color::green);
    };
    recordUi([&] {
        ui->beginStretch();
        g_drawPool.addFilledRect(Rect(10, 10, 20, 20), Color::red);
        // Set after the red square, so red keeps its full height of 20, while the green squares
        // from y 10 to 30 are cut at 25 and end up 15 high.
        g_drawPool.setClipRect(Rect(0, 0, WIDTH, 25));
        ui->endStretch(before);
        // Taken right after the first stretch ends, while its clip is still in force. Later frames
        // need this state to go on drawing as if the stretch had just been recorded by calls.
        context = ui->getContext();
        drawAnew({ 40 });
        ui->beginStretch();
        // A repeat of the square before the stretch, then one that would join its object: the
        // stretch holds both, for frames that do not draw that square anew.
        g_drawPool.addFilledRect(Rect(40, 10, 20, 20), Color::green);
        g_drawPool.addFilledRect(Rect(70, 10, 20, 20), Color::green);
        ui->endStretch(after);
    });
    ASSERT_TRUE(context);
    g_drawPool.draw();

    // Rebuilds the frame in its first order: stretch, saved context, new squares, stretch. The
    // context has to be set before drawAnew(), because that is what gives the new squares the clip
    // at y 25.
    const auto again = [&](std::initializer_list<int> lefts) {
        recordUi([&] {
            ui->recordStretch(before);
            ui->setContext(*context);
            drawAnew(lefts);
            ui->recordStretch(after);
        });
    };
    // Without the fresh square at 40, that square has to come from the second stretch, although in
    // the first frame it was a repeat of one already drawn.
    again({});
    ASSERT_TRUE(ui->isFrameReady());
    clearScreen();
    g_drawPool.draw();
    Picture expected = blackScreen();
    expected.fill(Rect(10, 10, 20, 20), Rgba::of(Color::red));
    expected.fill(Rect(40, 10, 20, 15), Rgba::of(Color::green));
    expected.fill(Rect(70, 10, 20, 15), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 1, false);

    // Drawn again the same: nothing to hand over.
    again({});
    // Equality is judged on what the stretches put into the frame, so a frame built from kept
    // stretches can be dropped like one built from calls.
    EXPECT_FALSE(ui->isFrameReady());

    again({ 100 });
    ASSERT_TRUE(ui->isFrameReady());
    g_drawPool.draw();
    // The earlier squares stay in the expectation, since the frame holds both stretches as well as
    // the new square. Its height of 15 shows that the restored context carried the clip.
    expected.fill(Rect(100, 10, 20, 15), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 1, false);

    // No context while a temporary framebuffer is bound: drawing there cannot go on later.
    recordUi([&] {
        // While the temporary framebuffer is bound, getContext() gives an empty optional, so a
        // caller has to test the result before using it. Releasing the framebuffer makes a context
        // available again.
        ui->bindFrameBuffer(Size(8, 8));
        EXPECT_FALSE(ui->getContext());
        ui->releaseFrameBuffer(Rect(0, 0, 8, 8));
        EXPECT_TRUE(ui->getContext());
    });
}

TEST_F(DrawPoolManagerTest, PoolWithoutFramebufferShowsItsLastFrameAgain)
{
    recordLight([] { g_drawPool.addFilledRect(Rect(30, 30, 10, 10), Color::green); });
    g_drawPool.draw();
    // The light pool has no framebuffer to keep a picture in. With the screen wiped and nothing
    // new recorded, the second draw() has to replay the recorded objects themselves to bring the
    // square back.
    clearScreen();
    g_drawPool.draw();
    Picture expected = blackScreen();
    expected.fill(Rect(30, 30, 10, 10), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 1, false);
    EXPECT_FALSE(g_drawPool.getScreenFrameBuffer());
}

TEST_F(DrawPoolManagerTest, DrawStateIsAppliedAtReplay)
{
    recordLight([] {
        g_drawPool.setClipRect(Rect(0, 0, 15, 100));
        g_drawPool.addFilledRect(Rect(0, 0, 30, 10), Color::red);
        // An empty rectangle takes the clip off. Otherwise the limit at x 15 would also cut away
        // the shapes that follow at x 56 and 100.
        g_drawPool.setClipRect(Rect());

        g_drawPool.pushTransformMatrix();
        g_drawPool.translate(100, 0);
        g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::green);
        g_drawPool.popTransformMatrix();

        // A quarter turn about (60, 60): the 20 × 4 bar to its right ends up below it.
        g_drawPool.pushTransformMatrix();
        // The turn maps an offset (dx, dy) from the centre to (-dy, dx). The bar's dx of 0 to 20
        // becomes its height and its dy of 0 to 4 reaches left, which gives Rect(56, 60, 4, 20).
        g_drawPool.rotate(Point(60, 60), static_cast<float>(M_PI / 2));
        g_drawPool.addFilledRect(Rect(60, 60, 20, 4), Color::blue);
        g_drawPool.popTransformMatrix();

        // The second argument limits the opacity to the next drawing. The first white square comes
        // out as 255 × 0.5, about 128, and the second is fully white again.
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.addFilledRect(Rect(0, 150, 10, 10), Color::white);
        g_drawPool.addFilledRect(Rect(20, 150, 10, 10), Color::white);

        // Also for one drawing. With 0x40 = 64 in each channel, the result is 64 × (1 - 64 / 255),
        // about 48, which tells this mode apart from plain drawing, where 64 would arrive.
        g_drawPool.setCompositionMode(CompositionMode::ADD, true);
        g_drawPool.addFilledRect(Rect(40, 150, 10, 10), Color(0xff404040u));
    });
    g_drawPool.draw();

    Picture expected = blackScreen();
    expected.fill(Rect(0, 0, 15, 10), Rgba::of(Color::red));
    expected.fill(Rect(100, 0, 10, 10), Rgba::of(Color::green));
    expected.fill(Rect(56, 60, 4, 20), Rgba::of(Color::blue));
    expected.fill(Rect(0, 150, 10, 10), { 128, 128, 128, 255 });
    expected.fill(Rect(20, 150, 10, 10), Rgba::of(Color::white));
    // Addition over black: source × (1 − source).
    expected.fill(Rect(40, 150, 10, 10), { 48, 48, 48, 255 });
    EXPECT_PICTURE(screen(), expected, 2, false);
}

TEST_F(DrawPoolManagerTest, TemporaryFramebufferDrawsItsPictureIntoTheDestination)
{
    recordLight([] {
        DrawPool* pool = g_drawPool.getCurrentPool();
        g_drawPool.setOpacity(0.5f);
        // Binding starts a fresh state one level up, so the half opacity set before does not
        // affect what is drawn into the temporary framebuffer. Releasing goes back to the outer
        // state, and that opacity then applies once, to the finished picture.
        pool->bindFrameBuffer(Size(32, 32));
        EXPECT_FLOAT_EQ(pool->getOpacity(), 1.f);
        EXPECT_EQ(pool->getStateIndex(), 1);
        g_drawPool.addFilledRect(Rect(0, 0, 16, 32), Color::red);
        // The red half covers x 0 to 16 of the 32 wide buffer. Flipped, it covers 16 to 32, so on
        // the screen it starts at 100 + 16 = 116.
        pool->releaseFrameBuffer(Rect(100, 50, 32, 32), FrameBuffer::FLIP_HORIZONTAL);
        EXPECT_EQ(pool->getStateIndex(), 0);
        g_drawPool.setOpacity(1.f);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::green);
    });
    g_drawPool.draw();

    Picture expected = blackScreen();
    // Mirrored, and drawn with the state around it: half opacity.
    expected.fill(Rect(116, 50, 16, 32), { 128, 0, 0, 255 });
    expected.fill(Rect(0, 0, 8, 8), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 2, false);
    // Framebuffer 0 is OpenGL's default one. Ending the replay on another would send later drawing
    // and the read-back to the wrong target.
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
}

TEST_F(DrawPoolManagerTest, TexturesAreUploadedAtTheirFirstReplayAndSampledByPixel)
{
    const TexturePtr texture = quadrantTexture();
    // Id 0 means that no OpenGL texture exists yet. Recording works with such a texture, and the
    // upload waits for the replay, where the OpenGL context is in use.
    EXPECT_EQ(texture->getId(), 0u);
    recordLight([&] {
        // Each source pixel is stretched to 20 × 20. The expected blocks have hard edges, so
        // sampling must take the nearest pixel; smoothing would mix the colours at the borders.
        g_drawPool.addTexturedRect(Rect(10, 10, 40, 40), texture, Rect(0, 0, 2, 2));
        // The source rectangle picks the lower right pixel, which is white. The colour multiplies
        // the texture, so white turns into exactly the tint.
        g_drawPool.addTexturedRect(Rect(60, 10, 20, 20), texture, Rect(1, 1, 1, 1), Color::red);
        g_drawPool.addTexturedPos(texture, 100, 100);
    });
    g_drawPool.draw();
    EXPECT_NE(texture->getId(), 0u);

    Picture expected = blackScreen();
    expected.fill(Rect(10, 10, 20, 20), Rgba::of(Color::red));
    expected.fill(Rect(30, 10, 20, 20), Rgba::of(Color::green));
    expected.fill(Rect(10, 30, 20, 20), Rgba::of(Color::blue));
    expected.fill(Rect(30, 30, 20, 20), Rgba::of(Color::white));
    // White tinted red.
    expected.fill(Rect(60, 10, 20, 20), Rgba::of(Color::red));
    expected.fill(Rect(100, 100, 1, 1), Rgba::of(Color::red));
    expected.fill(Rect(101, 100, 1, 1), Rgba::of(Color::green));
    expected.fill(Rect(100, 101, 1, 1), Rgba::of(Color::blue));
    expected.fill(Rect(101, 101, 1, 1), Rgba::of(Color::white));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(DrawPoolManagerTest, ReplaceColourProgramCannotBeOverriddenWhileSet)
{
    recordLight([] {
        DrawPool* pool = g_drawPool.getCurrentPool();
        const auto replace = g_painter->getReplaceColorProgram();
        g_drawPool.setShaderProgram(replace);
        EXPECT_EQ(pool->getShaderRefreshDelay(), 0);
        // While the replace colour program is set, neither another program nor a reset takes its
        // place, and the refresh delay stays 0 as well.
        g_drawPool.setShaderProgram(g_painter->getSolidProgram());
        g_drawPool.resetShaderProgram();
        EXPECT_EQ(pool->getShaderProgram(), replace);
        EXPECT_EQ(pool->getShaderRefreshDelay(), 0);

        // These two calls do what resetShaderProgram() could not: after them another program is
        // accepted, as the changed refresh delay shows.
        g_drawPool.resetOnlyOnceParameters();
        pool->beginFrame();
        g_drawPool.setShaderProgram(g_painter->getSolidProgram(), true);
        EXPECT_EQ(pool->getShaderRefreshDelay(), DrawPool::SHADER_REFRESH_DELAY);
        // Spends the program that was set for one drawing, so the pool has none afterwards.
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::red);
        EXPECT_EQ(pool->getShaderProgram(), nullptr);
    });
}

// A drawing that yields no geometry must still use up parameters set for one drawing. If it left
// them, the next visible shape would wrongly be drawn at half opacity. Each step sets the opacity
// again, so the four cases are tested independently.
TEST_F(DrawPoolManagerTest, SkippedDrawingsStillSpendOneShotParameters)
{
    recordLight([] {
        g_drawPool.setOpacity(0.5f, true);
        // The third point equals the first, so the triangle has no area. The other cases are an
        // empty destination, a border of width 0 and an empty source rectangle.
        g_drawPool.addFilledTriangle(Point(0, 0), Point(10, 0), Point(0, 0), Color::red);
        EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f);
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.addFilledRect(Rect(), Color::red);
        EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f);
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.addBoundingRect(Rect(0, 0, 5, 5), Color::red, 0);
        EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f);
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.addTexturedRect(Rect(0, 0, 5, 5), quadrantTexture(), Rect());
        EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f);
    });
    EXPECT_TRUE(g_drawPool.get(DrawPoolType::LIGHT)->getNextList().empty());
}

TEST_F(DrawPoolManagerTest, MapPoolCallbacksSurroundItsPicture)
{
    DrawPool* map = g_drawPool.get(DrawPoolType::MAP);
    // The same size as the destination rectangle below, so the picture reaches the screen
    // unscaled, with its corner at (20, 20).
    map->resize(Size(64, 64));
    std::vector<std::string> calls;
    map->onBeforeDraw([&calls] { calls.push_back("before"); });
    map->onAfterDraw([&calls] { calls.push_back("after"); });
    g_drawPool.preDraw(
        DrawPoolType::MAP,
        [&calls] {
            g_drawPool.addFilledRect(Rect(0, 0, 64, 64), Color(0x800000ffu));
            g_drawPool.addAction([&calls] { calls.push_back("action"); });
        },
        nullptr, Rect(20, 20, 64, 64), Rect(), Color::black);
    g_drawPool.draw();
    // The action is part of the recorded frame and runs while that frame is replayed into the
    // framebuffer. The two hooks enclose the later step that puts the framebuffer's picture on the
    // screen, hence this order.
    EXPECT_EQ(calls, (std::vector<std::string>{ "action", "before", "after" }));
    // Alpha writing off and blending off while the picture is drawn: the half red arrives
    // as it was blended over the black clear colour.
    EXPECT_TRUE(screen().at(30, 30).near({ 128, 0, 0, 255 }, 2, false));

    // No new frame: the picture is drawn again without the replay.
    calls.clear();
    clearScreen();
    g_drawPool.draw();
    // The hooks belong to the pool and run at each showing, while the action belongs to the frame
    // and does not run again when the kept picture is reused.
    EXPECT_EQ(calls, (std::vector<std::string>{ "before", "after" }));
    EXPECT_TRUE(screen().at(30, 30).near({ 128, 0, 0, 255 }, 2, false));
}

// Every way a pool lets go of a callback it holds, with an owner that only the callback keeps
// alive and that reaches the pool again as it goes (a map view takes its hooks back, a scope
// resets the shader it set): the callback is destroyed once, the owner with it.
TEST_F(DrawPoolManagerTest, EveryReleaseOfACallbackLetsItsOwnerReachThePoolAgain)
{
    using Reach = std::function<void(DrawPool&)>;
    // Its destructor calls back into the pool while the pool is in the middle of letting the
    // callback go, and then counts. The raw pool pointer requires the pool to outlive the owner.
    struct Owner
    {
        DrawPool* pool;
        Reach reach;
        int* destroyed;
        ~Owner()
        {
            reach(*pool);
            ++*destroyed;
        }
    };
    struct Case
    {
        const char* what;
        std::function<void(DrawPool&, std::function<void()>)> install;
        Reach release;
        // What the owner does to the pool as it goes.
        Reach reach;
    };
    const PainterShaderProgramPtr shader = g_painter->getSolidProgram();
    const Reach releasePool = [](DrawPool& pool) { pool.release(); };
    const Reach resetShader = [](DrawPool& pool) { pool.resetShaderProgram(); };
    const Case cases[] = {
        { "the before-draw hook at the pool's release", [](DrawPool& pool, std::function<void()> callback) { pool.onBeforeDraw(std::move(callback)); },
            releasePool, [](DrawPool& pool) { pool.onBeforeDraw(nullptr); } },
        { "the after-draw hook at the pool's release", [](DrawPool& pool, std::function<void()> callback) { pool.onAfterDraw(std::move(callback)); },
            releasePool, [](DrawPool& pool) { pool.onAfterDraw(nullptr); } },
        { "a shader's action when the shader is reset",
            [shader](DrawPool& pool, std::function<void()> callback) { pool.setShaderProgram(shader, false, std::move(callback)); }, resetShader,
            resetShader },
        { "a saved shader action at the next frame",
            [shader](DrawPool& pool, std::function<void()> callback) {
                pool.setShaderProgram(shader, false, std::move(callback));
                // Setting a program for one drawing on top of a lasting one makes the pool put the
                // lasting one aside, together with its action. beginFrame() then lets go of that
                // saved action, a different path from a plain reset.
                pool.setShaderProgram(shader, true);
            },
            [](DrawPool& pool) { pool.beginFrame(); }, [](DrawPool& pool) { pool.setShaderProgram(nullptr, true); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pool of its own for each case, so hooks and shaders from one case cannot reach the
        // next or the global pools.
        DrawPool pool(DrawPoolType::FOREGROUND);
        int destroyed = 0;
        auto owner = std::make_shared<Owner>(&pool, c.reach, &destroyed);
        // The callback does nothing when called; it matters for the reference to the owner that it
        // holds. Once the test's own reference is reset below, the callback is what keeps the
        // owner alive.
        c.install(pool, [owner] {});
        owner.reset();
        // Proves that the pool still holds the callback. Otherwise the count of 1 after the
        // release could come from an earlier destruction.
        ASSERT_EQ(destroyed, 0);
        c.release(pool);
        // A count of 0 would mean the callback was kept, and 2 that the owner's call back into the
        // pool destroyed it a second time.
        EXPECT_EQ(destroyed, 1);
    }
}

TEST_F(DrawPoolManagerTest, FramesRecordedOnAnotherThreadArriveWhole)
{
    std::thread worker([] {
        recordLight([] {
            EXPECT_EQ(DrawPoolManager::getCurrentType(), DrawPoolType::LIGHT);
            g_drawPool.addFilledRect(Rect(50, 50, 10, 10), Color::blue);
        });
    });
    // Checked before the join on purpose: the type being recorded is kept per thread, so this
    // thread reads LAST even while the worker is recording.
    EXPECT_EQ(DrawPoolManager::getCurrentType(), DrawPoolType::LAST);
    // The join guarantees that the frame is complete before it is replayed. The replay stays on
    // this thread, because an OpenGL context is current on one thread at a time.
    worker.join();
    g_drawPool.draw();
    EXPECT_TRUE(screen().at(55, 55).near(Rgba::of(Color::blue), 1, false));
}

TEST_F(DrawPoolManagerTest, StatsNameMissingAtlasesDisabled)
{
    EXPECT_EQ(g_drawPool.getStats(), "map=disabled | fg=disabled");
}

TEST_F(DrawPoolManagerTest, AtlasTexturesAreCopiedAtReplayAndThenShareOneDrawCall)
{
    const auto atlas = std::make_shared<TextureAtlas>(1, 256, true);
    // The first argument is the map atlas and the second the foreground one, so the stats below
    // still report the map atlas as disabled.
    g_drawPool.init(nullptr, atlas);
    const TexturePtr red = plainTexture(Color::red, 8);
    const TexturePtr green = plainTexture(Color::green, 8);
    red->allowAtlasCache();
    green->allowAtlasCache();
    const auto record = [&] {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            g_drawPool.addTexturedRect(Rect(10, 10, 8, 8), red, Rect(0, 0, 8, 8));
            g_drawPool.addTexturedRect(Rect(30, 10, 16, 16), green, Rect(0, 0, 8, 8));
        });
    };
    Picture expected = blackScreen();
    expected.fill(Rect(10, 10, 8, 8), Rgba::of(Color::red));
    expected.fill(Rect(30, 10, 16, 16), Rgba::of(Color::green));

    // First frame: not uploaded yet, so drawn from the textures themselves and placed in the
    // atlas during the replay.
    record();
    const auto& first = g_drawPool.get(DrawPoolType::FOREGROUND_MAP)->getNextList();
    // Two different textures cannot be drawn together, so each rectangle needs an object of its
    // own. The list is looked at before draw() takes the frame.
    ASSERT_EQ(first.size(), 2u);
    g_drawPool.draw();
    EXPECT_PICTURE(screen(), expected, 1, false);
    const AtlasRegion* region = red->getAtlas(1);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->isEnabled());
    ASSERT_NE(green->getAtlas(1), nullptr);
    EXPECT_EQ(green->getAtlas(1)->atlasTexture, region->atlasTexture);

    // Next frame: both come from the one layer texture, in one object.
    clearScreen();
    record();
    const auto& second = g_drawPool.get(DrawPoolType::FOREGROUND_MAP)->getNextList();
    // With both pictures in one atlas texture, the two rectangles no longer differ in state and
    // are joined into one object, which means one draw call.
    ASSERT_EQ(second.size(), 1u);
    // The object names the atlas texture by its id and holds no texture pointer, unlike an object
    // drawn from a texture that is still to be uploaded.
    EXPECT_EQ(second[0].state.textureId, region->atlasTexture->getId());
    EXPECT_FALSE(second[0].state.texture);
    g_drawPool.draw();
    EXPECT_PICTURE(screen(), expected, 1, false);

    const std::string stats = g_drawPool.getStats();
    // rfind() with start position 0 can match at the beginning alone, so this is a test for a
    // prefix; what the stats print after the count is left open.
    EXPECT_EQ(stats.rfind("map=disabled | fg=size=256x256 cached=2", 0), 0u) << stats;
}

// A screenshot asked for after round `request` waits for showsRoundAfter(request): the main thread
// must show a UI frame of a later round, that round must have ended, and the other pools must
// show what they recorded in it.
TEST_F(DrawPoolManagerTest, WhatIsShownCountsAsNewOnlyOnceAWholeLaterRoundIsDrawn)
{
    DrawPool* ui = g_drawPool.get(DrawPoolType::FOREGROUND);
    g_drawPool.beginRound();
    recordUi([] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::red); });
    g_drawPool.endRound();
    g_drawPool.draw();
    ASSERT_TRUE(ui->hasPicture());

    // The number of the round that has just ended. What is on the screen was recorded in that
    // round, so it does not count as later.
    const uint64_t request = g_drawPool.getRound();
    EXPECT_FALSE(g_drawPool.showsRoundAfter(request)) << "a picture, but recorded before the request";

    g_drawPool.beginRound();
    recordUi([] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::green); });
    EXPECT_FALSE(g_drawPool.showsRoundAfter(request)) << "the new UI frame is not drawn yet";
    // Drawing in the middle of a round shows the new UI frame, but the round can still record
    // other pools, so the answer has to stay false until endRound() and the draw of the light
    // frame.
    g_drawPool.draw();
    EXPECT_FALSE(g_drawPool.showsRoundAfter(request)) << "its round is still recording other pools";
    recordLight([] { g_drawPool.addFilledRect(Rect(40, 40, 10, 10), Color::blue); });
    g_drawPool.endRound();
    EXPECT_FALSE(g_drawPool.showsRoundAfter(request)) << "the light frame of that round is not drawn yet";
    g_drawPool.draw();
    EXPECT_TRUE(g_drawPool.showsRoundAfter(request));
    // No round later than the current one exists, so asking with the newest number must give
    // false.
    EXPECT_FALSE(g_drawPool.showsRoundAfter(g_drawPool.getRound()));

    const Picture picture = screen();
    EXPECT_TRUE(picture.at(10, 10).near(Rgba::of(Color::green), 1, false)) << picture.at(10, 10);
    EXPECT_TRUE(picture.at(45, 45).near(Rgba::of(Color::blue), 1, false)) << picture.at(45, 45);

    // A pool recorded again in a round after that one may show either frame.
    g_drawPool.beginRound();
    recordLight([] { g_drawPool.addFilledRect(Rect(40, 40, 10, 10), Color::white); });
    g_drawPool.endRound();
    EXPECT_TRUE(g_drawPool.showsRoundAfter(request));
}

// Frames equal to the last are dropped while the UI pool's refresh delay runs: a dropped frame
// of a later round stands for the picture it left in place, so the shot does not wait for a
// change that never comes.
TEST_F(DrawPoolManagerTest, AnUnchangedFrameOfALaterRoundCountsAsThePictureItLeftInPlace)
{
    DrawPool* ui = g_drawPool.get(DrawPoolType::FOREGROUND);
    const auto red = [] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::red); };
    g_drawPool.beginRound();
    recordUi(red);
    g_drawPool.endRound();
    g_drawPool.draw();

    // The picture shown already.
    uint64_t request = g_drawPool.getRound();
    g_drawPool.beginRound();
    recordUi(red);
    ASSERT_FALSE(ui->isFrameReady()) << "an equal frame within the delay is dropped";
    g_drawPool.endRound();
    // True without another draw(): the dropped frame equals the one already on the screen, so that
    // picture counts for the later round.
    EXPECT_TRUE(g_drawPool.showsRoundAfter(request));

    // The frame still waiting for the main thread.
    const auto green = [] { g_drawPool.addFilledRect(Rect(5, 5, 20, 20), Color::green); };
    g_drawPool.beginRound();
    recordUi(green);
    g_drawPool.endRound();
    request = g_drawPool.getRound();
    g_drawPool.beginRound();
    // Equal to the green frame that still waits to be drawn, so it is dropped and stands for that
    // one. The screen still shows red, which is why the answer is false until draw() has replayed
    // the waiting frame.
    recordUi(green);
    g_drawPool.endRound();
    EXPECT_FALSE(g_drawPool.showsRoundAfter(request));
    g_drawPool.draw();
    EXPECT_TRUE(g_drawPool.showsRoundAfter(request));
    EXPECT_TRUE(screen().at(10, 10).near(Rgba::of(Color::green), 1, false));
}
