/*
 * Converts text to its double-quoted form and back, and tests whether text can stand unquoted.
 * What ztmlQuoted puts between the quotes, ztmlUnescaped turns back into the same bytes, even
 * where the input was not valid UTF-8.
 */
#include "framework/ztml/ztmlescape.h"

#include <utf8.h>

#include "framework/core/stringutils.h"

namespace {

// Tab and carriage return are left out because plain text may hold them; a line end counts, and
// ztmlIsPlainText exempts it on request.
bool isControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r') || c == 0x7f; }

void appendHexEscape(std::string& out, unsigned char c)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    out += "\\x";
    out += DIGITS[c >> 4];
    out += DIGITS[c & 0xf];
}

}

std::string ztmlQuoted(std::string_view text, bool escapeColons)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t pos = 0;
    while (pos < text.size()) {
        // Every byte before the first one that is not UTF-8 belongs to whole characters.
        const size_t invalid = static_cast<size_t>(utf8::find_invalid(text.begin() + pos, text.end()) - text.begin());
        for (; pos < invalid; ++pos) {
            const char c = text[pos];
            switch (c) {
            case '\\':
            case '"':
                out += '\\';
                out += c;
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (isControl(static_cast<unsigned char>(c)) || c == '\r' || (escapeColons && c == ':'))
                    appendHexEscape(out, static_cast<unsigned char>(c));
                else
                    out += c;
            }
        }
        // Escapes one bad byte and searches again from the next. The bytes a, 0xff, b become
        // "a\xffb"; reading takes exactly two digits after \x, so the b stays a character of its
        // own.
        if (pos < text.size())
            appendHexEscape(out, static_cast<unsigned char>(text[pos++]));
    }
    out += '"';
    return out;
}

std::string ztmlUnescaped(std::string_view inner)
{
    std::string out;
    out.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == inner.size()) {
            out += c;
            continue;
        }
        switch (const char next = inner[i + 1]) {
        case '\\':
        case '"':
        case '\'':
            out += next;
            ++i;
            break;
        case 't':
            out += '\t';
            ++i;
            break;
        case 'n':
            out += '\n';
            ++i;
            break;
        case 'x': {
            // Both digits must lie inside the text: \x41 has length 4, so 0 + 3 < 4 holds and 4 *
            // 16 + 1 gives 65, an A.
            const bool room = i + 3 < inner.size();
            const int high = room ? stdext::hexDigitValue(inner[i + 2]) : -1;
            const int low = room ? stdext::hexDigitValue(inner[i + 3]) : -1;
            if (high < 0 || low < 0) {
                // Only the backslash is written and i stays on it, so the x and what follows are
                // copied as ordinary characters in the next rounds.
                out += c;
                break;
            }
            out += static_cast<char>(high * 16 + low);
            i += 3;
            break;
        }
        default:
            out += c;
            break;
        }
    }
    return out;
}

bool ztmlIsPlainText(std::string_view text, bool lines)
{
    for (const char c : text) {
        if (isControl(static_cast<unsigned char>(c)) && !(lines && c == '\n'))
            return false;
    }
    return utf8::is_valid(text.begin(), text.end());
}
