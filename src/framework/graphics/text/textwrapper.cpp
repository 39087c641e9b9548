/*
 * Wraps text in one pass: characters are decoded, measured and appended to m_result while
 * m_lineWidth tracks the current line. setOpportunity remembers the latest place where a break is
 * welcome; when a character does not fit, breakLine goes back to that place, or else ends the line
 * where it stands. Inserted hyphens and line breaks go through insertAt, which also moves the
 * colour runs. The line state and the result are members, so one object serves one call of wrap.
 */
#include "framework/graphics/text/textwrapper.h"

#include <algorithm>

#include "framework/graphics/text/bitmapfont.h"

namespace {

constexpr uint32_t NO_BREAK_SPACE = 0x00A0;
constexpr uint32_t SOFT_HYPHEN = 0x00AD;
constexpr uint32_t ZERO_WIDTH_SPACE = 0x200B;
constexpr uint32_t WORD_JOINER = 0x2060;

} // namespace

TextWrapper::TextWrapper(const BitmapFont& font, std::vector<Point>& scratch, int maxWidth,
    const TextWrapOptions& options, TextColorRuns* runs) :
    m_font(font),
    m_scratch(scratch), m_maxWidth(maxWidth), m_options(options), m_runs(runs)
{ }

// Bytes E2 80 8B start like a 3-byte sequence and build up 2, then 0x80, then 0x200B. A lone 0xA0
// or 0xAD comes back as itself and so matches the no-break space or soft hyphen constant. pos must
// lie inside the text.
TextWrapper::Character TextWrapper::decode(std::string_view text, size_t pos)
{
    const auto first = static_cast<uint8_t>(text[pos]);
    if (first < 0x80)
        return { first, 1 };

    size_t length = 0;
    uint32_t codePoint = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        codePoint = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        codePoint = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        codePoint = first & 0x07;
    }
    // Lone bytes of 128 or more are characters of the 8-bit set.
    if (length == 0 || pos + length > text.size())
        return { first, 1 };
    for (size_t i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[pos + i]) & 0x3F);
    return { codePoint, length };
}

bool TextWrapper::isCjk(uint32_t codePoint)
{
    return (codePoint >= 0x4E00 && codePoint <= 0x9FFF) || (codePoint >= 0x3400 && codePoint <= 0x4DBF) || (codePoint >= 0x3040 && codePoint <= 0x30FF) || (codePoint >= 0xAC00 && codePoint <= 0xD7AF);
}

int TextWrapper::byteWidth(uint8_t byte) const
{
    const int advance = m_font.getGlyphsAdvance()[byte];
    // A glyph without a positive advance counts with its drawn width instead.
    return m_font.getGlyphSpacing().width() + (advance > 0 ? advance : m_font.getGlyphsSize()[byte].width());
}

int TextWrapper::measure(std::string_view bytes) const
{
    if (bytes.size() == 1)
        return byteWidth(static_cast<uint8_t>(bytes[0]));
    Size box;
    m_font.calculateGlyphsPositions(bytes, Fw::AlignTopLeft, m_scratch, &box);
    return box.width();
}

void TextWrapper::insertAt(size_t pos, char byte)
{
    m_result.insert(m_result.begin() + static_cast<std::ptrdiff_t>(pos), byte);
    if (!m_runs)
        return;
    // A run starting exactly at pos keeps its start and so takes in the new byte: with runs at 0
    // and 6, inserting at 5 moves the second to 7, while inserting at 6 leaves it.
    for (auto& run : *m_runs) {
        if (run.first > static_cast<int64_t>(pos))
            ++run.first;
    }
}

void TextWrapper::newLine()
{
    insertAt(m_result.size(), '\n');
    m_lineWidth = 0;
    m_opportunity = -1;
}

void TextWrapper::breakLine(bool hyphenate)
{
    if (m_opportunity >= 0) {
        auto pos = static_cast<size_t>(m_opportunity);
        if (m_opportunityHyphen)
            insertAt(pos++, '-');
        insertAt(pos, '\n');
        m_lineWidth = std::max(0, m_lineWidth - m_opportunityWidth);
        m_opportunity = -1;
        return;
    }
    if (hyphenate && m_options.hyphens == TextWrapOptions::HYPHENS_AUTO)
        insertAt(m_result.size(), '-');
    newLine();
}

void TextWrapper::setOpportunity(bool hyphen)
{
    m_opportunity = static_cast<int64_t>(m_result.size());
    m_opportunityWidth = m_lineWidth;
    m_opportunityHyphen = hyphen;
}

void TextWrapper::append(std::string_view bytes, int width)
{
    m_result.append(bytes);
    m_lineWidth += width;
}

std::string TextWrapper::wrap(std::string_view text)
{
    m_result.reserve(text.size() + text.size() / 8);

    for (size_t pos = 0; pos < text.size();) {
        const Character character = decode(text, pos);
        const std::string_view bytes = text.substr(pos, character.length);
        pos += character.length;
        const uint32_t code = character.codePoint;

        const bool singleByte = character.length == 1;

        if (singleByte && code == '\n') {
            // This byte is in the source already, so the runs count it; insertAt would shift them
            // once too often.
            m_result += '\n';
            m_lineWidth = 0;
            m_opportunity = -1;
            continue;
        }

        if ((code == NO_BREAK_SPACE && m_options.handleNoBreakSpace) || (code == WORD_JOINER && m_options.handleWordJoiner)) {
            const int width = measure(bytes);
            // A line that has nothing yet cannot be made shorter by breaking it.
            if (m_lineWidth > 0 && overflows(width))
                breakLine(true);
            append(bytes, width);
            continue;
        }
        if (code == ZERO_WIDTH_SPACE && m_options.handleZeroWidthSpace) {
            setOpportunity(false);
            continue;
        }
        if (code == SOFT_HYPHEN && m_options.handleSoftHyphen) {
            // The character itself is not copied. A visible hyphen appears only if the line is
            // broken here, and HYPHENS_NONE still allows that break, without the hyphen.
            setOpportunity(m_options.hyphens == TextWrapOptions::HYPHENS_MANUAL || m_options.hyphens == TextWrapOptions::HYPHENS_AUTO);
            continue;
        }
        if (singleByte && (code == ' ' || code == '\t')) {
            // White space at the end of a line needs no room: breaking before it would only
            // start the next line with a blank.
            append(" ", byteWidth(' '));
            // Set after the append, so the blank stays on the line it ends. A tab has become one
            // space.
            setOpportunity(false);
            continue;
        }
        if (singleByte && code == '-') {
            const int width = byteWidth('-');
            if (m_lineWidth > 0 && overflows(width))
                breakLine(false);
            append("-", width);
            // The hyphen is already in the text, so a break after it adds none.
            setOpportunity(false);
            continue;
        }

        const int width = measure(bytes);
        if (m_lineWidth > 0 && overflows(width)) {
            const bool mayCut = m_options.overflowWrap == TextWrapOptions::OVERFLOW_WRAP_BREAK_WORD || m_options.overflowWrap == TextWrapOptions::OVERFLOW_WRAP_ANYWHERE || m_options.wordBreak == TextWrapOptions::WORD_BREAK_ALL || (!m_options.keepCjk && isCjk(code));
            // With bytes 6 wide, spacing included, and room for 32, "ab cdef" overflows at e: the
            // line break goes in after the blank, "cd" moves down with a width of 12, and e
            // follows it.
            if (m_opportunity >= 0)
                breakLine(false);
            else if (mayCut)
                breakLine(true);
            else
                newLine();
        }
        append(bytes, width);
    }
    // m_result is a member, so without the move it would be copied.
    return std::move(m_result);
}
