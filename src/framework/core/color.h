#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string_view>

// Four float components (0.0 to 1.0) with their packed RGBA form kept beside them, so that
// readers of the packed form never convert the floats themselves.
class Color
{
public:
    constexpr Color() = default;
    // Red in the lowest byte, alpha in bits 24 to 31.
    constexpr explicit Color(uint32_t rgba) :
        m_r((rgba & 0xFF) / 255.f),
        m_g(((rgba >> 8) & 0xFF) / 255.f),
        m_b(((rgba >> 16) & 0xFF) / 255.f),
        m_a(((rgba >> 24) & 0xFF) / 255.f),
        m_rgba(rgba)
    { }
    static constexpr Color fromRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        return Color(r | uint32_t{ g } << 8 | uint32_t{ b } << 16 | uint32_t{ a } << 24);
    }
    // Any text form the stream reader knows; text that is no colour gives white. Lets the
    // reader's own errors (a bad hexadecimal pair, an unreadable number) through.
    explicit Color(std::string_view text);

    // An 8-bit palette index of the 6×6×6 colour cube; 0 and indexes outside 1..215 are
    // fully transparent.
    static Color from8bit(int index, float brightness = 1.0f);

    constexpr int r() const { return static_cast<int>(m_r * 255); }
    constexpr int g() const { return static_cast<int>(m_g * 255); }
    constexpr int b() const { return static_cast<int>(m_b * 255); }
    constexpr int a() const { return static_cast<int>(m_a * 255); }
    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    constexpr uint64_t rgba() const { return m_rgba; }

    // The low byte of the value counts.
    void setRed(int value);
    void setGreen(int value);
    void setBlue(int value);
    void setAlpha(int value);

    static const Color alpha;
    static const Color black;
    static const Color white;
    static const Color red;
    static const Color darkRed;
    static const Color green;
    static const Color darkGreen;
    static const Color blue;
    static const Color darkBlue;
    static const Color pink;
    static const Color darkPink;
    static const Color yellow;
    static const Color darkYellow;
    static const Color teal;
    static const Color darkTeal;
    static const Color gray;
    static const Color darkGray;
    static const Color lightGray;
    static const Color orange;

private:
    void updateRgba();

    float m_r{ 1.f };
    float m_g{ 1.f };
    float m_b{ 1.f };
    float m_a{ 1.f };
    uint64_t m_rgba{ 0xFFFFFFFF };
};

inline constexpr Color Color::alpha{ 0x00000000u };
inline constexpr Color Color::black{ 0xFF000000u };
inline constexpr Color Color::white{ 0xFFFFFFFFu };
inline constexpr Color Color::red{ 0xFF0000FFu };
inline constexpr Color Color::darkRed{ 0xFF000080u };
inline constexpr Color Color::green{ 0xFF00FF00u };
inline constexpr Color Color::darkGreen{ 0xFF008000u };
inline constexpr Color Color::blue{ 0xFFFF0000u };
inline constexpr Color Color::darkBlue{ 0xFF800000u };
inline constexpr Color Color::pink{ 0xFFFF00FFu };
inline constexpr Color Color::darkPink{ 0xFF800080u };
inline constexpr Color Color::yellow{ 0xFF00FFFFu };
inline constexpr Color Color::darkYellow{ 0xFF008080u };
inline constexpr Color Color::teal{ 0xFFFFFF00u };
inline constexpr Color Color::darkTeal{ 0xFF808000u };
inline constexpr Color Color::gray{ 0xFFA0A0A0u };
inline constexpr Color Color::darkGray{ 0xFF808080u };
inline constexpr Color Color::lightGray{ 0xFFC0C0C0u };
inline constexpr Color Color::orange{ 0xFF008CFFu };

// Reads hexadecimal (#rgb, #rgba, #rrggbb, #rrggbbaa), rgb()/rgba()/hsl()/hsla(), the colour
// keywords above (case-sensitive) and the CSS colour names (any case). Text that is no colour
// leaves the colour unchanged and the stream where the word began, without an error state.
// Throws stdext::string_error for a bad hexadecimal pair and std::invalid_argument /
// std::out_of_range for an unreadable number inside a functional form.
std::istream& operator>>(std::istream& in, Color& color);
// Writes "#rrggbbaa" in lower case.
std::ostream& operator<<(std::ostream& out, const Color& color);
