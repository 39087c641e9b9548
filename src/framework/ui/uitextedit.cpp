/*
 * Edits, lays out and draws a text that may be wrapped or masked. updateText derives the displayed
 * text from m_text, rebuilds the maps between the two and the colour runs, then calls update,
 * which places the glyphs, scrolls to the cursor and cuts each glyph to the padding box. Cursor
 * and selection are byte positions in m_text, while glyph positions and quads are indexed by
 * displayed byte, so drawing, clicks and vertical moves go through the maps. Selection geometry is
 * kept until PropSelectionDirty is set.
 */
#include "framework/ui/uitextedit.h"

#include <algorithm>
#include <sstream>

#include "framework/core/clock.h"
#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/textwrapoptions.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luacalls.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Counted from m_cursorBlinkStart: the cursor shows while 0 to 333 milliseconds have passed and is
// hidden from 334 to 665; at 666 drawEdit starts a new period.
constexpr int64_t CURSOR_SHOWN_MILLIS = 333;
constexpr int64_t CURSOR_PERIOD_MILLIS = 666;
// Below this a background alpha cannot be seen, as for every widget.
constexpr float MIN_VISIBLE_ALPHA = 0.003f;

// Unlike std::clamp, this is defined when high lies below low and then gives low: clampTo(5, 0,
// -1) is 0.
int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}

UITextEdit::UITextEdit()
{
    m_cursorBlinkStart = g_clock.millis();
    m_textAlign = Fw::AlignTopLeft;
    m_fontScale = 1.0f;
    m_placeholderFont = g_fonts.getDefaultFont();
    // Each map has one entry more than its text has bytes, for the position behind the last byte.
    // An empty text therefore has the single entry 0.
    m_textToDisplay.assign(1, 0);
    m_displayToText.assign(1, 0);
    repaint();
}

UITextEdit::~UITextEdit() = default;

// ---- positions and lines ----

int UITextEdit::displayPos(int textPos) const
{
    if (m_textToDisplay.empty())
        return 0;
    // The position behind the last byte has an entry of its own; anything farther out is held at
    // the nearest end.
    return m_textToDisplay[static_cast<size_t>(clampTo(textPos, 0, static_cast<int>(m_textToDisplay.size()) - 1))];
}

int UITextEdit::textPos(int displayPos) const
{
    if (m_displayToText.empty())
        return 0;
    const int pos = m_displayToText[static_cast<size_t>(clampTo(displayPos, 0, static_cast<int>(m_displayToText.size()) - 1))];
    // The map describes the text of its last rebuild, so the result is held to the length m_text
    // has now.
    return std::min(pos, static_cast<int>(m_text.size()));
}

bool UITextEdit::isGlyph(int displayPos) const
{
    // Bytes below 32, such as the newline, have no glyph, while a space counts as one. The cast
    // matters where char is signed: a byte like 0xE9 would otherwise be negative and fail the
    // test. The last condition covers text whose positions have not been calculated.
    return displayPos >= 0 && displayPos < static_cast<int>(m_displayedText.size())
        && static_cast<uint8_t>(m_displayedText[static_cast<size_t>(displayPos)]) >= 32
        && static_cast<size_t>(displayPos) < m_glyphsPositions.size();
}

size_t UITextEdit::lineOf(const std::vector<Line>& lines, int displayPos)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (displayPos <= lines[i].end)
            return i;
    return lines.empty() ? 0 : lines.size() - 1;
}

// Splits the displayed text at newlines and boxes each line in text coordinates, before scrolling
// and alignment. There is at least one line, even for an empty text, and a trailing newline adds
// an empty one; update relies on this when it indexes the result. Here bottom and right lie one
// past the glyphs, while screenLines gives inclusive edges.
std::vector<UITextEdit::Line> UITextEdit::layoutLines() const
{
    std::vector<Line> lines;
    const int glyphHeight = m_font ? m_font->getGlyphHeight() : 0;
    const int spacing = m_font ? m_font->getGlyphSpacing().height() : 0;
    const int length = static_cast<int>(m_displayedText.size());
    int start = 0;
    while (true) {
        Line line;
        line.start = start;
        line.end = start;
        while (line.end < length && m_displayedText[static_cast<size_t>(line.end)] != '\n')
            ++line.end;
        for (int i = line.start; i < line.end; ++i) {
            if (!isGlyph(i))
                continue;
            const auto c = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(i)]);
            const Point& pos = m_glyphsPositions[static_cast<size_t>(i)];
            const Size& size = m_font->getGlyphsSize()[c];
            if (!line.hasGlyphs) {
                line.top = pos.y;
                line.bottom = pos.y + size.height();
                line.left = pos.x;
                line.right = pos.x + size.width();
                line.hasGlyphs = true;
            } else {
                line.top = std::min(line.top, pos.y);
                line.bottom = std::max(line.bottom, pos.y + size.height());
                line.left = std::min(line.left, pos.x);
                line.right = std::max(line.right, pos.x + size.width());
            }
        }
        if (!line.hasGlyphs) {
            // A line without glyphs is stacked below the one before it: after a bottom of 14, with
            // spacing 2 and glyph height 14, it spans 16 to 30.
            line.top = lines.empty() ? 0 : lines.back().bottom + spacing;
            line.bottom = line.top + glyphHeight;
        }
        lines.push_back(line);
        if (line.end >= length)
            break;
        start = line.end + 1;
    }
    return lines;
}

// Boxes the same lines in screen coordinates, from the quads left after scrolling and cutting. It
// therefore describes what can be clicked, and it is current only after update has run for the
// displayed text.
std::vector<UITextEdit::Line> UITextEdit::screenLines() const
{
    std::vector<Line> lines;
    const int glyphHeight = m_font ? m_font->getGlyphHeight() : 0;
    const int spacing = m_font ? m_font->getGlyphSpacing().height() : 0;
    const int length = static_cast<int>(m_displayedText.size());
    int start = 0;
    for (int number = 0;; ++number) {
        Line line;
        line.start = start;
        line.end = start;
        while (line.end < length && m_displayedText[static_cast<size_t>(line.end)] != '\n')
            ++line.end;
        // The quads can be fewer than the displayed bytes, because update returns before resizing
        // them while the widget's rectangle is invalid.
        for (int i = line.start; i < line.end && i < static_cast<int>(m_glyphQuads.size()); ++i) {
            const Rect& quad = m_glyphQuads[static_cast<size_t>(i)].first;
            if (!quad.isValid())
                continue;
            if (!line.hasGlyphs) {
                line.top = quad.top();
                line.bottom = quad.bottom();
                line.left = quad.left();
                line.right = quad.right();
                line.hasGlyphs = true;
            } else {
                line.top = std::min(line.top, quad.top());
                line.bottom = std::max(line.bottom, quad.bottom());
                line.left = std::min(line.left, quad.left());
                line.right = std::max(line.right, quad.right());
            }
        }
        if (!line.hasGlyphs) {
            line.top = sumClamped(m_drawArea.top(), -int64_t{ m_textVirtualOffset.y }, int64_t{ number } * (glyphHeight + spacing));
            line.bottom = sumClamped(line.top, glyphHeight, -1);
            line.left = m_drawArea.left();
            line.right = m_drawArea.left();
        }
        lines.push_back(line);
        if (line.end >= length)
            break;
        start = line.end + 1;
    }
    return lines;
}

// Walks the source (index j) and the displayed text (index i) side by side and records where each
// byte of one lies in the other. Entries may be written more than once, and the last write stands.
// For "ab cd" shown as "ab\ncd", the newline at display 2 maps to text 2, and the dropped space at
// text 2 ends up at display 3, where the next line starts.
void UITextEdit::rebuildMaps(const std::string& source)
{
    const size_t textLength = source.size();
    const size_t displayLength = m_displayedText.size();
    m_textToDisplay.assign(textLength + 1, 0);
    m_displayToText.assign(displayLength + 1, 0);
    size_t i = 0;
    size_t j = 0;
    while (i < displayLength || j < textLength) {
        // What is left of the source, such as trailing spaces dropped by wrapping, maps to the end
        // of the displayed text.
        if (i >= displayLength) {
            m_textToDisplay[j++] = static_cast<int32_t>(i);
            continue;
        }
        if (j >= textLength) {
            m_displayToText[i++] = static_cast<int32_t>(j);
            continue;
        }
        m_textToDisplay[j] = static_cast<int32_t>(i);
        m_displayToText[i] = static_cast<int32_t>(j);
        const char shown = m_displayedText[i];
        // Equality is tested first, so a newline or hyphen that is in the source itself is matched
        // and not taken for an inserted one. For "abcd" shown as "ab-\ncd", the hyphen and the
        // newline both map to text 2, and text 2 maps to display 4.
        if (source[j] == shown) {
            ++i;
            ++j;
        } else if (shown == '\n' || shown == '-')
            ++i; // inserted by wrapping
        else if (source[j] == ' ')
            ++j; // a space that wrapping dropped
        else {
            // For any other difference both sides move on. Each branch advances at least one
            // index, so the loop ends whatever the two texts hold.
            ++i;
            ++j;
        }
    }
    // Both ends are tied together, so a cursor behind the last byte of the text is shown behind
    // the last displayed byte.
    m_textToDisplay[textLength] = static_cast<int32_t>(displayLength);
    m_displayToText[displayLength] = static_cast<int32_t>(textLength);
}

// ---- text and layout ----

TextWrapOptions UITextEdit::wrapOptions() const
{
    TextWrapOptions options;
    options.wordBreak = m_textWordBreak;
    options.overflowWrap = m_textOverflowWrap;
    options.hyphens = m_textHyphens;
    options.lang = m_textLang;
    return options;
}

void UITextEdit::updateText()
{
    const int length = static_cast<int>(m_text.size());
    m_cursorPos = std::min(m_cursorPos, length);
    // The selection's positions refer to the text as it was, so it is dropped. Callers that want
    // to keep it, like onStyleApply, restore it afterwards.
    if (isSelectable()) {
        m_selectionStart = 0;
        m_selectionEnd = 0;
        setProperty(PropSelectionDirty, true);
    }
    blinkCursor();

    // One asterisk per byte keeps the length, so positions still match m_text, and the real
    // characters do not enter the displayed text.
    const std::string source = isTextHidden() ? std::string(m_text.size(), '*') : m_text;
    if (isTextWrap() && m_rect.isValid() && m_font) {
        m_textWrapWidth = m_rect.width();
        // The width left for text: a widget 200 wide with paddings of 5 and an offset of 4 wraps
        // at 186. The values are widened before they are negated, because negating the smallest
        // int overflows.
        m_displayedText = m_font->wrapText(source, sumClamped(m_rect.width(), -int64_t{ m_padding.left }, -int64_t{ m_padding.right }, -int64_t{ m_textOffset.x }), wrapOptions());
    } else
        m_displayedText = source;

    // The order matters: mapColorRuns looks its starts up in the new maps, and update uses both
    // the maps and the mapped runs.
    rebuildMaps(source);
    mapColorRuns();
    update(true);
}

void UITextEdit::mapColorRuns()
{
    m_drawTextColorRuns.clear();
    const int textLength = static_cast<int>(m_text.size());
    const int displayLength = static_cast<int>(m_displayedText.size());
    for (const auto& [start, color] : m_textColorRuns) {
        // A run starting at text byte 2 of "abcd", shown as "ab-\ncd", starts at display byte 4,
        // so the inserted hyphen and newline keep the colour before it.
        const int shown = clampTo(displayPos(clampTo(start, 0, textLength)), 0, displayLength);
        // Runs whose bytes are all gone (spaces dropped by wrapping) leave the later colour.
        if (!m_drawTextColorRuns.empty() && m_drawTextColorRuns.back().first == shown)
            m_drawTextColorRuns.back().second = color;
        else
            m_drawTextColorRuns.emplace_back(shown, color);
    }
}

void UITextEdit::rebuildTextEventRegions()
{
    // With text events present, there is one rectangle per displayed byte, invalid ones included,
    // so that the indices agree with those in toDisplay. Without text events both lists stay
    // empty, which saves the copying.
    m_textGlyphRects.clear();
    std::vector<size_t> toDisplay;
    if (!m_textEvents.empty()) {
        m_textGlyphRects.reserve(m_glyphQuads.size());
        for (const auto& quad : m_glyphQuads)
            m_textGlyphRects.push_back(quad.first);
        toDisplay.assign(m_textToDisplay.begin(), m_textToDisplay.end());
    }
    buildTextLayout(toDisplay);
}

// Recomputes what depends on the displayed text and the widget's rectangle, in an order that later
// steps need: glyph positions, automatic size, scroll offset, draw area, then the quads.
// focusCursor scrolls the cursor into view if auto-scroll is on; quiet leaves out the
// onTextAreaUpdate call.
void UITextEdit::update(bool focusCursor, bool quiet)
{
    if (!m_rect.isValid())
        return;

    // The selection is drawn from the quads and the draw area, both of which are about to change.
    setProperty(PropSelectionDirty, true);
    m_drawText = m_displayedText;
    Size textBox(0, 0);
    if (m_font)
        m_font->calculateGlyphsPositions(m_drawText, m_textAlign, m_glyphsPositions, &textBox);
    m_textSize = textBox;

    Size textSize = textBox;
    const bool horizontalAuto = hasFlag(FlagTextHorizontalAutoResize);
    const bool verticalAuto = hasFlag(FlagTextVerticalAutoResize);
    if (horizontalAuto || verticalAuto) {
        // Wrapped text took its width from the widget, so only unwrapped text may set the width.
        // Padding and offset are added to the text's own box: a height of 48 with paddings of 4
        // and no offset asks for 56.
        int width = m_rect.width();
        int height = m_rect.height();
        if (horizontalAuto && !isTextWrap())
            width = sumClamped(textBox.width(), m_padding.left, m_padding.right, m_textOffset.x);
        if (verticalAuto)
            height = sumClamped(textBox.height(), m_padding.top, m_padding.bottom, m_textOffset.y);
        textSize = Size(width, height);
        // The resize can change m_rect, so its validity is tested again, and the padding box is
        // read only after this.
        UIWidget::resize(width, height);
        if (!m_rect.isValid())
            return;
    }

    const int displayLength = static_cast<int>(m_displayedText.size());
    // Bytes that the loop below skips, such as newlines and glyphs scrolled out, keep the empty
    // pair; readers tell them apart with isValid.
    m_glyphQuads.assign(static_cast<size_t>(displayLength), { Rect(), Rect() });

    // Text that fits in a direction is not scrolled in that direction, so an offset left from a
    // longer text returns to 0.
    const Rect padding = getPaddingRect();
    if (padding.width() >= textSize.width())
        m_textVirtualOffset.x = 0;
    if (padding.height() >= textSize.height())
        m_textVirtualOffset.y = 0;

    const int glyphHeight = m_font ? m_font->getGlyphHeight() : 0;
    const std::vector<Line> lines = layoutLines();
    const int cursorDisplay = displayPos(m_cursorPos);
    const Line& cursorLine = lines[lineOf(lines, cursorDisplay)];
    // The cursor stands at the left of the glyph under it. At a newline or at the end it takes the
    // right side of the nearest glyph before it on the line: a glyph at 40 that is 7 wide gives
    // 47. A line without glyphs gives 0.
    int cursorX = cursorLine.hasGlyphs ? cursorLine.left : 0;
    if (isGlyph(cursorDisplay))
        cursorX = m_glyphsPositions[static_cast<size_t>(cursorDisplay)].x;
    else {
        for (int i = cursorDisplay - 1; i >= cursorLine.start; --i) {
            if (isGlyph(i)) {
                const auto c = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(i)]);
                cursorX = m_glyphsPositions[static_cast<size_t>(i)].x + m_font->getGlyphsSize()[c].width();
                break;
            }
        }
    }

    // Kept for the comparison at the end, which decides whether onTextAreaUpdate is called, so
    // they are copied before the cursor moves the view.
    const Point oldOffset = m_textVirtualOffset;
    const Size oldVirtualSize = m_textVirtualSize;
    const Size oldTotalSize = m_textTotalSize;

    // In 64 bits: a script may scroll anywhere, and the widget may be as large as int's range.
    Point& offset = m_textVirtualOffset;
    const int64_t viewBottom = int64_t{ offset.y } + m_rect.height() - 1;
    const int64_t viewRight = int64_t{ offset.x } + padding.width() - 1;
    // The view moves just far enough. With offset 20 and height 50 the last visible row is 69; a
    // cursor line at 60 with glyph height 14 reaches 73, so the offset becomes 60 + 14 - 50 = 24.
    // Sideways the + 1 keeps the cursor's own column in view: cursorX 120 in a width of 100 gives
    // 21.
    if (focusCursor && isAutoScroll()) {
        if (cursorLine.top < offset.y)
            offset.y = std::max(cursorLine.top, 0);
        else if (int64_t{ cursorLine.top } + glyphHeight - 1 > viewBottom)
            offset.y = sumClamped(cursorLine.top, glyphHeight, -int64_t{ m_rect.height() });
        if (cursorX < offset.x)
            offset.x = std::max(cursorX, 0);
        else if (cursorX > viewRight)
            offset.x = sumClamped(cursorX, -int64_t{ padding.width() }, 1);
        setProperty(PropCursorInView, true);
    } else {
        // Without focusing, the offset stays as the caller set it, and the property just records
        // whether the cursor lies in view.
        const bool xInView = cursorX >= offset.x && cursorX <= viewRight;
        const bool yInView = int64_t{ cursorLine.bottom } - 1 >= offset.y && cursorLine.top <= viewBottom;
        setProperty(PropCursorInView, xInView && yInView);
    }

    m_drawArea = padding;
    m_textVirtualSize = padding.size();
    // The total is at least as large as the view, so subtracting the view size from it does not
    // give a negative scroll range.
    m_textTotalSize = Size(std::max(textSize.width(), m_textVirtualSize.width()), std::max(textSize.height(), m_textVirtualSize.height()));
    // The shift that alignment adds to the padding box. A text 40 high in a box of 100 moves by 60
    // for bottom and by 30 for centre; a text larger than the box gives a negative shift.
    int64_t dx = 0;
    int64_t dy = 0;
    if (m_textAlign & Fw::AlignBottom)
        dy = int64_t{ padding.height() } - textSize.height();
    else if (m_textAlign & Fw::AlignVerticalCenter)
        dy = (int64_t{ padding.height() } - textSize.height()) / 2;
    if (m_textAlign & Fw::AlignRight)
        dx = int64_t{ padding.width() } - textSize.width();
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        dx = (int64_t{ padding.width() } - textSize.width()) / 2;
    m_drawArea.translate(dx, dy);

    if (!m_textCoordsBuffer)
        m_textCoordsBuffer = std::make_shared<CoordsBuffer>();
    m_textCoordsBuffer->clear();
    m_colorCoordsBuffers.clear();
    // The first run also colours the glyphs before it.
    const bool colored = !m_drawTextColorRuns.empty();
    const Color* runColor = colored ? &m_drawTextColorRuns.front().second : nullptr;
    size_t nextRun = 0;
    // The font's texture may be part of an atlas. The shift goes into the coordinate buffers
    // alone; m_glyphQuads keep the texture's own coordinates, because drawEdit passes them
    // together with that texture.
    Point atlasShift;
    if (m_font && m_font->getTexture())
        if (const AtlasRegion* region = m_font->getTexture()->getAtlasRegion())
            atlasShift = Point(region->x, region->y);

    for (int i = 0; m_font && i < displayLength; ++i) {
        // This runs before the glyph test, so a run that starts on a newline still takes effect
        // for the glyphs after it. It relies on the runs being in ascending order.
        while (nextRun < m_drawTextColorRuns.size() && m_drawTextColorRuns[nextRun].first <= i)
            runColor = &m_drawTextColorRuns[nextRun++].second;
        if (!isGlyph(i))
            continue;
        const auto c = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(i)]);
        const Size& size = m_font->getGlyphsSize()[c];
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        // Text coordinates, then the screen, in 64 bits: what is left after the cuts lies in the
        // padding box.
        const Point& pos = m_glyphsPositions[static_cast<size_t>(i)];
        const Point& glyphOffset = m_font->getGlyphsOffset()[c];
        // Edges are inclusive, hence the - 1: a glyph 7 wide at 40 covers 40 to 46.
        int64_t left = int64_t{ pos.x } + glyphOffset.x + dx;
        int64_t top = int64_t{ pos.y } + glyphOffset.y + dy;
        int64_t right = left + size.width() - 1;
        int64_t bottom = top + size.height() - 1;
        // Glyphs that end before the scroll offset are left out here, and those that start beyond
        // the padding box just below.
        if (bottom < offset.y || right < offset.x)
            continue;
        // What takes a text coordinate to the screen: with the padding's left at 10 and an offset
        // of 25, the shift is -15, and text x 25 lands on 10.
        const int64_t screenX = int64_t{ padding.left() } - offset.x;
        const int64_t screenY = int64_t{ padding.top() } - offset.y;
        if (left + screenX > padding.right() || top + screenY > padding.bottom())
            continue;

        Rect source = m_font->getGlyphsTextureCoords()[c];
        // The texture rectangle loses as many rows as the screen one, so the glyph is cut and not
        // squeezed. With top 18 and offset 20, two rows go from both.
        if (top < offset.y) {
            source.setTop(static_cast<int>(source.top() + (offset.y - top)));
            top = offset.y;
        }
        if (left < offset.x) {
            source.setLeft(static_cast<int>(source.left() + (offset.x - left)));
            left = offset.x;
        }
        left += screenX;
        right += screenX;
        top += screenY;
        bottom += screenY;
        // The same cut at the far edges, now in screen coordinates: a glyph that ends at 112 in a
        // box that ends at 109 loses three columns from both rectangles.
        if (right > padding.right()) {
            source.setRight(static_cast<int>(source.right() - (right - padding.right())));
            right = padding.right();
        }
        if (bottom > padding.bottom()) {
            source.setBottom(static_cast<int>(source.bottom() - (bottom - padding.bottom())));
            bottom = padding.bottom();
        }
        const Rect glyph = Rect::fromEdges(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom));
        // The pair is stored even if nothing is left of the source, because placing the cursor and
        // finding clicks look at the screen rectangle alone.
        m_glyphQuads[static_cast<size_t>(i)] = { glyph, source };
        if (source.isValid()) {
            Rect atlasSource = source;
            atlasSource.translate(atlasShift.x, atlasShift.y);
            CoordsBuffer& coords = colored ? *m_colorCoordsBuffers[colorCoordsIndex(m_colorCoordsBuffers, *runColor)].coords : *m_textCoordsBuffer;
            coords.addTexturedRect(glyph, atlasSource);
        }
    }
    // The regions are built from the quads, so this has to come after the loop.
    rebuildTextEventRegions();

    if (!quiet && (oldOffset != m_textVirtualOffset || oldVirtualSize != m_textVirtualSize || oldTotalSize != m_textTotalSize))
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    repaint();
}

// ---- editing ----

void UITextEdit::setCursorPos(int pos, bool focusCursor)
{
    const int length = static_cast<int>(m_text.size());
    // A negative position stands for the end of the text.
    if (pos < 0)
        pos = length;
    if (pos == m_cursorPos)
        return;
    m_cursorPos = std::min(pos, length);
    // A new position chosen outright forgets the column of earlier vertical moves; -1 makes the
    // next one measure it afresh.
    m_rememberedX = -1;
    update(focusCursor);
}

void UITextEdit::setSelection(int start, int end)
{
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    if (start > end)
        std::swap(start, end);
    const int length = static_cast<int>(m_text.size());
    if (end == -1)
        end = length;
    // Positions are bytes of m_text, with the end exclusive: 1 to 4 in "hello" selects "ell".
    m_selectionStart = clampTo(start, 0, length);
    m_selectionEnd = clampTo(end, 0, length);
    setProperty(PropSelectionDirty, true);
    repaint();
}

std::string UITextEdit::getSelection() const
{
    if (!hasSelection())
        return {};
    return m_text.substr(static_cast<size_t>(m_selectionStart), static_cast<size_t>(m_selectionEnd - m_selectionStart));
}

void UITextEdit::setTextHidden(bool hidden)
{
    if (hidden == isTextHidden())
        return;
    setProperty(PropTextHidden, hidden);
    // The displayed text itself changes between asterisks and real bytes, so it has to be derived
    // again; a repaint would not be enough.
    updateText();
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    // No focusing here, or auto-scroll would pull the view straight back to the cursor. In a
    // direction where the text fits, update sets the offset back to 0.
    update(false);
}

void UITextEdit::deleteSelection()
{
    const int length = static_cast<int>(m_text.size());
    // Held to the text as it is now. For "hello" with 1 to 4 selected, the text becomes "ho" and
    // the cursor stands at 1.
    const int start = clampTo(m_selectionStart, 0, length);
    const int end = clampTo(m_selectionEnd, 0, length);
    std::string text = m_text;
    text.erase(static_cast<size_t>(start), static_cast<size_t>(std::max(0, end - start)));
    // Cursor and selection are settled before setText is called, so whatever it triggers does not
    // meet positions of the removed part.
    m_cursorPos = start;
    m_rememberedX = -1;
    update(true);
    clearSelection();
    setText(text);
}

void UITextEdit::appendText(std::string_view text) { insertText(std::string(text)); }

// Held to the text's length, so the result cannot exceed m_text.size(), and the unsigned
// subtraction in acceptsInsertion cannot wrap around.
size_t UITextEdit::selectedByteCount() const
{
    if (!hasSelection())
        return 0;
    const int length = static_cast<int>(m_text.size());
    return static_cast<size_t>(std::max(0, clampTo(m_selectionEnd, 0, length) - clampTo(m_selectionStart, 0, length)));
}

// The whole text is accepted or refused; one byte outside m_validCharacters is enough to refuse
// it. A limit of 0 means no limit, and an empty m_validCharacters allows all bytes. With limit 10,
// 8 bytes in the text and 3 of them selected, 5 new bytes fit and 6 do not.
bool UITextEdit::acceptsInsertion(std::string_view text) const
{
    // The selection is replaced by the text, so its bytes make room.
    if (m_maxLength > 0 && m_text.size() - selectedByteCount() + text.size() > m_maxLength)
        return false;
    return m_validCharacters.empty() || text.find_first_not_of(m_validCharacters) == std::string_view::npos;
}

void UITextEdit::insertText(std::string text)
{
    // A single-line edit keeps pasted lines apart with spaces instead of joining their words.
    if (!isMultiline())
        std::replace(text.begin(), text.end(), '\n', ' ');
    std::string cleaned;
    cleaned.reserve(text.size());
    // The cleaned text is what the limits are tested against, so a tab counts as four bytes and a
    // carriage return as none.
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\t')
            cleaned.append(4, ' ');
        else
            cleaned.push_back(c);
    }

    // A refused text leaves the selection alone: typing past the limit must not eat what the
    // player had selected.
    if (!cleaned.empty() && !acceptsInsertion(cleaned))
        return;
    // Text that cleans to nothing gets this far too: it removes the selection and then inserts
    // nothing.
    if (hasSelection())
        deleteSelection();
    if (cleaned.empty())
        return;

    std::string newText = m_text;
    // Read after deleteSelection, which has changed both the text and the cursor.
    const size_t at = static_cast<size_t>(std::min(m_cursorPos, static_cast<int>(newText.size())));
    newText.insert(at, cleaned);
    // Set before setText so that the layout that follows scrolls to the end of the inserted text.
    m_cursorPos = static_cast<int>(at + cleaned.size());
    setText(newText);
}

void UITextEdit::paste(std::string_view text) { insertText(std::string(text)); }

void UITextEdit::removeCharacter(bool right)
{
    if (m_text.empty())
        return;
    std::string text = m_text;
    const int length = static_cast<int>(text.size());
    // At the end of the text either direction removes the last byte: "abc" with the cursor at 3
    // becomes "ab" with the cursor at 2. Elsewhere the right direction leaves the cursor in place
    // and the left one moves it back by one; at position 0 the left one removes nothing.
    if (m_cursorPos >= length) {
        m_cursorPos = length - 1;
        text.erase(static_cast<size_t>(m_cursorPos), 1);
    } else if (right)
        text.erase(static_cast<size_t>(m_cursorPos), 1);
    else if (m_cursorPos > 0) {
        --m_cursorPos;
        text.erase(static_cast<size_t>(m_cursorPos), 1);
    }
    setText(text);
}

void UITextEdit::del(bool right)
{
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(right);
}

std::string UITextEdit::copy()
{
    // Without a selection the clipboard keeps what it holds.
    if (!hasSelection())
        return {};
    std::string selection = getSelection();
    g_window.setClipboardText(selection);
    return selection;
}

std::string UITextEdit::cut()
{
    std::string selection = copy();
    del(false);
    return selection;
}

void UITextEdit::wrapText()
{
    if (!m_font)
        return;
    // This writes the line breaks into m_text itself, whereas updateText wraps just the displayed
    // copy.
    setText(m_font->wrapText(m_text, sumClamped(getPaddingRect().width(), -int64_t{ m_textOffset.x }), wrapOptions()));
}

void UITextEdit::blinkCursor()
{
    // Starting a new period makes the cursor show at once after a change, wherever it was in its
    // blinking.
    m_cursorBlinkStart = g_clock.millis();
    repaint();
}

void UITextEdit::moveCursorHorizontally(bool right)
{
    // The cursor goes round at both ends: in a text of 5 bytes, right from 5 gives 0 and left from
    // 0 gives 5.
    const int length = static_cast<int>(m_text.size());
    if (right)
        m_cursorPos = m_cursorPos >= length ? 0 : m_cursorPos + 1;
    else
        m_cursorPos = m_cursorPos <= 0 ? length : m_cursorPos - 1;
    m_rememberedX = -1;
    blinkCursor();
    update(true);
}

void UITextEdit::moveCursorKeepingX(int pos)
{
    // Leaves m_rememberedX alone, unlike setCursorPos, so that a run of vertical moves keeps to
    // one column.
    m_cursorPos = clampTo(pos, 0, static_cast<int>(m_text.size()));
    update(true);
}

void UITextEdit::moveCursorVertically(bool up)
{
    if (m_displayedText.empty())
        return;

    const int cursorDisplay = displayPos(m_cursorPos);
    const auto quadAt = [&](int i) -> const Rect* {
        if (i < 0 || i >= static_cast<int>(m_glyphQuads.size()) || !m_glyphQuads[static_cast<size_t>(i)].first.isValid())
            return nullptr;
        return &m_glyphQuads[static_cast<size_t>(i)].first;
    };
    // The column is a screen x, measured at the first vertical move and kept for the next ones, so
    // that passing through a short line does not lose it. It is the left of the glyph at the
    // cursor, else one past the glyph before it, else the padding's left edge.
    if (m_rememberedX < 0) {
        if (const Rect* quad = quadAt(cursorDisplay))
            m_rememberedX = quad->left();
        else if (const Rect* before = quadAt(cursorDisplay - 1))
            m_rememberedX = sumClamped(before->right(), 1);
        else
            m_rememberedX = getPaddingRect().left();
    }

    const std::vector<Line> lines = screenLines();
    // Lines are those on display, so wrapped parts count as lines. Moving up from the first goes
    // to the start of the text, moving down from the last to its end.
    const int target = static_cast<int>(lineOf(lines, cursorDisplay)) + (up ? -1 : 1);
    if (target < 0) {
        moveCursorKeepingX(0);
        return;
    }
    if (target >= static_cast<int>(lines.size())) {
        moveCursorKeepingX(static_cast<int>(m_text.size()));
        return;
    }

    const Line& line = lines[static_cast<size_t>(target)];
    // The x places where the cursor can stand on the line: before its first glyph, then one past
    // each visible glyph.
    std::vector<int> stops{ line.left };
    for (int i = line.start; i < line.end; ++i)
        if (const Rect* quad = quadAt(i))
            stops.push_back(sumClamped(quad->right(), 1));

    // Picks the stop nearest to the remembered column, the left one on a tie. For stops 10, 18, 25
    // and 32 and column 20 the distances are 10, 2 and 5, so index 1 wins. Stops ascend, so the
    // search ends at the first one past the column.
    size_t best = 0;
    int64_t bestDistance = std::abs(int64_t{ stops[0] } - m_rememberedX);
    for (size_t k = 1; k < stops.size(); ++k) {
        const int64_t distance = std::abs(int64_t{ stops[k] } - m_rememberedX);
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
        if (stops[k] > m_rememberedX)
            break;
    }
    // Never behind the line's last glyph (the trailing space of a wrapped line).
    if (best + 1 == stops.size() && best > 0)
        --best;
    // The stop's index is counted in displayed bytes from the start of the line, so it has to be
    // mapped back to a position in m_text.
    moveCursorKeepingX(textPos(line.start + static_cast<int>(best)));
}

int UITextEdit::getTextPos(const Point& pos)
{
    if (m_displayedText.empty())
        return 0;

    const std::vector<Line> lines = screenLines();
    // A point above the first line gives the start of the text, one below the last line its end,
    // whatever its x.
    if (pos.y < lines.front().top)
        return 0;
    if (pos.y > lines.back().bottom)
        return static_cast<int>(m_text.size());

    size_t index = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (pos.y >= lines[i].top && pos.y <= lines[i].bottom) {
            index = i;
            break;
        }
        if (i + 1 < lines.size() && pos.y > lines[i].bottom && pos.y < lines[i + 1].top) {
            // Between two lines the nearer one wins, the upper one on a tie. With a bottom of 113
            // and the next top at 116, y 114 goes to the upper line and 115 to the lower.
            index = (int64_t{ pos.y } - lines[i].bottom <= int64_t{ lines[i + 1].top } - pos.y) ? i : i + 1;
            break;
        }
    }

    const Line& line = lines[index];
    // Starts as the line's end, which stays the answer for a point to the right of the glyphs.
    int display = line.end;
    if (pos.x <= line.left)
        display = line.start;
    else if (pos.x < line.right) {
        for (int i = line.start; i < line.end && i < static_cast<int>(m_glyphQuads.size()); ++i) {
            const Rect& quad = m_glyphQuads[static_cast<size_t>(i)].first;
            // The first glyph whose right edge reaches the point is taken, so a point in the gap
            // between two glyphs goes to the later one. The position is the one before that glyph,
            // whichever half of it was hit.
            if (quad.isValid() && quad.right() >= pos.x) {
                display = i;
                break;
            }
        }
    }
    return std::min(textPos(display), static_cast<int>(m_text.size()));
}

// ---- drawing ----

void UITextEdit::rebuildSelectionGeometry(int start, int end)
{
    // Takes display positions, with the end exclusive, and fills two lists: the selected glyphs'
    // quads, to be drawn again in the selection colour, and the background rectangles. The font
    // must be set; drawEdit has tested it before calling.
    m_selectedQuads.clear();
    m_selectionRects.clear();
    const int glyphHeight = m_font->getGlyphHeight();
    const std::vector<Line> lines = layoutLines();
    const Rect padding = getPaddingRect();
    for (int i = start; i < end && i < static_cast<int>(m_displayedText.size()); ++i) {
        const auto c = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(i)]);
        if (i < static_cast<int>(m_glyphQuads.size()) && m_glyphQuads[static_cast<size_t>(i)].first.isValid())
            m_selectedQuads.push_back(m_glyphQuads[static_cast<size_t>(i)]);

        // In 64 bits: the edit may lie at the end of int's range; the rectangle is cut to the
        // padding box.
        const Line& line = lines[lineOf(lines, i)];
        // m_drawArea already holds the alignment shift, so subtracting the scroll offset gives the
        // same screen place that update worked out for the glyphs.
        const int64_t top = int64_t{ m_drawArea.top() } + line.top - m_textVirtualOffset.y;
        int64_t left = 0;
        int64_t width = 0;
        // A selected line break gets a narrow strip behind the line, a quarter of the glyph height
        // (14 gives 3), so that selected empty lines can be seen too.
        if (c == '\n') {
            int x = line.hasGlyphs ? line.right : 0;
            left = int64_t{ m_drawArea.left() } + x - m_textVirtualOffset.x;
            width = glyphHeight / 4;
        } else if (c >= 32 && isGlyph(i)) {
            const Point& pos = m_glyphsPositions[static_cast<size_t>(i)];
            left = int64_t{ m_drawArea.left() } + pos.x + m_font->getGlyphsOffset()[c].x - m_textVirtualOffset.x;
            // The background reaches to the next glyph's position, which closes the gap between
            // letters: positions 20 and 28 give a width of 8. The last glyph of a line uses its
            // own offset and width, stretched to its visible right edge if that lies farther.
            if (i + 1 < line.end && isGlyph(i + 1))
                width = m_glyphsPositions[static_cast<size_t>(i + 1)].x - pos.x;
            else {
                width = m_font->getGlyphsOffset()[c].x + m_font->getGlyphsSize()[c].width();
                if (i < static_cast<int>(m_glyphQuads.size()) && m_glyphQuads[static_cast<size_t>(i)].first.isValid())
                    width = std::max(width, m_glyphQuads[static_cast<size_t>(i)].first.right() - left + 1);
            }
            if (c == ' ')
                width = std::max<int64_t>(width, glyphHeight / 4);
        } else
            continue;
        const Rect rect = padding.intersection(left, top, left + width - 1, top + glyphHeight - 1);
        if (rect.isValid())
            m_selectionRects.push_back(rect);
    }
    setProperty(PropSelectionDirty, false);
}

void UITextEdit::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    // The widget's shader covers all it draws, as for every widget.
    const bool shaded = hasShader();
    if (shaded)
        g_drawPool.setShaderProgram(m_shader, false);
    // drawEdit returns early in several places; keeping it apart from the shader handling means
    // that the program is reset in each of those cases.
    drawEdit();
    if (shaded)
        g_drawPool.resetShaderProgram();
}

// The blinking cursor depends on the clock and not on a change to the widget, so it counts as live
// drawing as well.
bool UITextEdit::hasLiveDrawing() const { return hasAnimatedLook() || canShowCursor(); }

// Later steps paint over earlier ones: background, image, icon and border, then the text with its
// underline, the selection and last the cursor. Without a font texture it ends after the border.
void UITextEdit::drawEdit()
{
    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawBorder(m_rect);

    if (!m_font || !m_font->getTexture())
        return;
    const TexturePtr& texture = m_font->getTexture();
    // The coordinate buffers hold atlas coordinates, so a region other than the one last seen
    // makes them outdated. The layout is redone without scrolling to the cursor and without
    // calling onTextAreaUpdate in the middle of drawing.
    if (const AtlasRegion* region = texture->getAtlasRegion(); region != m_layoutAtlasRegion) {
        m_layoutAtlasRegion = region;
        update(false, true);
    }

    // The two lengths can differ after a text change during which update returned early, so just
    // the common part is drawn.
    const size_t count = std::min(m_displayedText.size(), m_glyphQuads.size());
    if (count == 0 && !m_placeholder.empty() && m_placeholderColor.aF() > 0.0f && m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, m_drawArea, m_placeholderColor, m_placeholderAlign);

    if (m_color.aF() > 0.0f) {
        // Unlike the coordinate buffers, glyphs before the first run keep the text colour.
        const Color* color = &m_color;
        size_t nextRun = 0;
        for (size_t i = 0; i < count; ++i) {
            while (nextRun < m_drawTextColorRuns.size() && m_drawTextColorRuns[nextRun].first <= static_cast<int64_t>(i))
                color = &m_drawTextColorRuns[nextRun++].second;
            const auto& [dest, src] = m_glyphQuads[i];
            if (dest.isValid() && src.isValid())
                g_drawPool.addTexturedRect(dest, texture, src, *color);
        }
        drawTextEventUnderline();
    }

    if (hasSelection()) {
        int start = displayPos(m_selectionStart);
        int end = displayPos(m_selectionEnd);
        if (start > end)
            std::swap(start, end);
        // The geometry is rebuilt at the first draw after a change and reused until the next one.
        if (hasProperty(PropSelectionDirty))
            rebuildSelectionGeometry(start, end);
        // The backgrounds cover the glyphs drawn above, so the selected glyphs are drawn once more
        // on top of them.
        for (const Rect& rect : m_selectionRects)
            g_drawPool.addFilledRect(rect, m_selectionBackgroundColor);
        for (const auto& [dest, src] : m_selectedQuads)
            if (src.isValid())
                g_drawPool.addTexturedRect(dest, texture, src, m_selectionColor);
    }

    if (!canShowCursor())
        return;
    const int64_t elapsed = g_clock.millis() - m_cursorBlinkStart;
    // A finished period just restarts the clock; the cursor appears again with the next draw.
    if (elapsed >= CURSOR_PERIOD_MILLIS) {
        m_cursorBlinkStart = g_clock.millis();
        return;
    }
    if (elapsed > CURSOR_SHOWN_MILLIS)
        return;

    const int glyphHeight = m_font->getGlyphHeight();
    const int spacing = m_font->getGlyphSpacing().height();
    const int cursorDisplay = displayPos(m_cursorPos);
    const auto validQuad = [&](int i) {
        return i >= 0 && i < static_cast<int>(count) && m_glyphQuads[static_cast<size_t>(i)].first.isValid();
    };
    const std::vector<Line> lines = layoutLines();
    const size_t lineIndex = lineOf(lines, cursorDisplay);

    // Screen top of each line from its quads; empty lines take their place from their neighbours.
    // In 64 bits: the edit may lie at the end of int's range.
    const auto quadTop = [&](const Line& line, int64_t& top) {
        bool found = false;
        for (int i = line.start; i < line.end; ++i) {
            if (!validQuad(i))
                continue;
            const auto c = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(i)]);
            // Taking the glyph's own offset away gives the top of the line instead of the top of
            // the ink, so the cursor does not jump between tall and low letters.
            const int64_t glyphTop = int64_t{ m_glyphQuads[static_cast<size_t>(i)].first.top() } - m_font->getGlyphsOffset()[c].y;
            top = found ? std::min(top, glyphTop) : glyphTop;
            found = true;
        }
        return found;
    };
    const int64_t lineStep = int64_t{ glyphHeight } + spacing;
    int64_t top = m_drawArea.top();
    // A line without visible glyphs is measured from the nearest line that has some, looking up
    // first and then down. If the line two above starts at 100 and a step is 16, this one starts
    // at 132. If no line has visible glyphs, the scroll offset and the line's number decide.
    if (!quadTop(lines[lineIndex], top)) {
        bool placed = false;
        // The test comes before the decrement, so the unsigned index runs from lineIndex - 1 down
        // to 0 without wrapping around.
        for (size_t k = lineIndex; k-- > 0;) {
            int64_t before = 0;
            if (quadTop(lines[k], before)) {
                top = before + static_cast<int64_t>(lineIndex - k) * lineStep;
                placed = true;
                break;
            }
        }
        for (size_t k = lineIndex + 1; !placed && k < lines.size(); ++k) {
            int64_t after = 0;
            if (quadTop(lines[k], after)) {
                top = after - static_cast<int64_t>(k - lineIndex) * lineStep;
                placed = true;
            }
        }
        if (!placed)
            top = int64_t{ m_drawArea.top() } - m_textVirtualOffset.y + static_cast<int64_t>(lineIndex) * lineStep;
    }

    // The padding's left edge is the last resort. Better places are tried in turn: the glyph at
    // the cursor, one past the glyph before it on the same line, then the line's own left edge
    // moved to the screen.
    int64_t x = getPaddingRect().left();
    if (validQuad(cursorDisplay))
        x = m_glyphQuads[static_cast<size_t>(cursorDisplay)].first.left();
    else if (cursorDisplay > lines[lineIndex].start && validQuad(cursorDisplay - 1))
        x = int64_t{ m_glyphQuads[static_cast<size_t>(cursorDisplay - 1)].first.right() } + 1;
    else if (lines[lineIndex].hasGlyphs)
        x = int64_t{ m_drawArea.left() } + lines[lineIndex].left - m_textVirtualOffset.x;

    // Both ends count, so a cursor at the edge of the selection takes the selection colour too.
    const bool inSelection = hasSelection() && m_cursorPos >= m_selectionStart && m_cursorPos <= m_selectionEnd;
    // Left and right are both x and edges are inclusive, so the cursor is one pixel wide and
    // glyphHeight tall.
    g_drawPool.addFilledRect(Rect::fromEdgesClamped(x, top, x, top + glyphHeight - 1), inSelection ? m_selectionColor : m_color);
}

// ---- style, geometry and events ----

void UITextEdit::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    m_fontScale = 1.0f;

    // Properties apply in the order they are written. A "max-length" is held to the range of 32
    // unsigned bits before the cast, which would be undefined for a double outside it; a negative
    // one becomes 0, meaning no limit.
    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value());
            // A text from the style leaves the cursor behind its last byte.
            setCursorPos(static_cast<int>(m_text.size()));
        } else if (tag == "text-hidden")
            setTextHidden(node->value<bool>());
        else if (tag == "shift-navigation")
            setShiftNavigation(node->value<bool>());
        else if (tag == "multiline")
            setMultiline(node->value<bool>());
        else if (tag == "max-length")
            setMaxLength(static_cast<uint32_t>(std::clamp(node->value<double>(), 0.0, 4294967295.0)));
        else if (tag == "editable")
            setEditable(node->value<bool>());
        else if (tag == "selectable")
            setSelectable(node->value<bool>());
        else if (tag == "selection-color")
            setSelectionColor(node->value<Color>());
        else if (tag == "selection-background-color")
            setSelectionBackgroundColor(node->value<Color>());
        else if (tag == "selection") {
            // The pair is read as a point: x is the start and y the end.
            const Point range = node->value<Point>();
            setSelection(range.x, range.y);
        } else if (tag == "cursor-visible")
            setCursorVisible(node->value<bool>());
        else if (tag == "change-cursor-image")
            setChangeCursorImage(node->value<bool>());
        else if (tag == "auto-scroll")
            setAutoScroll(node->value<bool>());
        else if (tag == "placeholder")
            setPlaceholder(node->value());
        else if (tag == "placeholder-color")
            m_placeholderColor = node->value<Color>();
        else if (tag == "placeholder-align")
            m_placeholderAlign = Fw::translateAlignment(node->value());
        else if (tag == "placeholder-font")
            m_placeholderFont = g_fonts.getFont(node->value());
    }

    // Multi-line text is laid out from the top, so bottom and vertical centre alignment are
    // replaced while the horizontal flags stay. This waits until after the loop because
    // "multiline" may stand anywhere among the properties.
    if (isMultiline() && (m_textAlign & (Fw::AlignBottom | Fw::AlignVerticalCenter))) {
        m_textAlign = static_cast<Fw::AlignmentFlag>((m_textAlign & ~(Fw::AlignBottom | Fw::AlignVerticalCenter)) | Fw::AlignTop);
        // The style's selection survives the re-layout.
        const int start = m_selectionStart;
        const int end = m_selectionEnd;
        updateText();
        m_selectionStart = start;
        m_selectionEnd = end;
        setProperty(PropSelectionDirty, true);
    }
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // The edit's own layout is brought up to date before the base class handles the change.
    update(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}

void UITextEdit::onTextChange(const std::string& text, const std::string& oldText) { UIWidget::onTextChange(text, oldText); }

void UITextEdit::onTextAreaUpdate(const Point& virtualOffset, const Size& virtualSize, const Size& totalSize)
{
    // Reached from update when the scroll offset, the view size or the total size has changed and
    // the update was not a quiet one.
    callLuaField("onTextAreaUpdate", virtualOffset, virtualSize, totalSize);
}
