#pragma once

#include <random>
#include <string>
#include <string_view>

#include "framework/ztml/ztmlnode.h"

namespace ztmltexts {

// Texts for the round trips of ZTML text: pieces that mean something to the format, alone and
// inside other text (blanks and tabs at either end, block and null markers, brackets, references,
// separators, comment starts, quotes and backslashes that look like escapes, line ends, a
// byte-order mark), every byte value (control characters, bytes that are not UTF-8), UTF-8
// characters and long lines.
class TextGenerator
{
public:
    explicit TextGenerator(unsigned seed) :
        m_random(seed) { }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string text(int maxPieces = 6)
    {
        std::string out;
        const int pieces = pick(maxPieces + 1);
        for (int i = 0; i < pieces; ++i)
            out += piece();
        return out;
    }

    // Never empty.
    std::string nonEmptyText()
    {
        std::string out;
        while (out.empty())
            out = text();
        return out;
    }

private:
    std::string piece()
    {
        static constexpr std::string_view MARKERS[] = { " ", "  ", "\t", "~", "|", "|-", "|+", "[", "]", "[a, b]", "$", "$v",
            "$&v", "&", "&v", ":", ": ", ":\t", "-", "- ", "#", "//", "http://", "https://h:8/", "\"", "'", "\\", "\\\\",
            "\\n", "\\t", "\\x41", "\\\"", "\n", "\r", "\r\n", "\n\n", " \n", "\xEF\xBB\xBF", "\xc3\xa9", "\xe2\x82\xac",
            "\xf0\x9f\x98\x80", "\xc3", "\xed\xa0\x80", "\xff", std::string_view("\0", 1), "\x01", "\x7f", "\x1b", "\v", "\f" };
        switch (pick(5)) {
        case 0:
        case 1:
            return std::string(MARKERS[pick(static_cast<int>(std::size(MARKERS)))]);
        case 2:
            return std::string(1, static_cast<char>(pick(256)));
        case 3: {
            static constexpr std::string_view LETTERS = "abcxyzABC019_.@/";
            std::string word(1 + pick(8), ' ');
            for (char& c : word)
                c = LETTERS[pick(static_cast<int>(LETTERS.size()))];
            return word;
        }
        default:
            return pick(20) == 0 ? std::string(300 + pick(5000), static_cast<char>('a' + pick(26))) : std::string("v");
        }
    }

    std::mt19937 m_random;
};

// Node trees of such tags and values (each value stored as the raw value that reads as the
// text), with the flags that a text can carry: tagged nodes with a value or null are unique,
// null nodes hold no value, definitions of variables are unique. Adds them to `parent`.
inline int fillTree(ZTMLNode& parent, TextGenerator& texts, int depth = 1)
{
    int nodes = 0;
    const int count = depth == 1 ? 1 + texts.pick(8) : texts.pick(depth > 4 ? 2 : 4);
    for (int i = 0; i < count; ++i) {
        const bool item = texts.pick(3) == 0;
        const std::string tag = item ? std::string() : texts.nonEmptyText();
        const bool unique = item ? texts.pick(2) == 0 : tag.starts_with('&') || texts.pick(4) != 0;
        const ZTMLNodePtr child = ZTMLNode::create(tag, unique);
        if (unique || item) {
            if (texts.pick(6) == 0)
                child->setNull(true);
            else if (texts.pick(5) != 0)
                child->setValue(ZTMLNode::rawOf(texts.text()));
        }
        if (texts.pick(3) == 0)
            nodes += fillTree(*child, texts, depth + 1);
        parent.addChild(child);
        ++nodes;
    }
    return nodes;
}

} // namespace ztmltexts
