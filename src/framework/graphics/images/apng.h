#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "framework/core/exception.h"

// Failures of PNG reading and writing; the message is libpng's or ours.
class PngError : public stdext::exception
{
public:
    using stdext::exception::exception;
};

// A PNG or APNG decoded to 8-bit RGBA: every frame fully composed on the canvas.
struct DecodedPng
{
    std::vector<uint8_t> pixels; // frameTotal frames of width * height * 4 bytes, one after another
    uint32_t width{ 0 };
    uint32_t height{ 0 };
    uint32_t firstFrame{ 0 };      // 1 when the default image is not part of the animation
    uint32_t frameTotal{ 0 };      // frames in pixels, a hidden default image included
    uint8_t channels{ 0 };         // always 4
    uint8_t colorType{ 0 };        // always 6 (RGBA)
    uint32_t animationFrames{ 0 }; // frame count of the animation control chunk; 1 for a still PNG
    uint32_t plays{ 0 };           // 0 = forever
    std::vector<uint16_t> delays;  // one per animation frame, in milliseconds; empty for a still PNG

    void clear() { *this = DecodedPng(); }
};

namespace png {

// Hostile files declare huge canvases or many frames in a few bytes; decoding stops before
// allocating more than this many pixels over all frames (256 MiB of RGBA).
inline constexpr uint64_t MAX_DECODED_PIXELS = uint64_t(64) << 20;

}

// Decodes a whole PNG or APNG stream. Returns 0, or -1 with the record cleared and the reason
// in `error` when given. Never throws. Any thread.
int decodePng(std::istream& stream, DecodedPng& result, std::string* error = nullptr);

// Writes an 8-bit RGBA, non-interlaced PNG of `height` rows of width * 4 bytes; throws PngError.
void encodePng(std::ostream& stream, int width, int height, const uint8_t* pixels);
