#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr std::string_view TEXT_EVENT_OPEN = "[text-event]";
constexpr std::string_view TEXT_EVENT_CLOSE = "[/text-event]";
// A marked text that starts with this byte is clickable but not underlined.
constexpr char NO_UNDERLINE_MARK = '\x01';
// Underline dashes: two pixels of every four, just under the region.
constexpr int DASH_STEP = 4;
constexpr int DASH_LENGTH = 2;
// Stands in for the glyphs of other colours: a control byte takes no quad.
constexpr char HIDDEN_GLYPH = '\0';

struct Match
{
    size_t begin; // the whole markup: [begin, end)
    size_t end;
    std::string_view text;
    std::string_view color;
};

// The leftmost "{text,[ ]*colour}" at or after `from`. The text runs to the last comma of the
// braces that leaves a colour behind it; spaces after that comma are skipped unless nothing else
// is left. Written out rather than as a regular expression: chat texts reach it, and each brace
// pair is looked at once.
std::optional<Match> findColorSpan(std::string_view text, size_t from)
{
    size_t open = text.find('{', from);
    while (open != std::string_view::npos) {
        const size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        // Both the text and the colour need a byte: the comma lies in [open + 2, close - 2].
        if (close >= open + 4) {
            const std::string_view candidates = text.substr(open + 2, close - open - 3);
            if (const size_t found = candidates.rfind(','); found != std::string_view::npos) {
                const size_t comma = open + 2 + found;
                std::string_view color = text.substr(comma + 1, close - comma - 1);
                const size_t first = color.find_first_not_of(' ');
                color.remove_prefix(first == std::string_view::npos ? color.size() - 1 : first);
                return Match{ open, close + 1, text.substr(open + 1, comma - open - 1), color };
            }
        }
        // A later brace before `close` has only a part of these commas: it cannot match either.
        open = text.find('{', close + 1);
    }
    return std::nullopt;
}

// The leftmost "[text-event]...[/text-event]" at or after `from`, with the shortest text, which
// does not cross a line end.
std::optional<Match> findTextEvent(std::string_view text, size_t from)
{
    size_t open = text.find(TEXT_EVENT_OPEN, from);
    size_t close = 0;
    while (open != std::string_view::npos) {
        const size_t start = open + TEXT_EVENT_OPEN.size();
        // A closing found for an earlier opening is still the first one when it lies ahead.
        if (close < start)
            close = text.find(TEXT_EVENT_CLOSE, start);
        if (close == std::string_view::npos)
            return std::nullopt;
        // Only up to the closing: looking further would read the rest of the text once per event.
        const std::string_view inner = text.substr(start, close - start);
        const size_t lineEnd = inner.find_first_of("\r\n");
        if (lineEnd == std::string_view::npos)
            return Match{ open, close + TEXT_EVENT_CLOSE.size(), inner, {} };
        // Every opening before that line end meets it before any closing.
        open = text.find(TEXT_EVENT_OPEN, start + lineEnd + 1);
    }
    return std::nullopt;
}

// For each byte of the text (and its end) the index of the same byte in the wrapped text, which
// has line feeds and hyphens inserted, tabs shown as spaces and some bytes dropped.
std::vector<size_t> mapToWrapped(std::string_view text, std::string_view wrapped)
{
    const auto same = [](char source, char shown) { return source == shown || (source == '\t' && shown == ' '); };
    std::vector<size_t> map(text.size() + 1);
    size_t j = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        while (j < wrapped.size() && !same(text[i], wrapped[j]) && (wrapped[j] == '\n' || wrapped[j] == '-'))
            ++j;
        map[i] = j;
        if (j < wrapped.size() && same(text[i], wrapped[j]))
            ++j;
    }
    map[text.size()] = wrapped.size();
    return map;
}

} // namespace

void UIWidget::setColoredText(std::string_view coloredText, bool dontFireLuaCall)
{
    // Every colour is read before anything changes: a colour the reader rejects with an error
    // leaves the widget as it was.
    struct Piece
    {
        std::string_view text;
        std::optional<Color> color; // none: the default text colour
    };
    std::vector<Piece> pieces;
    pieces.reserve(coloredText.size() / 20 + 5);
    size_t pos = 0;
    while (const auto span = findColorSpan(coloredText, pos)) {
        if (span->begin > pos)
            pieces.push_back({ coloredText.substr(pos, span->begin - pos), std::nullopt });
        pieces.push_back({ span->text, Color(span->color) });
        pos = span->end;
    }
    if (pos < coloredText.size())
        pieces.push_back({ coloredText.substr(pos), std::nullopt });

    m_textColorRuns.clear();
    m_drawTextColorRuns.clear();
    m_colorCoordsBuffers.clear();
    if (m_textCoordsBuffer)
        m_textCoordsBuffer->clear();
    m_textEvents.clear();
    m_defaultTextColor = m_color;

    std::string plain;
    m_textColorRuns.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        const auto start = static_cast<int32_t>(plain.size());
        plain += takeTextEvents(piece.text, start);
        m_textColorRuns.emplace_back(start, piece.color.value_or(m_defaultTextColor));
    }

    if (hasFlag(FlagTextProperty))
        std::transform(plain.begin(), plain.end(), plain.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });

    std::string oldText = std::exchange(m_text, std::move(plain));
    updateText();
    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

std::string UIWidget::takeTextEvents(std::string_view piece, int32_t offset)
{
    if (piece.size() < TEXT_EVENT_OPEN.size() || piece.find(TEXT_EVENT_OPEN) == std::string_view::npos)
        return std::string(piece);

    std::string out;
    out.reserve(piece.size());
    size_t pos = 0;
    while (const auto event = findTextEvent(piece, pos)) {
        out.append(piece.substr(pos, event->begin - pos));
        std::string_view text = event->text;
        const bool noUnderline = !text.empty() && text.front() == NO_UNDERLINE_MARK;
        if (noUnderline)
            text.remove_prefix(1);
        const int32_t start = offset + static_cast<int32_t>(out.size());
        out.append(text);
        m_textEvents.push_back({ std::string(text), start, start + static_cast<int32_t>(text.size()), noUnderline });
        pos = event->end;
    }
    out.append(piece.substr(pos));
    return out;
}

void UIWidget::parseTextEvents()
{
    m_textEvents.clear();
    std::string plain = takeTextEvents(m_text, 0);
    m_text = std::move(plain);
}

void UIWidget::updateTextGlyphRects()
{
    if (!m_rect.isValid() || !m_font)
        return;

    m_font->calculateGlyphsPositions(m_drawText, m_textAlign, m_glyphsPositions, &m_textSize);
    m_textGlyphRects.resize(m_drawText.size());

    const bool horizontalAuto = hasFlag(FlagTextHorizontalAutoResize);
    const bool verticalAuto = hasFlag(FlagTextVerticalAutoResize);
    if (horizontalAuto || verticalAuto) {
        // The regions are measured unscaled, so the widget is sized unscaled as well.
        int width = m_rect.width();
        if (width <= 0 || (horizontalAuto && !isTextWrap()))
            width = sumClamped(m_padding.left, m_padding.right, m_textOffset.x, m_textSize.width());
        int height = m_rect.height();
        if (height <= 0 || verticalAuto)
            height = sumClamped(m_padding.bottom, m_padding.top, m_textOffset.y, m_textSize.height());
        resize(width, height);
    }

    // Placed in 64 bits: the box may lie at the end of int's range, and a glyph reaching out of
    // it holds its edge there.
    const Rect inner = getPaddingRect();
    const int64_t innerLeft = inner.left();
    const int64_t innerRight = inner.right();
    const int64_t innerTop = inner.top();
    const int64_t innerBottom = inner.bottom();
    const int64_t freeWidth = innerRight - innerLeft + 1 - m_textSize.width();
    const int64_t freeHeight = innerBottom - innerTop + 1 - m_textSize.height();
    int64_t shiftY = 0;
    if (m_textAlign & Fw::AlignBottom)
        shiftY = freeHeight;
    else if (m_textAlign & Fw::AlignVerticalCenter)
        shiftY = freeHeight / 2;
    int64_t shiftX = 0;
    if (m_textAlign & Fw::AlignRight)
        shiftX = freeWidth;
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        shiftX = freeWidth / 2;

    const auto& glyphSizes = m_font->getGlyphsSize();
    for (size_t i = 0; i < m_drawText.size(); ++i) {
        Rect& glyph = m_textGlyphRects[i];
        glyph = Rect();
        const auto c = static_cast<uint8_t>(m_drawText[i]);
        if (c < 32)
            continue;
        const Point& position = m_glyphsPositions[i];
        const int64_t left = innerLeft + position.x + shiftX;
        const int64_t top = innerTop + position.y + shiftY;
        const int64_t right = std::min(left + glyphSizes[c].width() - 1, innerRight);
        const int64_t bottom = std::min(top + glyphSizes[c].height() - 1, innerBottom);
        if (right < innerLeft || left > innerRight || bottom < innerTop || top > innerBottom)
            continue;
        glyph = Rect::fromEdgesClamped(left, top, right, bottom);
    }

    buildTextLayout();
}

void UIWidget::buildTextLayout()
{
    std::vector<size_t> toDrawn;
    if (!m_textEvents.empty() && isTextWrap() && m_rect.isValid() && m_drawText != m_text)
        toDrawn = mapToWrapped(m_text, m_drawText);
    buildTextLayout(toDrawn);
}

void UIWidget::buildTextLayout(const std::vector<size_t>& toDrawn)
{
    m_textEventRegions.clear();
    if (m_textUnderlineCoords)
        m_textUnderlineCoords->clear();
    else
        m_textUnderlineCoords = std::make_shared<CoordsBuffer>();
    if (m_textGlyphRects.empty() || m_textEvents.empty())
        return;

    const size_t textLength = m_text.size();
    const size_t glyphCount = std::min(m_textGlyphRects.size(), m_drawText.size());

    for (const TextEventRecord& record : m_textEvents) {
        const size_t start = std::clamp<int64_t>(record.start, 0, static_cast<int64_t>(textLength));
        const size_t end = std::clamp<int64_t>(record.end, static_cast<int64_t>(start), static_cast<int64_t>(textLength));
        size_t first = start;
        size_t last = end;
        if (!toDrawn.empty()) {
            first = toDrawn[start];
            // Past the record's last byte, not past a line break wrapping put after it.
            last = end > start ? toDrawn[end - 1] + 1 : first;
        }
        last = std::min(last, glyphCount);

        Rect region;
        bool open = false;
        const auto closeRegion = [&] {
            if (!open)
                return;
            open = false;
            if (!region.isValid())
                return;
            m_textEventRegions.push_back({ region, record.text });
            if (record.noUnderline)
                return;
            // Stepped in 64 bits: the region may end at the end of int's range.
            for (int64_t x = region.left(); x <= region.right(); x += DASH_STEP)
                m_textUnderlineCoords->addTexturedRect(Rect::fromEdgesClamped(x, int64_t{ region.bottom() } - 1, x + DASH_LENGTH - 1, region.bottom()), Rect());
        };
        for (size_t i = first; i < last; ++i) {
            if (m_drawText[i] == '\n') {
                closeRegion();
                continue;
            }
            const Rect& glyph = m_textGlyphRects[i];
            if (!glyph.isValid())
                continue;
            if (!open) {
                region = glyph;
                open = true;
            } else
                region.setRight(sumClamped(region.right(), glyph.width()));
        }
        closeRegion();
    }
}

void UIWidget::updateColoredTextCoords(const Rect& textRect, std::vector<ColorCoords>& colorCoords) const
{
    colorCoords.clear();
    if (!textRect.isValid() || !m_font || !m_font->getTexture())
        return;

    // The colour of each glyph, as an index into the buffer list (first appearance first).
    constexpr size_t NO_GLYPH = SIZE_MAX;
    const size_t length = std::min(m_drawText.size(), m_glyphsPositions.size());
    const auto& glyphSizes = m_font->getGlyphsSize();
    std::vector<size_t> colorOf(length, NO_GLYPH);
    const Color* color = &m_color;
    size_t nextRun = 0;
    for (size_t i = 0; i < length; ++i) {
        while (nextRun < m_drawTextColorRuns.size() && m_drawTextColorRuns[nextRun].first <= static_cast<int64_t>(i))
            color = &m_drawTextColorRuns[nextRun++].second;
        const auto c = static_cast<uint8_t>(m_drawText[i]);
        if (c < 32 || glyphSizes[c].width() <= 0 || glyphSizes[c].height() <= 0)
            continue;
        colorOf[i] = colorCoordsIndex(colorCoords, *color);
    }

    // The positions are laid out already, so each colour's glyphs are placed by the font exactly
    // as in the one-colour text: the other glyphs become control bytes, which take no quad.
    std::string masked(m_drawText, 0, length);
    for (size_t index = 0; index < colorCoords.size(); ++index) {
        for (size_t i = 0; i < length; ++i)
            masked[i] = colorOf[i] == index ? m_drawText[i] : HIDDEN_GLYPH;
        m_font->fillTextCoords(*colorCoords[index].coords, masked, m_textSize, m_textAlign, textRect, m_glyphsPositions);
    }
    // A colour whose glyphs all lie outside the rectangle draws nothing.
    std::erase_if(colorCoords, [](const ColorCoords& entry) { return entry.coords->getVertexCount() == 0; });
}

size_t UIWidget::colorCoordsIndex(std::vector<ColorCoords>& colorCoords, const Color& color)
{
    const auto known = std::find_if(colorCoords.begin(), colorCoords.end(),
        [&color](const ColorCoords& entry) { return entry.color.rgba() == color.rgba(); });
    if (known != colorCoords.end())
        return static_cast<size_t>(known - colorCoords.begin());
    colorCoords.push_back({ color, std::make_shared<CoordsBuffer>() });
    return colorCoords.size() - 1;
}

void UIWidget::recolorDefaultTextRuns(const Color& color)
{
    if (m_textColorRuns.empty())
        return;
    const uint64_t previous = m_defaultTextColor.rgba();
    for (TextColorRuns* runs : { &m_textColorRuns, &m_drawTextColorRuns }) {
        for (auto& run : *runs) {
            if (run.second.rgba() == previous)
                run.second = color;
        }
    }
    m_defaultTextColor = color;
    m_colorCoordsBuffers.clear();
    if (m_textCoordsBuffer)
        m_textCoordsBuffer->clear();
    m_textCachedScreenCoords = Rect();
}
