#include <algorithm>
#include <cstring>
#include <limits>

#include <stb/stb_image.h>

#include "framework/core/exception.h"
#include "framework/graphics/images/imagedecoders.h"
#include "framework/graphics/images/jpegscanwalker.h"

namespace {

// libjpeg's progressive scripts write at most 18 scans (10 for colour, 6 for grey, 2 + 4 per
// component otherwise) and a baseline file has one per component. stb_image and the scan walk
// below go over every block of the image once per scan, so a file of many empty scans costs
// scans times the image's area: more than this is no picture any encoder makes, with room to
// spare for hand-written scripts.
constexpr int MAX_JPEG_SCANS = 100;

struct JpegSegments
{
    // stb_image 2.27 (Debian 12) builds a Huffman table from its sixteen code counts without
    // checking that they add up to at most 256 symbols, and then writes past the table.
    bool tablesFit{ true };
    int scans{ 0 };
};

// One pass over the marker segments, as stb reads them: a segment is skipped by its length, scan
// data byte by byte (stuffed zeros and restart markers carry no length), and bytes past the end
// count as 0, like stb's. Each DHT segment is read table by table, and each SOS counted.
JpegSegments readSegments(const uint8_t* data, size_t size)
{
    JpegSegments segments;
    auto byteAt = [&](size_t at) -> unsigned { return at < size ? data[at] : 0; };
    size_t pos = 2;
    while (pos < size) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        size_t at = pos + 1;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const uint8_t marker = data[at];
        pos = at + 1;
        // Stuffed zero, restart markers, TEM and SOI carry no length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (marker == 0xD9 || size - pos < 2)
            break;
        const size_t length = (size_t(data[pos]) << 8) | data[pos + 1];
        if (marker == 0xDA)
            ++segments.scans;
        if (marker == 0xC4) {
            int64_t left = int64_t(length) - 2;
            size_t table = pos + 2;
            while (left > 0) {
                unsigned symbols = 0;
                for (size_t i = 1; i <= 16; ++i)
                    symbols += byteAt(table + i);
                if (symbols > 256) {
                    segments.tablesFit = false;
                    return segments;
                }
                table += 17 + symbols;
                left -= 17 + int64_t(symbols);
            }
        }
        pos += std::max<size_t>(length, 2);
    }
    return segments;
}

}

namespace imagedecoders {

bool isJpeg(const uint8_t* data, size_t size)
{
    return data && size >= 3 && size <= size_t(std::numeric_limits<int32_t>::max()) && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Size jpegDeclaredSize(const uint8_t* data, size_t size)
{
    // stb reads the Huffman tables on its way to the frame header.
    int width = 0, height = 0, channels = 0;
    if (!isJpeg(data, size) || !readSegments(data, size).tablesFit || !stbi_info_from_memory(data, int(size), &width, &height, &channels))
        return {};
    return { width, height };
}

ImagePtr decodeJpeg(const uint8_t* data, size_t size)
{
    if (!isJpeg(data, size))
        return nullptr;

    const JpegSegments segments = readSegments(data, size);
    if (!segments.tablesFit)
        throw stdext::exception("invalid JPEG data: {}", "bad Huffman table");
    if (segments.scans > MAX_JPEG_SCANS)
        throw stdext::exception("invalid JPEG data: {} scans, more than {}", segments.scans, MAX_JPEG_SCANS);

    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &width, &height, &channels))
        throw stdext::exception("invalid JPEG data: {}", stbi_failure_reason());
    if (width <= 0 || height <= 0)
        throw stdext::exception("invalid JPEG size ({}x{})", width, height);
    if (uint64_t(width) * uint64_t(height) > Image::MAX_STB_PIXELS)
        throw stdext::exception("JPEG image too large ({}x{})", width, height);
    switch (JpegScanWalker(data, size).walk()) {
    case JpegScanWalker::Verdict::ScanOverrun:
        throw stdext::exception("invalid JPEG data: {}", "scan data ends inside a code");
    case JpegScanWalker::Verdict::UndefinedTable:
        throw stdext::exception("invalid JPEG data: {}", "scan uses an undefined Huffman table");
    case JpegScanWalker::Verdict::Safe:
        break;
    }

    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &channels, 4);
    if (!pixels)
        throw stdext::exception("invalid JPEG data: {}", stbi_failure_reason());
    auto image = std::make_shared<Image>(Size(width, height), 4, pixels);
    stbi_image_free(pixels);
    return image;
}

}
