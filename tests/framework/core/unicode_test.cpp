/*
 * Checks the conversions between Latin-1, UTF-8 and UTF-16 against written-out bytes and code
 * units. Well-formed characters that the Latin-1 result does not keep are dropped singly, while
 * malformed UTF-8 or an unpaired surrogate empties the whole result.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/core/unicode.h"

namespace {

TEST(Latin1ToUtf8, EveryByteBecomesItsCodePoint)
{
    EXPECT_EQ(stdext::latin1ToUtf8("a\xE9\xFF"), "a\xC3\xA9\xC3\xBF");
    // The explicit length keeps the leading zero byte, where a bare literal would end the string.
    EXPECT_EQ(stdext::latin1ToUtf8(std::string("\0\x80", 2)), std::string("\0\xC2\x80", 3));
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    // One byte rejected on the way through UTF-16 would empty the left side, so this covers all
    // 256 at once.
    EXPECT_EQ(stdext::utf16ToUtf8(stdext::utf8ToUtf16(stdext::latin1ToUtf8(all))), stdext::latin1ToUtf8(all));
}

TEST(Utf8ToLatin1, KeepsPrintableLatin1)
{
    EXPECT_EQ(stdext::utf8ToLatin1("\xC3\xA9"), "\xE9");
    EXPECT_EQ(stdext::utf8ToLatin1("caf\xC3\xA9 \xE2\x82\xAC!"), "caf\xE9 !") << "the euro sign is dropped";
    EXPECT_EQ(stdext::utf8ToLatin1("a\tb\nc\rd"), "a\tb\nc\rd");
    // The expected literal is split because a hex escape takes in every hex digit after it, b
    // included.
    EXPECT_EQ(stdext::utf8ToLatin1(std::string("a\x01\x1F\x7F\0b", 6)), "a\x7F"
                                                                        "b");
    EXPECT_EQ(stdext::utf8ToLatin1("x\xC2\x85\xC2\x9F\xC2\xA0"), "x\xA0") << "C1 controls are dropped";
}

TEST(Utf8ToLatin1, AnyMalformedSequenceEmptiesTheResult)
{
    for (const char* text : {
             "abc\xC3", // truncated
             "\xFF"
             "abc",              // invalid lead byte
             "ab\xC0\xAFz",      // overlong "/"
             "\xED\xA0\x80",     // surrogate code point
             "\xF4\x90\x80\x80", // above U+10FFFF
             "ok\x80",           // stray continuation byte
         }) {
        EXPECT_EQ(stdext::utf8ToLatin1(text), "") << text;
        EXPECT_EQ(stdext::utf8ToUtf16(text), u"") << text;
    }
}

TEST(Utf8ToUtf16, SurrogatePairsAboveTheBasicPlane)
{
    // U+1F600 less 0x10000 is 0xF600, whose upper and lower ten bits give the pair D83D DE00.
    EXPECT_EQ(stdext::utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
    EXPECT_EQ(stdext::utf16ToUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf16ToUtf8, LoneSurrogatesEmptyTheResult)
{
    const std::u16string cases[] = {
        // Listed unit by unit: GCC 12 misreads u16string concatenation as a copy out of bounds.
        std::u16string{ u'a', u'b', u'c', char16_t(0xD800) }, // high at the end
        std::u16string{ u'a', char16_t(0xD800), u'b' },       // high not followed by low
        std::u16string{ u'a', char16_t(0xDC00), u'b' },       // low alone in the middle
        std::u16string(1, char16_t(0xDFFF)),
    };
    for (const auto& text : cases)
        EXPECT_EQ(stdext::utf16ToUtf8(text), "");
}

} // namespace
