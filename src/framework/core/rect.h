#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>

#include "framework/core/point.h"
#include "framework/core/saturatedsum.h"
#include "framework/core/size.h"

// Right and bottom are inclusive: a rectangle at x of width w ends at x + w - 1, so a
// rectangle of no area has right = left - 1 or bottom = top - 1.
//
// Integer rectangles carry layout coordinates, which reach the ends of their type's range: every
// sum below (extents, edges from a size, centres, moves, insets) is taken in 64 bits and held at
// the range, so a huge rectangle reports the largest extent rather than wrapping around. Float
// rectangles compute as written.
template<typename T>
class TRect
{
    static constexpr bool INTEGRAL = std::is_integral_v<T>;

public:
    // A move or an inset: the difference of two coordinates must fit.
    using Offset = std::conditional_t<INTEGRAL, int64_t, T>;

    constexpr TRect() = default;
    constexpr TRect(T x, T y, T width, T height) :
        m_left(x), m_top(y), m_right(held(Offset{ x } + width - 1)), m_bottom(held(Offset{ y } + height - 1))
    { }

    constexpr T left() const { return m_left; }
    constexpr T top() const { return m_top; }
    constexpr T right() const { return m_right; }
    constexpr T bottom() const { return m_bottom; }
    constexpr T x() const { return m_left; }
    constexpr T y() const { return m_top; }
    constexpr T width() const { return held(Offset{ m_right } - m_left + 1); }
    constexpr T height() const { return held(Offset{ m_bottom } - m_top + 1); }
    constexpr TSize<T> size() const { return TSize<T>(width(), height()); }
    constexpr TPoint<T> center() const
    {
        return TPoint<T>(static_cast<T>((Offset{ m_left } + m_right) / 2), static_cast<T>((Offset{ m_top } + m_bottom) / 2));
    }

    constexpr bool isNull() const { return Offset{ m_right } == Offset{ m_left } - 1 && Offset{ m_bottom } == Offset{ m_top } - 1; }
    constexpr bool isValid() const { return m_left <= m_right && m_top <= m_bottom; }

    constexpr void setLeft(T value) { m_left = value; }
    constexpr void setTop(T value) { m_top = value; }
    constexpr void setRight(T value) { m_right = value; }
    constexpr void setBottom(T value) { m_bottom = value; }
    constexpr void setWidth(T value) { m_right = held(Offset{ m_left } + value - 1); }
    constexpr void setHeight(T value) { m_bottom = held(Offset{ m_top } + value - 1); }

    // From edge coordinates (right and bottom inclusive).
    static constexpr TRect fromEdges(T left, T top, T right, T bottom)
    {
        TRect rect;
        rect.m_left = left;
        rect.m_top = top;
        rect.m_right = right;
        rect.m_bottom = bottom;
        return rect;
    }

    // From edges worked out in 64 bits, each held at the range.
    static constexpr TRect fromEdgesClamped(Offset left, Offset top, Offset right, Offset bottom)
    {
        return fromEdges(held(left), held(top), held(right), held(bottom));
    }

    constexpr TPoint<T> topLeft() const { return TPoint<T>(m_left, m_top); }
    constexpr TPoint<T> bottomRight() const { return TPoint<T>(m_right, m_bottom); }
    constexpr TPoint<T> topRight() const { return TPoint<T>(m_right, m_top); }
    constexpr TPoint<T> bottomLeft() const { return TPoint<T>(m_left, m_bottom); }

    // Edges included.
    constexpr bool contains(const TPoint<T>& point) const
    {
        return point.x >= m_left && point.x <= m_right && point.y >= m_top && point.y <= m_bottom;
    }

    // The common part; the default (empty) rectangle when they do not meet.
    constexpr TRect intersection(const TRect& other) const
    {
        const T left = m_left > other.m_left ? m_left : other.m_left;
        const T top = m_top > other.m_top ? m_top : other.m_top;
        const T right = m_right < other.m_right ? m_right : other.m_right;
        const T bottom = m_bottom < other.m_bottom ? m_bottom : other.m_bottom;
        if (right < left || bottom < top)
            return TRect();
        return fromEdges(left, top, right, bottom);
    }

    // The part inside this rectangle of one whose edges were worked out in 64 bits; the default
    // (empty) rectangle when they do not meet.
    constexpr TRect intersection(Offset left, Offset top, Offset right, Offset bottom) const
    {
        left = left > m_left ? left : m_left;
        top = top > m_top ? top : m_top;
        right = right < m_right ? right : m_right;
        bottom = bottom < m_bottom ? bottom : m_bottom;
        if (right < left || bottom < top)
            return TRect();
        return fromEdges(static_cast<T>(left), static_cast<T>(top), static_cast<T>(right), static_cast<T>(bottom));
    }

    // The smallest rectangle holding both; an invalid side gives the other one.
    constexpr TRect united(const TRect& other) const
    {
        if (!isValid())
            return other;
        if (!other.isValid())
            return *this;
        return fromEdges(m_left < other.m_left ? m_left : other.m_left, m_top < other.m_top ? m_top : other.m_top,
            m_right > other.m_right ? m_right : other.m_right, m_bottom > other.m_bottom ? m_bottom : other.m_bottom);
    }

    // Keeps the size: a move past the range stops where the far edge reaches its end.
    constexpr void translate(Offset dx, Offset dy)
    {
        dx = shift(dx, m_left, m_right);
        dy = shift(dy, m_top, m_bottom);
        m_left = static_cast<T>(m_left + dx);
        m_right = static_cast<T>(m_right + dx);
        m_top = static_cast<T>(m_top + dy);
        m_bottom = static_cast<T>(m_bottom + dy);
    }
    constexpr TRect translated(Offset dx, Offset dy) const
    {
        TRect rect = *this;
        rect.translate(dx, dy);
        return rect;
    }
    // Keeps the size.
    constexpr void moveTo(T x, T y) { translate(Offset{ x } - m_left, Offset{ y } - m_top); }
    constexpr void moveTo(const TPoint<T>& point) { moveTo(point.x, point.y); }
    constexpr void moveLeft(T x) { translate(Offset{ x } - m_left, 0); }
    constexpr void moveTop(T y) { translate(0, Offset{ y } - m_top); }
    constexpr void moveRight(T x) { translate(Offset{ x } - m_right, 0); }
    constexpr void moveBottom(T y) { translate(0, Offset{ y } - m_bottom); }

    // Each edge moved inwards by its amount (outwards when negative), held at the range: the
    // padding box of a widget, the inside of a border.
    constexpr TRect inset(Offset top, Offset right, Offset bottom, Offset left) const
    {
        return fromEdgesClamped(m_left + left, m_top + top, m_right - right, m_bottom - bottom);
    }
    // Each edge moved outwards: the margin box of a widget.
    constexpr TRect expanded(Offset top, Offset right, Offset bottom, Offset left) const
    {
        return fromEdgesClamped(m_left - left, m_top - top, m_right + right, m_bottom + bottom);
    }

    constexpr bool intersects(const TRect& other) const
    {
        return !(other.m_right < m_left || m_right < other.m_left || other.m_bottom < m_top || m_bottom < other.m_top);
    }

    // Moves the rectangle, keeping its size, to lie inside `other`; one larger than `other`
    // ends aligned with its left and top edges.
    constexpr void bind(const TRect& other)
    {
        if (isNull() || other.isNull())
            return;
        if (other.m_right < m_right)
            translate(Offset{ other.m_right } - m_right, 0);
        if (other.m_bottom < m_bottom)
            translate(0, Offset{ other.m_bottom } - m_bottom);
        if (m_left < other.m_left)
            translate(Offset{ other.m_left } - m_left, 0);
        if (m_top < other.m_top)
            translate(0, Offset{ other.m_top } - m_top);
    }

    constexpr bool operator==(const TRect&) const = default;

private:
    static constexpr T held(Offset value)
    {
        if constexpr (INTEGRAL)
            return saturated<T>(value);
        else
            return value;
    }
    // The part of a move that keeps both edges inside the range.
    static constexpr Offset shift(Offset by, T start, T end)
    {
        if constexpr (INTEGRAL) {
            const Offset low = Offset{ std::numeric_limits<T>::min() } - (start < end ? start : end);
            const Offset high = Offset{ std::numeric_limits<T>::max() } - (start < end ? end : start);
            return by < low ? low : (by > high ? high : by);
        } else
            return by;
    }

    T m_left{};
    T m_top{};
    T m_right{ -1 };
    T m_bottom{ -1 };
};

using Rect = TRect<int>;
using RectF = TRect<float>;

// Text form: x, y, width and height separated by white space. On a stream failure the
// rectangle is left as it was. Integer text whose right or bottom edge lies outside T's range
// fails the stream: every text reader (casts, ZTML values, scripts) refuses it alike.
template<typename T>
std::istream& operator>>(std::istream& in, TRect<T>& rect)
{
    T x{}, y{}, width{}, height{};
    if (!(in >> x >> y >> width >> height))
        return in;
    if constexpr (std::is_integral_v<T>) {
        static_assert(sizeof(T) <= sizeof(int32_t));
        const int64_t right = int64_t{ x } + int64_t{ width } - 1;
        const int64_t bottom = int64_t{ y } + int64_t{ height } - 1;
        const auto fits = [](int64_t edge) { return edge >= std::numeric_limits<T>::min() && edge <= std::numeric_limits<T>::max(); };
        if (!fits(right) || !fits(bottom)) {
            in.setstate(std::ios::failbit);
            return in;
        }
        rect.setLeft(x);
        rect.setTop(y);
        rect.setRight(T(right));
        rect.setBottom(T(bottom));
    } else
        rect = TRect<T>(x, y, width, height);
    return in;
}

template<typename T>
std::ostream& operator<<(std::ostream& out, const TRect<T>& rect)
{
    return out << rect.x() << ' ' << rect.y() << ' ' << rect.width() << ' ' << rect.height();
}
