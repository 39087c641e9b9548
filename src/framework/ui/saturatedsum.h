#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "framework/core/rect.h"

// Geometry sums (a size and its margins, a position and an offset) held at int's range: huge
// margins from a style must not wrap a rectangle around.
template<typename... Ints>
constexpr int sumClamped(int first, Ints... rest)
{
    const int64_t sum = (int64_t{ first } + ... + int64_t{ rest });
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

// A box's content extent on one axis: its size less the paddings there, held as sums are.
inline int lessPaddings(int size, int start, int end) { return sumClamped(size, -int64_t{ start }, -int64_t{ end }); }

// Moves a rectangle, keeping its size; a move past int's range stops where the far edge reaches
// the limit.
inline void translateClamped(Rect& rect, int64_t dx, int64_t dy)
{
    const auto shift = [](int64_t by, int start, int end) {
        return static_cast<int>(std::clamp<int64_t>(by, int64_t{ INT_MIN } - std::min(start, end), int64_t{ INT_MAX } - std::max(start, end)));
    };
    rect.translate(shift(dx, rect.left(), rect.right()), shift(dy, rect.top(), rect.bottom()));
}
