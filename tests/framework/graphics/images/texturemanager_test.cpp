// The texture manager and the image file operations over a real virtual file system
// (PhysicsFS on a temporary folder); the live reload on Mesa's software renderer under Xvfb.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/jpegcraft.h"
#include "framework/graphics/pngcraft.h"
#include "framework/graphics/texturetestsupport.h"
#include "framework/resources/physfs_fixture.h"

namespace {

// Reads a whole test image as raw bytes. A file that can't be opened gives an empty string here,
// so a wrong name shows up only where the bytes are used.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(VEMRIX_TEST_DATA_DIR) + "/images/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Gives each test a manager of its own, whose cache starts empty, over a temporary folder mounted
// in g_resources. Tests write files there with makeFile, ask m_manager for them by virtual path
// and look for logged failures through logged(). The resource and graphics objects outlive a test,
// so TearDown puts back the size limit, the search path and the download lookup.
class TextureManagerTest : public PhysFsTest
{
protected:
    void SetUp() override
    {
        PhysFsTest::SetUp();
        m_previousMax = g_graphics.getMaxTextureSize();
        // Larger than the images these tests expect to decode, so the limit refuses nothing until
        // a test lowers it.
        g_graphics.setMaxTextureSize(4096);
        makeFile("images/icon.png", fixture("palette_trns.png"));
        ASSERT_TRUE(g_resources.addSearchPath(path()));
    }

    void TearDown() override
    {
        // The lookup of the download test refers to locals of that test, so it must not stay
        // installed for a later one.
        g_resources.setDownloadLookup(nullptr);
        g_resources.removeSearchPath(path());
        g_graphics.setMaxTextureSize(m_previousMax);
        PhysFsTest::TearDown();
    }

    bool logged(const std::string& needle)
    {
        // Messages may wait in the dispatcher until it is polled. m_errors gathers over the whole
        // test, so an older line can match too; tests that need a new message compare counts or
        // clear it first.
        g_dispatcher.poll();
        for (const auto& line : m_errors)
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }

    TextureManager m_manager;
    int m_previousMax{ -1 };
};

TEST_F(TextureManagerTest, NamesWithoutExtensionReadThePngAndAreTheirOwnCacheKey)
{
    // The cache key is the name as asked, before ".png" is added: both names read one file but
    // make two entries and two textures. The repeated request below finds the first entry, so the
    // count stays at 2.
    const TexturePtr bare = m_manager.getTexture("/images/icon");
    const TexturePtr full = m_manager.getTexture("/images/icon.png");
    ASSERT_TRUE(bare && full);
    EXPECT_NE(bare, full);
    EXPECT_EQ(bare->getSize(), Size(16, 16));
    EXPECT_EQ(m_manager.getTexture("/images/icon"), bare);
    EXPECT_EQ(m_manager.getCacheSize(), 2u);
    EXPECT_TRUE(bare->canCacheInAtlas());
    EXPECT_GT(bare->getFileTime(), 0u);
}

TEST_F(TextureManagerTest, DownloadsAreDecodedOnEveryRequestAndNeverCached)
{
    const auto body = std::make_shared<const std::string>(fixture("grey8.png"));
    std::vector<std::string> asked;
    // The lookup is asked without the "/downloads/" prefix. Null means that the store doesn't hold
    // the key, and the manager then turns to the file system.
    g_resources.setDownloadLookup([&](const std::string& key) -> std::shared_ptr<const std::string> {
        asked.push_back(key);
        return key == "pic.png" ? body : nullptr;
    });
    const TexturePtr first = m_manager.getTexture("/downloads/pic.png");
    const TexturePtr second = m_manager.getTexture("/downloads/pic.png");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getSize(), Size(11, 11));
    EXPECT_EQ(m_manager.getCacheSize(), 0u);
    EXPECT_EQ(asked.front(), "pic.png");

    // Not in the store: the file of that name is read and cached.
    makeFile("downloads/other.png", fixture("grey8.png"));
    const TexturePtr fromFile = m_manager.getTexture("/downloads/other");
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(m_manager.getCacheSize(), 1u);
    EXPECT_EQ(m_manager.getTexture("/downloads/other"), fromFile);
}

TEST_F(TextureManagerTest, LatestRequestSetsTheSmoothing)
{
    const TexturePtr smooth = m_manager.getTexture("/images/icon", true);
    ASSERT_TRUE(smooth);
    EXPECT_TRUE(smooth->isSmooth());
    // Smoothing is not part of the cache key: one texture serves both requests, so the second call
    // also changes it for whoever holds the first.
    EXPECT_EQ(m_manager.getTexture("/images/icon", false), smooth);
    EXPECT_FALSE(smooth->isSmooth());
}

TEST_F(TextureManagerTest, AnimatedImagesBecomeAnimatedTextures)
{
    using pngcraft::Frame;
    const Frame base{ 8, 8, 0, 0, pngcraft::solid(8, 8, 1, 1, 1, 255) };
    const Frame red{ 8, 8, 0, 0, pngcraft::solid(8, 8, 255, 0, 0, 255) };
    const Frame green{ 8, 8, 0, 0, pngcraft::solid(8, 8, 0, 255, 0, 255) };
    // The base picture is not counted as a frame: two.png reports 2 frames, and one.png, left with
    // a single frame, loads as a plain texture.
    makeFile("two.png", pngcraft::animation(8, 8, base, true, { red, green }, 4));
    makeFile("one.png", pngcraft::animation(8, 8, base, true, { green }));
    // GIF bytes under a .png name: the request "/anim_gif" is completed to this file, and the
    // contents decide how it is decoded.
    makeFile("anim_gif.png", fixture("anim_loop2.gif"));
    makeFile("apng.png", fixture("apng_hidden.png"));

    const TexturePtr two = m_manager.getTexture("/two");
    ASSERT_TRUE(two && two->isAnimatedTexture());
    const auto animated = std::static_pointer_cast<AnimatedTexture>(two);
    EXPECT_EQ(animated->getFramesCount(), 2u);
    EXPECT_EQ(animated->getLoopCount(), 4u);

    const TexturePtr one = m_manager.getTexture("/one");
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->isAnimatedTexture());

    const TexturePtr gif = m_manager.getTexture("/anim_gif");
    ASSERT_TRUE(gif && gif->isAnimatedTexture());
    EXPECT_EQ(std::static_pointer_cast<AnimatedTexture>(gif)->getLoopCount(), 2u);

    const TexturePtr apng = m_manager.getTexture("/apng");
    ASSERT_TRUE(apng && apng->isAnimatedTexture());
    EXPECT_EQ(std::static_pointer_cast<AnimatedTexture>(apng)->getFramesCount(), 3u);
    EXPECT_EQ(m_manager.getAnimatedTextureCount(), 3u);
}

TEST_F(TextureManagerTest, ClearedCacheKeepsHeldTexturesAndDecodesAgain)
{
    const TexturePtr held = m_manager.getTexture("/images/icon");
    m_manager.clearCache();
    EXPECT_EQ(m_manager.getCacheSize(), 0u);
    EXPECT_EQ(held->getSize(), Size(16, 16));
    const TexturePtr again = m_manager.getTexture("/images/icon");
    // held still owns the old texture, so a new one can't reuse its address and the pointers must
    // differ.
    EXPECT_NE(again, held);
}

TEST_F(TextureManagerTest, FailuresAreLoggedAndRetried)
{
    EXPECT_FALSE(m_manager.getTexture("/nothing"));
    EXPECT_TRUE(logged("Unable to load texture '/nothing': unable to open file '/nothing.png'")) << lastError();
    // Taken after logged() has polled, so the first failure is already counted. The second request
    // must add exactly one line: a failure leaves no entry that would answer later requests
    // silently.
    const size_t messages = m_errors.size();
    EXPECT_FALSE(m_manager.getTexture("/nothing"));
    g_dispatcher.poll();
    EXPECT_EQ(m_errors.size(), messages + 1);
    EXPECT_EQ(m_manager.getCacheSize(), 0u);

    const std::string png = fixture("grey8.png");
    // The closing IEND chunk of a PNG takes 12 bytes, so cutting 25 also damages the chunk before
    // it.
    makeFile("bad.png", png.substr(0, png.size() - 25));
    EXPECT_FALSE(m_manager.getTexture("/bad"));
    EXPECT_TRUE(logged("Unable to load texture '/bad': invalid PNG data: png reader failure")) << lastError();

    makeFile("text.png", "no picture here");
    // Contents of no known format give a null texture without a log line, unlike the damaged PNG
    // above, so the test compares counts.
    const size_t before = m_errors.size();
    EXPECT_FALSE(m_manager.getTexture("/text"));
    g_dispatcher.poll();
    EXPECT_EQ(m_errors.size(), before);
}

// A file of more scans than any encoder writes is refused before decoding, by its name (files
// are read by their contents, whatever their extension).
TEST_F(TextureManagerTest, AJpegOfMoreScansThanAnyEncoderWritesIsRefusedByName)
{
    // The fixture has 7 scans of its own; 4993 more make the 5000 of the message.
    makeFile("scans.png", jpegcraft::withEmptyScans(fixture("stripe.jpg"), 4993));
    EXPECT_FALSE(m_manager.getTexture("/scans"));
    EXPECT_TRUE(logged("Unable to load texture '/scans': invalid JPEG data: 5000 scans, more than 100")) << lastError();
}

TEST_F(TextureManagerTest, SidesPastTheGraphicsLimitAreRefusedFromTheHeadersBeforeDecoding)
{
    // A frame header declaring 65505 x 224 and no scan at all: only the headers can refuse it
    // for its size, a decoder would fail on the missing data.
    static constexpr char HEADER_ONLY_JPEG[] = "\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\xE0\xFF\xE1\x01\x01\x11\x00\xFF\xD9";
    struct Case
    {
        std::string what;
        std::string bytes;
        Size size;
    };
    // Each size is what the headers declare and what the message must print. The last entry passes
    // an explicit length because its data holds zero bytes, where a plain C string would end; the
    // 1 taken off is the literal's terminator.
    const Case cases[] = {
        { "jpeg", fixture("stripe.jpg"), Size(493, 58) },
        { "png", fixture("grey8.png"), Size(11, 11) },
        { "apng", fixture("apng_loop2.png"), Size(8, 8) },
        { "gif", fixture("still.gif"), Size(44, 41) },
        { "header-only jpeg", std::string(HEADER_ONLY_JPEG, sizeof(HEADER_ONLY_JPEG) - 1), Size(65505, 224) },
    };
    // Below the smallest case, 8x8, so each file is over the limit.
    g_graphics.setMaxTextureSize(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_errors.clear();
        std::istringstream stream(c.bytes);
        const TexturePtr texture = m_manager.loadTexture(stream);
        // A refused size still yields a texture object, only without pixels, whereas getTexture
        // returns null for a file it can't read.
        ASSERT_TRUE(texture) << lastError();
        EXPECT_FALSE(texture->hasPendingImage()) << "no pixels were decoded";
        EXPECT_EQ(texture->getSize(), Size()) << "blank";
        EXPECT_TRUE(logged(fmt::format("Loading texture with size {}x{} failed, the maximum size allowed by the graphics card is 7x7",
            c.size.width(), c.size.height())))
            << lastError();
    }

    // Within the limit the same files decode.
    g_graphics.setMaxTextureSize(4096);
    std::istringstream stream(fixture("stripe.jpg"));
    const TexturePtr texture = m_manager.loadTexture(stream);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(493, 58));
}

TEST_F(TextureManagerTest, SweepDropsOnlyIdleTexturesNothingElseHolds)
{
    makeFile("a.png", fixture("grey8.png"));
    makeFile("b.png", fixture("grey8.png"));
    makeFile("anim_gif.png", fixture("anim_loop2.gif"));
    // Sweeps take the time as an argument, so offsets from t0 replace real waiting.
    const int64_t t0 = g_clock.millis();
    const TexturePtr held = m_manager.getTexture("/a");
    m_manager.getTexture("/b");
    m_manager.getTexture("/anim_gif");
    ASSERT_EQ(m_manager.getCacheSize(), 3u);

    const int64_t minutes = 60 * 1000;
    m_manager.sweep(t0 + 29 * minutes); // the first sweep is 30 minutes after start
    EXPECT_EQ(m_manager.getCacheSize(), 3u);

    // Only "/b" has no owner besides the cache: the local variable keeps "/a" and the animation
    // list keeps the GIF, so 3 entries become 2.
    m_manager.sweep(t0 + 31 * minutes);
    EXPECT_EQ(m_manager.getCacheSize(), 2u); // "/b" is gone
    EXPECT_TRUE(m_manager.getTexture("/a") == held);
    // The animated texture is held by the cache and by the animation list: both keep it.
    EXPECT_EQ(m_manager.getAnimatedTextureCount(), 1u);

    m_manager.sweep(t0 + 40 * minutes); // too soon after the last sweep
    EXPECT_EQ(m_manager.getAnimatedTextureCount(), 1u);
}

TEST_F(TextureManagerTest, ImageLoadCompletesTheNameAndReportsFailures)
{
    const ImagePtr image = Image::load("/images/icon");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(16, 16));
    EXPECT_FALSE(Image::load("/missing"));
    EXPECT_TRUE(logged("Unable to load image '/missing.png': unable to open file '/missing.png'")) << lastError();
}

TEST_F(TextureManagerTest, SavePngWritesThroughTheWriteDirectory)
{
    ASSERT_TRUE(g_resources.setWriteDir(makeDir("out")));
    Image image(Size(3, 2), 4);
    // The 3 x 2 x 4 = 24 bytes run from 0 to 115 in steps of 5. They are all different, so a
    // swapped row or channel would show in the comparison.
    for (size_t i = 0; i < image.getPixels().size(); ++i)
        image.getPixels()[i] = uint8_t(i * 5);
    image.savePNG("shot.png");
    const std::string written = readReal(path("out/shot.png"));
    const ImagePtr back = Image::loadFromMemory(reinterpret_cast<const uint8_t*>(written.data()), written.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getPixels(), image.getPixels());

    try {
        image.savePNG("no/such/folder/shot.png");
        // FAIL leaves the test by returning, not by throwing, so the handler below doesn't see it.
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        // rfind from position 0 tests for a prefix; the reason that follows it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("failed to create file 'no/such/folder/shot.png': ", 0), 0u) << e.what();
    }
}

TEST_F(TextureManagerTest, LiveReloadUploadsChangedFiles)
{
    GlTestContext* gl = GlTestContext::get();
    if (!gl)
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(gl->isReady()) << gl->failure();
    // Static, so that running this test again in the same process doesn't initialise the
    // dispatcher twice.
    static bool dispatcherReady = false;
    if (!dispatcherReady) {
        g_mainDispatcher.init(1);
        dispatcherReady = true;
    }

    const std::string file = makeFile("live.png", pngcraft::still(2, 1, { 1, 2, 3, 255, 4, 5, 6, 255 }));
    makeFile("steady.png", pngcraft::still(2, 1, { 9, 9, 9, 255, 9, 9, 9, 255 }));
    const TexturePtr live = m_manager.getTexture("/live");
    const TexturePtr steady = m_manager.getTexture("/steady");
    ASSERT_TRUE(live && steady);
    // Uploads the first pixels, so that the reload has an existing GL texture to change.
    live->create();
    steady->create();
    const uint64_t steadyTime = steady->getFileTime();
    startPainterAndPools();
    const DrawPool* ui = g_drawPool.get(DrawPoolType::FOREGROUND);
    // A repaint already pending here would make the last check on the pool meaningless.
    ASSERT_FALSE(ui->getFrameStatus().isRepaintRequested());

    // Brings the frame clock up to date first, since the reload pass is scheduled relative to it.
    g_clock.update();
    m_manager.liveReload();
    m_manager.liveReload();
    EXPECT_TRUE(m_manager.isLiveReloading());

    makeFile("live.png", pngcraft::still(2, 1, { 200, 100, 50, 255, 7, 8, 9, 255 }));
    // Both writes can fall within one tick of the file system's timestamps; a time 10 seconds
    // ahead makes the change visible regardless.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));

    // The reload pass is due one period after it was scheduled on the frame clock.
    g_clock.setFrameMicros(g_clock.micros() + TextureManager::LIVE_RELOAD_MILLIS * 1000);
    g_mainDispatcher.poll();

    // Read through the texture obtained before the change: the reload replaces the pixels in
    // place, so existing holders see them without asking the manager again.
    EXPECT_EQ(imagetest::readBack(live->getId(), 2, 1), (std::vector<uint8_t>{ 200, 100, 50, 255, 7, 8, 9, 255 }));
    EXPECT_EQ(steady->getFileTime(), steadyTime);
    // The UI keeps its picture while nothing it knows of changes: new pixels must tell it.
    EXPECT_TRUE(ui->getFrameStatus().isRepaintRequested());
    stopPainterAndPools();

    // Ends the reload while the manager still exists; m_manager is destroyed with the fixture.
    m_manager.terminate();
    EXPECT_FALSE(m_manager.isLiveReloading());
}

}
