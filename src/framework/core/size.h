/*
 * Holds a width and a height of one number type, compares them as a pair and streams them as text.
 */
#pragma once

#include <istream>
#include <ostream>

template<typename T>
class TSize
{
public:
    // A default size is invalid (-1 × -1), unlike a zero size.
    constexpr TSize() = default;
    // Explicit, so that a lone number never turns into a square size unasked; TSize(32) is 32 ×
    // 32.
    constexpr explicit TSize(T value) :
        m_width(value), m_height(value) { }
    constexpr TSize(T width, T height) :
        m_width(width), m_height(height) { }

    constexpr T width() const { return m_width; }
    constexpr T height() const { return m_height; }
    constexpr void setWidth(T value) { m_width = value; }
    constexpr void setHeight(T value) { m_height = value; }

    constexpr bool operator==(const TSize&) const = default;

private:
    T m_width{ -1 };
    T m_height{ -1 };
};

using Size = TSize<int>;
using SizeF = TSize<float>;

// Text form: width and height separated by white space.
template<typename T>
std::istream& operator>>(std::istream& in, TSize<T>& size)
{
    // Both numbers are read into locals first: input such as "12 x" fails the stream and leaves
    // the size as it was.
    T width{}, height{};
    if (in >> width >> height)
        size = TSize<T>(width, height);
    return in;
}

template<typename T>
std::ostream& operator<<(std::ostream& out, const TSize<T>& size)
{
    return out << size.width() << ' ' << size.height();
}
