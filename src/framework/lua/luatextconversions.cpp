/*
 * Each conversion hands its input to stdext::castOrDefault along with the fallback for a failed
 * cast: a default-constructed value when reading text, an empty string when writing it. A caller
 * therefore cannot tell a bad text from one that spells the default.
 */
#include "framework/lua/luatextconversions.h"

#include "framework/lua/castordefault.h"

namespace luatext {

TRect<int> torect(std::string_view text) { return stdext::castOrDefault(text, TRect<int>()); }
TPoint<int> topoint(std::string_view text) { return stdext::castOrDefault(text, TPoint<int>()); }
Color tocolor(std::string_view text) { return stdext::castOrDefault(text, Color()); }
TSize<int> tosize(std::string_view text) { return stdext::castOrDefault(text, TSize<int>()); }

std::string recttostring(const TRect<int>& rect) { return stdext::castOrDefault(rect, std::string()); }
std::string pointtostring(const TPoint<int>& point) { return stdext::castOrDefault(point, std::string()); }
std::string colortostring(const Color& color) { return stdext::castOrDefault(color, std::string()); }
std::string sizetostring(const TSize<int>& size) { return stdext::castOrDefault(size, std::string()); }

} // namespace luatext
