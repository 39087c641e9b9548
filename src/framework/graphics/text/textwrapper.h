#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/point.h"
#include "framework/graphics/text/fontdeclarations.h"
#include "framework/graphics/text/textwrapoptions.h"

// One run of BitmapFont::wrapText: walks the text character by character (UTF-8 where the
// bytes form a sequence, single bytes otherwise) and breaks lines at the last opportunity
// before a character that would pass the width.
class TextWrapper
{
public:
    // `scratch` receives the glyph positions of the multi-byte characters it measures.
    TextWrapper(const BitmapFont& font, std::vector<Point>& scratch, int maxWidth, const TextWrapOptions& options,
        TextColorRuns* runs);

    std::string wrap(std::string_view text);

private:
    struct Character
    {
        uint32_t codePoint;
        size_t length;
    };

    static Character decode(std::string_view text, size_t pos);
    static bool isCjk(uint32_t codePoint);

    int byteWidth(uint8_t byte) const;
    int measure(std::string_view bytes) const;
    bool overflows(int width) const { return m_lineWidth + width > m_maxWidth; }

    void insertAt(size_t pos, char byte);
    void newLine();
    void breakLine(bool hyphenate);
    void setOpportunity(bool hyphen);
    void append(std::string_view bytes, int width);

    const BitmapFont& m_font;
    std::vector<Point>& m_scratch;
    const int m_maxWidth;
    const TextWrapOptions& m_options;
    TextColorRuns* m_runs;

    std::string m_result;
    int m_lineWidth{ 0 };
    int64_t m_opportunity{ -1 };
    int m_opportunityWidth{ 0 };
    bool m_opportunityHyphen{ false };
};
