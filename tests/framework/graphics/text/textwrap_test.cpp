// Word wrapping of bitmap fonts: every glyph of the synthetic font is 10 pixels wide, so each
// case's width counts characters.
#include <gtest/gtest.h>

#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/bitmapfont.h"

using fonttest::gridFont;

namespace {

// Sets just the four fields that the cases vary; handleSoftHyphen, for one, keeps its default.
TextWrapOptions options(int wordBreak, int overflowWrap, int hyphens, bool keepCjk = false)
{
    TextWrapOptions o;
    o.wordBreak = wordBreak;
    o.overflowWrap = overflowWrap;
    o.hyphens = hyphens;
    o.keepCjk = keepCjk;
    return o;
}

// These are raw UTF-8 bytes, and the synthetic font measures byte by byte, so NBSP takes 20 pixels
// and WJ 30. The cases join them with + because a hex escape inside a literal would swallow
// following letters such as "cd" as more hex digits.
const std::string SHY = "\xC2\xAD";
const std::string ZWSP = "\xE2\x80\x8B";
const std::string NBSP = "\xC2\xA0";
const std::string WJ = "\xE2\x81\xA0";
const std::string CJK = "\xE4\xB8\x80"; // U+4E00, measured as its three bytes: 30 pixels

} // namespace

TEST(TextWrap, BreaksAtOpportunitiesAndCutsWordsByTheOptions)
{
    const auto font = gridFont(10, 12);
    const TextWrapOptions fresh;
    // Although hyphens are auto here, a word cut by force gets none; a break between CJK
    // characters does, unless keepCjk is set.
    const auto normal = options(TextWrapOptions::WORD_BREAK_NORMAL, TextWrapOptions::OVERFLOW_WRAP_NORMAL,
        TextWrapOptions::HYPHENS_AUTO);
    const auto cutAuto = options(TextWrapOptions::WORD_BREAK_NORMAL, TextWrapOptions::OVERFLOW_WRAP_BREAK_WORD,
        TextWrapOptions::HYPHENS_AUTO);
    const auto breakAll = options(TextWrapOptions::WORD_BREAK_ALL, TextWrapOptions::OVERFLOW_WRAP_NORMAL,
        TextWrapOptions::HYPHENS_AUTO);
    const auto anywhere = options(TextWrapOptions::WORD_BREAK_NORMAL, TextWrapOptions::OVERFLOW_WRAP_ANYWHERE,
        TextWrapOptions::HYPHENS_NONE);
    // The lambda runs at once, so the defaults can be changed in one field and the result still be
    // const.
    const auto noShy = [] {
        TextWrapOptions o;
        o.handleSoftHyphen = false;
        return o;
    }();

    struct Case
    {
        const char* what;
        std::string text;
        int width;
        TextWrapOptions options;
        std::string expected;
    };
    // At width 60, "abcd e" fits exactly and "f" does not, so the break goes back to just after
    // the space. At 40 the space itself is over the edge but stays on the first line. In a forced
    // cut at 30, "abc" fills the line and the added hyphen is not counted, which makes "abc-" 40
    // wide. At width 5 no glyph fits, yet each line takes one, so wrapping still moves forward.
    const Case cases[] = {
        { "the space stays at the end of the first line", "abcd efgh", 60, fresh, "abcd \nefgh" },
        { "several spaces", "ab cd ef gh", 50, fresh, "ab cd \nef gh" },
        { "a space past the width stays at the end of the line", "abcd efgh", 40, fresh, "abcd \nefgh" },
        { "a line that fits is untouched", "abcd efgh", 90, fresh, "abcd efgh" },
        { "after a hyphen", "abc-defg", 60, fresh, "abc-\ndefg" },
        { "a forced cut with hyphens auto", "abcdefgh", 30, cutAuto, "abc-\ndef-\ngh" },
        { "a forced cut with hyphens manual", "abcdefgh", 30, fresh, "abc\ndef\ngh" },
        { "normal wrapping cuts without hyphen", "abcdefgh", 30, normal, "abc\ndef\ngh" },
        { "break-all cuts like break-word", "abcdefgh", 30, breakAll, "abc-\ndef-\ngh" },
        { "anywhere without hyphens", "abcdefgh", 30, anywhere, "abc\ndef\ngh" },
        { "a word after a break opportunity is not cut", "ab cdefgh", 40, cutAuto, "ab \ncdef-\ngh" },
        { "a soft hyphen vanishes when not used", "ab" + SHY + "cd", 100, fresh, "abcd" },
        { "a soft hyphen shows where the line breaks", "ab" + SHY + "cd", 30, fresh, "ab-\ncd" },
        { "hyphens none breaks at a soft hyphen without showing it", "ab" + SHY + "cd", 30,
            options(0, 1, TextWrapOptions::HYPHENS_NONE), "ab\ncd" },
        { "an unhandled soft hyphen is a character", "ab" + SHY + "cd", 200, noShy, "ab" + SHY + "cd" },
        { "a zero-width space vanishes and allows a break", "abc" + ZWSP + "def", 40, fresh, "abc\ndef" },
        { "a no-break space is no opportunity", "ab" + NBSP + "cd", 50, normal, "ab" + NBSP + "c\nd" },
        { "a word joiner is no opportunity", "ab" + WJ + "cd", 60, normal, "ab" + WJ + "c\nd" },
        { "a tab becomes a space", "a\tb", 100, fresh, "a b" },
        { "a line feed starts the count again", "abc\nabc", 30, normal, "abc\nabc" },
        { "CJK may break anywhere", CJK + CJK + CJK, 70, normal, CJK + CJK + "-\n" + CJK },
        { "CJK kept", CJK + CJK + CJK, 70, options(0, 0, TextWrapOptions::HYPHENS_AUTO, true), CJK + CJK + "\n" + CJK },
        { "a cut-off sequence is a character of its own byte", "ab\xE4", 20, normal, "ab\n\xE4" },
        { "a glyph wider than the line gets a line of its own", "abc", 5, cutAuto, "a-\nb-\nc" },
        { "a width of zero leaves the text", "abc def", 0, fresh, "abc def" },
        { "an empty text", "", 10, fresh, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(font->wrapText(c.text, c.width, c.options), c.expected) << c.what;
}

TEST(TextWrap, SpacingCountsInEveryCharacterWidth)
{
    // Advance 10 plus spacing 2: four characters need 48 pixels.
    const auto font = gridFont(10, 12, Size(2, 0));
    EXPECT_EQ(font->wrapText("abcd abcd", 48), "abcd \nabcd");
    // Wrapping charges spacing after the last character too: 4 × 12 is 48, so 47 is one pixel
    // short. The layout code leaves out trailing spacing and would measure the same word as 46.
    EXPECT_EQ(font->wrapText("abcd", 47), "abc\nd");
}

TEST(TextWrap, ColourRunsAfterAnInsertedByteMoveWithIt)
{
    const auto font = gridFont(10, 12);
    // Each run holds the byte where it starts and its colour. wrapText rewrites the starts in
    // place, so that a run still begins at the same letter after bytes were inserted before it.
    TextColorRuns runs{ { 0, Color::red }, { 5, Color::green }, { 7, Color::blue } };
    // The break goes in at byte 5: the run starting there stays, the one after it moves.
    EXPECT_EQ(font->wrapText("abcd efgh", 60, {}, &runs), "abcd \nefgh");
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[1].first, 5);
    // Byte 7 was "g"; with one line feed inserted before it, "g" is now byte 8.
    EXPECT_EQ(runs[2].first, 8);
    EXPECT_EQ(runs[2].second.rgba(), Color::blue.rgba());

    // A hyphen and a line feed inserted by a forced cut move later runs by two.
    TextColorRuns cut{ { 0, Color::red }, { 4, Color::green } };
    const auto autoHyphens = options(0, 1, TextWrapOptions::HYPHENS_AUTO);
    EXPECT_EQ(font->wrapText("abcdef", 30, autoHyphens, &cut), "abc-\ndef");
    // The cut after "abc" inserts "-" and a line feed at byte 3, so "e" goes from byte 4 to byte
    // 6.
    EXPECT_EQ(cut[1].first, 6);
}

TEST(TextWrap, GlyphsWithoutAdvanceAreMeasuredByTheirSize)
{
    const auto font = gridFont(10, 12);
    font->setGlyphAdvance('i', 0);
    font->setGlyphSize('i', Size(4, 12));
    // With an advance of 0 the 4 pixel size counts: 10 + 3 × 4 is 22, and the last "a" would reach
    // 32, past 30. Counting "i" as 10 would cut after "aii", and counting it as 0 would leave the
    // text on one line.
    EXPECT_EQ(font->wrapText("aiiia", 30), "aiii\na");
}
