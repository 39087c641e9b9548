/*
 * Moves values between the Lua stack and native numbers, texts, geometry and colours. Integer
 * readers share one path: toInteger accepts the slot, luaNumberToInteger truncates and saturates,
 * and lowBits cuts to the target width; only uint64_t goes through the double reader. Geometry and
 * colour readers try a table, then nil, then text, and their pushers build a new table with the
 * same field names. Everything acts on the current state of g_lua, so a native function called
 * from a coroutine has to switch to that state first.
 */
#include "framework/lua/luavaluecasts.h"

#include <cmath>
#include <limits>

#include <lua.hpp>

#include "framework/core/cast.h"

namespace {

lua_State* state() { return g_lua.getLuaState(); }

// Low bits of a 64-bit integer, without the implementation-defined narrowing of signed types.
template<typename T>
T lowBits(int64_t value)
{
    // Goes through unsigned types, where cutting wraps by definition: 4294967295 as int32_t gives
    // -1.
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<uint64_t>(value)));
}

bool toWideInteger(int index, int64_t& value) { return luavalue_detail::toInteger(index, value); }

// The text of a string or number without turning a number slot into a string.
bool textOf(int index, std::string& text)
{
    lua_State* L = state();
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    // lua_tolstring rewrites a number in its own slot, so it works on a pushed copy. The text is
    // copied out before the pop, after which Lua may free it.
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* data = lua_tolstring(L, -1, &length);
    text.assign(data, length);
    lua_pop(L, 1);
    return true;
}

// An integer field of the table at index: missing or non-numeric fields give 0.
int64_t integerField(int index, std::string_view key)
{
    // The index is used before anything is pushed, so a negative one still names the table.
    g_lua.getField(key, index);
    const int64_t value = g_lua.toInteger(-1);
    g_lua.pop();
    return value;
}

int32_t intField(int index, std::string_view key) { return lowBits<int32_t>(integerField(index, key)); }

void setIntegerField(std::string_view key, int64_t value)
{
    // Expects the table on top of the stack. A double holds 32-bit fields and the 33-bit widths of
    // a rectangle exactly.
    g_lua.pushNumber(static_cast<double>(value));
    g_lua.setField(key);
}

} // namespace

// Truncates toward zero, so -2.7 gives -2. The range checks come before the cast because casting a
// double outside the target range is undefined.
int64_t luaNumberToInteger(double number)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::isnan(number))
        return 0;
    // The largest int64_t is 2^63 - 1, so 2^63 itself must saturate. The lower check is strict
    // because -2^63 still fits.
    if (number >= limit)
        return std::numeric_limits<int64_t>::max();
    if (number < -limit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(number);
}

namespace luavalue_detail {

// Leaves value untouched on failure. Booleans, tables and text that is not a number fail, while
// "0x10" reads as 16.
bool toInteger(int index, int64_t& value)
{
    lua_State* L = state();
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        value = 0;
        return true;
    case LUA_TNUMBER:
        value = luaNumberToInteger(lua_tonumber(L, index));
        return true;
    case LUA_TSTRING:
        if (!lua_isnumber(L, index))
            return false;
        value = luaNumberToInteger(lua_tonumber(L, index));
        return true;
    default:
        return false;
    }
}

// A relative index would name another slot once a key is pushed: -1 with 5 slots becomes 5.
// Positive indices and pseudo-indices such as the registry do not move and pass unchanged.
int traversalIndex(int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(state()) + index + 1 : index;
}

} // namespace luavalue_detail

// Lua's own truth rule, which never fails: nil and false read as false, anything else as true, the
// number 0 included.
bool luavalue_cast(int index, bool& value)
{
    value = lua_toboolean(state(), index) != 0;
    return true;
}

template<typename T>
static bool castSmallInteger(int index, T& value)
{
    int64_t wide = 0;
    if (!toWideInteger(index, wide))
        return false;
    // Values that are too large wrap instead of failing: 70000 as int16_t gives 4464, and -1 as
    // uint8_t gives 255.
    value = lowBits<T>(lowBits<int32_t>(wide));
    return true;
}

bool luavalue_cast(int index, int& value) { return castSmallInteger(index, value); }
bool luavalue_cast(int index, int16_t& value) { return castSmallInteger(index, value); }
bool luavalue_cast(int index, int8_t& value) { return castSmallInteger(index, value); }
bool luavalue_cast(int index, uint16_t& value) { return castSmallInteger(index, value); }
bool luavalue_cast(int index, uint8_t& value) { return castSmallInteger(index, value); }

bool luavalue_cast(int index, uint32_t& value)
{
    int64_t wide = 0;
    if (!toWideInteger(index, wide))
        return false;
    // Negative numbers wrap to the upper half: -1 gives 4294967295.
    value = lowBits<uint32_t>(wide);
    return true;
}

bool luavalue_cast(int index, int64_t& value) { return toWideInteger(index, value); }

// Refuses what does not fit instead of wrapping it, so -1 and 1.5 fail. Nil still reads as 0
// through the double reader.
bool luavalue_cast(int index, uint64_t& value)
{
    constexpr double maxExact = 9007199254740992.0; // 2^53
    double number = 0;
    if (!luavalue_cast(index, number))
        return false;
    if (!std::isfinite(number) || number < 0 || number > maxExact || std::trunc(number) != number)
        return false;
    value = static_cast<uint64_t>(number);
    return true;
}

bool luavalue_cast(int index, double& value)
{
    lua_State* L = state();
    const int type = lua_type(L, index);
    if (type == LUA_TNIL) {
        value = 0;
        return true;
    }
    // lua_tonumber gives 0 for values it cannot convert, so without this check a table would read
    // as a real zero.
    if (type != LUA_TNUMBER && !(type == LUA_TSTRING && lua_isnumber(L, index)))
        return false;
    value = lua_tonumber(L, index);
    return true;
}

bool luavalue_cast(int index, float& value)
{
    double number = 0;
    if (!luavalue_cast(index, number))
        return false;
    // Beyond the float range the rounding gives an infinity, written out to stay defined.
    constexpr double maxFloat = std::numeric_limits<float>::max();
    // NaN fails both comparisons and reaches the plain cast, which keeps it NaN.
    if (number > maxFloat)
        value = std::numeric_limits<float>::infinity();
    else if (number < -maxFloat)
        value = -std::numeric_limits<float>::infinity();
    else
        value = static_cast<float>(number);
    return true;
}

// Never fails: values other than strings and numbers clear the text. A number is turned into a
// string in its slot, so a key read during a traversal must be a copy.
bool luavalue_cast(int index, std::string& value)
{
    lua_State* L = state();
    size_t length = 0;
    const char* data = lua_isstring(L, index) ? lua_tolstring(L, index, &length) : nullptr;
    if (data)
        value.assign(data, length);
    else
        value.clear();
    return true;
}

bool luavalue_cast(int index, std::string_view& value)
{
    lua_State* L = state();
    size_t length = 0;
    // For a number, the view points to the string that has just replaced it in the slot.
    const char* data = lua_isstring(L, index) ? lua_tolstring(L, index, &length) : nullptr;
    value = data ? std::string_view(data, length) : std::string_view("");
    return true;
}

int luavalue_push(const std::string& value)
{
    g_lua.pushString(value);
    return 1;
}

int luavalue_push(std::string_view value)
{
    g_lua.pushString(value);
    return 1;
}

int luavalue_push(const char* value)
{
    if (value)
        g_lua.pushString(value);
    else
        g_lua.pushNil();
    return 1;
}

// A table is always accepted, with 0 for a missing field. Values that are neither table, nil,
// string nor number have no text and fail.
bool luavalue_cast(int index, TSize<int>& size)
{
    if (g_lua.isTable(index)) {
        size = TSize<int>(intField(index, "width"), intField(index, "height"));
        return true;
    }
    if (g_lua.isNil(index)) {
        size = TSize<int>(0, 0);
        return true;
    }
    std::string text;
    return textOf(index, text) && stdext::parseIntPair(text, size);
}

bool luavalue_cast(int index, TPoint<int>& point)
{
    if (g_lua.isTable(index)) {
        point = TPoint<int>(intField(index, "x"), intField(index, "y"));
        return true;
    }
    if (g_lua.isNil(index)) {
        point = TPoint<int>(0, 0);
        return true;
    }
    std::string text;
    return textOf(index, text) && stdext::cast(text, point);
}

bool luavalue_cast(int index, TRect<int>& rect)
{
    if (g_lua.isTable(index)) {
        const int64_t x = integerField(index, "x");
        const int64_t y = integerField(index, "y");
        rect = TRect<int>();
        // The edges are inclusive: x 10 and width 5 give left 10 and right 14. A missing width
        // counts as 0 and puts right at x - 1.
        rect.setLeft(lowBits<int32_t>(x));
        rect.setTop(lowBits<int32_t>(y));
        // Wraps like the 32-bit fields themselves instead of overflowing.
        rect.setRight(lowBits<int32_t>(static_cast<int64_t>(lowBits<int32_t>(x)) + intField(index, "width") - 1));
        rect.setBottom(lowBits<int32_t>(static_cast<int64_t>(lowBits<int32_t>(y)) + intField(index, "height") - 1));
        return true;
    }
    if (g_lua.isNil(index)) {
        rect = TRect<int>();
        return true;
    }
    std::string text;
    return textOf(index, text) && stdext::cast(text, rect);
}

bool luavalue_cast(int index, Color& color)
{
    if (g_lua.isTable(index)) {
        // All four channels are then set from the table, so white does not show through: a table
        // without "a" gets alpha 0.
        color = Color::white;
        color.setRed(intField(index, "r"));
        color.setGreen(intField(index, "g"));
        color.setBlue(intField(index, "b"));
        color.setAlpha(intField(index, "a"));
        return true;
    }
    if (g_lua.isNil(index)) {
        color = Color::white;
        return true;
    }
    std::string text;
    return textOf(index, text) && stdext::cast(text, color);
}

int luavalue_push(const TSize<int>& size)
{
    g_lua.createTable(0, 2);
    setIntegerField("width", size.width());
    setIntegerField("height", size.height());
    return 1;
}

int luavalue_push(const TPoint<int>& point)
{
    g_lua.createTable(0, 2);
    setIntegerField("x", point.x);
    setIntegerField("y", point.y);
    return 1;
}

int luavalue_push(const TRect<int>& rect)
{
    g_lua.createTable(0, 4);
    setIntegerField("x", rect.left());
    setIntegerField("y", rect.top());
    // Reverses the reader, 14 - 10 + 1 giving width 5. The subtraction is done in 64 bits because
    // edges at both ends of the int range are too far apart for an int.
    setIntegerField("width", static_cast<int64_t>(rect.right()) - rect.left() + 1);
    setIntegerField("height", static_cast<int64_t>(rect.bottom()) - rect.top() + 1);
    return 1;
}

// Each setField takes the value just pushed and stores it in the table below, so the table is on
// top again at the end.
int luavalue_push(const Device& device)
{
    g_lua.createTable(0, 2);
    luavalue_push(device.type);
    g_lua.setField("type");
    luavalue_push(device.os);
    g_lua.setField("os");
    return 1;
}

// The field names must match those the Color reader looks up, or a colour handed to a script would
// not read back.
int luavalue_push(const Color& color)
{
    g_lua.createTable(0, 4);
    setIntegerField("r", color.r());
    setIntegerField("g", color.g());
    setIntegerField("b", color.b());
    setIntegerField("a", color.a());
    return 1;
}
