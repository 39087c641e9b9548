#pragma once

#include <cstdint>
#include <string>

// The line-breaking rules a widget keeps for its text; filled from its style.
struct TextWrapOptions
{
    enum WordBreak : int32_t
    {
        WORD_BREAK_NORMAL = 0,
        WORD_BREAK_ALL = 1,
        WORD_BREAK_KEEP_ALL = 2
    };
    enum OverflowWrap : int32_t
    {
        OVERFLOW_WRAP_NORMAL = 0,
        OVERFLOW_WRAP_BREAK_WORD = 1,
        OVERFLOW_WRAP_ANYWHERE = 2
    };
    enum Hyphens : int32_t
    {
        HYPHENS_NONE = 0,
        HYPHENS_MANUAL = 1,
        HYPHENS_AUTO = 2
    };

    int32_t wordBreak{ WORD_BREAK_NORMAL };
    int32_t overflowWrap{ OVERFLOW_WRAP_BREAK_WORD };
    int32_t hyphens{ HYPHENS_MANUAL };
    bool handleNoBreakSpace{ true };   // U+00A0
    bool handleSoftHyphen{ true };     // U+00AD
    bool handleZeroWidthSpace{ true }; // U+200B
    bool handleWordJoiner{ true };     // U+2060
    // When false, CJK characters may break anywhere.
    bool keepCjk{ false };
    // Kept for the style; wrapping does not read it.
    std::string lang;
};
