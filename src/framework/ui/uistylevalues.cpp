/*
 * Turns the text of style properties into typed values: border shorthands, box sides, keywords and
 * lengths. The functions keep no state apart from constant keyword tables, so they can be called
 * in any order. Input that does not read gives nullopt or a neutral default, except in the typed
 * length reads, where the node's cast error passes through. Lengths go through holdLength, which
 * cuts them to the allowed range and logs the offending text.
 */
#include "framework/ui/uistylevalues.h"

#include <algorithm>
#include <unordered_map>

#include "framework/core/cast.h"
#include "framework/core/exception.h"
#include "framework/core/hash.h"
#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/ztml/ztmlnode.h"

namespace {

bool readColor(std::string_view text, Color& color)
{
    // A cast can fail in two ways, by returning false or by throwing; both become false here, so
    // that parseBorder can go on trying the token as a width.
    try {
        return stdext::cast(text, color);
    } catch (const stdext::exception&) {
        // A bad hexadecimal pair is one more token that is no colour.
        return false;
    }
}

bool isBorderStyleWord(std::string_view word)
{
    // These words are recognised only so that parseBorder can skip them; the line style itself is
    // not kept in Border.
    static constexpr std::array<std::string_view, 10> words{ "solid", "dashed", "dotted", "double", "groove", "ridge",
        "inset", "outset", "hidden", "none" };
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Returns the fallback for an unknown key, so a misspelt keyword acts like the property's default.
// The tables' string_view keys point at string literals, which live as long as the program.
template<typename T>
T lookup(const std::unordered_map<std::string_view, T>& table, std::string_view key, T fallback)
{
    const auto it = table.find(key);
    return it == table.end() ? fallback : it->second;
}

}

Fw::AutoFocusPolicy Fw::translateAutoFocusPolicy(std::string_view name)
{
    // The name is normalised here, unlike in the uistyle translators, which compare the keyword
    // exactly as they get it.
    const std::string policy = uistyle::lowered(name, true);
    if (policy == "first")
        return AutoFocusFirst;
    if (policy == "last")
        return AutoFocusLast;
    return AutoFocusNone;
}

namespace uistyle {

std::string lowered(std::string_view text, bool trim)
{
    std::string result(text);
    if (trim)
        stdext::trim(result);
    stdext::tolower(result);
    return result;
}

std::optional<Border> parseBorder(std::string_view value)
{
    // Empty tokens are dropped, so repeated spaces between the parts do not matter.
    std::vector<std::string> tokens;
    for (std::string token : stdext::split(value, " ")) {
        stdext::trim(token);
        if (!token.empty())
            tokens.push_back(std::move(token));
    }

    // A lone "none" or "hidden" is a complete value: a border of width 0. Without this case the
    // loop below would skip it as a style word, and the result would be nullopt.
    if (tokens.size() == 1) {
        const std::string word = lowered(tokens.front());
        if (word == "none" || word == "hidden")
            return Border{ 0, Color::alpha };
    }

    std::optional<int> width;
    std::optional<Color> color;
    // The parts may come in any order, and the first colour and the first width win. For "thick
    // solid red", "thick" gives 3, "solid" is skipped and "red" gives the colour.
    for (const std::string& token : tokens) {
        const std::string word = lowered(token);
        if (isBorderStyleWord(word))
            continue;
        // Colour is tried before width, so a token that reads as a colour is not taken for a
        // number because of the digits in it.
        if (!color) {
            Color parsed;
            if (readColor(token, parsed)) {
                color = parsed;
                continue;
            }
        }
        if (width)
            continue;
        if (word == "thin")
            width = 1;
        else if (word == "medium")
            width = 2;
        else if (word == "thick")
            width = 3;
        else if (std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
            width = parseRoundedLength(word);
    }

    // Both parts are required: "solid red" has no width and gives nullopt, so the caller can tell
    // it from a border of width 0.
    if (!width || !color)
        return std::nullopt;
    return Border{ *width, *color };
}

std::optional<std::array<std::string, 4>> parseBoxSides(std::string_view value, bool isMargin)
{
    std::vector<std::string> tokens = stdext::split(value, " ");
    if (isMargin) {
        for (std::string& token : tokens)
            stdext::trim(token);
    }

    // Missing sides are copied from the opposite or the only one given. "1 2" gives top 1, right
    // 2, bottom 1, left 2; "1 2 3" gives top 1, right 2, bottom 3, left 2.
    switch (tokens.size()) {
    case 0:
        return std::nullopt;
    case 1:
        return std::array<std::string, 4>{ tokens[0], tokens[0], tokens[0], tokens[0] };
    case 2:
        return std::array<std::string, 4>{ tokens[0], tokens[1], tokens[0], tokens[1] };
    case 3:
        return std::array<std::string, 4>{ tokens[0], tokens[1], tokens[2], tokens[1] };
    case 4:
        return std::array<std::string, 4>{ tokens[0], tokens[1], tokens[2], tokens[3] };
    default:
        if (!isMargin)
            return std::nullopt;
        return std::array<std::string, 4>{ tokens[0], tokens[1], tokens[2], tokens[3] };
    }
}

std::optional<DisplayType> translateDisplay(std::string_view keyword)
{
    static const std::unordered_map<std::string_view, DisplayType> table{
        { "none", DisplayType::None },
        { "block", DisplayType::Block },
        { "inline", DisplayType::Inline },
        { "inline-block", DisplayType::InlineBlock },
        { "flex", DisplayType::Flex },
        { "inline-flex", DisplayType::InlineFlex },
        { "grid", DisplayType::Grid },
        { "inline-grid", DisplayType::InlineGrid },
        { "table", DisplayType::Table },
        { "table-row-group", DisplayType::TableRowGroup },
        { "table-header-group", DisplayType::TableHeaderGroup },
        { "table-footer-group", DisplayType::TableFooterGroup },
        { "table-row", DisplayType::TableRow },
        { "table-cell", DisplayType::TableCell },
        { "table-column-group", DisplayType::TableColumnGroup },
        { "table-column", DisplayType::TableColumn },
        { "table-caption", DisplayType::TableCaption },
        { "list-item", DisplayType::ListItem },
        { "run-in", DisplayType::RunIn },
        { "contents", DisplayType::Contents },
        { "initial", DisplayType::Initial },
        { "inherit", DisplayType::Inherit },
    };
    // This does not use lookup with a fallback because the caller must be able to tell an unknown
    // keyword from a real display type.
    const auto it = table.find(keyword);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

PositionType translatePosition(std::string_view keyword)
{
    static const std::unordered_map<std::string_view, PositionType> table{
        { "absolute", PositionType::Absolute },
        { "relative", PositionType::Relative },
    };
    // Static stands for "static" as well as for unknown words, which is why the table does not
    // list it.
    return lookup(table, keyword, PositionType::Static);
}

FloatType translateFloat(std::string_view keyword)
{
    static const std::unordered_map<std::string_view, FloatType> table{
        { "left", FloatType::Left },
        { "right", FloatType::Right },
        { "inline-start", FloatType::InlineStart },
        { "inline-end", FloatType::InlineEnd },
    };
    return lookup(table, keyword, FloatType::None);
}

ClearType translateClear(std::string_view keyword)
{
    static const std::unordered_map<std::string_view, ClearType> table{
        { "left", ClearType::Left },
        { "right", ClearType::Right },
        { "both", ClearType::Both },
        { "inline-start", ClearType::InlineStart },
        { "inline-end", ClearType::InlineEnd },
    };
    return lookup(table, keyword, ClearType::None);
}

JustifyItemsType translateJustifyItems(std::string_view keyword)
{
    // Several spellings share one result: "left", "start", "flex-start" and "inline-start" all
    // give Start, whatever the writing direction.
    static const std::unordered_map<std::string_view, JustifyItemsType> table{
        { "center", JustifyItemsType::Center },
        { "left", JustifyItemsType::Start },
        { "flex-start", JustifyItemsType::Start },
        { "start", JustifyItemsType::Start },
        { "inline-start", JustifyItemsType::Start },
        { "right", JustifyItemsType::End },
        { "flex-end", JustifyItemsType::End },
        { "end", JustifyItemsType::End },
        { "inline-end", JustifyItemsType::End },
    };
    return lookup(table, keyword, JustifyItemsType::None);
}

WidgetEvents translateEventListener(std::string_view name)
{
    if (name == "text-click")
        return EVENT_TEXT_CLICK;
    if (name == "text-hover")
        return EVENT_TEXT_HOVER;
    return EVENT_NONE;
}

namespace {

template<typename T>
T holdLength(T value, std::string_view text)
{
    // The bound is a power of two, so it converts to float exactly. A value of 20000000 comes back
    // as 16777216 and -20000000 as -16777216, each with a logged error; values on the bound itself
    // pass silently.
    const auto bound = static_cast<T>(MAX_LENGTH);
    const T held = std::clamp(value, -bound, bound);
    if (held != value)
        g_logger.traceError("invalid CSS length '{}'", text);
    return held;
}

}

int clampLength(int64_t value, std::string_view text) { return static_cast<int>(holdLength(value, text)); }

float clampLength(float value, std::string_view text) { return holdLength(value, text); }

template<>
int readLength<int>(const ZTMLNode& node)
{
    // The widening to int64_t picks the overload: a plain int converts equally well to int64_t and
    // to float, so the call would be ambiguous.
    return clampLength(int64_t{ node.value<int>() }, node.value());
}

template<>
Size readLength<Size>(const ZTMLNode& node)
{
    const Size size = node.value<Size>();
    // The text is read once and shared by both numbers; each one out of range logs its own error
    // with the whole text.
    const std::string text = node.value();
    return { clampLength(int64_t{ size.width() }, text), clampLength(int64_t{ size.height() }, text) };
}

template<>
Point readLength<Point>(const ZTMLNode& node)
{
    const Point point = node.value<Point>();
    const std::string text = node.value();
    return { clampLength(int64_t{ point.x }, text), clampLength(int64_t{ point.y }, text) };
}

template<>
Rect readLength<Rect>(const ZTMLNode& node)
{
    const Rect rect = node.value<Rect>();
    const std::string text = node.value();
    // Position and size are held one by one, so the far edge of the rectangle, x plus width, may
    // still lie beyond MAX_LENGTH.
    return { clampLength(int64_t{ rect.x() }, text), clampLength(int64_t{ rect.y() }, text),
        clampLength(int64_t{ rect.width() }, text), clampLength(int64_t{ rect.height() }, text) };
}

int parseRoundedLength(std::string_view text) { return clampLength(stdext::parseRoundedInt(text), text); }

}
