#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/color.h"
#include "framework/core/rect.h"
#include "framework/ui/declarations.h"
#include "framework/ztml/declarations.h"

// The value syntaxes of style properties that are more than one typed read: shorthands and
// keyword tables. Pure functions, so that the style reader only routes their results.
namespace Fw {
// Trimmed and lower-cased: "first" 1, "last" 2, anything else 0.
AutoFocusPolicy translateAutoFocusPolicy(std::string_view name);
}

namespace uistyle {

struct Border
{
    int width{ 0 };
    Color color;
};

// "1 solid red", "red thick", "none": nullopt when a width or a colour is missing.
std::optional<Border> parseBorder(std::string_view value);

// The four sides (top, right, bottom, left) of a "margin" or "padding" value of one to four
// tokens. Margins use the first four of longer lists; paddings refuse them (nullopt).
std::optional<std::array<std::string, 4>> parseBoxSides(std::string_view value, bool isMargin);

// Keywords already lower-cased; nullopt for a display keyword that is not in the table.
std::optional<DisplayType> translateDisplay(std::string_view keyword);
PositionType translatePosition(std::string_view keyword);
FloatType translateFloat(std::string_view keyword);
ClearType translateClear(std::string_view keyword);
// Case matters here: the keyword as written.
JustifyItemsType translateJustifyItems(std::string_view keyword);
// A `WidgetEvents` bit, EVENT_NONE for an unknown name.
WidgetEvents translateEventListener(std::string_view name);

// Lengths (sizes, positions, margins, paddings, spacings) stay within ±2^24: the layouts' float
// lengths hold every whole number up to there, and sums of a few of them stay inside int.
inline constexpr int64_t MAX_LENGTH = int64_t{ 1 } << 24;

// A length read from `text` held within ±MAX_LENGTH; out of it, an error names the text.
int clampLength(int64_t value, std::string_view text);
float clampLength(float value, std::string_view text);

// A node's value read as int, Size, Point or Rect (the node's cast error when it does not read
// as one), each of its numbers held as lengths are.
template<typename T>
T readLength(const ZTMLNode& node);

// A margin or padding: the text's rounded number, held as lengths are.
int parseRoundedLength(std::string_view text);

// Trimmed and lower-cased, a copy.
std::string lowered(std::string_view text, bool trim = false);

}
