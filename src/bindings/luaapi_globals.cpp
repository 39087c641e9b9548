/*
 * Gives scripts global helper functions for converting rectangles, points, colours, sizes and IP
 * addresses to and from text, along with a few string utilities. Most text readers go through
 * textOf, which makes a view and not a copy, so the view is valid only while the lambda's own
 * argument lives.
 */
#include "bindings/luaapi.h"

#include <string_view>

#include "framework/core/cast.h"
#include "framework/core/color.h"
#include "framework/core/net.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/regexmatch.h"
#include "framework/core/size.h"
#include "framework/core/stringutils.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"

namespace {

// The text forms end at the first zero byte, as C strings do.
std::string_view textOf(const std::string& text) { return text.c_str(); }

} // namespace

void luaapi::registerGlobals()
{
    g_lua.exposeGlobalFunction("invalidateEventCache", [] { invalidateEventCache(); });
    // Text that does not convert gives the type's default; only the colour reader's own errors
    // (a bad hexadecimal digit) reach the script.
    g_lua.exposeGlobalFunction("torect", [](const std::string& text) { return stdext::cast<Rect>(textOf(text), Rect()); });
    // With text "1 2", a zero byte and more characters, only "1 2" reaches the conversion.
    g_lua.exposeGlobalFunction("topoint", [](const std::string& text) { return stdext::cast<Point>(textOf(text), Point()); });
    // The fallback is white, whereas the other readers fall back to a default-constructed value.
    g_lua.exposeGlobalFunction("tocolor", [](const std::string& text) { return stdext::cast<Color>(textOf(text), Color::white); });
    g_lua.exposeGlobalFunction("tosize", [](const std::string& text) { return stdext::cast<Size>(textOf(text), Size()); });
    g_lua.exposeGlobalFunction("recttostring", [](const Rect& rect) { return stdext::cast<std::string>(rect); });
    g_lua.exposeGlobalFunction("pointtostring", [](const Point& point) { return stdext::cast<std::string>(point); });
    g_lua.exposeGlobalFunction("colortostring", [](const Color& color) { return stdext::cast<std::string>(color); });
    g_lua.exposeGlobalFunction("sizetostring", [](const Size& size) { return stdext::cast<std::string>(size); });
    g_lua.exposeGlobalFunction("iptostring", [](uint32_t address) { return stdext::iptostring(address); });
    g_lua.exposeGlobalFunction("stringtoip", [](const std::string& text) { return stdext::stringtoip(textOf(text)); });
    g_lua.exposeGlobalFunction("listSubnetAddresses",
        [](uint32_t address, uint8_t prefix) { return stdext::listSubnetAddresses(address, prefix); });
    // Taken by value because ucwords edits its argument in place; the changed copy is what the
    // script receives.
    g_lua.exposeGlobalFunction("ucwords", [](std::string text) {
        stdext::ucwords(text);
        return text;
    });
    // Passes the full strings without textOf, so a zero byte does not shorten them here.
    g_lua.exposeGlobalFunction("regexMatch",
        [](const std::string& text, const std::string& pattern) { return stdext::regexMatch(text, pattern); });
}
