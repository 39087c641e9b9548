/*
 * Pins down how a Color packs its channels, reads itself from a stream and writes itself back. A
 * text that is no colour leaves the value unchanged and some of the text unread, while a colour
 * form with unreadable digits throws. Stream tests therefore start from a conspicuous colour and
 * check whether the whole text was consumed. Tests through the text constructor see white when
 * nothing was recognised.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/core/color.h"
#include "framework/core/exception.h"

namespace {

using Bytes = std::array<int, 4>;

// Red comes first here, whereas in the packed number it is the lowest byte.
Bytes bytes(const Color& color) { return { color.r(), color.g(), color.b(), color.a() }; }

// The colour a whole text gives, and whether the reader consumed it all.
struct ReadResult
{
    Bytes color;
    bool consumed;
};

ReadResult readAll(const std::string& text, Color start = Color::white)
{
    std::istringstream in(text);
    in >> start;
    // A reader that stops right after the last character has not yet met the end, so peek decides.
    // The fail test must come first: peek on a failed stream also returns EOF and would pass for
    // consumed.
    const bool consumed = !in.fail() && (in.eof() || in.peek() == EOF);
    return { bytes(start), consumed };
}

TEST(Color, DefaultAndPackedForms)
{
    const Color white;
    EXPECT_EQ(bytes(white), (Bytes{ 255, 255, 255, 255 }));
    EXPECT_EQ(white.rgba(), 0xFFFFFFFFu);

    // Read from the low end: red 0x10, green 0x20, blue 0x40, alpha 0x80.
    const Color packed(0x80402010u);
    EXPECT_EQ(bytes(packed), (Bytes{ 0x10, 0x20, 0x40, 0x80 }));
    EXPECT_EQ(packed.rgba(), 0x80402010u);
    EXPECT_EQ(packed.rF(), 0x10 / 255.f);
}

TEST(Color, SettersMaskTheByteAndRepack)
{
    Color color;
    // Only the low byte counts: 511 is 0x1FF and leaves 255, 0x1FF80 leaves 128, and -1 leaves
    // 255.
    color.setRed(511);
    color.setGreen(0x1FF00 | 0x80);
    color.setBlue(-1);
    color.setAlpha(1);
    EXPECT_EQ(bytes(color), (Bytes{ 255, 128, 255, 1 }));
    EXPECT_EQ(color.rgba(), 0x01FF80FFu);
    for (int value = 0; value < 256; ++value) {
        color.setGreen(value);
        ASSERT_EQ(color.g(), value) << "a component byte survives the float round trip";
    }
}

TEST(Color, KeywordsAreCaseSensitiveAndWinOverCssNames)
{
    // Keywords are matched in their exact spelling first, then CSS names in any case. So "green"
    // is full green and "Green" the CSS half green, and "darkgray" misses the keyword "darkGray"
    // and gives the lighter CSS grey.
    const std::pair<const char*, uint32_t> cases[] = {
        { "alpha", 0x00000000 },
        { "black", 0xFF000000 },
        { "white", 0xFFFFFFFF },
        { "red", 0xFF0000FF },
        { "darkRed", 0xFF000080 },
        { "green", 0xFF00FF00 },
        { "darkGreen", 0xFF008000 },
        { "blue", 0xFFFF0000 },
        { "darkBlue", 0xFF800000 },
        { "pink", 0xFFFF00FF },
        { "darkPink", 0xFF800080 },
        { "yellow", 0xFF00FFFF },
        { "darkYellow", 0xFF008080 },
        { "teal", 0xFFFFFF00 },
        { "darkTeal", 0xFF808000 },
        { "gray", 0xFFA0A0A0 },
        { "darkGray", 0xFF808080 },
        { "lightGray", 0xFFC0C0C0 },
        { "orange", 0xFF008CFF },
        // Any capital letter makes them CSS names.
        { "Green", 0xFF008000 },
        { "GREEN", 0xFF008000 },
        { "Gray", 0xFF808080 },
        { "Teal", 0xFF808000 },
        { "Pink", 0xFFCBC0FF },
        { "Orange", 0xFF00A5FF },
        { "darkgray", 0xFFA9A9A9 },
    };
    for (const auto& [text, rgba] : cases)
        EXPECT_EQ(Color(text).rgba(), rgba) << text;
    EXPECT_EQ(Color("orange").r(), Color::orange.r());
}

TEST(Color, CssNamesInAnyCase)
{
    const std::pair<const char*, Bytes> cases[] = {
        { "RebeccaPurple", { 102, 51, 153, 255 } },
        { "aliceblue", { 240, 248, 255, 255 } },
        { "YellowGreen", { 154, 205, 50, 255 } },
        { "grey", { 128, 128, 128, 255 } },
        { "LIGHTGOLDENRODYELLOW", { 250, 250, 210, 255 } },
        { "transparent", { 0, 0, 0, 0 } },
        { "TransParent", { 0, 0, 0, 0 } },
    };
    for (const auto& [text, expected] : cases) {
        // No row expects this start colour, so an unknown name could not pass unnoticed.
        const auto result = readAll(text, Color(0x11223344u));
        EXPECT_TRUE(result.consumed) << text;
        EXPECT_EQ(result.color, expected) << text;
    }
}

TEST(Color, HexadecimalForms)
{
    // Short forms double each digit: f becomes ff (255), 8 becomes 88 (136), c becomes cc (204).
    // Without alpha digits the colour is opaque. A pair is read up to its first character that is
    // not hexadecimal, so "1z" gives 1, while "zz" has no digit at all and throws.
    const std::pair<const char*, Bytes> cases[] = {
        { "#f80", { 255, 136, 0, 255 } },
        { "#f80c", { 255, 136, 0, 204 } },
        { "#ff880080", { 255, 136, 0, 128 } },
        { "#00FF7f", { 0, 255, 127, 255 } },
        { "#1z2z3z", { 1, 2, 3, 255 } },
    };
    for (const auto& [text, expected] : cases) {
        const auto result = readAll(text);
        EXPECT_TRUE(result.consumed) << text;
        EXPECT_EQ(result.color, expected) << text;
    }
}

TEST(Color, WrongHexLengthPutsTheStreamBackBeforeTheHash)
{
    // Only 3, 4, 6 or 8 digits make a colour.
    for (const std::string text : { "#12345", "#1234567", "#", "#12" }) {
        std::istringstream in(text);
        Color color(0x11223344u);
        in >> color;
        EXPECT_FALSE(in.fail()) << text;
        // tellg returns -1 on a stream that has failed or ended, so 0 shows both that the hash is
        // unread and that the stream can still be used.
        EXPECT_EQ(in.tellg(), 0) << text;
        EXPECT_EQ(color.rgba(), 0x11223344u) << text;
        EXPECT_EQ(Color(text).rgba(), 0xFFFFFFFFu) << "the text constructor keeps white";
    }
}

TEST(Color, HexAfterWhiteSpaceIsNoColour)
{
    // The hash must be the very next character; blanks before it are not skipped for this form.
    const auto result = readAll("  #ff0000", Color(0x11223344u));
    EXPECT_FALSE(result.consumed);
    EXPECT_EQ(result.color, (Bytes{ 0x44, 0x33, 0x22, 0x11 }));
}

TEST(Color, BadHexPairThrows)
{
    try {
        Color("#zz0000");
        FAIL() << "no exception";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
    }
}

TEST(Color, RgbForms)
{
    // An alpha without point, exponent or percent sign is a byte, so "1" is almost transparent and
    // "1.0" opaque. Fractions are scaled and rounded: 0.5 * 255 = 127.5 gives 128. Values out of
    // range are clamped, 300 to 255 and -5 to 0. Characters after the digits are ignored, as in
    // "8px", and capital "RGB" is not recognised, which leaves white.
    const std::pair<const char*, Bytes> cases[] = {
        { "rgb(255, 0, 0)", { 255, 0, 0, 255 } },
        { "rgb( 255 ,0 , 0 )", { 255, 0, 0, 255 } },
        { "rgba(0,0,0,0.5)", { 0, 0, 0, 128 } },
        { "rgba(0,0,0,50%)", { 0, 0, 0, 128 } },
        { "rgba(0,0,0,1)", { 0, 0, 0, 1 } },
        { "rgba(0,0,0,1.0)", { 0, 0, 0, 255 } },
        { "rgba(0,0,0,5e-1)", { 0, 0, 0, 128 } },
        { "rgba(0,0,0,2.5)", { 0, 0, 0, 255 } },
        { "rgb(300,-5,50%)", { 255, 0, 128, 255 } },
        { "rgb(+7,8px,9)", { 7, 8, 9, 255 } },
        { "RGB(1,2,3)", { 255, 255, 255, 255 } },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(bytes(Color(text)), expected) << text;
}

TEST(Color, FunctionalFormsWithWrongItemCountAreNoColour)
{
    // The plain names take exactly three items and those ending in "a" four, and the closing
    // bracket is required. A wrong count is merely no colour; an unreadable item throws, as the
    // next test shows.
    for (const char* text : { "rgb(1,2)", "rgba(1,2,3)", "hsl(1,2,3,4)", "rgb()", "rgb(1,2,3" }) {
        const auto result = readAll(text, Color(0x11223344u));
        EXPECT_FALSE(result.consumed) << text;
        EXPECT_EQ(result.color, (Bytes{ 0x44, 0x33, 0x22, 0x11 })) << text;
    }
}

TEST(Color, UnreadableNumbersInFunctionalFormsThrow)
{
    try {
        Color("rgb(a,b,c)");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        // Standard libraries word the errors of std::stoi differently, so the text is pinned here
        // as well as the type.
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    try {
        Color("rgb(99999999999,0,0)");
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
    // The empty middle item still counts as an item, so the count is right and reading it throws.
    EXPECT_THROW(Color("rgb(1,,2)"), std::invalid_argument);
}

TEST(Color, HslForms)
{
    // Hue wraps at 360, so -120 and 600 both mean 240. Saturation and lightness may be percentages
    // or fractions and are capped at 1, which makes 120% lightness white. For "hsl(210,50%,80%)"
    // the channels span 0.7 to 0.9 with green midway at 0.8: 178.5 rounds to 179, 204 stays, and
    // 229.5 rounds to 230.
    const std::pair<const char*, Bytes> cases[] = {
        { "hsl(0,100%,50%)", { 255, 0, 0, 255 } },
        { "hsl(120,100%,25%)", { 0, 128, 0, 255 } },
        { "hsl(-120,1,0.5)", { 0, 0, 255, 255 } },
        { "hsl(240,1,0.5)", { 0, 0, 255, 255 } },
        { "hsl(600, 100%, 50%)", { 0, 0, 255, 255 } },
        { "hsl(0,0%,50%)", { 128, 128, 128, 255 } },
        { "hsla(60,100%,50%,0.5)", { 255, 255, 0, 128 } },
        { "hsl(30,200%,120%)", { 255, 255, 255, 255 } },
        { "hsl(210,50%,80%)", { 179, 204, 230, 255 } },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(bytes(Color(text)), expected) << text;
}

TEST(Color, ReaderLeavesTheNextWordAndSkipsBlanksAfterFunctions)
{
    // The blanks after the bracket are taken with the first colour. "nocolour" must be left whole
    // for the next reader, and the stream must not fail.
    std::istringstream in("rgb(1, 2, 3)   red  nocolour");
    Color first, second, third(0x11223344u);
    in >> first >> second >> third;
    EXPECT_EQ(bytes(first), (Bytes{ 1, 2, 3, 255 }));
    EXPECT_EQ(second.rgba(), Color::red.rgba());
    EXPECT_EQ(third.rgba(), 0x11223344u);
    EXPECT_FALSE(in.fail());
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "nocolour");

    // With nothing but blanks there is no word to put back, so here the stream does fail.
    std::istringstream empty("   ");
    Color untouched;
    empty >> untouched;
    EXPECT_TRUE(empty.fail());
}

TEST(Color, WriterGivesLowerCaseHexAndRestoresTheStream)
{
    std::ostringstream out;
    Color color;
    color.setRed(255);
    color.setGreen(136);
    color.setBlue(0);
    color.setAlpha(204);
    // Hex mode and the zero fill would stick to the stream if not restored; the 255 between the
    // colours would then come out as "ff".
    out << color << ' ' << Color() << ' ' << 255 << ' ' << Color::alpha;
    EXPECT_EQ(out.str(), "#ff8800cc #ffffffff 255 #00000000");
    out.str("");
    out.width(4);
    out << 7;
    EXPECT_EQ(out.str(), "   7") << "fill is a blank again";
}

TEST(Color, EightBitPalette)
{
    // Only 1 to 215 are colours; anything else, 0 included, gives fully transparent black.
    for (const int index : { 0, 216, -3, 1000 })
        EXPECT_EQ(Color::from8bit(index).rgba(), 0u) << index;
    EXPECT_EQ(Color::from8bit(215).rgba(), 0xFFFFFFFFu);
    // The index is 36 * red + 6 * green + blue with levels from 0 to 5, each worth 51. So 36 is
    // red level 1, and 215 = 5 * 36 + 5 * 6 + 5 is white.
    EXPECT_EQ(bytes(Color::from8bit(36)), (Bytes{ 51, 0, 0, 255 }));
    EXPECT_EQ(bytes(Color::from8bit(1 * 36 + 2 * 6 + 3)), (Bytes{ 51, 102, 153, 255 }));
    // The factor dims the colour channels but not alpha, and the result is cut, not rounded: 127.5
    // becomes 127.
    const Color dim = Color::from8bit(215, 0.5f);
    EXPECT_EQ(dim.rF(), 127 / 255.f);
    EXPECT_EQ(dim.rgba(), 0xFF7F7F7Fu);
}

} // namespace
