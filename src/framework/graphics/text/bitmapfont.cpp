/*
 * Lays out byte strings as lines of glyphs and turns them into textured quads clipped to a screen
 * rectangle. calculateGlyphsPositions gives positions relative to the text's own box, and
 * forEachGlyphQuad then shifts that box within the rectangle by the alignment. drawText does both
 * at once with a per-thread scratch list, while fillTextCoords takes a layout its caller kept,
 * which must come from the same text and alignment. wrapText passes its work to TextWrapper, which
 * measures through the same layout code.
 */
#include "framework/graphics/text/bitmapfont.h"

#include <algorithm>
#include <cstdint>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/text/textwrapper.h"

namespace {

// Scratch lists of the layout calls of one thread; they only grow, so layout stops allocating
// once a thread has seen its longest text.
std::vector<Point>& threadGlyphPositions()
{
    thread_local std::vector<Point> positions(1);
    return positions;
}

std::vector<int>& threadLineWidths()
{
    // Starts with one entry because layout uses index 0 before its growth check.
    thread_local std::vector<int> widths(1);
    return widths;
}

constexpr size_t MIN_POSITIONS_RESERVE = 1024;

} // namespace

BitmapFont::BitmapFont(std::string name) :
    m_name(std::move(name)) { }

void BitmapFont::calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align, std::vector<Point>& positions,
    Size* textBoxSize) const
{
    const size_t length = text.size();
    // Empty text still has the height of one line. Without a box to fill in, the steps below do
    // nothing for it.
    if (textBoxSize && length == 0) {
        *textBoxSize = Size(0, m_yOffset + m_glyphHeight);
        return;
    }

    if (positions.size() < length) {
        if (positions.capacity() < length)
            positions.reserve(std::max(length, MIN_POSITIONS_RESERVE));
        positions.resize(length);
    }

    std::vector<int>& lineWidths = threadLineWidths();
    int lines = 0;
    int textWidth = 0;
    // Left-aligned text without a requested box needs no line widths, so the measuring pass is
    // skipped; lineStart then returns 0 without reading them.
    const bool measure = textBoxSize || (align & Fw::AlignRight) || (align & Fw::AlignHorizontalCenter);
    if (measure) {
        lineWidths[0] = 0;
        for (size_t i = 0; i < length; ++i) {
            // Plain char may be signed: bytes of 128 or more would turn negative and be dropped as
            // control bytes.
            const auto c = static_cast<uint8_t>(text[i]);
            if (c == '\n') {
                ++lines;
                if (lineWidths.size() <= size_t(lines))
                    lineWidths.resize(size_t(lines) + 1);
                // The list is shared by the thread's layouts, so the entry may still hold a width
                // of an earlier text.
                lineWidths[lines] = 0;
            } else if (c >= 32) {
                lineWidths[lines] += m_glyphsAdvance[c];
                // Spacing only separates glyphs: none after the last one of a line.
                if (i + 1 != length && text[i + 1] != '\n')
                    lineWidths[lines] += m_glyphSpacing.width();
                textWidth = std::max(textWidth, lineWidths[lines]);
            }
        }
    }

    // Offsets a line within the widest one: with widths 30 and 20, the second line starts at 10
    // when right-aligned and at 5 when centred.
    const auto lineStart = [&](int line) {
        if (align & Fw::AlignRight)
            return textWidth - lineWidths[line];
        if (align & Fw::AlignHorizontalCenter)
            return (textWidth - lineWidths[line]) / 2;
        return 0;
    };

    int line = 0;
    Point pen(lineStart(0), 0);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\n') {
            pen.y += m_glyphSpacing.height() + m_glyphHeight;
            ++line;
            pen.x = lineStart(line);
        } else if (c >= 32) {
            positions[i] = pen;
            pen.x += m_glyphsAdvance[c] + m_glyphSpacing.width();
        }
    }

    // Each line break adds a full line, also one at the end of the text. With glyph height 11,
    // vertical spacing 2 and offset 0, two breaks give 11 + 2 * 13 = 37.
    if (textBoxSize)
        *textBoxSize = Size(textWidth, m_yOffset + m_glyphHeight + lines * (m_glyphSpacing.height() + m_glyphHeight));
}

template<typename Emit>
void BitmapFont::forEachGlyphQuad(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
    const Rect& screenCoords, const std::vector<Point>& positions, Emit&& emit) const
{
    if (!screenCoords.isValid() || !m_texture)
        return;

    // Placed in 64 bits: the box may lie at the end of int's range, or span all of it. What is
    // left of a glyph after clipping to the box fits.
    const int64_t boxLeft = screenCoords.left();
    const int64_t boxTop = screenCoords.top();
    const int64_t boxRight = screenCoords.right();
    const int64_t boxBottom = screenCoords.bottom();
    // Edges are inclusive, hence the + 1. Text larger than the box gives a negative shift: 30 rows
    // in a box of 20 give -10 when bottom-aligned and -5 when centred, and the clipping below
    // removes what sticks out.
    int64_t dy = 0;
    if (align & Fw::AlignBottom)
        dy = boxBottom - boxTop + 1 - textBoxSize.height();
    else if (align & Fw::AlignVerticalCenter)
        dy = (boxBottom - boxTop + 1 - textBoxSize.height()) / 2;
    int64_t dx = 0;
    if (align & Fw::AlignRight)
        dx = boxRight - boxLeft + 1 - textBoxSize.width();
    else if (align & Fw::AlignHorizontalCenter)
        dx = (boxRight - boxLeft + 1 - textBoxSize.width()) / 2;

    // The list can be longer than the text, since scratch lists keep their size, or shorter if no
    // layout was made; neither may be read past its end.
    const size_t count = std::min(text.size(), positions.size());
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        const Size& size = m_glyphsSize[c];
        if (c < 32 || size.width() <= 0 || size.height() <= 0)
            continue;

        const int64_t gy = dy + positions[i].y + m_glyphsOffset[c].y;
        const int64_t gx = dx + positions[i].x + m_glyphsOffset[c].x;
        if (gy + size.height() - 1 < 0 || gx + size.width() - 1 < 0)
            continue;

        int64_t left = boxLeft + gx;
        int64_t top = boxTop + gy;
        int64_t right = left + size.width() - 1;
        int64_t bottom = top + size.height() - 1;
        if (boxRight < left || right < boxLeft || boxBottom < top || bottom < boxTop)
            continue;

        // The source loses exactly what the clipping takes off the destination.
        Rect src = m_glyphsTextureCoords[c];
        // A glyph 8 wide whose left edge is 7 covers 7 to 14; in a box starting at 10, source and
        // destination both lose 3 columns, leaving 10 to 14.
        if (left < boxLeft) {
            src.setLeft(static_cast<int>(src.left() + (boxLeft - left)));
            left = boxLeft;
        }
        if (top < boxTop) {
            src.setTop(static_cast<int>(src.top() + (boxTop - top)));
            top = boxTop;
        }
        if (right > boxRight) {
            src.setRight(static_cast<int>(src.right() - (right - boxRight)));
            right = boxRight;
        }
        if (bottom > boxBottom) {
            src.setBottom(static_cast<int>(src.bottom() - (bottom - boxBottom)));
            bottom = boxBottom;
        }
        emit(Rect::fromEdges(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)), src);
    }
}

void BitmapFont::drawText(std::string_view text, const Rect& screenCoords, const Color& color, Fw::AlignmentFlag align) const
{
    if (!screenCoords.isValid() || !m_texture)
        return;
    std::vector<Point>& positions = threadGlyphPositions();
    Size textBoxSize;
    calculateGlyphsPositions(text, align, positions, &textBoxSize);
    forEachGlyphQuad(text, textBoxSize, align, screenCoords, positions,
        [&](const Rect& dest, const Rect& src) { g_drawPool.addTexturedRect(dest, m_texture, src, color); });
}

void BitmapFont::fillTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize,
    Fw::AlignmentFlag align, const Rect& screenCoords, const std::vector<Point>& positions) const
{
    // Emptied before the checks, so a font without a texture or an invalid rectangle leaves no
    // quads of an earlier text.
    coords.clear();
    if (!m_texture)
        return;
    // Prepared coordinates bypass the pool's own atlas translation.
    Point shift;
    if (const AtlasRegion* region = m_texture->getAtlasRegion())
        shift = Point(region->x, region->y);
    forEachGlyphQuad(text, textBoxSize, align, screenCoords, positions, [&](const Rect& dest, const Rect& src) {
        coords.addTexturedRect(dest, src.isValid() ? src.translated(shift.x, shift.y) : src);
    });
}

std::string BitmapFont::wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options,
    TextColorRuns* runs) const
{
    // Without a positive width there is no limit to wrap to: the text comes back unchanged and the
    // runs keep their starts.
    if (text.empty() || maxWidth <= 0)
        return std::string(text);
    return TextWrapper(*this, threadGlyphPositions(), maxWidth, options, runs).wrap(text);
}
