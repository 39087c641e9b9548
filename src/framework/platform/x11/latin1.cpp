/*
 * Recodes text between UTF-8 and Latin-1 with two independent functions; bytes below 0x80 pass
 * through unchanged in both directions.
 */
#include "latin1.h"

namespace x11 {

std::string latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else {
            // The top two bits go into the lead byte, the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8ToLatin1(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the length; a stray continuation byte gets 0 and so counts as
        // broken.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2
            : (c >> 4) == 14                         ? 3
            : (c >> 3) == 30                         ? 4
                                                     : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            out += '?';
            // Skips one byte only, so a good character right after a broken lead byte is still
            // decoded.
            ++i;
            continue;
        }
        if (length == 1)
            out += static_cast<char>(c);
        else if (length == 2) {
            const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            out += code < 0x100 ? static_cast<char>(code) : '?';
        } else
            out += '?';
        i += length;
    }
    return out;
}

}
