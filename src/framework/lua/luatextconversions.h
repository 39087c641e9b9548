#pragma once

// The scripts' global conversions between text and the geometry and colour values. Text that
// does not hold a value of the type (leftover characters, trailing blanks included) gives the
// type's default value, never an error.

#include <string>
#include <string_view>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"

namespace luatext {

// "x y width height"
TRect<int> torect(std::string_view text);
// "x y"
TPoint<int> topoint(std::string_view text);
// The colour text forms of Color.
Color tocolor(std::string_view text);
// "width height"
TSize<int> tosize(std::string_view text);

std::string recttostring(const TRect<int>& rect);
std::string pointtostring(const TPoint<int>& point);
// "#rrggbbaa"
std::string colortostring(const Color& color);
std::string sizetostring(const TSize<int>& size);

} // namespace luatext
