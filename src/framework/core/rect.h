#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>

#include "framework/core/point.h"
#include "framework/core/size.h"

// Right and bottom are inclusive: a rectangle at x of width w ends at x + w - 1, so a
// rectangle of no area has right = left - 1 or bottom = top - 1.
template<typename T>
class TRect
{
public:
    constexpr TRect() = default;
    constexpr TRect(T x, T y, T width, T height) :
        m_left(x), m_top(y), m_right(x + width - 1), m_bottom(y + height - 1)
    { }

    constexpr T left() const { return m_left; }
    constexpr T top() const { return m_top; }
    constexpr T right() const { return m_right; }
    constexpr T bottom() const { return m_bottom; }
    constexpr T x() const { return m_left; }
    constexpr T y() const { return m_top; }
    constexpr T width() const { return m_right - m_left + 1; }
    constexpr T height() const { return m_bottom - m_top + 1; }
    constexpr TSize<T> size() const { return TSize<T>(width(), height()); }
    constexpr TPoint<T> center() const { return TPoint<T>((m_left + m_right) / 2, (m_top + m_bottom) / 2); }

    constexpr bool isNull() const { return m_right == m_left - 1 && m_bottom == m_top - 1; }
    constexpr bool isValid() const { return m_left <= m_right && m_top <= m_bottom; }

    constexpr void setLeft(T value) { m_left = value; }
    constexpr void setTop(T value) { m_top = value; }
    constexpr void setRight(T value) { m_right = value; }
    constexpr void setBottom(T value) { m_bottom = value; }
    constexpr void setWidth(T value) { m_right = m_left + value - 1; }
    constexpr void setHeight(T value) { m_bottom = m_top + value - 1; }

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

    constexpr void translate(T dx, T dy)
    {
        m_left += dx;
        m_right += dx;
        m_top += dy;
        m_bottom += dy;
    }
    constexpr TRect translated(T dx, T dy) const
    {
        TRect rect = *this;
        rect.translate(dx, dy);
        return rect;
    }
    // Keeps the size.
    constexpr void moveTo(T x, T y) { translate(x - m_left, y - m_top); }
    constexpr void moveTo(const TPoint<T>& point) { moveTo(point.x, point.y); }
    constexpr void moveLeft(T x) { translate(x - m_left, 0); }
    constexpr void moveTop(T y) { translate(0, y - m_top); }
    constexpr void moveRight(T x) { translate(x - m_right, 0); }
    constexpr void moveBottom(T y) { translate(0, y - m_bottom); }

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
        if (other.m_right < m_right) {
            m_left += other.m_right - m_right;
            m_right = other.m_right;
        }
        if (other.m_bottom < m_bottom) {
            m_top += other.m_bottom - m_bottom;
            m_bottom = other.m_bottom;
        }
        if (m_left < other.m_left) {
            m_right += other.m_left - m_left;
            m_left = other.m_left;
        }
        if (m_top < other.m_top) {
            m_bottom += other.m_top - m_top;
            m_top = other.m_top;
        }
    }

    constexpr bool operator==(const TRect&) const = default;

private:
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
