/*
 * A pair of coordinates, zero by default and compared member by member, that streams read and
 * write in the same text form.
 */
#pragma once

#include <istream>
#include <ostream>

template<typename T>
class TPoint
{
public:
    constexpr TPoint() = default;
    constexpr TPoint(T x, T y) :
        x(x), y(y) { }

    constexpr void setX(T value) { x = value; }
    constexpr void setY(T value) { y = value; }

    constexpr bool operator==(const TPoint&) const = default;

    T x{};
    T y{};
};

using Point = TPoint<int>;
using PointF = TPoint<float>;

// Text form: x and y separated by white space.
template<typename T>
std::istream& operator>>(std::istream& in, TPoint<T>& point)
{
    // Locals take the input first, so a failed read leaves the caller's point unchanged.
    T x{}, y{};
    if (in >> x >> y)
        point = TPoint<T>(x, y);
    return in;
}

template<typename T>
std::ostream& operator<<(std::ostream& out, const TPoint<T>& point)
{
    return out << point.x << ' ' << point.y;
}
