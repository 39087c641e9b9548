/*
 * Pins down how stdext::cast turns text into bools, numbers, sizes, rectangles, points and
 * colours, and values back into text. The cast comes in three forms: one fills a reference and
 * returns false on failure, one throws cast_exception, and one returns a given default. The tables
 * mostly go through the first form, wrapped so that refused and accepted texts can stand side by
 * side. The last tests cover number text under a changed global locale and the exception classes
 * themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <optional>
#include <string>

#include "framework/core/cast.h"

namespace {

// The optional keeps a refused text apart from one that reads as zero: "" gives 0 as an int but
// nothing as a uint32_t.
template<typename T>
std::optional<T> reported(std::string_view text)
{
    T value{};
    if (!stdext::cast(text, value))
        return std::nullopt;
    return value;
}

// Neither blanks nor case are forgiven, and the empty text is refused here although int and double
// read it as zero.
TEST(Cast, BoolAcceptsOnlyTheExactWords)
{
    EXPECT_EQ(reported<bool>("true"), true);
    EXPECT_EQ(reported<bool>("false"), false);
    for (const char* text : { "FALSE", "True", "1", "0", " true", "true ", "" })
        EXPECT_EQ(reported<bool>(text), std::nullopt) << '"' << text << '"';
}

TEST(Cast, IntFiltersCharactersAndSign)
{
    // A minus is allowed only in front, and a lone one reads as 0. Blanks are refused even at the
    // start, unlike for unsigned numbers. One step past INT32_MAX is a failure, not a wrapped
    // value.
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "", 0 },
        { "-", 0 },
        { "-12", -12 },
        { "0042", 42 },
        { "2147483647", INT32_MAX },
        { "-2147483648", INT32_MIN },
        { "1-2", std::nullopt },
        { "--1", std::nullopt },
        { "+1", std::nullopt },
        { "1.5", std::nullopt },
        { "1 2", std::nullopt },
        { " 1", std::nullopt },
        { "12a", std::nullopt },
        { "2147483648", std::nullopt },
        { "99999999999999999999", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(reported<int>(text), expected) << '"' << text << '"';
}

TEST(Cast, DoubleFiltersPointsAndSign)
{
    // A point needs a character on both sides, so ".5" and "5." fail, while "-.5" passes because
    // the minus stands before the point. Exponents are refused.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "", 0.0 },
        { "-", 0.0 },
        { "-.5", -0.5 },
        { "3.25", 3.25 },
        { "-12", -12.0 },
        { ".5", std::nullopt },
        { "5.", std::nullopt },
        { "1.2.3", std::nullopt },
        { "1e5", std::nullopt },
        { "1,5", std::nullopt },
        { "+1", std::nullopt },
        { "1-", std::nullopt },
        { "-", 0.0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(reported<double>(text), expected) << '"' << text << '"';
}

TEST(Cast, UnsignedMustConsumeTheWholeText)
{
    // The rules differ from int: leading blanks are skipped and the empty text is refused. Plain
    // stream extraction into an unsigned type would turn "-1" into 4294967295, so the minus has to
    // be refused explicitly, even behind a blank.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        { "123", 123u },
        { "   123", 123u },
        { "4294967295", UINT32_MAX },
        { "12a", std::nullopt },
        { "", std::nullopt },
        { "12 ", std::nullopt },
        { "4294967296", std::nullopt },
        { "-1", std::nullopt },
        { " -1", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(reported<uint32_t>(text), expected) << '"' << text << '"';
}

TEST(Cast, SizeNeedsTwoNumbersAndNothingAfter)
{
    TSize<int> size;
    // Blanks may lead but not trail: "  7 8" passes and "7 8 " fails, because something is left
    // over after the second number.
    ASSERT_TRUE(stdext::parseIntPair("32 16", size));
    EXPECT_EQ(size, TSize<int>(32, 16));
    EXPECT_TRUE(stdext::cast("  7 8", size));
    EXPECT_EQ(size, TSize<int>(7, 8));
    EXPECT_FALSE(stdext::cast("7 8 ", size));
    EXPECT_FALSE(stdext::cast("7x8", size));
    EXPECT_FALSE(stdext::cast("7", size));
}

TEST(Cast, RectAndPointReadTheirNumbers)
{
    // A rectangle's text holds left, top, width and height, in the order of the constructor's
    // arguments. Too few numbers throw, and so do too many.
    EXPECT_EQ(stdext::cast<TRect<int>>("10 20 5 3"), TRect<int>(10, 20, 5, 3));
    EXPECT_EQ(stdext::cast<TPoint<int>>("-4 9"), TPoint<int>(-4, 9));
    EXPECT_EQ(stdext::cast<TPoint<float>>("1.5 -2"), TPoint<float>(1.5f, -2.f));
    EXPECT_THROW(stdext::cast<TRect<int>>("10 20 5"), stdext::cast_exception);
    EXPECT_THROW(stdext::cast<TPoint<int>>("1 2 3"), stdext::cast_exception);
}

TEST(Cast, RectWhoseEdgeLeavesIntIsRefused)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    // The far edges are left + width - 1 and top + height - 1, and both must fit an int. For "0 2
    // 1 2147483647" the bottom would be 2147483648, one too many; with top 1 it is exactly
    // INT_MAX. In the first text a minus starts the next number, so it reads as 0, -2147483648, 2,
    // -2.
    const Case cases[] = {
        { "0-2147483648 2-2", false },  // bottom below INT_MIN
        { "2147483647 0 2 1", false },  // right above INT_MAX
        { "-2147483648 0 0 1", false }, // an empty rectangle at INT_MIN: right = left - 1
        { "0 2 1 2147483647", false },
        { "0 1 1 2147483647", true },          // bottom exactly at INT_MAX
        { "2147483647 2147483647 1 1", true }, // edges exactly at INT_MAX
        { "-2147483648 -2147483648 1 1", true },
        { "0 0 2147483647 2147483647", true },
    };
    for (const Case& c : cases) {
        // The odd start value shows that a refused text leaves the target untouched.
        TRect<int> rect(7, 7, 7, 7);
        EXPECT_EQ(stdext::cast(c.text, rect), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(rect, TRect<int>(7, 7, 7, 7)) << c.text;
        }
    }
    // A height of 1 puts the bottom on the top edge, even at INT_MIN.
    EXPECT_EQ(stdext::cast<TRect<int>>("2147483647 -2147483648 1 1").bottom(), -2147483648);
    EXPECT_THROW(stdext::cast<TRect<int>>("0-2147483648 2-2"), stdext::cast_exception);
}

// Expected values are packed with alpha in the highest byte, then blue, green and red, so
// "rgb(1,2,3)" is 0xFF030201.
TEST(Cast, ColorIsReadByTheColorReaderAndMustBeConsumed)
{
    // Every form the reader knows, ending the text or followed by blanks of its own.
    const std::pair<const char*, uint64_t> cases[] = {
        { "red", 0xFF0000FFu },
        { "#ff0000", 0xFF0000FFu },
        { "RebeccaPurple", 0xFF993366u },
        { "transparent", 0x00000000u },
        { "rgb(1,2,3)", 0xFF030201u },
        { "rgb(0, 255, 0)", 0xFF00FF00u },
        { "rgb( 1 , 2 , 3 )", 0xFF030201u },
        { "rgb(0,0,255)  ", 0xFFFF0000u },
        { "  rgb(1,2,3)", 0xFF030201u },
        { "rgba(0,0,0,0.5)", 0x80000000u },
        { "rgba(0, 0, 0, 50%)", 0x80000000u },
        { "hsl(120,100%,25%)", 0xFF008000u },
        { "hsl(0, 100%, 50%)", 0xFF0000FFu },
        { "hsla(240,1,0.5,0.5)", 0x80FF0000u },
    };
    for (const auto& [text, rgba] : cases) {
        // No row expects this start value, so a reader that wrote nothing could not pass.
        Color color(0x11223344u);
        EXPECT_TRUE(stdext::cast(text, color)) << text;
        EXPECT_EQ(color.rgba(), rgba) << text;
        EXPECT_EQ(stdext::cast<Color>(text).rgba(), rgba) << text;
        // The default is fully transparent black, so each row but "transparent" also proves that
        // the default was not returned.
        EXPECT_EQ(stdext::cast<Color>(std::string_view(text), Color::alpha).rgba(), rgba) << text;
    }
    // A trailing blank is left unread after a name or a hex form and fails the cast; after a
    // closing bracket the reader takes it, as in "rgb(0,0,255)  " above.
    for (const char* text : { "red ", "nocolour", "rgb(1,2)", "rgb(1,2,3) red", "rgb(1,2,3", "#ff0000 " })
        EXPECT_THROW(stdext::cast<Color>(text), stdext::cast_exception) << text;
    // The reader's own errors are not turned into a failed cast, in any form.
    Color color;
    EXPECT_THROW(stdext::cast("#zz0000", color), stdext::string_error);
    // Even the form with a default lets this error through instead of returning white.
    EXPECT_THROW(stdext::cast<Color>("rgb(a,b,c)", Color::white), std::invalid_argument);
}

TEST(Cast, ThrowingFormThrowsCastException)
{
    EXPECT_EQ(stdext::cast<int>("-7"), -7);
    EXPECT_EQ(stdext::cast<bool>(std::string("true")), true);
    // Caught by hand because the message matters as well as the type.
    try {
        stdext::cast<int>("x");
        FAIL() << "no exception";
    } catch (const stdext::cast_exception& e) {
        EXPECT_STREQ(e.what(), "failed to cast value");
    }
}

TEST(Cast, DefaultingFormFallsBackOnlyOnFailure)
{
    const std::string_view account = "123";
    EXPECT_EQ(stdext::cast<uint32_t>(account, 0), 123u);
    EXPECT_EQ(stdext::cast<uint32_t>(std::string_view("12a"), 0), 0u);
    // 77 can come only from the default; a partial read would have given 12.
    EXPECT_EQ(stdext::cast<uint32_t>(std::string_view("12 "), 77), 77u);
    EXPECT_EQ(stdext::cast<std::string>(true, "fallback"), "true");
    EXPECT_EQ(stdext::cast<TSize<int>>(std::string_view("bad"), TSize<int>()), TSize<int>(-1, -1));
}

TEST(Cast, ValuesToText)
{
    EXPECT_EQ(stdext::cast<std::string>(false), "false");
    EXPECT_EQ(stdext::cast<std::string>(std::string("as is")), "as is");
    // A text literal must stay a text, not turn into the bool "true".
    EXPECT_EQ(stdext::cast<std::string>("literal"), "literal");
    EXPECT_EQ(stdext::cast<std::string>(TRect<int>(1, 2, 3, 4)), "1 2 3 4");
    EXPECT_EQ(stdext::cast<std::string>(TSize<int>(5, 6)), "5 6");
    EXPECT_EQ(stdext::cast<std::string>(TPoint<int>(-1, 7)), "-1 7");
    // Text runs red, green, blue, alpha, the reverse of the packed value 0xFF008CFF.
    EXPECT_EQ(stdext::cast<std::string>(Color::orange), "#ff8c00ff");
    EXPECT_EQ(stdext::cast<std::string>(uint16_t{ 7171 }), "7171");
}

TEST(Cast, TextFormsRoundTrip)
{
    // A height of 0 puts the bottom at 3, above the top at 4, and must still come back as 0.
    const TRect<int> rect(-3, 4, 10, 0);
    EXPECT_EQ(stdext::cast<TRect<int>>(stdext::cast<std::string>(rect)), rect);
    // The four channels all differ, so swapping any two would show.
    const Color color = Color(0x80C0FF10u);
    EXPECT_EQ(stdext::cast<Color>(stdext::cast<std::string>(color)).rgba(), color.rgba());
}

// Groups digits in threes, the "\3" being a character of value 3. A stream following this locale
// would write 65535 as "65,535" and accept "1,000" as 1000.
struct ThousandsGrouping : std::numpunct<char>
{
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(Cast, NumbersIgnoreTheGlobalLocale)
{
    // The locale owns the facet and deletes it, so the new needs no matching delete.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new ThousandsGrouping));
    const std::string text = stdext::to_string<uint16_t>(65535);
    uint32_t value = 0;
    const bool groupedAccepted = stdext::cast("1,000", value);
    // Restored before the expectations, so their messages and later tests do not run under the
    // grouping locale.
    std::locale::global(previous);

    EXPECT_EQ(text, "65535");
    EXPECT_FALSE(groupedAccepted);
    EXPECT_EQ(stdext::to_string<uint16_t>(0), "0");
}

TEST(Exception, FormatsSmallUnsignedAsNumbers)
{
    // uint8_t is a character type, so a formatter that streamed it directly would print a control
    // character instead of 7.
    const uint8_t category = 7;
    EXPECT_STREQ(stdext::exception("invalid thing type category {}", category).what(), "invalid thing type category 7");
    EXPECT_STREQ(stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", uint16_t{ 100 },
                     uint8_t{ 3 }, -1, 255)
                     .what(),
        "corrupt data (id: 100, category: 3, count: -1, lastAttr: 255)");
    EXPECT_EQ(stdext::format("in file '{}': {}", std::string("a.otml"), std::string("bad")), "in file 'a.otml': bad");
}

TEST(Exception, CopiedCastExceptionKeepsTypeAndMessage)
{
    bool caught = false;
    try {
        try {
            stdext::throwCastException();
        } catch (const stdext::cast_exception& e) {
            // The copy is thrown out of the inner handler, which ends the original's life. The
            // message must therefore still be readable from the copy alone, and the outer handler
            // must find the derived type behind the base reference.
            const stdext::cast_exception copy = e;
            throw copy;
        }
    } catch (const stdext::exception& e) {
        caught = true;
        EXPECT_NE(dynamic_cast<const stdext::cast_exception*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "failed to cast value");
    }
    EXPECT_TRUE(caught);
}

} // namespace
