#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/text/alignment.h"
#include "framework/graphics/text/fontdeclarations.h"
#include "framework/graphics/text/textwrapoptions.h"

class CoordsBuffer;

// The one font type: a texture holding a glyph cell for each single-byte character code, with
// per-code source rectangles, drawn sizes, offsets and advances. Text is a byte string: each
// byte of 32 or more is a glyph, "\n" ends a line, other control bytes take no room.
//
// A loader (the font manager or the TrueType loader) fills a font before it is registered; from
// then on it is read only, so layout may run on any thread that records drawing.
class BitmapFont
{
public:
    static constexpr int GLYPH_COUNT = 256;

    explicit BitmapFont(std::string name);

    // One position per byte of the text (control bytes keep what their entry held); the vector
    // only grows. The box size, when asked for, is the text's width and height.
    void calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align, std::vector<Point>& positions,
        Size* textBoxSize = nullptr) const;
    // Records the text into the calling thread's current draw pool, aligned in screenCoords.
    void drawText(std::string_view text, const Rect& screenCoords, const Color& color, Fw::AlignmentFlag align) const;
    // Refills the buffer with the glyph quads of a text laid out before; the caller records it
    // with the font's texture.
    void fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
        const Rect& screenCoords, const std::vector<Point>& positions) const;
    // The text with line breaks (and hyphens) inserted so that lines stay within maxWidth pixels;
    // the starts of the colour runs move with the inserted bytes.
    std::string wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options = {},
        TextColorRuns* runs = nullptr) const;

    const std::string& getName() const { return m_name; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getFirstGlyph() const { return m_firstGlyph; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const TexturePtr& getTexture() const { return m_texture; }
    const std::array<Rect, GLYPH_COUNT>& getGlyphsTextureCoords() const { return m_glyphsTextureCoords; }
    const std::array<Size, GLYPH_COUNT>& getGlyphsSize() const { return m_glyphsSize; }
    const std::array<Point, GLYPH_COUNT>& getGlyphsOffset() const { return m_glyphsOffset; }
    const std::array<int32_t, GLYPH_COUNT>& getGlyphsAdvance() const { return m_glyphsAdvance; }

    // For the loaders, before the font is registered.
    void setGlyphHeight(int height) { m_glyphHeight = height; }
    void setFirstGlyph(int firstGlyph) { m_firstGlyph = firstGlyph; }
    void setYOffset(int yOffset) { m_yOffset = yOffset; }
    void setGlyphSpacing(const Size& spacing) { m_glyphSpacing = spacing; }
    void setTexture(TexturePtr texture) { m_texture = std::move(texture); }
    void setGlyphTextureCoords(uint8_t code, const Rect& rect) { m_glyphsTextureCoords[code] = rect; }
    void setGlyphSize(uint8_t code, const Size& size) { m_glyphsSize[code] = size; }
    void setGlyphOffset(uint8_t code, const Point& offset) { m_glyphsOffset[code] = offset; }
    void setGlyphAdvance(uint8_t code, int32_t advance) { m_glyphsAdvance[code] = advance; }

private:
    template<typename Emit>
    void forEachGlyphQuad(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
        const Rect& screenCoords, const std::vector<Point>& positions, Emit&& emit) const;

    std::string m_name;
    int32_t m_glyphHeight{ 0 };
    int32_t m_firstGlyph{ 0 };
    int32_t m_yOffset{ 0 };
    Size m_glyphSpacing{ -1, -1 };
    TexturePtr m_texture;
    std::array<Rect, GLYPH_COUNT> m_glyphsTextureCoords{};
    std::array<Size, GLYPH_COUNT> m_glyphsSize{};
    std::array<Point, GLYPH_COUNT> m_glyphsOffset{};
    std::array<int32_t, GLYPH_COUNT> m_glyphsAdvance{};
};
