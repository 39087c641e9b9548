// TrueType and OpenType font files through the FreeType-backed loader: the first byte picks the
// pixel size (bits 0 and 1) and the stroke (bits 2 and 3); the rest is the font file. A font
// that loads has every glyph's cell inside its texture, as large as the glyph, every glyph
// within the line's height (none is cut), and no negative advance; text lays out with it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/ttfloader.h"
#include "fuzzsupport.h"

namespace {

constexpr int SIZES[] = { 6, 12, 24, 48 };
constexpr int STROKES[] = { 0, 1, 3, 0 };

void checkFont(const BitmapFont& font)
{
    const TexturePtr& texture = font.getTexture();
    if (!texture)
        fuzzsupport::fail("the font has no texture");
    const int width = texture->getWidth();
    const int height = texture->getHeight();
    if (width <= 0 || height <= 0 || width > TTFLoader::MAX_ATLAS_SIDE || height > TTFLoader::MAX_ATLAS_SIDE)
        fuzzsupport::fail("the texture is " + std::to_string(width) + "x" + std::to_string(height));
    if (font.getGlyphHeight() < 0 || font.getYOffset() < 0)
        fuzzsupport::fail("the line is " + std::to_string(font.getGlyphHeight()) + " high, shifted by " + std::to_string(font.getYOffset()));

    // Below 32 and 127 get sizes of their own that no cell holds.
    for (int code = 32; code < BitmapFont::GLYPH_COUNT; ++code) {
        if (font.getGlyphsAdvance()[code] < 0)
            fuzzsupport::fail("glyph " + std::to_string(code) + " advances backwards");
        const Size& size = font.getGlyphsSize()[code];
        if (code == 127 || size.width() <= 0 || size.height() <= 0)
            continue;
        const Rect& cell = font.getGlyphsTextureCoords()[code];
        if (cell.left() < 0 || cell.top() < 0 || cell.right() >= width || cell.bottom() >= height || cell.width() != size.width()
            || cell.height() != size.height())
            fuzzsupport::fail("glyph " + std::to_string(code) + " lies outside its cell or the texture");
        const Point& offset = font.getGlyphsOffset()[code];
        if (offset.y < 0 || offset.y + size.height() > font.getGlyphHeight())
            fuzzsupport::fail("glyph " + std::to_string(code) + " is cut by the line");
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    // A graphics card's limit, which no window reports here.
    g_graphics.setMaxTextureSize(TTFLoader::MAX_ATLAS_SIDE);
    TTFLoader::init();
    std::atexit(TTFLoader::terminate);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int pixels = SIZES[data[0] & 3];
    const int stroke = STROKES[(data[0] >> 2) & 3];
    fuzzsupport::VirtualFolder::instance().write("fonts/fuzz.ttf", data + 1, size - 1);
    const BitmapFontPtr font = TTFLoader::load("/fonts/fuzz.ttf", pixels, stroke, Color::fromRgb(255, 0, 0, 200));
    if (!font)
        return 0;
    checkFont(*font);

    std::string text;
    for (int code = 1; code < BitmapFont::GLYPH_COUNT; ++code)
        text += static_cast<char>(code);
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions(text, Fw::AlignCenter, positions, &box);
    font->wrapText(text, pixels * 4);
    return 0;
}
