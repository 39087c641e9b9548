// ztfont documents, read by the font registry against a small glyph sheet of 16 × 16 cells.
#include <cstdint>
#include <sstream>
#include <vector>

#include "framework/graphics/images/apng.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/text/fontmanager.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    std::vector<uint8_t> rgba(64 * 64 * 4, 0);
    // Starts at the first alpha byte and steps 28 bytes, or 7 pixels of 4 bytes, so every seventh
    // pixel is opaque. As 64 is not a multiple of 7, the opaque pixels shift one column left per
    // row.
    for (size_t i = 3; i < rgba.size(); i += 28)
        rgba[i] = 255;
    std::ostringstream png;
    encodePng(png, 64, 64, rgba.data());
    const std::string bytes = png.str();
    fuzzsupport::VirtualFolder::instance().write("fonts/sheet.png", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::VirtualFolder::instance().write("fonts/f.ztfont", data, size);
    // A new registry per input keeps one document's fonts out of the next run.
    FontManager fonts;
    fonts.importFont("/fonts/f.ztfont");
    // The texture cache is global and outlives the local registry, so it is emptied here.
    g_textures.clearCache();
    return 0;
}
