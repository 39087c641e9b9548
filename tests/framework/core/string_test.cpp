/*
 * Pins down the text helpers with small tables of input and expected result: joining paths,
 * reading numbers, trimming, changing case, splitting and turning type names into readable ones.
 * The edge cases matter most, such as empty text, bytes above 127, overflow and a null name.
 * Failures that throw are checked by their exact message, and the expected type names are those of
 * one compiler family's name scheme.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "framework/core/demangle.h"
#include "framework/core/exception.h"
#include "framework/core/stringutils.h"

namespace {

// A relative path is put after the last slash of the source, and dots are not resolved. Empty
// input therefore gives the bare folder. For an absolute path the source is not looked at, so it
// needs no folder.
TEST(ResolvePath, AbsoluteStaysRelativeJoinsTheSourceFolder)
{
    EXPECT_EQ(stdext::resolvePath("/data/x.png", "whatever"), "/data/x.png");
    EXPECT_EQ(stdext::resolvePath("x.png", "/mods/ui/a.txt"), "/mods/ui/x.png");
    EXPECT_EQ(stdext::resolvePath("../y/./z", "/mods/ui/a.txt"), "/mods/ui/../y/./z");
    EXPECT_EQ(stdext::resolvePath("", "/mods/ui/a.txt"), "/mods/ui/");
}

TEST(ResolvePath, SourceWithoutFolderThrows)
{
    try {
        stdext::resolvePath("x.png", "a.txt");
        FAIL() << "no exception";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid source path 'a.txt' for file 'x.png'");
    }
}

// Reading stops at the first character that is no hex digit, so "0x1f" gives the 0 before the x.
// Twenty digits are fine when the leading ones are zeros: the value is limited, not the length.
TEST(ParseHex, ReadsLeadingDigits)
{
    EXPECT_EQ(stdext::parseHex("ff"), 255u);
    EXPECT_EQ(stdext::parseHex("1Fzz"), 31u);
    EXPECT_EQ(stdext::parseHex("0x1f"), 0u);
    EXPECT_EQ(stdext::parseHex("ffffffffffffffff"), UINT64_MAX);
    EXPECT_EQ(stdext::parseHex("00000000000000000001"), 1u);
}

// The third text has 17 digits and is one above UINT64_MAX. Leading blanks are not skipped, so "
// 1" has no digit to start with.
TEST(ParseHex, RejectsNoDigitsAndOverflow)
{
    for (const char* text : { "", "g1", "10000000000000000", " 1" }) {
        try {
            stdext::parseHex(text);
            ADD_FAILURE() << "no exception for '" << text << "'";
        } catch (const stdext::string_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
        }
    }
}

TEST(InPlaceEdits, CaseAndWhiteSpace)
{
    // The two bytes are a capital letter in UTF-8. Only ASCII letters are lowered, so they must
    // come through unchanged.
    std::string text = "MiXeD \xC3\x89 Text";
    stdext::tolower(text);
    EXPECT_EQ(text, "mixed \xC3\x89 text");

    text = " \t\v\f\r\n a b \n";
    stdext::ltrim(text);
    EXPECT_EQ(text, "a b \n");
    stdext::rtrim(text);
    EXPECT_EQ(text, "a b");

    text = "\xA0x\xA0";
    stdext::trim(text);
    EXPECT_EQ(text, "\xA0x\xA0") << "bytes above 127 are never white space";

    text = "   ";
    stdext::trim(text);
    EXPECT_EQ(text, "");

    text = " a\tb\nc  d ";
    stdext::eraseWhiteSpace(text);
    EXPECT_EQ(text, "abcd");
}

// The copying forms agree with the edits in place, empty and all-blank texts included.
TEST(CopyingEdits, AgreeWithTheEditsInPlace)
{
    for (const std::string_view text : { std::string_view(" \t\v MiXeD \xC3\x89 \n"), std::string_view("   "), std::string_view(""), std::string_view("\xA0X\xA0") }) {
        std::string trimmedInPlace(text);
        stdext::trim(trimmedInPlace);
        EXPECT_EQ(stdext::trimmed(text), trimmedInPlace);
        std::string loweredInPlace(text);
        stdext::tolower(loweredInPlace);
        EXPECT_EQ(stdext::lowered(text), loweredInPlace);
    }
}

TEST(InPlaceEdits, UcwordsCapitalisesAfterWhiteSpaceOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        { "the quick fox", "The Quick Fox" },
        { "  two   blanks\tand\ntabs", "  Two   Blanks\tAnd\nTabs" },
        { "well-known x", "Well-known X" },
        { "mIXED", "MIXED" },
        { "", "" },
    };
    // The pair is copied because ucwords edits its argument in place. It raises first letters and
    // leaves the rest alone, so "mIXED" becomes "MIXED".
    for (auto [text, expected] : cases) {
        stdext::ucwords(text);
        EXPECT_EQ(text, expected);
    }
}

// Every character of the second argument is a separator by itself, so " ;" splits at a blank or a
// semicolon. With no separators the whole text is one run, unless it is empty.
TEST(Split, YieldsOnlyNonEmptyRuns)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(stdext::split(",a,,b,", ","), (List{ "a", "b" }));
    EXPECT_EQ(stdext::split("one two;three", " ;"), (List{ "one", "two", "three" }));
    EXPECT_EQ(stdext::split("", ","), List{});
    EXPECT_EQ(stdext::split(",,,", ","), List{});
    EXPECT_EQ(stdext::split("a,b", ""), List{ "a,b" });
    EXPECT_EQ(stdext::split("", ""), List{});
}

// Characters that don't fit are skipped, so "1 2" reads as 12. A minus counts only before the
// first digit: "a-5" is -5 but "5-3" is 53. Halves round away from zero, and the first decimal
// alone decides, so 2.49 gives 2. Too large a value stops at INT64_MAX.
TEST(ParseRoundedInt, LenientRounding)
{
    const std::pair<const char*, int64_t> cases[] = {
        { "abc", 0 },
        { "-", 0 },
        { "12px", 12 },
        { "-0.5", -1 },
        { "3.49", 3 },
        { "1.05", 1 },
        { "a-5", -5 },
        { "2.5", 3 },
        { "-2.5", -3 },
        { "2.49", 2 },
        { ".7", 1 },
        { "1 2", 12 },
        { "5-3", 53 },
        { "50%", 50 },
        { "3.", 3 },
        { "", 0 },
        { "99999999999999999999999", INT64_MAX },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(stdext::parseRoundedInt(text), expected) << '"' << text << '"';
}

struct Outer
{
    template<typename T>
    struct Inner
    { };
};

// Both forms must work: the bare type name from typeid and a full function symbol starting with
// _Z.
TEST(DemangleName, ReadableNamesFromTheCompiler)
{
    EXPECT_STREQ(stdext::demangleName(typeid(int).name()), "int");
    EXPECT_STREQ(stdext::demangleName(typeid(Outer::Inner<unsigned short>).name()),
        "(anonymous namespace)::Outer::Inner<unsigned short>");
    EXPECT_STREQ(stdext::demangleName("_ZN6stdext8parseHexESt17basic_string_viewIcSt11char_traitsIcEE"),
        "stdext::parseHex(std::basic_string_view<char, std::char_traits<char> >)");
}

struct Renamed
{ };

} // namespace

// A specialisation can't be declared inside the unnamed namespace, so that is closed here and
// opened again below. It must also come before the first use of typeDisplayName for this type.
template<>
struct stdext::TypeDisplayName<Renamed>
{
    static std::string get() { return "renamed"; }
};

namespace {

TEST(TypeDisplayName, CompilerNamesUnlessSpecialised)
{
    EXPECT_EQ(stdext::typeDisplayName<uint16_t>(), "unsigned short");
    EXPECT_EQ(stdext::typeDisplayName<std::vector<uint8_t>>(), "std::vector<unsigned char, std::allocator<unsigned char> >");
    EXPECT_EQ(stdext::typeDisplayName<Renamed>(), "renamed");
    EXPECT_EQ(stdext::typeDisplayName<Outer>(), "(anonymous namespace)::Outer");
}

// A name that isn't mangled comes back as it is, and null gives empty text. Of 3000 characters the
// first 1023 are kept.
TEST(DemangleName, PlainNamesPassAndLongOnesAreCut)
{
    EXPECT_STREQ(stdext::demangleName("class UIWidget"), "class UIWidget");
    EXPECT_STREQ(stdext::demangleName(nullptr), "");
    const std::string longName(3000, 'x');
    EXPECT_EQ(std::string(stdext::demangleName(longName.c_str())), longName.substr(0, 1023));
}

} // namespace
