#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Layout sums (a size and its margins, a position and an offset) held at the range of their
// type: huge lengths from a style must push a coordinate to the range's end, never around it.
template<typename T>
constexpr T saturated(int64_t value)
{
    static_assert(sizeof(T) <= sizeof(int32_t));
    return static_cast<T>(std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template<typename... Ints>
constexpr int sumClamped(int first, Ints... rest)
{
    return saturated<int>((int64_t{ first } + ... + int64_t{ rest }));
}

// A box's content extent on one axis: its size less the paddings there, held as sums are.
constexpr int lessPaddings(int size, int start, int end) { return sumClamped(size, -int64_t{ start }, -int64_t{ end }); }
