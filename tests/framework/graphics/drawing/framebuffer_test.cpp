// Off-screen targets: texture life, binding and clearing, and drawing their picture.
#include <gtest/gtest.h>

#include <physfs.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "framework/graphics/drawing/coordsshapes.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/resources/resourcemanager.h"

namespace {

// Draws into off-screen targets on a live OpenGL context and compares what comes back, pixel by
// pixel or through getters. The usual path is resize, which makes the texture, then bind, fill and
// release, and afterwards prepare and draw to put the picture on the screen. Drawing goes through
// the global g_painter, whose resolution, projection and colour are shared with the targets, so
// the tests also check what bind and release do to them. The screenshot test follows a picture on
// to a PNG file in a temporary folder.
class FrameBufferTest : public GlTest
{
protected:
    // Draws to whichever target is bound at the moment, and leaves the painter's colour set to the
    // one given.
    static void fill(const Rect& rect, const Color& color)
    {
        CoordsBuffer buffer;
        coords::addRect(buffer, rect);
        g_painter->setColor(color);
        g_painter->drawCoords(buffer);
    }
};

} // namespace

TEST_F(FrameBufferTest, ResizeMakesTheTextureOnlyWhenTheSizeChanges)
{
    FrameBuffer framebuffer;
    EXPECT_NE(framebuffer.getId(), 0u);
    EXPECT_FALSE(framebuffer.isValid());

    EXPECT_TRUE(framebuffer.resize(Size(32, 16)));
    const TexturePtr texture = framebuffer.getTexture();
    // The lines below dereference the texture, so a null one has to end the test here.
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(32, 16));
    EXPECT_TRUE(texture->isUpsideDown());
    EXPECT_TRUE(texture->isSmooth());

    EXPECT_FALSE(framebuffer.resize(Size(32, 16)));
    EXPECT_EQ(framebuffer.getTexture(), texture);

    // Changing the smoothing invalidates the target, so a resize to the very same size now has to
    // make a new texture and return true.
    framebuffer.setSmooth(false);
    EXPECT_FALSE(framebuffer.isValid());
    EXPECT_TRUE(framebuffer.resize(Size(32, 16)));
    EXPECT_NE(framebuffer.getTexture(), texture);
    EXPECT_FALSE(framebuffer.getTexture()->isSmooth());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages().empty()) << messages().front();
}

TEST_F(FrameBufferTest, BindClearsAndReleaseRestoresTheTarget)
{
    // The two sizes differ, so the painter's resolution tells which target is in force.
    FrameBuffer outer;
    outer.resize(Size(40, 30));
    FrameBuffer inner;
    inner.resize(Size(20, 10));
    // The colour has to be set before bind, because bind is what clears the target.
    inner.setColorClear(Color::red);

    const Matrix3 screenProjection = g_painter->getProjectionMatrix();
    outer.bind();
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), outer.getId());
    EXPECT_EQ(g_painter->getResolution(), Size(40, 30));
    EXPECT_TRUE(g_painter->getAlphaWriting());
    EXPECT_PICTURE(Picture::read(40, 30), Picture(40, 30), 0, true);

    inner.bind();
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), inner.getId());
    // A colour other than transparent is drawn as a quad instead of cleared.
    EXPECT_PICTURE(Picture::read(20, 10), Picture(20, 10, Rgba::of(Color::red)), 0, true);
    // Release goes back to the target that was bound before, so nested targets are released in
    // reverse order: inner gives way to outer, and outer to the screen with id 0.
    inner.release();

    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), outer.getId());
    EXPECT_EQ(g_painter->getResolution(), Size(40, 30));
    outer.release();
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
    EXPECT_EQ(g_painter->getResolution(), Size(WIDTH, HEIGHT));
    EXPECT_EQ(g_painter->getProjectionMatrix().hash(), screenProjection.hash());
}

TEST_F(FrameBufferTest, PrepareOrdersTheTextureCornersByFlip)
{
    FrameBuffer framebuffer;
    framebuffer.resize(Size(64, 64));
    struct Case
    {
        // The corners are expected after the flip. A horizontal flip swaps s1 and s2, a vertical
        // one t1 and t2, and the value 7 expects the same order as FLIP_NONE.
        uint8_t flip;
        float s1, t1, s2, t2;
    };
    // Source (2, 3) to (11, 8): s1 2, t1 3, s2 12, t2 9.
    const Case cases[] = {
        { FrameBuffer::FLIP_NONE, 2, 3, 12, 9 },
        { FrameBuffer::FLIP_HORIZONTAL, 12, 3, 2, 9 },
        { FrameBuffer::FLIP_VERTICAL, 2, 9, 12, 3 },
        { 7, 2, 3, 12, 9 },
    };
    for (const Case& c : cases) {
        framebuffer.prepare(Rect(0, 0, 5, 5), Rect(2, 3, 10, 6), Color::alpha, c.flip);
        const auto& t = framebuffer.getDrawCoords().getTextureCoordArray();
        // Two triangles of three corners with two coordinates each make 12 floats: (s1,t1),
        // (s2,t1), (s1,t2), then (s1,t2), (s2,t1), (s2,t2).
        ASSERT_EQ(t.size(), 12u);
        const std::vector<float> expected{ c.s1, c.t1, c.s2, c.t1, c.s1, c.t2, c.s1, c.t2, c.s2, c.t1, c.s2, c.t2 };
        EXPECT_EQ(t, expected) << "flip " << int(c.flip);
    }

    // Invalid rectangles stand for the whole texture; the colour becomes the clear colour.
    framebuffer.prepare(Rect(), Rect(), Color::blue);
    EXPECT_EQ(framebuffer.getDrawCoords().getVertexArray(),
        (std::vector<float>{ 0, 0, 64, 0, 0, 64, 0, 64, 64, 0, 64, 64 }));
    EXPECT_EQ(framebuffer.getColorClear().rgba(), Color::blue.rgba());
}

TEST_F(FrameBufferTest, PicturesComeOutUprightAndFlipped)
{
    FrameBuffer framebuffer;
    // Set before resize, since a change of smoothing would invalidate a texture that is already
    // there.
    framebuffer.setSmooth(false);
    framebuffer.resize(Size(32, 32));
    framebuffer.bind();
    // The red block fills half the width and a quarter of the height from the top left corner, so
    // each flip moves it to a different place.
    fill(Rect(0, 0, 16, 8), Color::red);
    framebuffer.release();

    struct Case
    {
        uint8_t flip;
        // Where the block lands on the screen. Flipped horizontally it starts at 100 + 32 - 16 =
        // 116, flipped vertically at 50 + 32 - 8 = 74.
        Rect red;
    };
    const Case cases[] = {
        { FrameBuffer::FLIP_NONE, Rect(100, 50, 16, 8) },
        { FrameBuffer::FLIP_HORIZONTAL, Rect(116, 50, 16, 8) },
        { FrameBuffer::FLIP_VERTICAL, Rect(100, 74, 16, 8) },
    };
    for (const Case& c : cases) {
        clearScreen();
        // The fill above set the colour to red; the reset puts back white and the other defaults
        // before each picture is drawn.
        g_painter->resetState();
        framebuffer.prepare(Rect(100, 50, 32, 32), Rect(), Color::alpha, c.flip);
        framebuffer.draw();
        Picture expected = blackScreen();
        expected.fill(c.red, Rgba::of(Color::red));
        EXPECT_PICTURE(screen(), expected, 1, false);
    }
}

TEST_F(FrameBufferTest, DisabledBlendingCopiesThePictureAsItIs)
{
    FrameBuffer framebuffer;
    framebuffer.setSmooth(false);
    framebuffer.resize(Size(8, 8));
    framebuffer.bind();
    // Red at alpha 128 is blended into the cleared target, which leaves 255 × 128 / 255 = 128
    // there. Another blend on the way to the screen would scale it by alpha again.
    fill(Rect(0, 0, 8, 8), Color(0x800000ffu));
    framebuffer.release();

    clearScreen();
    g_painter->resetState();
    g_painter->setAlphaWriting(true);
    framebuffer.setDisableBlend(true);
    framebuffer.prepare(Rect(0, 0, 8, 8), Rect());
    framebuffer.draw();
    // Blending is off for the framebuffer's own draw only and has to be on again for whatever is
    // drawn next.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    const Rgba copied = screen().at(4, 4);
    // Blended, the red would have been halved over black.
    EXPECT_NEAR(copied.r, 128, 2);
    EXPECT_EQ(copied.g, 0);
    EXPECT_EQ(g_painter->getCompositionMode(), CompositionMode::NORMAL);
}

TEST_F(FrameBufferTest, ScreenshotSavesTheCroppedPictureOpaque)
{
    // PhysFS is initialised once per process, so the test starts it, and later shuts it down, only
    // if nobody else had it running.
    const bool ownPhysFs = !PHYSFS_isInit();
    if (ownPhysFs) {
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
    }
    // The string must be writable, because mkdtemp replaces the six X characters in place.
    std::string folder = (std::filesystem::temp_directory_path() / "vemrix-screenshot-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    ASSERT_TRUE(g_resources.setWriteDir(folder));

    // 1000 × 800 with a crop of 96 × 96: 904 × 704 pixels from (32, 64) counted from the
    // bottom, which is (32, 32) from the top.
    FrameBuffer framebuffer;
    framebuffer.setSmooth(false);
    framebuffer.resize(Size(1000, 800));
    framebuffer.bind();
    // Red and blue mark the first and last pixel inside the crop: 32 + 904 - 1 = 935 and 32 + 704
    // - 1 = 735. The green ones lie just outside, one column to the left and one row below, so an
    // offset wrong by one pixel shows up.
    fill(Rect(32, 32, 1, 1), Color::red);
    fill(Rect(31, 32, 1, 1), Color::green);
    fill(Rect(935, 735, 1, 1), Color::blue);
    fill(Rect(935, 736, 1, 1), Color::green);
    framebuffer.release();

    framebuffer.doScreenshot("", 96, 96);
    // A crop of 1000 leaves a width of 1000 - 1000 = 0, so no file may appear under this name.
    framebuffer.doScreenshot("nothing.png", 1000, 10);
    framebuffer.doScreenshot("shot.png", 96, 96);

    ImagePtr image;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The file may turn up some time after the call, so the loop polls for up to 20 seconds. A
    // load that yields no image just leads to another round.
    while (!image && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::filesystem::exists(std::filesystem::path(folder) / "shot.png"))
            image = Image::load("/shot.png");
    }
    ASSERT_TRUE(image) << "no screenshot written";
    EXPECT_EQ(image->getSize(), Size(904, 704));
    ASSERT_EQ(image->getBpp(), 4);
    // Pixels lie row by row with four bytes each, which the check of getBpp above guarantees.
    // Pixel (1, 2) starts at byte (2 × 904 + 1) × 4 = 7236.
    const auto pixel = [&image](int x, int y) {
        const uint8_t* p = &image->getPixels()[(size_t(y) * image->getWidth() + x) * 4];
        return Rgba{ p[0], p[1], p[2], p[3] };
    };
    EXPECT_TRUE(pixel(0, 0).near(Rgba::of(Color::red), 0, true)) << pixel(0, 0);
    EXPECT_TRUE(pixel(903, 703).near(Rgba::of(Color::blue), 0, true)) << pixel(903, 703);
    // The cleared picture is transparent; the file is opaque.
    EXPECT_TRUE(pixel(500, 300).near({ 0, 0, 0, 255 }, 0, true)) << pixel(500, 300);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "nothing.png"));

    image.reset();
    if (ownPhysFs)
        PHYSFS_deinit();
    // With an error code remove_all does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
