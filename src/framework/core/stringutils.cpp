/*
 * Resolves paths, reads numbers, changes case, trims and splits text, byte by byte. The white
 * space functions share isWhiteSpace, so they agree on what a blank is; lowered and trimmed build
 * new strings, while their counterparts edit the caller's string in place. The two number readers
 * treat bad input differently: parseHex throws, while parseRoundedInt is noexcept and returns 0
 * when it finds no digit.
 */
#include "framework/core/stringutils.h"

#include <algorithm>
#include <limits>

#include "framework/core/exception.h"

namespace stdext {

std::string resolvePath(std::string_view filePath, std::string_view sourcePath)
{
    if (!filePath.empty() && filePath.front() == '/')
        return std::string(filePath);
    const auto slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos)
        throw string_error("Invalid source path '{}' for file '{}'", sourcePath, filePath);
    // The slash is kept, so "/ui/main.txt" and "a.png" give "/ui/a.png". Dot segments are not
    // resolved.
    std::string path(sourcePath.substr(0, slash + 1));
    path += filePath;
    return path;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint64_t parseHex(std::string_view text)
{
    uint64_t value = 0;
    size_t digits = 0;
    for (const char c : text) {
        const int digitValue = hexDigitValue(c);
        // "1Fz" gives 31, and "0x10" gives 0 because reading stops at the x.
        if (digitValue < 0)
            break;
        const auto digit = static_cast<uint64_t>(digitValue);
        // Above this bound one of the top four bits is set, and the shift below would push it out.
        // Leading zeros are harmless, however many there are.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            throw string_error("Invalid hexadecimal input");
        value = (value << 4) | digit;
        ++digits;
    }
    if (digits == 0)
        throw string_error("Invalid hexadecimal input");
    return value;
}

void tolower(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void ltrim(std::string& text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
    text.erase(text.begin(), first);
}

void rtrim(std::string& text)
{
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isWhiteSpace);
    // base() points just past the last character to keep; in text of white space alone it is
    // begin(), so the whole text goes.
    text.erase(last.base(), text.end());
}

void trim(std::string& text)
{
    ltrim(text);
    rtrim(text);
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    tolower(result);
    return result;
}

std::string trimmed(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isWhiteSpace).base();
    // In text of white space alone, first is the end and last the beginning; the comparison keeps
    // that reversed pair away from the string constructor.
    return first < last ? std::string(first, last) : std::string();
}

void ucwords(std::string& text)
{
    bool wordStart = true;
    for (char& c : text) {
        if (isWhiteSpace(c)) {
            wordStart = true;
            continue;
        }
        if (wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // A digit or sign ends the word start too: "3d wORLD" becomes "3d WORLD".
        wordStart = false;
    }
}

void eraseWhiteSpace(std::string& text)
{
    std::erase_if(text, isWhiteSpace);
}

std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos < text.size()) {
        // Skipping a run of separators here is what keeps empty items out: "a,,b" split at ","
        // gives "a" and "b". Without separators the whole text is one item.
        const size_t begin = separators.empty() ? pos : text.find_first_not_of(separators, pos);
        if (begin == std::string_view::npos)
            break;
        const size_t end = separators.empty() ? text.size() : std::min(text.find_first_of(separators, begin), text.size());
        items.emplace_back(text.substr(begin, end - begin));
        pos = end;
    }
    return items;
}

int64_t parseRoundedInt(std::string_view text) noexcept
{
    // Saturates instead of overflowing on absurdly long digit runs.
    constexpr uint64_t limit = std::numeric_limits<int64_t>::max();
    uint64_t integer = 0;
    bool negative = false;
    bool anyDigit = false;
    bool inFraction = false;
    int roundingDigit = -1;

    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (!inFraction)
                integer = integer > (limit - digit) / 10 ? limit : integer * 10 + digit;
            else if (roundingDigit < 0)
                roundingDigit = digit;
            anyDigit = true;
        } else if (c == '-') {
            // A minus counts until the first digit and is skipped after it, so "5-3" reads as 53.
            if (!anyDigit)
                negative = true;
        } else if (c == '.') {
            inFraction = true;
        }
    }

    if (!anyDigit)
        return 0;
    // Rounding works on the magnitude, before the sign is applied: "-3.5" gives 3, then 4, then
    // -4.
    if (inFraction && roundingDigit >= 5 && integer < limit)
        ++integer;
    const auto value = static_cast<int64_t>(integer);
    return negative ? -value : value;
}

} // namespace stdext
