#pragma once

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

// A text drawn again and again in one font and alignment: the layout is kept until the text,
// font or alignment change, the glyph quads until the screen rectangle or the font texture's
// atlas placement change. Used on the thread that records drawing for its owner.
class CachedText
{
public:
    CachedText();
    CachedText(const CachedText& other);
    CachedText& operator=(const CachedText& other);
    CachedText(CachedText&&) noexcept = default;
    CachedText& operator=(CachedText&&) noexcept = default;

    void setText(std::string_view text);
    void setFont(const BitmapFontPtr& font);
    void setAlign(Fw::AlignmentFlag align);

    // Recomputes the glyph positions and the text size.
    void update();
    void draw(const Rect& screenCoords, const Color& color);

    const std::string& getText() const { return m_text; }
    const BitmapFontPtr& getFont() const { return m_font; }
    Fw::AlignmentFlag getAlign() const { return m_align; }
    // Valid after the first update with a font.
    const Size& getTextSize() const { return m_textSize; }
    bool hasText() const { return !m_text.empty(); }
    // The glyph quads of the last rectangle drawn at.
    const CoordsBufferPtr& getCoordsBuffer() const { return m_coordsBuffer; }

private:
    void invalidate();

    std::vector<Point> m_glyphsPositions;
    std::string m_text;
    Size m_textSize{ -1, -1 };
    Rect m_screenCoords;
    BitmapFontPtr m_font;
    Fw::AlignmentFlag m_align{ Fw::AlignCenter };
    const AtlasRegion* m_atlasRegion{ nullptr };
    CoordsBufferPtr m_coordsBuffer;
};
