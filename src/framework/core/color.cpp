/*
 * Turns text into colours and colours into text. The stream reader tries hexadecimal first, then
 * the exact keywords, the functional forms and last the CSS names. Numeric forms end in
 * setBytes(), whose setters store floats and repack m_rgba, while keywords and CSS names replace
 * the whole object. A word that matches nothing is given back by seeking to where it began, so the
 * reader needs a stream that can seek. The text constructor runs the same reader over a string
 * stream.
 */
#include "framework/core/color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/csscolors.h"
#include "framework/core/stringutils.h"

namespace {

struct ColorKeyword
{
    // Both members refer to data that lives as long as the program: string literals and the
    // constants of Color.
    std::string_view name;
    const Color& color;
};

const std::array<ColorKeyword, 19> COLOR_KEYWORDS{ {
    { "alpha", Color::alpha },
    { "black", Color::black },
    { "white", Color::white },
    { "red", Color::red },
    { "darkRed", Color::darkRed },
    { "green", Color::green },
    { "darkGreen", Color::darkGreen },
    { "blue", Color::blue },
    { "darkBlue", Color::darkBlue },
    { "pink", Color::pink },
    { "darkPink", Color::darkPink },
    { "yellow", Color::yellow },
    { "darkYellow", Color::darkYellow },
    { "teal", Color::teal },
    { "darkTeal", Color::darkTeal },
    { "gray", Color::gray },
    { "darkGray", Color::darkGray },
    { "lightGray", Color::lightGray },
    { "orange", Color::orange },
} };

// Cuts off the fraction, so 0.5 gives 127. The 64-bit result lets updateRgba() shift alpha by 24
// without reaching a sign bit.
uint64_t componentByte(float component)
{
    return static_cast<uint64_t>(std::clamp(component, 0.f, 1.f) * 255);
}

// Base-10 integer with optional leading blanks and sign; trailing characters are ignored.
// Throws with the texts of the standard string-to-int conversion.
int parseLeadingInt(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && stdext::isWhiteSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const size_t digitsBegin = pos;
    int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos++] - '0');
        // The limit is one above INT32_MAX so that the digits of "-2147483648" pass. Testing after
        // each digit also keeps the 64-bit value from overflowing on long input.
        if (value > int64_t{ INT32_MAX } + 1)
            throw std::out_of_range("stoi argument out of range");
    }
    if (pos == digitsBegin)
        throw std::invalid_argument("invalid stoi argument");
    value = negative ? -value : value;
    // Only an unsigned or "+" 2147483648 can fail here; its negative fits.
    if (value > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int>(value);
}

// The decimal number at the start of the text, in the classic locale.
double parseLeadingDouble(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && stdext::isWhiteSpace(text[pos]))
        ++pos;
    // from_chars accepts no leading plus, so it is skipped here. In "+-5" it stays, which makes
    // the conversion fail instead of reading -5.
    if (pos < text.size() && text[pos] == '+' && pos + 1 < text.size() && text[pos + 1] != '-')
        ++pos;
    double value = 0;
    // Stops at the first character that is not part of the number, so "50%" gives 50 and the
    // callers look at the percent sign themselves.
    const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (error == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stod argument");
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range("stod argument out of range");
    return value;
}

int clampByte(long value) { return static_cast<int>(std::clamp(value, 0L, 255L)); }

// "50%" is 127.5 and rounds to 128; "300" is held to 255; "12.7" gives 12 because the integer
// reader stops at the dot.
int readByte(std::string_view item)
{
    if (!item.empty() && item.back() == '%')
        return clampByte(std::lround(parseLeadingDouble(item) * 255 / 100));
    return clampByte(parseLeadingInt(item));
}

// "1" is alpha 1 of 255 while "1.0" is fully opaque.
int readAlpha(std::string_view item)
{
    if (!item.empty() && item.back() == '%')
        return readByte(item);
    // A dot or an exponent marks a fraction of one: "0.5" becomes 127.5 and rounds to 128.
    // Percentages have already been handled above.
    if (item.find_first_of(".eE") != std::string_view::npos)
        return clampByte(std::lround(std::clamp(parseLeadingDouble(item), 0.0, 1.0) * 255));
    return clampByte(parseLeadingInt(item));
}

// "50%" and "0.5" both give 0.5, while a bare "50" is held to 1.
double readUnitFraction(std::string_view item)
{
    double value = parseLeadingDouble(item);
    if (!item.empty() && item.back() == '%')
        value /= 100;
    return std::clamp(value, 0.0, 1.0);
}

// Over one turn of the hue, the component climbs from p to q in the first sixth, stays at q until
// one half, falls back to p by two thirds and stays there. One wrap each way is enough because
// callers pass a hue fraction below 1, shifted by a third at most.
double hueToComponent(double p, double q, double x)
{
    if (x < 0)
        x += 1;
    if (x > 1)
        x -= 1;
    if (x < 1.0 / 6)
        return p + (q - p) * 6 * x;
    if (x < 1.0 / 2)
        return q;
    if (x < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - x) * 6;
    return p;
}

// Rounds to the nearest byte, unlike componentByte(): 0.5 gives 128.
int unitToByte(double value) { return clampByte(std::lround(value * 255)); }

// The items between the first "(" and the last ")" of a functional form, split at every ","
// with empty items kept; nothing when the form is not of that name and item count.
std::optional<std::vector<std::string_view>> functionItems(std::string_view text, std::string_view prefix, size_t count)
{
    if (!text.starts_with(prefix))
        return std::nullopt;
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    // Refuses a form without ")" and one with nothing between the brackets, such as "rgb()".
    if (close == std::string_view::npos || close <= open + 1)
        return std::nullopt;
    std::vector<std::string_view> items;
    std::string_view inside = text.substr(open + 1, close - open - 1);
    // "1,,3" gives three items with an empty one in the middle, which the number readers then
    // reject by throwing. The items are views into the text, so the text must outlive them.
    while (true) {
        const auto comma = inside.find(',');
        items.push_back(inside.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        inside.remove_prefix(comma + 1);
    }
    if (items.size() != count)
        return std::nullopt;
    return items;
}

// Red, green, blue and alpha bytes of an rgb/rgba/hsl/hsla text without white space.
std::optional<std::array<int, 4>> readFunctional(std::string_view text)
{
    if (auto items = functionItems(text, "rgb(", 3))
        return std::array{ readByte((*items)[0]), readByte((*items)[1]), readByte((*items)[2]), 255 };
    if (auto items = functionItems(text, "rgba(", 4))
        return std::array{ readByte((*items)[0]), readByte((*items)[1]), readByte((*items)[2]), readAlpha((*items)[3]) };

    auto items = functionItems(text, "hsl(", 3);
    if (!items)
        items = functionItems(text, "hsla(", 4);
    if (!items)
        return std::nullopt;

    // fmod keeps the sign of the angle, so a negative hue needs one more turn: -120 becomes 240.
    double hue = std::fmod(parseLeadingDouble((*items)[0]), 360.0);
    if (hue < 0)
        hue += 360;
    const double saturation = readUnitFraction((*items)[1]);
    const double lightness = readUnitFraction((*items)[2]);
    const int alpha = items->size() == 4 ? readAlpha((*items)[3]) : 255;
    // Without saturation p and q would be equal and the hue would not matter.
    if (saturation == 0) {
        const int grey = unitToByte(lightness);
        return std::array{ grey, grey, grey, alpha };
    }
    // For hsl(120,100%,50%) q is 1, p is 0 and t is 1/3. Red is taken at 2/3 and gives 0, green at
    // 1/3 gives 1, blue at 0 gives 0, so the bytes are 0, 255, 0.
    const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    const double t = hue / 360;
    return std::array{ unitToByte(hueToComponent(p, q, t + 1.0 / 3)), unitToByte(hueToComponent(p, q, t)),
        unitToByte(hueToComponent(p, q, t - 1.0 / 3)), alpha };
}

bool isFunctionalStart(std::string_view word)
{
    return word.starts_with("rgb(") || word.starts_with("rgba(") || word.starts_with("hsl(") || word.starts_with("hsla(");
}

void setBytes(Color& color, int red, int green, int blue, int alpha)
{
    color.setRed(red);
    color.setGreen(green);
    color.setBlue(blue);
    color.setAlpha(alpha);
}

// "#" has been consumed; reads the hexadecimal word. False when its length is not a colour's.
bool readHexColor(std::istream& in, Color& color)
{
    std::string word;
    in >> word;
    // The short forms double each digit: "f80" becomes "ff8800".
    if (word.size() == 3 || word.size() == 4) {
        std::string doubled;
        for (const char c : word)
            doubled.append(2, c);
        word = std::move(doubled);
    }
    if (word.size() != 6 && word.size() != 8)
        return false;
    const auto pair = [&word](size_t index) {
        return static_cast<int>(stdext::parseHex(std::string_view(word).substr(index * 2, 2)));
    };
    // All pairs are parsed before setBytes() runs, so a pair that throws leaves the colour as it
    // was.
    setBytes(color, pair(0), pair(1), pair(2), word.size() == 8 ? pair(3) : 255);
    return true;
}

} // namespace

// The floats start at 1 by their default initialisers while the packed value starts at 0, so the
// two disagree until updateRgba() runs.
Color::Color(std::string_view text) :
    m_rgba(0)
{
    std::istringstream in{ std::string(text) };
    in.imbue(std::locale::classic());
    in >> *this;
    // When the reader found no colour, this packs the untouched floats into opaque white.
    updateRgba();
}

Color Color::from8bit(int index, float brightness)
{
    if (index < 1 || index > 215)
        return Color::alpha;
    // A digit from 0 to 5 times 51 covers 0 to 255. The product is cut to a whole byte value
    // first, so digit 5 at brightness 0.5 gives 127.
    const auto component = [brightness](int digit) {
        return static_cast<int>(digit * 51 * brightness) / 255.f;
    };
    Color color;
    // The index is read as three base-6 digits, red highest: 180 is 5, 0, 0 and gives pure red.
    color.m_r = component((index / 36) % 6);
    color.m_g = component((index / 6) % 6);
    color.m_b = component(index % 6);
    color.m_a = 1.f;
    color.updateRgba();
    return color;
}

// Masks rather than clamps, as the other setters do: 256 becomes 0 and -1 becomes 255.
void Color::setRed(int value)
{
    m_r = (value & 0xFF) / 255.f;
    updateRgba();
}

void Color::setGreen(int value)
{
    m_g = (value & 0xFF) / 255.f;
    updateRgba();
}

void Color::setBlue(int value)
{
    m_b = (value & 0xFF) / 255.f;
    updateRgba();
}

void Color::setAlpha(int value)
{
    m_a = (value & 0xFF) / 255.f;
    updateRgba();
}

// Must follow every change of a component float, or rgba() keeps returning the former colour.
void Color::updateRgba()
{
    m_rgba = componentByte(m_r) | (componentByte(m_g) << 8) | (componentByte(m_b) << 16) | (componentByte(m_a) << 24);
}

std::istream& operator>>(std::istream& in, Color& color)
{
    if (in.peek() == '#') {
        const auto hashPosition = in.tellg();
        in.get();
        if (readHexColor(in, color))
            return in;
        // The state is cleared first because seekg does nothing on a failed stream.
        in.clear();
        in.seekg(hashPosition);
        return in;
    }

    in >> std::ws;
    // Taken after the blanks, so a rewind lands on the word itself. With nothing left to read, the
    // extraction below fails and returns before the position is used.
    const auto wordPosition = in.good() ? in.tellg() : std::streampos(-1);
    std::string word;
    if (!(in >> word))
        return in;

    // "rgb(1, 2, 3)" arrives split at its blanks: take the rest of the form as well.
    if (isFunctionalStart(word) && word.find(')') == std::string::npos) {
        std::string rest;
        std::getline(in, rest, ')');
        // getline drops the ")" it stops at. Reaching the end of the stream instead means there
        // was none, so only a closed form gets its bracket back.
        const bool closed = !in.eof();
        if (in.fail())
            in.clear(in.rdstate() & ~std::ios::failbit);
        word += rest;
        if (closed)
            word += ')';
    }

    // The case must match here: "green" gives Color::green, while "Green" goes on to the CSS
    // names.
    for (const auto& keyword : COLOR_KEYWORDS) {
        if (word == keyword.name) {
            color = keyword.color;
            return in;
        }
    }

    std::string compact = word;
    stdext::eraseWhiteSpace(compact);
    if (const auto bytes = readFunctional(compact)) {
        setBytes(color, (*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
        // A form that ended the text has set the end state already: skipping on would
        // mark the read as failed.
        if (in.good())
            in >> std::ws;
        return in;
    }

    std::string lower = word;
    stdext::tolower(lower);
    if (lower == "transparent") {
        color = Color::alpha;
        return in;
    }
    if (const auto rgba = stdext::findCssColor(lower)) {
        color = Color(*rgba);
        return in;
    }

    // Not a colour: leave the word for whoever reads next, without an error.
    in.clear();
    in.seekg(wordPosition);
    return in;
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    const uint64_t rgba = color.rgba();
    out << '#' << std::hex << std::setfill('0');
    // Starting from the lowest byte gives red, green, blue, alpha: 0xFF800000 is written as
    // "#000080ff". The width has to be set again for each byte because it lasts for one output
    // only.
    for (int shift = 0; shift < 32; shift += 8)
        out << std::setw(2) << ((rgba >> shift) & 0xFF);
    return out << std::dec << std::setfill(' ');
}
