#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

// Geometry sums (a size and its margins, a position and an offset) held at int's range: huge
// margins from a style must not wrap a rectangle around.
template<typename... Ints>
constexpr int sumClamped(int first, Ints... rest)
{
    const int64_t sum = (int64_t{ first } + ... + int64_t{ rest });
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}
