#pragma once

#include <string>
#include <string_view>

// Conversions between Latin-1, UTF-8 and UTF-16. Malformed input never throws: the result is
// then empty, whatever was converted before the fault.
namespace stdext {

std::string latin1ToUtf8(std::string_view text);
// Keeps the code points below 256 except control characters (tab, line feed and carriage
// return survive); everything else is dropped.
std::string utf8ToLatin1(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace stdext
