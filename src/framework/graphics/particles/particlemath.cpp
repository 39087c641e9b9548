/*
 * Converts degrees to radians and doubles to int for the particle code.
 */
#include "framework/graphics/particles/particlemath.h"

#include <cmath>
#include <limits>

namespace particles {

float degreesToRadians(float degrees)
{
    return degrees * (std::acos(-1.f) / 180.f);
}

int truncate(double value)
{
    // Casting NaN or an out-of-range double to int is undefined, so those cases leave first: 3e9
    // gives 2147483647, while -2.7 reaches the cast and gives -2.
    if (std::isnan(value))
        return 0;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (value <= lowest)
        return std::numeric_limits<int>::min();
    if (value >= highest)
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace particles
