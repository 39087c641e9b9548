#pragma once

// Chunk files as the satellite map reads them: BMP pictures packed as LZMA-alone streams behind
// 32 bytes that the format skips.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lzma.h>

struct Bmp
{
    int width{ 2 };
    int height{ 2 }; // negative: rows stored top-down
    int bitsPerPixel{ 24 };
    uint32_t compression{ 0 };
    uint32_t masks[3]{ 0, 0, 0 };
    // Bytes of each stored row, without padding; filled with a pattern when empty.
    std::vector<std::vector<uint8_t>> rows;

    std::string build() const
    {
        const int bytesPerPixel = bitsPerPixel / 8;
        const int stride = (width * bytesPerPixel + 3) & ~3;
        const int count = height < 0 ? -height : height;
        const uint32_t offset = compression == 3 ? 66 : 54;
        std::string out(offset + size_t(stride) * count, '\0');
        const auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        out[0] = 'B';
        out[1] = 'M';
        put32(2, uint32_t(out.size()));
        put32(10, offset);
        put32(14, 40);
        put32(18, uint32_t(width));
        put32(22, uint32_t(height));
        out[26] = 1;
        out[28] = char(bitsPerPixel);
        put32(30, compression);
        if (compression == 3) {
            for (int i = 0; i < 3; ++i)
                put32(54 + 4 * i, masks[i]);
        }
        for (int r = 0; r < count; ++r) {
            for (int i = 0; i < width * bytesPerPixel; ++i) {
                const uint8_t byte = r < int(rows.size()) ? rows[r][i] : uint8_t((r * 7 + i) & 0xFF);
                out[offset + size_t(r) * stride + i] = char(byte);
            }
        }
        return out;
    }
};

// LZMA-alone stream (size not given, end marker) after 32 bytes the format skips.
inline std::string packChunk(const std::string& bmp)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    std::string out(32, 'h');
    std::vector<uint8_t> buffer(bmp.size() + 65536);
    stream.next_in = reinterpret_cast<const uint8_t*>(bmp.data());
    stream.avail_in = bmp.size();
    stream.next_out = buffer.data();
    stream.avail_out = buffer.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

// A picture of one colour, blue-green-red as stored.
inline std::string solidChunk(int side, uint8_t red, uint8_t green, uint8_t blue)
{
    Bmp bmp{ side, side, 24, 0, {}, {} };
    std::vector<uint8_t> row;
    for (int i = 0; i < side; ++i)
        row.insert(row.end(), { blue, green, red });
    bmp.rows.assign(size_t(side), row);
    return packChunk(bmp.build());
}
