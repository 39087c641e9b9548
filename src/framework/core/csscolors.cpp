/*
 * Finds the packed value of a CSS colour name by binary search in a table built at compile time.
 * Each entry is written as the usual red-green-blue number and repacked by css() into the byte
 * order that callers receive, with full opacity added. The search is right only while the table
 * stays sorted by name, which the compiler checks below it. The table is constant and the lookup
 * keeps no state, so it may run during static initialisation and on several threads at once.
 */
#include "framework/core/csscolors.h"

#include <algorithm>
#include <array>

namespace stdext {

namespace {

// The name is a view of a string literal, so a row owns nothing and can be a compile-time
// constant.
struct NamedColor
{
    std::string_view name;
    uint32_t rgba;
};

// Written as 0xRRGGBB for readability; stored packed with red in the lowest byte.
constexpr NamedColor css(std::string_view name, uint32_t rgb)
{
    // Red and blue change places, green stays, and alpha becomes 255. For coral, 0xFF7F50, blue
    // 0x50 moves up to bits 16 to 23 and red 0xFF down to the lowest byte, giving 0xFF507FFF.
    return { name, 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF) };
}

// clang-format off
// Sorted by name for the binary search.
constexpr std::array CSS_COLORS{
    css("aliceblue", 0xF0F8FF), css("antiquewhite", 0xFAEBD7), css("aqua", 0x00FFFF),
    css("aquamarine", 0x7FFFD4), css("azure", 0xF0FFFF), css("beige", 0xF5F5DC),
    css("bisque", 0xFFE4C4), css("black", 0x000000), css("blanchedalmond", 0xFFEBCD),
    css("blue", 0x0000FF), css("blueviolet", 0x8A2BE2), css("brown", 0xA52A2A),
    css("burlywood", 0xDEB887), css("cadetblue", 0x5F9EA0), css("chartreuse", 0x7FFF00),
    css("chocolate", 0xD2691E), css("coral", 0xFF7F50), css("cornflowerblue", 0x6495ED),
    css("cornsilk", 0xFFF8DC), css("crimson", 0xDC143C), css("cyan", 0x00FFFF),
    css("darkblue", 0x00008B), css("darkcyan", 0x008B8B), css("darkgoldenrod", 0xB8860B),
    css("darkgray", 0xA9A9A9), css("darkgreen", 0x006400), css("darkgrey", 0xA9A9A9),
    css("darkkhaki", 0xBDB76B), css("darkmagenta", 0x8B008B), css("darkolivegreen", 0x556B2F),
    css("darkorange", 0xFF8C00), css("darkorchid", 0x9932CC), css("darkred", 0x8B0000),
    css("darksalmon", 0xE9967A), css("darkseagreen", 0x8FBC8F), css("darkslateblue", 0x483D8B),
    css("darkslategray", 0x2F4F4F), css("darkslategrey", 0x2F4F4F), css("darkturquoise", 0x00CED1),
    css("darkviolet", 0x9400D3), css("deeppink", 0xFF1493), css("deepskyblue", 0x00BFFF),
    css("dimgray", 0x696969), css("dimgrey", 0x696969), css("dodgerblue", 0x1E90FF),
    css("firebrick", 0xB22222), css("floralwhite", 0xFFFAF0), css("forestgreen", 0x228B22),
    css("fuchsia", 0xFF00FF), css("gainsboro", 0xDCDCDC), css("ghostwhite", 0xF8F8FF),
    css("gold", 0xFFD700), css("goldenrod", 0xDAA520), css("gray", 0x808080),
    css("green", 0x008000), css("greenyellow", 0xADFF2F), css("grey", 0x808080),
    css("honeydew", 0xF0FFF0), css("hotpink", 0xFF69B4), css("indianred", 0xCD5C5C),
    css("indigo", 0x4B0082), css("ivory", 0xFFFFF0), css("khaki", 0xF0E68C),
    css("lavender", 0xE6E6FA), css("lavenderblush", 0xFFF0F5), css("lawngreen", 0x7CFC00),
    css("lemonchiffon", 0xFFFACD), css("lightblue", 0xADD8E6), css("lightcoral", 0xF08080),
    css("lightcyan", 0xE0FFFF), css("lightgoldenrodyellow", 0xFAFAD2), css("lightgray", 0xD3D3D3),
    css("lightgreen", 0x90EE90), css("lightgrey", 0xD3D3D3), css("lightpink", 0xFFB6C1),
    css("lightsalmon", 0xFFA07A), css("lightseagreen", 0x20B2AA), css("lightskyblue", 0x87CEFA),
    css("lightslategray", 0x778899), css("lightslategrey", 0x778899), css("lightsteelblue", 0xB0C4DE),
    css("lightyellow", 0xFFFFE0), css("lime", 0x00FF00), css("limegreen", 0x32CD32),
    css("linen", 0xFAF0E6), css("magenta", 0xFF00FF), css("maroon", 0x800000),
    css("mediumaquamarine", 0x66CDAA), css("mediumblue", 0x0000CD), css("mediumorchid", 0xBA55D3),
    css("mediumpurple", 0x9370DB), css("mediumseagreen", 0x3CB371), css("mediumslateblue", 0x7B68EE),
    css("mediumspringgreen", 0x00FA9A), css("mediumturquoise", 0x48D1CC), css("mediumvioletred", 0xC71585),
    css("midnightblue", 0x191970), css("mintcream", 0xF5FFFA), css("mistyrose", 0xFFE4E1),
    css("moccasin", 0xFFE4B5), css("navajowhite", 0xFFDEAD), css("navy", 0x000080),
    css("oldlace", 0xFDF5E6), css("olive", 0x808000), css("olivedrab", 0x6B8E23),
    css("orange", 0xFFA500), css("orangered", 0xFF4500), css("orchid", 0xDA70D6),
    css("palegoldenrod", 0xEEE8AA), css("palegreen", 0x98FB98), css("paleturquoise", 0xAFEEEE),
    css("palevioletred", 0xDB7093), css("papayawhip", 0xFFEFD5), css("peachpuff", 0xFFDAB9),
    css("peru", 0xCD853F), css("pink", 0xFFC0CB), css("plum", 0xDDA0DD),
    css("powderblue", 0xB0E0E6), css("purple", 0x800080), css("rebeccapurple", 0x663399),
    css("red", 0xFF0000), css("rosybrown", 0xBC8F8F), css("royalblue", 0x4169E1),
    css("saddlebrown", 0x8B4513), css("salmon", 0xFA8072), css("sandybrown", 0xF4A460),
    css("seagreen", 0x2E8B57), css("seashell", 0xFFF5EE), css("sienna", 0xA0522D),
    css("silver", 0xC0C0C0), css("skyblue", 0x87CEEB), css("slateblue", 0x6A5ACD),
    css("slategray", 0x708090), css("slategrey", 0x708090), css("snow", 0xFFFAFA),
    css("springgreen", 0x00FF7F), css("steelblue", 0x4682B4), css("tan", 0xD2B48C),
    css("teal", 0x008080), css("thistle", 0xD8BFD8), css("tomato", 0xFF6347),
    css("turquoise", 0x40E0D0), css("violet", 0xEE82EE), css("wheat", 0xF5DEB3),
    css("white", 0xFFFFFF), css("whitesmoke", 0xF5F5F5), css("yellow", 0xFFFF00),
    css("yellowgreen", 0x9ACD32),
};
// clang-format on

static_assert(CSS_COLORS.size() == 148);
// Stops the build when a new name is put in the wrong place; the binary search would otherwise
// miss names without any error. The order is by plain character value, so "darkgreen" stands
// between "darkgray" and "darkgrey". Equal neighbours would pass this test, and the search would
// then return the first of them.
static_assert(std::is_sorted(CSS_COLORS.begin(), CSS_COLORS.end(),
    [](const NamedColor& a, const NamedColor& b) { return a.name < b.name; }));

} // namespace

std::optional<uint32_t> findCssColor(std::string_view lowerCaseName)
{
    // Gives the first row whose name is not less than the one asked for, after at most 8
    // comparisons for 148 rows. The comparison takes a row and a bare name, so no NamedColor has
    // to be made for the key.
    const auto it = std::lower_bound(CSS_COLORS.begin(), CSS_COLORS.end(), lowerCaseName,
        [](const NamedColor& entry, std::string_view name) { return entry.name < name; });
    // A position is not yet a match: "gren" lands on "grey", and "zinc" lands past the last row,
    // where the end test must come before the name is read. Names are compared exactly, so "Red"
    // is not found.
    if (it == CSS_COLORS.end() || it->name != lowerCaseName)
        return std::nullopt;
    return it->rgba;
}

} // namespace stdext
