#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <lzma.h>

#include "sprite_file_writers.h"

// Writes sprite sheet files: a 384 x 384 bitmap (blue-green-red-alpha, bottom row first, the pixel
// offset at byte 10) compressed as raw LZMA1 behind the sheet file header.
namespace sprite_files {

constexpr int SHEET_SIZE = 384;

// A colour for every position of the sheet, top row first, never magenta.
inline Rgba sheetPattern(int x, int y)
{
    return { static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(y & 0xFF), static_cast<uint8_t>(0x80 | (x >> 8) | ((y >> 8) << 4)), 255 };
}

// Raw LZMA1 with the end-of-stream marker.
inline std::string compressLzma1(const std::string& data, uint8_t lc = 3, uint8_t lp = 0, uint8_t pb = 2, uint32_t dictionary = 1 << 20)
{
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 1))
        throw std::runtime_error("lzma preset");
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    options.dict_size = dictionary;
    const lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("lzma encoder");

    std::string out(data.size() + data.size() / 2 + 4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw std::runtime_error("lzma encode");
    return out;
}

struct SheetFile
{
    std::function<Rgba(int, int)> pixel = sheetPattern;
    uint32_t pixelOffset{ 122 };
    std::optional<size_t> bitmapSize; // cuts or pads (with zeros) the bitmap to this size
    size_t padding{ 0 };
    size_t lengthBytes{ 1 }; // bytes of the 7-bit length field
    uint8_t lc{ 3 }, lp{ 0 }, pb{ 2 };
    std::optional<uint8_t> properties; // replaces the byte computed from lc, lp and pb
    uint32_t dictionary{ 1 << 20 };
    uint64_t declaredSize{ ~uint64_t{ 0 } };

    std::string bitmap() const
    {
        std::string out(pixelOffset, '\0');
        out[0] = 'B';
        out[1] = 'M';
        std::string offset;
        putU32(offset, pixelOffset);
        out.replace(10, 4, offset);
        out.reserve(pixelOffset + SHEET_SIZE * SHEET_SIZE * 4);
        for (int row = SHEET_SIZE - 1; row >= 0; --row) {
            for (int x = 0; x < SHEET_SIZE; ++x) {
                const Rgba rgba = pixel(x, row);
                out += { static_cast<char>(rgba[2]), static_cast<char>(rgba[1]), static_cast<char>(rgba[0]), static_cast<char>(rgba[3]) };
            }
        }
        if (bitmapSize)
            out.resize(*bitmapSize, '\0');
        return out;
    }

    std::string header() const
    {
        std::string out(padding, '\0');
        out += "\x5D\x01\x02\x03\x04"; // marker: a non-zero byte and four more
        for (size_t i = 1; i < lengthBytes; ++i)
            putU8(out, 0x80 | static_cast<uint8_t>(i));
        putU8(out, 0x11);
        putU8(out, properties.value_or(static_cast<uint8_t>((pb * 5 + lp) * 9 + lc)));
        putU32(out, dictionary);
        putU32(out, static_cast<uint32_t>(declaredSize));
        putU32(out, static_cast<uint32_t>(declaredSize >> 32));
        return out;
    }

    std::string bytes() const { return header() + compressLzma1(bitmap(), lc, lp, pb); }
};

}
