/*
 * Decodes GIF data with stb_image after checking its structure and size. scanGif first walks the
 * blocks and gathers the frame count, the loop count and the places where a frame asks to restore
 * the previous one. decodeGif uses these to refuse broken data, to fall back to a single frame
 * when the animation is too large, and to adjust a copy of the data before decoding. The decoded
 * frames are then copied into Image objects and the buffers from stb are freed.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <stb/stb_image.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/graphics/images/imagedecoders.h"

namespace {

// What the scan learns about a GIF before any pixel is decoded.
struct GifScan
{
    uint32_t frames{ 0 };
    // Total number of plays, 0 meaning forever. Without a loop extension the animation plays once.
    uint16_t loopCount{ 1 };
    // Packed bytes of graphic control extensions whose disposal is "restore to previous".
    std::vector<size_t> restorePrevious;
};

// The disposal method sits in bits 2 to 4 of the packed byte, so the values below are shifted to
// be compared and merged in place.
constexpr uint8_t DISPOSAL_MASK = 0x1C;
constexpr uint8_t DISPOSE_BACKGROUND = 2 << 2;
constexpr uint8_t DISPOSE_PREVIOUS = 3 << 2;

// Skips the sub-blocks starting at `pos` up to and including the zero-length terminator.
bool skipSubBlocks(const uint8_t* data, size_t size, size_t& pos)
{
    for (;;) {
        if (pos >= size)
            return false;
        const size_t length = data[pos++];
        if (length == 0)
            return true;
        // The length byte is already consumed, so this compares with what really remains. On
        // failure pos stays inside the broken block and the caller must give up.
        if (size - pos < length)
            return false;
        pos += length;
    }
}

// Walks the block structure without decoding, so that frame count and loop count are known
// (and bounded) before the decoder allocates anything.
std::optional<GifScan> scanGif(const uint8_t* data, size_t size)
{
    // Six bytes of signature and seven of screen descriptor come before the first block or the
    // global color table.
    if (size < 13)
        return std::nullopt;
    size_t pos = 13;
    // The top bit announces a color table of 3 * 2^(n+1) bytes, n being the low three bits: n = 7
    // gives 768. If that runs past the end, the loop below does not start and the scan reports no
    // frames.
    if (data[10] & 0x80)
        pos += size_t(3) << ((data[10] & 7) + 1);

    GifScan scan;
    // Ends at the trailer byte 0x3B or at the end of the data, so a missing trailer is accepted
    // when the last block is complete.
    while (pos < size && data[pos] != 0x3B) {
        const size_t start = pos;
        if (data[pos] == 0x21) {
            if (size - pos < 2)
                return std::nullopt;
            const uint8_t label = data[pos + 1];
            // The loop extension is 0x21, 0xFF, 11, an 11-byte name, 3, 1 and a 16-bit count, 18
            // bytes in all. The size tests stand before the reads they protect, so their order
            // matters.
            if (label == 0xFF && size - start >= 14 && data[start + 2] == 11 && (std::memcmp(data + start + 3, "NETSCAPE2.0", 11) == 0 || std::memcmp(data + start + 3, "ANIMEXTS1.0", 11) == 0) && size - start >= 18 && data[start + 14] == 3 && data[start + 15] == 1) {
                const uint32_t loops = uint32_t(data[start + 16]) | (uint32_t(data[start + 17]) << 8);
                // The stored value counts repeats after the first play: 4 becomes 5 plays. 0 means
                // forever and is kept, and the sum is capped at 65535.
                scan.loopCount = loops == 0 ? 0 : uint16_t(std::min<uint32_t>(loops + 1, 65535));
            }
            // The offset is stored rather than the value, because decodeGif has to change that
            // byte in its own copy.
            if (label == 0xF9 && size - start >= 4 && data[start + 2] == 4 && (data[start + 3] & DISPOSAL_MASK) == DISPOSE_PREVIOUS)
                scan.restorePrevious.push_back(start + 3);
            // stb skips a graphic control extension whose size byte is not 4 by that size alone
            // and reads the next byte as a block introducer; the scan must see the same blocks.
            if (label == 0xF9 && size - start >= 3 && data[start + 2] != 4) {
                const size_t length = data[start + 2];
                if (size - start - 3 < length)
                    return std::nullopt;
                // No terminator is looked for here; the byte after the skipped ones is taken as
                // the next block.
                pos = start + 3 + length;
                continue;
            }
            pos += 2;
            if (!skipSubBlocks(data, size, pos))
                return std::nullopt;
        } else if (data[pos] == 0x2C) {
            // An image descriptor is 10 bytes: the introducer, four 16-bit values for position and
            // size, and the packed byte.
            if (size - start < 10)
                return std::nullopt;
            const uint8_t packed = data[start + 9];
            pos = start + 10;
            if (packed & 0x80)
                pos += size_t(3) << ((packed & 7) + 1);
            // A local color table can carry pos beyond the end, so pos is checked before the code
            // size byte is passed over.
            if (size - start < 11 || pos >= size)
                return std::nullopt;
            ++pos; // LZW minimum code size
            if (!skipSubBlocks(data, size, pos))
                return std::nullopt;
            // Counted only once its data has been walked to the terminator; a cut-off frame makes
            // the whole scan fail.
            ++scan.frames;
        } else
            return std::nullopt;
    }
    return scan;
}

}

namespace imagedecoders {

// The upper limit is there because stb takes the length as an int, and decodeGif casts the size to
// one.
bool isGif(const uint8_t* data, size_t size)
{
    return data && size >= 6 && size <= size_t(std::numeric_limits<int32_t>::max()) && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

ImagePtr decodeGif(const uint8_t* data, size_t size)
{
    if (!isGif(data, size))
        return nullptr;
    if (size < 10)
        throw stdext::exception("invalid GIF data: {}", "truncated header");
    const int width = data[6] | (data[7] << 8);
    const int height = data[8] | (data[9] << 8);
    if (width <= 0 || height <= 0)
        throw stdext::exception("invalid GIF screen size ({}x{})", width, height);
    // Refused outright, because even a single frame would exceed the limit. The product is taken
    // in 64 bits, as two 16-bit sides can exceed the int range.
    if (uint64_t(width) * uint64_t(height) > Image::MAX_STB_PIXELS)
        throw stdext::exception("GIF image too large ({}x{})", width, height);

    const auto scan = scanGif(data, size);
    if (!scan)
        throw stdext::exception("invalid GIF data: {}", "broken block structure");
    if (scan->frames == 0)
        throw stdext::exception("invalid GIF data: {}", "no image");

    // The limit applies to all frames together: 1000 x 1000 with 16 frames is 16,000,000 pixels
    // and passes, while 17 frames exceed 16,777,216 and only the first is decoded.
    if (scan->frames > Image::MAX_GIF_FRAMES || uint64_t(width) * uint64_t(height) * scan->frames > Image::MAX_STB_PIXELS) {
        g_logger.warning("GIF animation too large ({}x{}, {} frames); only the first frame is shown.", width, height, scan->frames);
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
        if (!pixels)
            throw stdext::exception("invalid GIF data: {}", stbi_failure_reason());
        // The Image constructor copies the pixels, so the buffer from stb can be freed right
        // after.
        auto image = std::make_shared<Image>(Size(w, h), 4, pixels);
        stbi_image_free(pixels);
        return image;
    }

    // stb_image 2.27 (Debian 12) reads before its frame buffer when it restores a previous frame
    // (its "two_back" pointer); such frames are decoded as restoring the background instead.
    std::vector<uint8_t> patched;
    // The caller's data is const, so the change is made in a copy. `patched` is declared outside
    // this block because `data` points into it until decoding is done.
    if (!scan->restorePrevious.empty()) {
        patched.assign(data, data + size);
        // Only the disposal bits change: 0x0D becomes 0x09, which keeps the transparency flag in
        // bit 0.
        for (const size_t offset : scan->restorePrevious)
            patched[offset] = uint8_t((patched[offset] & ~DISPOSAL_MASK) | DISPOSE_BACKGROUND);
        data = patched.data();
    }

    int* delays = nullptr;
    int w = 0, h = 0, frames = 0, channels = 0;
    stbi_uc* pixels = stbi_load_gif_from_memory(data, int(size), &delays, &w, &h, &frames, &channels, 4);
    // The delay array is a separate allocation and is freed on this path too; freeing null does
    // nothing.
    if (!pixels) {
        stbi_image_free(delays);
        throw stdext::exception("invalid GIF data: {}", stbi_failure_reason());
    }
    // stb decodes on the logical screen; anything else would not match the checks above.
    if (w != width || h != height || frames <= 0 || uint32_t(frames) > scan->frames) {
        stbi_image_free(pixels);
        stbi_image_free(delays);
        throw stdext::exception("invalid GIF data: {}", "frame layout mismatch");
    }

    const size_t frameBytes = size_t(w) * size_t(h) * 4;
    // The image itself shows the first frame. An animation stores that frame again in its list,
    // while a GIF with one frame keeps an empty list and counts as still.
    auto image = std::make_shared<Image>(Size(w, h), 4, pixels);
    if (frames > 1) {
        for (int i = 0; i < frames; ++i) {
            const int delay = delays ? delays[i] : 0;
            // Delays of 10 ms or less, including a missing one, become 100 ms, so 0 gives 100 but
            // 20 stays 20. Long delays are capped to fit 16 bits.
            const uint16_t shown = delay <= 10 ? 100 : uint16_t(std::min(delay, 65535));
            auto frame = std::make_shared<Image>(Size(w, h), 4, pixels + size_t(i) * frameBytes);
            image->addFrame(frame, shown);
        }
        image->setLoopCount(scan->loopCount);
    }
    stbi_image_free(pixels);
    stbi_image_free(delays);
    return image;
}

}
