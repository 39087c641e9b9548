/*
 * Turns compressed sprite sheets into RGBA pixels on demand and cuts single sprites out of them. A
 * fetch looks up the sheet for the id, has loadSheetPixels decode it if that has not happened yet,
 * and copies the sprite's rows into a new image. The atomic state in each sheet is what threads
 * agree on: one thread claims the load, and the pixels may be read only after the state says
 * loaded. A failed load puts the state back, so a later fetch tries again.
 */
#include "client/data/spriteappearances.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <lzma.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/graphics/images/image.h"
#include "framework/resources/filestream.h"
#include "framework/resources/resourcemanager.h"

SpriteAppearances g_spriteAppearances;

namespace {

// The pixels and up to 122 bytes of bitmap headers.
constexpr size_t MAX_SHEET_BYTES = SpriteSheet::PIXEL_BYTES + 122;
// 384 pixels of 4 bytes make 1536 bytes per sheet row.
constexpr size_t ROW_BYTES = SpriteSheet::SIZE * 4;
constexpr size_t PIXEL_OFFSET_FIELD = 10;
constexpr uint64_t UNKNOWN_SIZE = ~uint64_t{ 0 };

// An unscoped enum over int32_t, so its values go straight into the sheet's atomic state. Loading
// leads either to Loaded or back to NotLoaded; nothing here moves a sheet out of Loaded.
enum SheetState : int32_t
{
    NotLoaded = 0,
    Loading = 1,
    Loaded = 2,
};

// Decodes the sheet file's LZMA1 stream into `output`; returns the number of bytes decoded.
size_t decodeSheet(FileStream& file, uint8_t* output)
{
    // Steps over the wrapper in front of the LZMA header: zero bytes up to and including the first
    // non-zero one, four more bytes, then a variable-length number whose last byte has the top bit
    // clear. The header fields that follow are read in stream order, so no read may be moved.
    while (file.getU8() == 0) { }
    file.skip(4);
    while (file.getU8() & 0x80) { }

    const uint8_t properties = file.getU8();
    const uint32_t dictionarySize = file.getU32();
    uint64_t declaredSize = file.getU32();
    declaredSize |= static_cast<uint64_t>(file.getU32()) << 32;

    lzma_options_lzma options{};
    // No back reference can reach further than the output is long, so a larger dictionary
    // would only be memory that a corrupt header makes the decoder allocate.
    options.dict_size = std::min<uint32_t>(dictionarySize, MAX_SHEET_BYTES);
    // One byte packs the three LZMA parameters as (pb * 5 + lp) * 9 + lc. For 93 this gives lc =
    // 93 % 9 = 3, lp = 10 % 5 = 0 and pb = 93 / 45 = 2.
    options.lc = properties % 9;
    options.lp = (properties / 9) % 5;
    options.pb = properties / 45;

    const lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    lzma_stream stream = LZMA_STREAM_INIT;
    // The header has been consumed by hand above, so the raw decoder gets the parameters through
    // the filter chain instead of parsing them itself.
    const lzma_ret init = lzma_raw_decoder(&stream, filters);
    if (init != LZMA_OK)
        throw stdext::exception("failed to initialize lzma raw decoder result: {}", static_cast<int>(init));

    // The declared size can only lower the limit. The output buffer must therefore hold
    // MAX_SHEET_BYTES, whatever the header says.
    const size_t limit = declaredSize == UNKNOWN_SIZE ? MAX_SHEET_BYTES : std::min<uint64_t>(declaredSize, MAX_SHEET_BYTES);
    stream.next_in = file.data() + file.tell();
    stream.avail_in = file.size() - file.tell();
    stream.next_out = output;
    stream.avail_out = limit;
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    const size_t decoded = limit - stream.avail_out;
    // Releases the decoder's memory before the result is checked, so the throw below does not leak
    // it.
    lzma_end(&stream);

    // Input that runs out, or output that fills up before the decoder reports the end of the
    // stream, counts as failure too.
    if (result != LZMA_STREAM_END)
        throw stdext::exception("LZMA decompression failed");
    return decoded;
}

}

bool SpriteAppearances::loadSheetPixels(const SpriteSheetPtr& sheet)
{
    // Only the thread that moves the state from 0 to 1 loads; a sheet loaded meanwhile is kept.
    int32_t expected = NotLoaded;
    // On failure the exchange writes the state it found into `expected`, so the return is true for
    // Loaded and false while another thread is loading. The acquire order pairs with the release
    // store of Loaded, which makes the pixels visible to a thread that sees that state.
    if (!sheet->state.compare_exchange_strong(expected, Loading, std::memory_order_acquire))
        return expected == Loaded;

    const std::string path = fmt::format("{}{}", m_path, sheet->file);
    if (!g_resources.fileExists(path)) {
        sheet->state.store(NotLoaded, std::memory_order_release);
        return false;
    }

    // Fixed per thread so that sheets load in parallel without allocating for the decode.
    thread_local std::vector<uint8_t> t_output(MAX_SHEET_BYTES);

    try {
        const FileStreamPtr file = g_resources.openFile(path);
        file->cache();
        const size_t decoded = decodeSheet(*file, t_output.data());

        // The four-byte offset field starts at byte 10, so at least 14 decoded bytes are needed
        // before it can be read.
        if (decoded < PIXEL_OFFSET_FIELD + 4)
            throw stdext::exception("sprite sheet image offset out of bounds");
        uint32_t pixelOffset = 0;
        // Copied with memcpy because the field is not aligned for a uint32_t.
        std::memcpy(&pixelOffset, t_output.data() + PIXEL_OFFSET_FIELD, 4);
        // Added in 64 bits so that a huge offset cannot wrap round and pass. Offsets up to 122
        // fit; 123 would read past the buffer.
        if (static_cast<uint64_t>(pixelOffset) + SpriteSheet::PIXEL_BYTES > MAX_SHEET_BYTES)
            throw stdext::exception("sprite sheet image offset out of bounds");
        // A stream that ended early would leave part of the sheet from an earlier decode.
        if (pixelOffset + SpriteSheet::PIXEL_BYTES > decoded)
            throw stdext::exception("sprite sheet image data incomplete");

        // Every byte is written below.
        auto pixels = std::make_unique_for_overwrite<uint8_t[]>(SpriteSheet::PIXEL_BYTES);
        const uint8_t* source = t_output.data() + pixelOffset;
        // Stored bottom row first, blue-green-red-alpha; magenta is the transparent colour.
        for (size_t row = 0; row < SpriteSheet::SIZE; ++row) {
            // Turns the sheet upright: output row 0 comes from stored row 383, and output row 383
            // from stored row 0.
            const uint8_t* from = source + (SpriteSheet::SIZE - 1 - row) * ROW_BYTES;
            uint8_t* to = pixels.get() + row * ROW_BYTES;
            for (size_t x = 0; x < ROW_BYTES; x += 4) {
                const uint8_t red = from[x + 2], green = from[x + 1], blue = from[x];
                // Magenta is cleared in all four channels whatever its stored alpha, so it ends up
                // with alpha 0 and is counted as transparent when a sprite is cut out.
                if (red == 255 && green == 0 && blue == 255) {
                    std::memset(to + x, 0, 4);
                    continue;
                }
                to[x] = red;
                to[x + 1] = green;
                to[x + 2] = blue;
                to[x + 3] = from[x + 3];
            }
        }

        // The pixels must be in place before the state is published: a thread that reads Loaded
        // uses them without any further check.
        sheet->pixels = std::move(pixels);
        sheet->state.store(Loaded, std::memory_order_release);
        return true;
    } catch (const std::exception& e) {
        sheet->state.store(NotLoaded, std::memory_order_release);
        // fetch_add returns the count before this failure, so only the first one sees 0 and logs.
        if (sheet->failedFetches.fetch_add(1, std::memory_order_relaxed) == 0)
            g_logger.error("Failed to load single sprite sheet '{}': {}", sheet->file, e.what());
        return false;
    }
}

// Returns null for id 0, an unknown sheet, an id outside its sheet or any failure. `busy` is
// written only when the pixels could not be had, and the other paths leave it alone, so the caller
// sets it to false first.
ImagePtr SpriteAppearances::fetchSpriteImage(int id, bool& busy)
{
    if (id == 0)
        return nullptr;

    try {
        // Held to the end of the call: the catalogue loader may replace the list meanwhile.
        const SpriteSheetPtr sheet = getSheetBySpriteId(id);
        if (!sheet)
            return nullptr;

        if (!loadSheetPixels(sheet)) {
            busy = sheet->state.load(std::memory_order_acquire) == Loading;
            return nullptr;
        }

        const Size size = sheet->getSpriteSize();
        const int columns = SpriteSheet::SIZE / size.width();
        const int capacity = sheet->getSpritesCount();
        // Computed in 64 bits so that the subtraction cannot overflow an int; the range check then
        // guards the copy below against reading outside the sheet.
        const int64_t offset = static_cast<int64_t>(id) - sheet->firstId;
        if (offset < 0 || offset >= capacity) {
            g_logger.error("Sprite id {} is out of bounds for sheet {} (offset {}, max {})", id, sheet->file, offset, capacity);
            return nullptr;
        }

        // Sprites are numbered left to right, then down. With 32 x 32 sprites there are 384 / 32 =
        // 12 columns, so offset 30 is row 2, column 6.
        const int row = static_cast<int>(offset) / columns;
        const int column = static_cast<int>(offset) % columns;
        const size_t spriteRowBytes = static_cast<size_t>(size.width()) * 4;
        auto image = std::make_shared<Image>(size, 4);
        uint8_t* to = image->getPixelData();
        for (int y = 0; y < size.height(); ++y) {
            // Sprite rows are not contiguous in the sheet, so they are copied one at a time. For
            // row 2, column 6 at 32 x 32, line y starts at byte (64 + y) * 1536 + 6 * 128.
            const uint8_t* from = sheet->pixels.get() + static_cast<size_t>(row * size.height() + y) * ROW_BYTES + column * spriteRowBytes;
            std::memcpy(to + y * spriteRowBytes, from, spriteRowBytes);
        }

        size_t transparent = 0;
        const auto& bytes = image->getPixels();
        // Starts at 3 and steps by 4 to look at the alpha bytes only. Four clear pixels do not set
        // the flag, five do.
        for (size_t i = 3; i < bytes.size(); i += 4) {
            if (bytes[i] == 0)
                ++transparent;
        }
        if (transparent > 4)
            image->setTransparentPixel(true);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

void SpriteAppearances::saveSpriteToFile(int id, const std::string& file)
{
    bool busy = false;
    // Nothing is written when the fetch gives no image, including when another thread is still
    // loading the sheet; `busy` is dropped, so the caller is not told.
    if (const ImagePtr image = fetchSpriteImage(id, busy))
        image->savePNG(file);
}

void SpriteAppearances::saveSheetToFileBySprite(int id, const std::string& file)
{
    // The local pointer keeps the sheet and its pixels alive until the file is written, even if
    // the list is replaced meanwhile. A sheet that is missing or cannot be loaded now ends the
    // call without a file.
    const SpriteSheetPtr sheet = getSheetBySpriteId(id);
    if (!sheet || !loadSheetPixels(sheet))
        return;
    Image(Size(SpriteSheet::SIZE, SpriteSheet::SIZE), 4, sheet->pixels.get()).savePNG(file);
}
