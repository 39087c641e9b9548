/*
 * Recognizes image data by its leading bytes and turns it into Image objects, or reads just the
 * declared size. decodeAny tries the formats in turn, relying on null to mean "not this format",
 * while an exception ends the search. PNG data passes through decodePng into a DecodedPng record,
 * from which imageFromPng copies the frames to show.
 */
#include "framework/graphics/images/imagedecoders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "framework/graphics/images/apng.h"

namespace imagedecoders {

bool isPng(const uint8_t* data, size_t size)
{
    static constexpr uint8_t SIGNATURE[8] = { 137, 80, 78, 71, 13, 10, 26, 10 };
    return data && size >= sizeof(SIGNATURE) && std::memcmp(data, SIGNATURE, sizeof(SIGNATURE)) == 0;
}

ImagePtr imageFromPng(const DecodedPng& png)
{
    const Size size(int(png.width), int(png.height));
    const size_t frameBytes = size_t(png.width) * png.height * 4;
    // A hidden default image is stepped over: with firstFrame 1, frameTotal 4 and animationFrames
    // 3, three frames are shown starting at index 1.
    const uint32_t shown = png.firstFrame >= png.frameTotal ? 0 : std::min(png.frameTotal - png.firstFrame, png.animationFrames);
    const uint32_t first = png.firstFrame >= png.frameTotal ? 0 : png.firstFrame;

    // Each call copies one frame out of the shared pixel block, so the images outlive the record.
    auto frameImage = [&](uint32_t index) { return std::make_shared<Image>(size, 4, png.pixels.data() + size_t(index) * frameBytes); };

    if (shown > 1 && !png.delays.empty()) {
        ImagePtr image = frameImage(first);
        // The first frame is a copy made before anything is added, so it has no frames of its own
        // and the image never holds a pointer to itself. `delays` must have an entry for each
        // shown frame.
        for (uint32_t i = 0; i < shown; ++i)
            image->addFrame(i == 0 ? std::make_shared<Image>(*image) : frameImage(first + i), png.delays[i]);
        // The play count is capped to fit 16 bits; 0 stays 0 and still means forever.
        image->setLoopCount(uint16_t(std::min<uint32_t>(png.plays, 65535)));
        return image;
    }
    return frameImage(first);
}

ImagePtr decodePngImage(const uint8_t* data, size_t size)
{
    if (!isPng(data, size))
        return nullptr;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    DecodedPng png;
    std::string error;
    if (decodePng(stream, png, &error) != 0)
        throw stdext::exception("invalid PNG data: {}", error);
    return imageFromPng(png);
}

ImagePtr decodeAny(const uint8_t* data, size_t size)
{
    ImagePtr image = decodePngImage(data, size);
    if (!image)
        image = decodeJpeg(data, size);
    if (!image)
        image = decodeGif(data, size);
    if (image)
        image->setTransparentPixel(std::count(image->getPixels().begin(), image->getPixels().end(), uint8_t(0)) >= 4);
    return image;
}

Size declaredSize(const uint8_t* data, size_t size)
{
    if (isPng(data, size)) {
        // The IHDR chunk comes first: big-endian width and height.
        if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
            return {};
        const auto u32 = [&](size_t at) { return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) | data[at + 3]; };
        const uint32_t width = u32(16), height = u32(20);
        // Size takes int, so larger values would turn negative.
        if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
            return {};
        return { int(width), int(height) };
    }
    // GIF stores its size little-endian: bytes 64 and 1 give 64 + 256 = 320. isGif guarantees only
    // 6 bytes, hence the check for 10.
    if (isGif(data, size))
        return size < 10 ? Size() : Size(data[6] | (data[7] << 8), data[8] | (data[9] << 8));
    return jpegDeclaredSize(data, size);
}

}
