#pragma once

#include <string>

// JPEG streams for the decoder tests, made from real files.
namespace jpegcraft {

// The file with empty scans added before its end: each is a DC refinement of the first
// component with no data, which decoders accept and walk over every block of the image for.
inline std::string withEmptyScans(const std::string& jpeg, int extra)
{
    static const std::string scan("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x10", 10);
    std::string out = jpeg.substr(0, jpeg.size() - 2);
    for (int i = 0; i < extra; ++i)
        out += scan;
    return out + "\xff\xd9";
}

} // namespace jpegcraft
