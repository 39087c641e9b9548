// Image decoding (PNG, APNG, JPEG, GIF), PNG writing and the pixel operations. Real files come
// from Debian packages, ImageMagick and apngasm; their reference pixels (*.rgba) were written by
// ImageMagick, an independent decoder. Crafted streams cover exact APNG layouts and defects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <zlib.h>

#include "framework/core/logger.h"
#include "framework/graphics/images/apng.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/jpegcraft.h"
#include "framework/graphics/pngcraft.h"
#include "support/logcapture.h"

namespace {

using testlog::LogCapture;

// One literal: GCC 12 misreads string + const char* as a copy out of bounds.
std::string imageDir() { return VEMRIX_TEST_DATA_DIR "/images/"; }

// Reads in binary mode so that no line-ending translation alters image bytes. A file that cannot
// be opened gives an empty string rather than an error, so callers notice it only when the decode
// or a size check on the result fails.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Goes through the general loader, which picks the decoder from the bytes themselves. A null
// result means refused; whether a reason was logged depends on whether the bytes were recognised
// as an image at all.
ImagePtr decode(const std::string& bytes)
{
    return Image::loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Calls the PNG decoder directly, so tests can see what an Image does not show: the raw frame
// records, the delays and the error text. The tests expect 0 on success and -1 on failure.
int decodeRecord(const std::string& bytes, DecodedPng& out, std::string* error = nullptr)
{
    std::istringstream stream(bytes);
    return decodePng(stream, out, error);
}

std::vector<uint8_t> bytesOf(const std::string& s) { return { s.begin(), s.end() }; }

// Largest channel difference; pixels that both decoders see as fully transparent compare equal,
// whatever colour the encoder left in them.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Only the length common to both buffers is compared, and an empty buffer gives 0. A caller
    // that needs equal sizes has to check them first, as the reference test does.
    int worst = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        if (a[i + 3] == 0 && b[i + 3] == 0)
            continue;
        // Alpha is compared along with the colours, so a pixel that is transparent in just one of
        // the buffers shows up as a difference.
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
    }
    return worst;
}

// Works for four-channel images only and does not check the range of x and y. For a 3-pixel-wide
// image, (1, 2) is pixel 2 * 3 + 1 = 7, at byte 28.
std::array<uint8_t, 4> pixel(const Image& image, int x, int y)
{
    const uint8_t* p = image.getPixelData() + (size_t(y) * image.getWidth() + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Frames lie one after another in a single buffer, each as a full canvas, and the index counts a
// hidden default image as frame 0. In a 4×4 animation, frame 2 at (1, 1) is pixel 2 * 16 + 4 + 1 =
// 37, at byte 148.
std::array<uint8_t, 4> framePixel(const DecodedPng& png, uint32_t frame, uint32_t x, uint32_t y)
{
    const uint8_t* p = png.pixels.data() + (size_t(frame) * png.width * png.height + size_t(y) * png.width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

struct ReferenceCase
{
    const char* file;
    int width, height;
    int tolerance; // 16-bit and JPEG reductions round differently between decoders
};

class ReferenceDecode : public ::testing::TestWithParam<ReferenceCase>
{ };

TEST_P(ReferenceDecode, MatchesAnIndependentDecoder)
{
    const ReferenceCase& c = GetParam();
    const ImagePtr image = decode(readFile(imageDir() + c.file));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(c.width, c.height));
    EXPECT_EQ(image->getBpp(), 4);
    const std::string reference = readFile(imageDir() + c.file + ".rgba");
    // Has to be an assertion ahead of the comparison: maxDifference stops at the shorter buffer,
    // so a short or missing reference would otherwise pass.
    ASSERT_EQ(image->getPixels().size(), reference.size());
    EXPECT_LE(maxDifference(image->getPixels(), bytesOf(reference)), c.tolerance);
    // A still picture carries its pixels directly and has no frame list, even when its format
    // could hold an animation.
    EXPECT_FALSE(image->hasFrames());
}

INSTANTIATE_TEST_SUITE_P(Files, ReferenceDecode,
    ::testing::Values(ReferenceCase{ "grey1.png", 11, 11, 0 }, ReferenceCase{ "grey8.png", 11, 11, 0 },
        ReferenceCase{ "grey_alpha.png", 30, 30, 0 },
        ReferenceCase{ "palette_2bit.png", 16, 16, 0 },
        ReferenceCase{ "palette_trns.png", 16, 16, 0 },
        ReferenceCase{ "interlaced.png", 72, 27, 0 }, ReferenceCase{ "rgb16.png", 8, 8, 1 },
        ReferenceCase{ "still.gif", 44, 41, 0 }, ReferenceCase{ "photo.jpg", 32, 32, 12 }),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, and they
        // must be unique within the suite. "grey1.png" becomes "grey1_png"; two files that differ
        // only in punctuation would collide.
        std::string name = info.param.file;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ImageDecode, OneBitGreyIsOpaqueAndPaletteTransparencyIsKept)
{
    const ImagePtr grey = decode(readFile(imageDir() + "grey1.png"));
    ASSERT_TRUE(grey);
    // Starting at 3 and stepping by 4 visits just the alpha bytes.
    for (size_t i = 3; i < grey->getPixels().size(); i += 4)
        ASSERT_EQ(grey->getPixels()[i], 255);

    const ImagePtr palette = decode(readFile(imageDir() + "palette_trns.png"));
    ASSERT_TRUE(palette);
    size_t transparent = 0;
    // The comparison adds 1 for each fully transparent pixel and 0 for the others.
    for (size_t i = 3; i < palette->getPixels().size(); i += 4)
        transparent += palette->getPixels()[i] == 0;
    EXPECT_GT(transparent, 0u);
    EXPECT_TRUE(palette->hasTransparentPixel());
}

TEST(ImageDecode, ProgressiveJpegFromDebian)
{
    const ImagePtr image = decode(readFile(imageDir() + "stripe.jpg"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(493, 58));
    // Every decoded image has four channels, so a JPEG, which stores no alpha, must come out
    // opaque.
    EXPECT_EQ(pixel(*image, 0, 0)[3], 255);
}

TEST(ImageDecode, TextIsNoImageAndLogsNothing)
{
    // The capture has to exist before the calls whose log output it checks. Bytes of no known
    // format are refused silently, whereas a recognised but damaged file logs a reason.
    LogCapture log;
    EXPECT_FALSE(decode("just some text, no picture"));
    EXPECT_FALSE(decode(""));
    EXPECT_TRUE(log.lines().empty());
}

// apngasm made these from frame1..4 (ImageMagick); it stores later frames as sub-rectangles,
// so matching the source frames checks the composition.
TEST(ApngDecode, ApngasmAnimationComposesToItsSourceFrames)
{
    DecodedPng png;
    ASSERT_EQ(decodeRecord(readFile(imageDir() + "apng_loop2.png"), png), 0);
    EXPECT_EQ(png.width, 8u);
    EXPECT_EQ(png.height, 8u);
    // A first frame of 0 means the default image is itself part of the animation, so the total and
    // the animation's own count agree.
    EXPECT_EQ(png.firstFrame, 0u);
    EXPECT_EQ(png.frameTotal, 4u);
    EXPECT_EQ(png.animationFrames, 4u);
    EXPECT_EQ(png.plays, 2u);
    EXPECT_EQ(png.channels, 4);
    EXPECT_EQ(png.colorType, 6);
    EXPECT_EQ(png.delays, (std::vector<uint16_t>{ 100, 100, 100, 100 }));
    const size_t frameBytes = 8 * 8 * 4;
    for (int i = 0; i < 4; ++i) {
        // Cuts one composed 8×8 canvas of 256 bytes out of the shared buffer; for i = 1 that is
        // bytes 256 to 511. Frame i corresponds to the file numbered i + 1.
        const std::vector<uint8_t> frame(png.pixels.begin() + i * frameBytes, png.pixels.begin() + (i + 1) * frameBytes);
        EXPECT_EQ(maxDifference(frame, bytesOf(readFile(imageDir() + "frame" + std::to_string(i + 1) + ".rgba"))), 0)
            << "frame " << i;
    }

    const ImagePtr image = decode(readFile(imageDir() + "apng_loop2.png"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getFrames().size(), 4u);
    EXPECT_EQ(image->getFrames()[1].delay, 100);
    // An animated image also serves as a still one: its own pixels are those of the first shown
    // frame.
    EXPECT_EQ(image->getPixels(), image->getFrames()[0].image->getPixels());
    EXPECT_EQ(image->getLoopCount(), 2);
}

TEST(ApngDecode, ApngasmHiddenDefaultImage)
{
    DecodedPng png;
    ASSERT_EQ(decodeRecord(readFile(imageDir() + "apng_hidden.png"), png), 0);
    // With a hidden default image the buffer still stores that image as frame 0. The total is
    // therefore 4 while the animation has 3 frames, and the delays cover just those 3.
    EXPECT_EQ(png.firstFrame, 1u);
    EXPECT_EQ(png.frameTotal, 4u);
    EXPECT_EQ(png.animationFrames, 3u);
    EXPECT_EQ(png.delays, (std::vector<uint16_t>{ 50, 50, 50 }));

    const ImagePtr image = decode(readFile(imageDir() + "apng_hidden.png"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getFrames().size(), 3u);
    // The first shown frame is frame2, not the hidden default image (frame1).
    EXPECT_EQ(maxDifference(image->getPixels(), bytesOf(readFile(imageDir() + "frame2.rgba"))), 0);
    // The Image drops the hidden picture from its list, so index 0 is the source frame2 and index
    // 2 is frame4.
    EXPECT_EQ(maxDifference(image->getFrames()[2].image->getPixels(), bytesOf(readFile(imageDir() + "frame4.rgba"))), 0);
}

TEST(ApngDecode, HiddenDefaultWithThreeFramesAndDelays)
{
    using pngcraft::Frame;
    const Frame base{ 4, 4, 0, 0, pngcraft::solid(4, 4, 9, 9, 9, 255) };
    // The frame fields are width, height, x, y, pixels, then the delay's numerator and denominator
    // in seconds. The three frames cover a zero denominator, an ordinary fraction and a zero
    // numerator.
    Frame a{ 4, 4, 0, 0, pngcraft::solid(4, 4, 255, 0, 0, 255), 1, 0 };
    Frame b{ 2, 2, 1, 1, pngcraft::solid(2, 2, 0, 255, 0, 255), 3, 100 };
    Frame c{ 1, 1, 3, 3, pngcraft::solid(1, 1, 0, 0, 255, 255), 0, 10 };
    DecodedPng png;
    ASSERT_EQ(decodeRecord(pngcraft::animation(4, 4, base, true, { a, b, c }, 7), png), 0);
    EXPECT_EQ(png.frameTotal, 4u);
    EXPECT_EQ(png.firstFrame, 1u);
    EXPECT_EQ(png.plays, 7u);
    // 1/0 counts as 1/100 s, 3/100 is 30 ms, a zero numerator is 0.
    EXPECT_EQ(png.delays, (std::vector<uint16_t>{ 10, 30, 0 }));
    // The hidden default image keeps its place as frame 0, so a, b and c are frames 1, 2 and 3 in
    // the lookups below.
    EXPECT_EQ(framePixel(png, 0, 0, 0), (std::array<uint8_t, 4>{ 9, 9, 9, 255 }));
    // Frame 2 is b, a 2×2 patch at (1, 1). Pixel (0, 0) lies outside it and still shows the red of
    // frame a, which proves that the patch was drawn onto the previous canvas.
    EXPECT_EQ(framePixel(png, 2, 0, 0), (std::array<uint8_t, 4>{ 255, 0, 0, 255 }));
    EXPECT_EQ(framePixel(png, 2, 1, 1), (std::array<uint8_t, 4>{ 0, 255, 0, 255 }));
    EXPECT_EQ(framePixel(png, 3, 3, 3), (std::array<uint8_t, 4>{ 0, 0, 255, 255 }));
    // The patch c covers only (3, 3), so the green left by b must carry over to this frame.
    EXPECT_EQ(framePixel(png, 3, 1, 1), (std::array<uint8_t, 4>{ 0, 255, 0, 255 }));
}

TEST(ApngDecode, BlendOverFollowsTheIntegerRule)
{
    using pngcraft::Frame;
    const Frame base{ 2, 1, 0, 0, { 200, 100, 50, 255, 10, 20, 30, 100 } };
    Frame over{ 2, 1, 0, 0, { 0, 0, 250, 128, 100, 100, 100, 0 } };
    // Blend 1 composes the frame over the canvas; with the default of 0 its pixels would replace
    // the canvas, alpha included.
    over.blend = 1;
    DecodedPng png;
    ASSERT_EQ(decodeRecord(pngcraft::animation(2, 1, base, false, { over }), png), 0);
    // (s·a + d·(255 − a)) / 255 per colour; alpha min(255, 255·127/255 + 128) = 255.
    EXPECT_EQ(framePixel(png, 1, 0, 0), (std::array<uint8_t, 4>{ 99, 49, 150, 255 }));
    // Alpha 0 leaves the canvas pixel.
    EXPECT_EQ(framePixel(png, 1, 1, 0), (std::array<uint8_t, 4>{ 10, 20, 30, 100 }));
}

TEST(ApngDecode, DisposeOperations)
{
    using pngcraft::Frame;
    const auto red = pngcraft::solid(2, 2, 255, 0, 0, 255);
    const auto green = pngcraft::solid(1, 1, 0, 255, 0, 255);
    const auto blue = pngcraft::solid(1, 1, 0, 0, 255, 255);

    struct Case
    {
        uint8_t dispose;
        std::array<uint8_t, 4> afterAtOrigin; // frame 2's pixel (0, 0), which frame 2 does not cover
    };
    // The cases are keep (0), clear to transparent (1) and restore what was there before (2). The
    // green pixel is drawn over red, so afterwards (0, 0) is green, empty or red again.
    for (const Case& c : { Case{ 0, { 0, 255, 0, 255 } }, Case{ 1, { 0, 0, 0, 0 } }, Case{ 2, { 255, 0, 0, 255 } } }) {
        Frame first{ 2, 2, 0, 0, red };
        Frame second{ 1, 1, 0, 0, green };
        // The operation set on a frame takes effect after that frame has been shown and before the
        // next one is composed, so a third frame is needed to see it.
        second.dispose = c.dispose;
        Frame third{ 1, 1, 1, 1, blue };
        DecodedPng png;
        ASSERT_EQ(decodeRecord(pngcraft::animation(2, 2, first, false, { second, third }), png), 0);
        // Disposal must not touch the frame it belongs to: frame 1 shows green at the origin in
        // all three cases.
        EXPECT_EQ(framePixel(png, 1, 0, 0), (std::array<uint8_t, 4>{ 0, 255, 0, 255 })) << int(c.dispose);
        EXPECT_EQ(framePixel(png, 2, 0, 0), c.afterAtOrigin) << int(c.dispose);
        EXPECT_EQ(framePixel(png, 2, 1, 1), (std::array<uint8_t, 4>{ 0, 0, 255, 255 })) << int(c.dispose);
    }
}

TEST(ApngDecode, FirstShownFrameIsSourceBlendedAndPreviousDisposeBecomesBackground)
{
    using pngcraft::Frame;
    const Frame hiddenImage{ 2, 1, 0, 0, { 1, 2, 3, 255, 4, 5, 6, 255 } };
    Frame first{ 1, 1, 0, 0, { 50, 60, 70, 0 } };
    first.blend = 1;   // taken as source: the transparent pixel replaces the canvas pixel
    first.dispose = 2; // taken as background
    Frame second{ 1, 1, 1, 0, { 9, 9, 9, 255 } };
    DecodedPng png;
    ASSERT_EQ(decodeRecord(pngcraft::animation(2, 1, hiddenImage, true, { first, second }), png), 0);
    // Blending over with alpha 0 would have left the canvas pixel alone. Finding 50, 60, 70 with
    // alpha 0 shows that the pixel was copied instead.
    EXPECT_EQ(framePixel(png, 1, 0, 0), (std::array<uint8_t, 4>{ 50, 60, 70, 0 }));
    // There is no earlier canvas to go back to after the first shown frame, so its area is cleared
    // to zeros. Neither its own colour nor the hidden image's may remain.
    EXPECT_EQ(framePixel(png, 2, 0, 0), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));
    EXPECT_EQ(framePixel(png, 2, 1, 0), (std::array<uint8_t, 4>{ 9, 9, 9, 255 }));
}

// Each defect fails the whole decode with a clear reason and no partial result.
TEST(ApngDecode, MalformedStreamsFailCleanly)
{
    using pngcraft::Frame;
    const auto px = [](uint32_t w, uint32_t h) { return pngcraft::solid(w, h, 1, 2, 3, 255); };
    const Frame base{ 4, 4, 0, 0, px(4, 4) };
    // A valid two-frame animation, the starting point for the truncated and the bad-CRC stream, so
    // that the damage is the only reason for either to fail.
    const std::string good = pngcraft::animation(4, 4, base, false, { Frame{ 2, 2, 1, 1, px(2, 2) } });

    // The closing IEND chunk takes 12 bytes, so cutting 20 removes it and also damages the chunk
    // before it.
    std::string truncated = good.substr(0, good.size() - 20);
    std::string badCrc = good;
    // The signature takes 8 bytes and the IHDR chunk 25, which puts byte 40 in the type field of
    // the second chunk. A chunk's CRC covers its type as well as its data, so the flip must be
    // noticed.
    badCrc[40] ^= 0x55;

    std::string huge;
    {
        // The header claims 100000 × 100000 pixels, 40 GB as RGBA, with data for a single pixel.
        // The refusal has to come from the claimed size, before memory for it is requested.
        pngcraft::Writer w(100000, 100000);
        w.idat(Frame{ 1, 1, 0, 0, px(1, 1) });
        huge = w.finish();
    }
    std::string tooManyFrames;
    {
        // A few bytes claiming two billion frames of a 1024² canvas.
        pngcraft::Writer w(1024, 1024);
        // The expected reason is missing frames, not size: the claimed count has to be compared
        // with the frames present instead of being used to reserve canvases.
        w.actl(0x7fffffff, 0);
        w.idat(Frame{ 1, 1, 0, 0, px(1, 1) });
        tooManyFrames = w.finish();
    }
    std::string manyFramesOverCap;
    {
        // Frames that exist in the file, each a 1×1 patch, but whose composed canvases exceed the cap.
        pngcraft::Writer w(4096, 4096);
        // Each composed canvas has 4096 * 4096 pixels, 64 MiB as RGBA, so the nine frames need 576
        // MiB although every patch is one pixel. The cap has to count canvases, not stored frame
        // data.
        w.actl(9, 0);
        w.idat(Frame{ 4096, 4096, 0, 0, std::vector<uint8_t>(size_t(4096) * 4096 * 4, 0) });
        for (int i = 0; i < 9; ++i) {
            Frame f{ 1, 1, 0, 0, px(1, 1) };
            w.fctl(f);
            w.fdat(f);
        }
        manyFramesOverCap = w.finish();
    }
    std::string zeroWidth;
    {
        pngcraft::Writer w(0, 4);
        w.idat(Frame{ 1, 1, 0, 0, px(1, 1) });
        zeroWidth = w.finish();
    }
    std::string outOfOrder;
    {
        pngcraft::Writer w(4, 4);
        w.actl(2, 0);
        w.idat(base);
        Frame f{ 2, 2, 0, 0, px(2, 2) };
        w.fctl(f);
        // Frame control and frame data chunks share one sequence that must run without gaps.
        // Skipping a number between the two makes the data chunk arrive with a number too high.
        w.skipSequenceNumber();
        w.fdat(f);
        outOfOrder = w.finish();
    }
    std::string frameWithoutData;
    {
        pngcraft::Writer w(4, 4);
        w.actl(2, 0);
        w.idat(base);
        Frame f{ 2, 2, 0, 0, px(2, 2) };
        w.fctl(f);
        // The second control chunk starts another frame while the first has received no data yet,
        // which is the defect under test.
        w.fctl(f);
        w.fdat(f);
        frameWithoutData = w.finish();
    }

    struct Case
    {
        const char* name;
        std::string bytes;
        // Searched for as a part of the error text. An empty reason matches any text, so for that
        // case the separate check for a non-empty message does the work.
        const char* reason;
    };
    // The edge cases miss by little: a 2-wide frame at x = 3 ends at column 5 of a 4-wide canvas.
    // The offset 0xffffffff plus 2 wraps to 1 in 32 bits and would look valid unless the sum is
    // avoided or widened. The last entry is the PNG signature without its eighth byte.
    const std::vector<Case> cases = {
        { "truncated", truncated, "png reader failure" },
        { "bad crc", badCrc, "CRC error" },
        { "frame one pixel past the right edge",
            pngcraft::animation(4, 4, base, false, { Frame{ 2, 2, 3, 0, px(2, 2) } }), "invalid frame dimensions" },
        { "frame one pixel past the bottom edge",
            pngcraft::animation(4, 4, base, false, { Frame{ 1, 1, 0, 4, px(1, 1) } }), "invalid frame dimensions" },
        { "offset that wraps 32 bits",
            pngcraft::animation(4, 4, base, false, { Frame{ 2, 2, 0xffffffff, 0, px(2, 2) } }), "invalid frame dimensions" },
        { "zero-sized frame", pngcraft::animation(4, 4, base, false, { Frame{ 0, 2, 0, 0, {} } }), "invalid frame dimensions" },
        { "huge canvas", huge, "image too large" },
        { "frame count the file does not hold", tooManyFrames, "missing animation frames" },
        { "frames over the pixel cap", manyFramesOverCap, "image too large" },
        { "zero width", zeroWidth, "invalid image dimensions" },
        { "out-of-order sequence", outOfOrder, "out-of-order sequence number" },
        { "frame without image data", frameWithoutData, "Not enough image data" },
        { "frame data shorter than its rectangle",
            pngcraft::animation(4, 4, base, false, { Frame{ 3, 3, 0, 0, px(2, 2) } }), "" },
        { "not a png", "\x89PNG\r\n\x1a", "Not a PNG file" },
    };
    for (const Case& c : cases) {
        DecodedPng png;
        std::string error;
        EXPECT_EQ(decodeRecord(c.bytes, png, &error), -1) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(error.empty()) << c.name;
        // A failed decode must leave the output empty, even when earlier frames had been read
        // successfully before the defect.
        EXPECT_TRUE(png.pixels.empty()) << c.name;
        EXPECT_EQ(png.frameTotal, 0u) << c.name;
    }
}

TEST(ApngDecode, BrokenPngIsReportedByTheImageLoader)
{
    const std::string good = readFile(imageDir() + "grey8.png");
    LogCapture log;
    // The signature is intact, so the loader takes the bytes for a PNG and has to report the
    // failure, unlike plain text.
    EXPECT_FALSE(decode(good.substr(0, good.size() - 30)));
    EXPECT_TRUE(log.contains("png reader failure")) << (log.lines().empty() ? "" : log.lines()[0]);
}

TEST(ApngDecode, EverySingleByteTruncationFailsWithoutCrashing)
{
    const std::string file = readFile(imageDir() + "apng_loop2.png");
    // Stops one short of the full size because the whole file is valid. The empty prefix and the
    // one lacking just the final byte are included, and both must fail with a message.
    for (size_t length = 0; length < file.size(); ++length) {
        DecodedPng png;
        std::string error;
        EXPECT_EQ(decodeRecord(file.substr(0, length), png, &error), -1) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
}

// Re-signs every chunk after a mutation so that the changes reach libpng and the frame splitter
// instead of stopping at the CRC check.
void fixChunkCrcs(std::string& png)
{
    // Skips the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, hence 12 bytes beyond the data.
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(png.data() + pos);
        const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        // A mutated length may point past the end of the file, and the walk then stops with the
        // remaining bytes unchanged. The loop condition keeps the subtraction from going below
        // zero, and subtracting avoids an overflow that adding to the length could cause.
        if (length > png.size() - pos - 12)
            return;
        // The CRC covers type and data but not the length field: it starts 4 bytes into the chunk
        // and runs over length + 4 bytes.
        const uLong crc = crc32(0, p + 4, uInt(length + 4));
        // Stored with the highest byte first: 0x12345678 is written as 12 34 56 78.
        for (int i = 0; i < 4; ++i)
            png[pos + 8 + length + i] = char(crc >> (24 - 8 * i));
        pos += size_t(length) + 12;
    }
}

// Damaged files decode to a consistent image or to nothing; the sanitizers watch the rest.
TEST(ImageDecode, MutatedFilesNeverBreakTheDecoders)
{
    const Fw::LogLevel level = g_logger.getLevel();
    // Hundreds of refused files would flood the log, so everything below fatal is muted and the
    // saved level is put back after the loop.
    g_logger.setLevel(Fw::LogFatal);
    // The fixed seed makes each run produce the same mutations, so a file name and round number in
    // a failure message are enough to reproduce it. Reordering the files or adding a draw changes
    // all later rounds.
    std::mt19937 random(20241213);
    int decoded = 0, refused = 0;
    for (const char* name : { "apng_loop2.png", "apng_hidden.png", "interlaced.png", "palette_trns.png", "anim_forever.gif",
             "still.gif", "photo.jpg", "stripe.jpg" }) {
        const std::string original = readFile(imageDir() + name);
        const bool png = std::string(name).ends_with(".png");
        for (int round = 0; round < 300; ++round) {
            std::string bytes = original;
            // One to four bytes are overwritten, none of them among the first 8, so the PNG
            // signature survives and the damage reaches the decoder behind it.
            const int changes = 1 + int(random() % 4);
            for (int i = 0; i < changes; ++i)
                bytes[8 + random() % (bytes.size() - 8)] = char(random());
            // Every tenth round also cuts the file to a random shorter length, possibly zero.
            if (round % 10 == 0)
                bytes.resize(random() % bytes.size());
            // Has to come after both the mutations and the cut, since either would make the
            // freshly written checksums wrong again.
            if (png)
                fixChunkCrcs(bytes);
            const ImagePtr image = decode(bytes);
            if (!image) {
                ++refused;
                continue;
            }
            ++decoded;
            ASSERT_GT(image->getWidth(), 0) << name << " round " << round;
            ASSERT_EQ(image->getPixels().size(), size_t(image->getWidth()) * image->getHeight() * 4) << name << " round " << round;
            // Composed frames always have the size of the whole image, even if the file stores
            // them as smaller rectangles.
            for (const Image::Frame& frame : image->getFrames())
                ASSERT_EQ(frame.image->getSize(), image->getSize()) << name << " round " << round;
        }
    }
    g_logger.setLevel(level);
    // Both outcomes must occur. If every file were refused, the consistency checks above would
    // never have run.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

TEST(GifDecode, LoopCountsAndDelays)
{
    const ImagePtr forever = decode(readFile(imageDir() + "anim_forever.gif"));
    ASSERT_TRUE(forever);
    ASSERT_EQ(forever->getFrames().size(), 3u);
    // Zero stands for endless repetition; any other value is the number of passes.
    EXPECT_EQ(forever->getLoopCount(), 0);
    // Delays of 0 and 10 ms play as 100 ms; 20 ms stays.
    EXPECT_EQ(forever->getFrames()[0].delay, 100);
    EXPECT_EQ(forever->getFrames()[1].delay, 100);
    EXPECT_EQ(forever->getFrames()[2].delay, 20);
    EXPECT_EQ(maxDifference(forever->getFrames()[1].image->getPixels(), bytesOf(readFile(imageDir() + "frame2.rgba"))), 0);

    // ImageMagick's "-loop 2" stores a repeat count of 1: two passes.
    const std::string loop2 = readFile(imageDir() + "anim_loop2.gif");
    const ImagePtr twice = decode(loop2);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->getLoopCount(), 2);
    EXPECT_EQ(twice->getFrames()[0].delay, 50);

    std::string repeat2 = loop2;
    const size_t ext = repeat2.find("NETSCAPE2.0");
    ASSERT_NE(ext, std::string::npos);
    // The 11 characters of the identifier are followed by a block size byte and a sub-block id, so
    // the low byte of the repeat count is at offset 13.
    repeat2[ext + 13] = 2;
    // The file stores repeats after the first pass, so a stored 2 means three passes.
    EXPECT_EQ(decode(repeat2)->getLoopCount(), 3);

    // Without the application extension the animation plays once.
    std::string noExtension = loop2;
    // Removes the whole extension: 3 bytes ahead of the identifier, its 11 characters, and 5 more
    // for the size, id, two-byte count and terminator, 19 in all. Leaving any of them would break
    // the block structure.
    noExtension.erase(ext - 3, 19);
    const ImagePtr once = decode(noExtension);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->getFrames().size(), 2u);
    EXPECT_EQ(once->getLoopCount(), 1);
}

// A GIF of the given screen size with `frames` one-pixel frames.
std::string tinyFramesGif(uint16_t width, uint16_t height, int frames)
{
    std::string gif = "GIF89a";
    // GIF stores sizes with the low byte first: a width of 2000, 0x07d0, becomes d0 07.
    gif += char(width & 0xff);
    gif += char(width >> 8);
    gif += char(height & 0xff);
    gif += char(height >> 8);
    // The length is passed explicitly here and below because these literals contain zero bytes,
    // where a conversion from a C string would stop.
    gif += std::string("\x80\x00\x00", 3); // global table of 2 colours
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
    for (int i = 0; i < frames; ++i) {
        gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif += std::string("\x02\x02\x44\x01\x00", 5);
    }
    // The trailer must stay the last byte: tests take it off with pop_back or insert blocks just
    // before it.
    gif += '\x3b';
    return gif;
}

TEST(GifDecode, OversizedAnimationsShowOnlyTheFirstFrame)
{
    // Both cases come to 20 million composed pixels, 100 * 100 * 2000 and 2000 * 2000 * 5, once
    // through the frame count and once through the screen size. A limit on only one of the two
    // would miss the other.
    for (const auto& [w, h, n] : { std::tuple{ 100, 100, 2000 }, std::tuple{ 2000, 2000, 5 } }) {
        LogCapture log;
        const ImagePtr image = decode(tinyFramesGif(uint16_t(w), uint16_t(h), n));
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->hasFrames());
        EXPECT_EQ(image->getSize(), Size(w, h));
        EXPECT_TRUE(log.contains(fmt::format("GIF animation too large ({}x{}, {} frames); only the first frame is shown.", w, h, n)));
    }
    // 10 * 10 * 3 = 300 pixels: a small animation made by the same helper keeps its frames, so the
    // refusals above come from the size alone.
    const ImagePtr small = decode(tinyFramesGif(10, 10, 3));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->getFrames().size(), 3u);
}

TEST(GifDecode, ControlExtensionsOfAnotherSizeAreWalkedAsTheDecoderWalksThem)
{
    // The decoder skips a control extension whose size byte is not 4 by that size and takes the
    // next byte as a block: here that hides a "restore to previous" extension from a walk by
    // sub-blocks, which would see two frames and then the trailer inside the comment.
    std::string gif = tinyFramesGif(2, 2, 0);
    // Takes off the trailer so that more blocks can follow.
    gif.pop_back();
    const std::string frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    gif += frame + frame;
    gif += std::string("\x21\xf9\x01\x00", 4);
    gif += std::string("\x21\xf9\x04\x0c\x00\x00\x00\x00", 8);
    gif += frame;
    // The lengths are chosen to mislead a walk by sub-blocks. It would read the 0x21 of the next
    // extension as a size of 33 and skip 7 + 15 + 3 + 8 bytes, up to the zero after "abcdefgh".
    // That zero ends the extension, and the byte after it looks like the trailer. Changing any
    // length here breaks the trap.
    gif += std::string("\x21\xfe\x0a"
                       "abcdefgh"
                       "\x00\x3b"
                       "\x00",
        14);
    gif += frame + "\x3b";

    const ImagePtr image = decode(gif);
    ASSERT_TRUE(image);
    // Two frames precede the odd extension, one follows the hidden one and one follows the
    // comment.
    EXPECT_EQ(image->getFrames().size(), 4u);

    LogCapture log;
    // Keeps the size byte of 1 but not the byte it announces. Skipping by that size must not run
    // past the end of the data.
    EXPECT_FALSE(decode(gif.substr(0, gif.find("\x21\xf9\x01") + 3)));
    EXPECT_TRUE(log.contains("Unable to decode image"));
}

TEST(GifDecode, BrokenGifsAreRefusedWithAReason)
{
    const std::string good = readFile(imageDir() + "anim_forever.gif");
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string unknownBlock = tinyFramesGif(4, 4, 1);
    // Puts the unknown byte between the last frame and the trailer, where the decoder expects the
    // start of a block.
    unknownBlock.insert(unknownBlock.size() - 1, "\x99");
    // The signature and screen descriptor take 6 + 7 bytes, so the 12-byte cut ends one short of a
    // complete header. The last case has a single frame, so it is the screen size itself that is
    // refused and not an animation's total.
    const std::vector<Case> cases = {
        { "cut in a frame", good.substr(0, good.size() / 2) },
        { "header only", good.substr(0, 12) },
        { "no frame", tinyFramesGif(4, 4, 0) },
        { "unknown block", unknownBlock },
        { "zero-sized screen", tinyFramesGif(0, 4, 1) },
        { "screen over the limit", tinyFramesGif(5000, 5000, 1) },
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(decode(c.bytes)) << c.name;
        EXPECT_TRUE(log.contains("Unable to decode image")) << c.name;
    }
    // Every cut of a real GIF fails or decodes, never crashes.
    for (size_t length = 6; length < good.size(); length += 7)
        decode(good.substr(0, length));
}

TEST(JpegDecode, RefusedInputs)
{
    const std::string jpeg = readFile(imageDir() + "photo.jpg");
    LogCapture log;
    // Claims a length of 2 for a valid file: the decoder must go by the length it is given, not by
    // the bytes that happen to follow.
    EXPECT_FALSE(Image::loadJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), 2));
    EXPECT_FALSE(decode(jpeg.substr(0, 40)));
    EXPECT_TRUE(log.contains("Unable to decode image"));
    // A header claiming 8192×8192 pixels is refused before decoding.
    std::string big = jpeg;
    // After the marker come a two-byte segment length and one byte of sample precision, so the
    // height is at offsets 5 and 6 and the width at 7 and 8, high byte first. 0x2000 is 8192.
    const size_t sof = big.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    big[sof + 5] = char(0x20);
    big[sof + 6] = 0;
    big[sof + 7] = char(0x20);
    big[sof + 8] = 0;
    EXPECT_FALSE(decode(big));
    EXPECT_TRUE(log.contains("JPEG image too large (8192x8192)"));
}

TEST(JpegDecode, ScansThatRunOutOfDataAreRefused)
{
    // Cut inside its third scan, this progressive file asks for more bits than the scan holds
    // right where the end marker stops them.
    const std::string stripe = readFile(imageDir() + "stripe.jpg");
    // Makes sure that the cut below really shortens the file; a replaced test image could
    // otherwise be too short for the offset.
    ASSERT_GT(stripe.size(), 1176u);
    LogCapture log;
    // The appended end marker completes the file formally, so the refusal has to come from the
    // scan running dry and not from a missing end.
    EXPECT_FALSE(decode(stripe.substr(0, 1176) + "\xff\xd9"));
    EXPECT_TRUE(log.contains("invalid JPEG data: scan data ends inside a code"));

    // Every cut of a progressive and of a baseline file fails or decodes, never misbehaves.
    for (const char* name : { "stripe.jpg", "photo.jpg" }) {
        const std::string jpeg = readFile(imageDir() + name);
        for (size_t length = 3; length < jpeg.size(); length += 5)
            decode(jpeg.substr(0, length) + "\xff\xd9");
    }
}

TEST(JpegDecode, ScansOfUndefinedHuffmanTablesAreRefused)
{
    std::string jpeg = readFile(imageDir() + "photo.jpg");
    // Behind the marker come a two-byte length, the component count and the first component's id,
    // which puts its table selectors at offset 6. The upper four bits select the DC table and the
    // lower four the AC table.
    const size_t sos = jpeg.find("\xff\xda");
    ASSERT_NE(sos, std::string::npos);
    // The first component's tables become DC 3 and AC 3, which no DHT segment defines.
    jpeg[sos + 6] = char(0x33);
    LogCapture log;
    EXPECT_FALSE(decode(jpeg));
    EXPECT_TRUE(log.contains("invalid JPEG data: scan uses an undefined Huffman table"));
}

// Decoding goes over the whole image once per scan: a file is refused, before any decoding, for
// the scans its segments hold past any encoder's count. The message tells how many were seen.
TEST(JpegDecode, FilesOfMoreScansThanAnyEncoderWritesAreRefused)
{
    const std::string stripe = readFile(imageDir() + "stripe.jpg");
    // The number of scans stripe.jpg has by itself; it must be adapted if that file is replaced. A
    // case of 101 scans therefore adds 94 empty ones, and the case of 7 adds none.
    constexpr int OWN_SCANS = 7;
    const struct
    {
        int scans;
        bool decodes;
    } cases[] = { { 7, true }, { 99, true }, { 100, true }, { 101, false }, { 1000, false }, { 5000, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scans);
        LogCapture log;
        const ImagePtr image = decode(jpegcraft::withEmptyScans(stripe, c.scans - OWN_SCANS));
        EXPECT_EQ(image != nullptr, c.decodes);
        if (c.decodes) {
            EXPECT_EQ(image->getSize(), Size(493, 58));
        } else {
            // The count in the message is the full number, 5000 for example, so counting must not
            // stop on passing the limit.
            EXPECT_TRUE(log.contains("invalid JPEG data: " + std::to_string(c.scans) + " scans, more than 100")) << log.all();
        }
    }

    // Marker bytes inside a segment are its data, not scans: a comment holding hundreds of them
    // after the start of the image leaves the count at the file's own.
    std::string comment;
    for (int i = 0; i < 300; ++i)
        comment += std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x10", 10);
    // A segment's length includes its own two bytes: 300 * 10 + 2 = 3002, 0x0bba, written as 0b
    // ba. It has to stay within 65535 if the comment grows.
    const size_t length = comment.size() + 2;
    const std::string commented = stripe.substr(0, 2) + "\xff\xfe" + char(length >> 8) + char(length & 0xff) + comment + stripe.substr(2);
    LogCapture log;
    // Fills up to exactly 100 real scans, the highest accepted count, so that counting even one
    // marker from the comment would get the file refused.
    const ImagePtr image = decode(jpegcraft::withEmptyScans(commented, 100 - OWN_SCANS));
    ASSERT_TRUE(image) << log.all();
    EXPECT_EQ(image->getSize(), Size(493, 58));
}

TEST(PngEncode, RoundTripAndErrors)
{
    // The 24 bytes get the values 0, 11, 22 up to 253, all different and without wrapping, so a
    // swapped channel or row would show. Alpha varies too, and colours must come back unchanged
    // even where it is low.
    Image image(Size(3, 2), 4);
    for (size_t i = 0; i < image.getPixels().size(); ++i)
        image.getPixels()[i] = uint8_t(i * 11);
    std::ostringstream out;
    encodePng(out, 3, 2, image.getPixelData());
    const ImagePtr back = decode(out.str());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getPixels(), image.getPixels());

    std::ostringstream sink;
    EXPECT_THROW(encodePng(sink, 0, 2, image.getPixelData()), PngError);
    EXPECT_THROW(encodePng(sink, 3, 2, nullptr), PngError);
    std::ostringstream closed;
    // A stream already in a failed state stands in for a full disk or closed file: the writer has
    // to notice it and throw.
    closed.setstate(std::ios::badbit);
    try {
        encodePng(closed, 3, 2, image.getPixelData());
        FAIL() << "no error";
    } catch (const PngError& e) {
        EXPECT_STREQ(e.what(), "png writer failure");
    }
}

TEST(ImageOps, FlipVertically)
{
    // One value per row, with an odd height: the outer rows swap and the middle one must stay
    // where it is.
    const uint8_t px[] = { 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3 };
    Image image(Size(1, 3), 4, px);
    image.flipVertically();
    EXPECT_EQ(pixel(image, 0, 0)[0], 3);
    EXPECT_EQ(pixel(image, 0, 1)[0], 2);
    EXPECT_EQ(pixel(image, 0, 2)[0], 1);
}

TEST(ImageOps, MipmapStep)
{
    // 3×3 → 1×1 from the top-left 2×2 block; the pixel with alpha 10 does not count for colour.
    std::vector<uint8_t> px(3 * 3 * 4, 0);
    auto set = [&](int x, int y, std::array<uint8_t, 4> v) { std::copy(v.begin(), v.end(), px.begin() + (y * 3 + x) * 4); };
    set(0, 0, { 100, 0, 0, 255 });
    set(1, 0, { 200, 0, 0, 255 });
    set(0, 1, { 0, 90, 0, 100 });
    set(1, 1, { 255, 255, 255, 10 });
    set(2, 2, { 255, 255, 255, 255 });
    Image image(Size(3, 3), 4, px.data());
    ASSERT_TRUE(image.nextMipmap());
    EXPECT_EQ(image.getSize(), Size(1, 1));
    // Three pixels count for colour: red (100 + 200 + 0) / 3 = 100 and green 90 / 3 = 30. Alpha
    // leaves out the faint pixel as well but still divides by four: (255 + 255 + 100) / 4 = 152.
    // The opaque white at (2, 2) lies in the dropped odd row and column and must not contribute.
    EXPECT_EQ(pixel(image, 0, 0), (std::array<uint8_t, 4>{ 100, 30, 0, 152 }));
    // A 1×1 image has no smaller level, and the false return is what ends a loop that builds the
    // chain.
    EXPECT_FALSE(image.nextMipmap());

    // One pixel wide: the other side halves, and the step succeeds.
    Image column(Size(1, 4), 4);
    ASSERT_TRUE(column.nextMipmap());
    EXPECT_EQ(column.getSize(), Size(1, 2));
    Image empty(Size(0, 0), 4);
    EXPECT_FALSE(empty.nextMipmap());
}

TEST(ImageOps, ColorMaskAndBlit)
{
    const uint8_t px[] = { 10, 20, 30, 255, 10, 20, 30, 254, 0, 0, 0, 0 };
    Image mask(Size(3, 1), 4, px);
    // The colour value holds alpha in the top byte and red in the lowest, so 0xff1e140a is red 10,
    // green 20, blue 30, opaque. The match includes alpha: the second pixel differs by 1 there and
    // is cleared.
    mask.makeColorMask(Color(uint32_t(0xff1e140a)));
    EXPECT_EQ(pixel(mask, 0, 0), (std::array<uint8_t, 4>{ 255, 255, 255, 255 }));
    EXPECT_EQ(pixel(mask, 1, 0), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));
    EXPECT_EQ(pixel(mask, 2, 0), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));

    Image target(Size(2, 2), 4);
    const uint8_t src[] = { 7, 7, 7, 255, 8, 8, 8, 0, 9, 9, 9, 1, 5, 5, 5, 255 };
    auto other = std::make_shared<Image>(Size(2, 2), 4, src);
    // Only the source pixel (0, 0) falls inside the target; the other three lie beyond the right
    // or bottom edge and must be clipped.
    target.blit(Point(1, 1), other);
    EXPECT_EQ(pixel(target, 1, 1), (std::array<uint8_t, 4>{ 7, 7, 7, 255 }));
    EXPECT_EQ(pixel(target, 0, 0), (std::array<uint8_t, 4>{ 0, 0, 0, 0 }));
    target.blit(Point(-1, -1), other); // only the bottom-right source pixel lands, at (0, 0)
    EXPECT_EQ(pixel(target, 0, 0), (std::array<uint8_t, 4>{ 5, 5, 5, 255 }));
}

}
