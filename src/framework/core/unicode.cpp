/*
 * Converts text between Latin-1, UTF-8 and UTF-16 with the utf8 library. The readers of UTF-8
 * validate the whole text first and then use unchecked functions, while utf16ToUtf8 relies on the
 * checked function and its exceptions.
 */
#include "framework/core/unicode.h"

#include <iterator>

#include <utf8.h>

namespace stdext {

std::string latin1ToUtf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    // The cast matters where char is signed: byte 0xE9 must become code point 233, not a huge
    // number.
    for (const char c : text)
        utf8::unchecked::append(static_cast<uint8_t>(c), std::back_inserter(result));
    return result;
}

std::string utf8ToLatin1(std::string_view text)
{
    // unchecked::next does not test for the end of the text, so a cut-off sequence has to be
    // refused here.
    if (!utf8::is_valid(text.begin(), text.end()))
        return {};

    std::string result;
    result.reserve(text.size());
    for (auto it = text.begin(); it != text.end();) {
        const uint32_t cp = utf8::unchecked::next(it);
        if (cp >= 256)
            continue;
        const bool keptControl = cp == '\t' || cp == '\n' || cp == '\r';
        if ((cp < 32 && !keptControl) || (cp >= 128 && cp < 160))
            continue;
        result.push_back(static_cast<char>(cp));
    }
    return result;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    if (!utf8::is_valid(text.begin(), text.end()))
        return {};
    std::u16string result;
    result.reserve(text.size());
    utf8::unchecked::utf8to16(text.begin(), text.end(), std::back_inserter(result));
    return result;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    try {
        utf8::utf16to8(text.begin(), text.end(), std::back_inserter(result));
    } catch (const utf8::exception&) {
        // Unpaired surrogates: the caller gets nothing rather than a partial text.
        return {};
    }
    return result;
}

} // namespace stdext
