#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte-wise text helpers in the C locale: white space is " \t\n\v\f\r", case mapping
// touches only ASCII letters, bytes of 128 and above are left alone.
namespace stdext {

constexpr bool isWhiteSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A path written inside a file, resolved against that file's folder; absolute paths stay.
// Throws string_error when the source path has no folder.
std::string resolvePath(std::string_view filePath, std::string_view sourcePath);

// Value of one hexadecimal digit, -1 for any other character.
int hexDigitValue(char c);

// Leading hexadecimal digits as a number; the rest of the text is ignored.
// Throws string_error "Invalid hexadecimal input" when there is no digit or the value overflows.
uint64_t parseHex(std::string_view text);

void tolower(std::string& text);
void ltrim(std::string& text);
void rtrim(std::string& text);
void trim(std::string& text);
// Copies of the text in lower case, and without white space at either end.
std::string lowered(std::string_view text);
std::string trimmed(std::string_view text);
void ucwords(std::string& text);
void eraseWhiteSpace(std::string& text);

// Maximal runs of bytes that are not in `separators`; never yields empty items.
std::vector<std::string> split(std::string_view text, std::string_view separators);

// Lenient reader for style values such as "12px", "-3.5" or "50%": every byte that is not a
// digit, "-" or "." is skipped; rounds half away from zero by the first fraction digit.
int64_t parseRoundedInt(std::string_view text) noexcept;

} // namespace stdext
