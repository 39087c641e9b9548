#pragma once

// Conversions between native values and the values on the stack of g_lua:
//   luavalue_cast(index, out) reads the value at index into out and reports whether it fits;
//     it pops nothing and throws nothing of its own.
//   luavalue_push(value) pushes the Lua form of value and returns the number of values pushed.
// Other layers add overloads for their own types next to those types (found by argument-
// dependent lookup). Lua thread only.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/device.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"
#include "framework/ztml/declarations.h"

// Integers and enumerations that Lua receives as an integer: everything narrower than 32 bits,
// signed 32-bit integers and every enumeration (a one-byte one zero-extended, a four-byte one as
// its signed 32-bit value).
template<typename T>
concept LuaSmallInteger = std::is_enum_v<T> ||(std::integral<T> && !std::same_as<T, bool> && (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)));

// Values that Lua receives as a plain number (a double): floating-point values, unsigned 32-bit
// and all 64-bit integers, so that values above 2^31 keep their sign.
template<typename T>
concept LuaNumber = std::floating_point<T> ||(std::integral<T> && !std::same_as<T, bool> && !LuaSmallInteger<T>);

// Containers of single values (not texts, not maps).
template<typename C>
concept LuaSequence = std::ranges::forward_range<C> && !requires
{
    typename C::mapped_type;
}
&&!std::convertible_to<const C&, std::string_view>;

// Containers with keys and values.
template<typename M>
concept LuaMap = std::ranges::forward_range<M> && requires
{
    typename M::key_type;
    typename M::mapped_type;
};

// Sequences that a table's values are appended to, in traversal order.
template<typename C>
concept LuaAppendable = LuaSequence<C> && requires(C c, typename C::value_type v)
{
    c.push_back(std::move(v));
};

// Sets that a table's values are inserted into.
template<typename C>
concept LuaInsertable = LuaSequence<C> && !LuaAppendable<C> && requires(C c, typename C::value_type v)
{
    typename C::key_type;
    c.insert(std::move(v));
};

// The number conversions of Lua with a defined result for every input: the number truncated
// toward zero and saturated to 64 bits (NaN gives 0), then cut to the target's low bits. This is
// the one rule of every integer read.
int64_t luaNumberToInteger(double number);

// bool
bool luavalue_cast(int index, bool& value);
template<typename T>
requires std::same_as<T, bool>
int luavalue_push(T value)
{
    g_lua.pushBoolean(value);
    return 1;
}

// Integers and floating-point numbers: numbers, numeric strings and nil (0) convert.
bool luavalue_cast(int index, int& value);
bool luavalue_cast(int index, int16_t& value);
bool luavalue_cast(int index, int8_t& value);
bool luavalue_cast(int index, uint16_t& value);
bool luavalue_cast(int index, uint8_t& value);
bool luavalue_cast(int index, uint32_t& value);
bool luavalue_cast(int index, int64_t& value);
// Only whole numbers from 0 to 2^53, which a double holds exactly.
bool luavalue_cast(int index, uint64_t& value);
bool luavalue_cast(int index, double& value);
bool luavalue_cast(int index, float& value);

// The other spellings of the 64-bit integers read like their fixed-width twins.
template<typename T>
requires(std::same_as<T, long long> && !std::same_as<long long, int64_t>) bool luavalue_cast(int index, T& value)
{
    int64_t wide = 0;
    if (!luavalue_cast(index, wide))
        return false;
    value = wide;
    return true;
}
template<typename T>
requires(std::same_as<T, unsigned long long> && !std::same_as<unsigned long long, uint64_t>) bool luavalue_cast(int index, T& value)
{
    uint64_t wide = 0;
    if (!luavalue_cast(index, wide))
        return false;
    value = wide;
    return true;
}

// Enumerations take any integer, kept in the enumeration's width: the enumerator need not exist.
template<typename E>
requires std::is_enum_v<E>
bool luavalue_cast(int index, E& value)
{
    int number = 0;
    if (!luavalue_cast(index, number))
        return false;
    value = static_cast<E>(static_cast<std::underlying_type_t<E>>(number));
    return true;
}

template<typename T>
requires LuaSmallInteger<T>
int luavalue_push(T value)
{
    g_lua.pushInteger(static_cast<int32_t>(value));
    return 1;
}

template<typename T>
requires LuaNumber<T>
int luavalue_push(T value)
{
    g_lua.pushNumber(static_cast<double>(value));
    return 1;
}

// Texts
bool luavalue_cast(int index, std::string& value);
// The whole text of a string (zero bytes included) or of a number; empty for other values.
// Valid while the string is referenced: readValue keeps it referenced until the running native
// call returns.
bool luavalue_cast(int index, std::string_view& value);
int luavalue_push(const std::string& value);
int luavalue_push(std::string_view value);
// nil for a null pointer.
int luavalue_push(const char* value);

// Geometry and colour: tables, their text forms, and nil (a zero point or size, the empty
// rectangle, white).
bool luavalue_cast(int index, TSize<int>& size);
bool luavalue_cast(int index, TPoint<int>& point);
bool luavalue_cast(int index, TRect<int>& rect);
bool luavalue_cast(int index, Color& color);
int luavalue_push(const TSize<int>& size);
int luavalue_push(const TPoint<int>& point);
int luavalue_push(const TRect<int>& rect);
int luavalue_push(const Color& color);

// The device descriptor: {type, os} as integers.
int luavalue_push(const Device& device);

// Markup nodes: a table becomes a tree of nodes, a node its table form (nil for null).
bool luavalue_cast(int index, ZTMLNodePtr& node);
int luavalue_push(const ZTMLNodePtr& node);

// Objects: nil reads as null and a null pointer pushes nil; an object of another class reads
// as null; any other value fails.
template<typename T>
requires std::derived_from<T, LuaObject>
bool luavalue_cast(int index, std::shared_ptr<T>& object);
template<typename T>
requires std::derived_from<T, LuaObject>
int luavalue_push(const std::shared_ptr<T>& object);

// Containers read from tables (any other value fails): the values in traversal order, keys
// ignored, except for maps, whose keys are read from a copy. Elements that do not convert are
// left out.
template<typename C>
requires LuaAppendable<C> || LuaInsertable<C>
bool luavalue_cast(int index, C& values);
template<typename M>
requires LuaMap<M>
bool luavalue_cast(int index, M& values);

// Containers pushed as new tables: sequences at keys 1..n (a null object leaves its index
// empty), maps by their pushed keys.
template<typename C>
requires LuaSequence<C>
int luavalue_push(const C& values);
template<typename M>
requires LuaMap<M>
int luavalue_push(const M& values);
// A tuple on its own pushes its members as separate values; inside a container it becomes a
// table of its members at keys 1..n.
template<typename... T>
int luavalue_push(const std::tuple<T...>& tuple);
template<typename T>
int luavalue_push_element(const T& value);
template<typename... T>
int luavalue_push_element(const std::tuple<T...>& tuple);

// Lua functions as callbacks held by weak reference (defined in luacallback.h).
template<typename... Args>
bool luavalue_cast(int index, std::function<void(Args...)>& callback);

namespace luavalue_detail {
// Integer rule of the readers: numbers, numeric strings and nil (0) convert.
bool toInteger(int index, int64_t& value);
// The stack index of a table that stays valid while a traversal pushes above it.
int traversalIndex(int index);
}

template<typename T>
requires std::derived_from<T, LuaObject>
bool luavalue_cast(int index, std::shared_ptr<T>& object)
{
    const LuaObjectPtr* holder = g_lua.toObjectHolder(index);
    if (!holder) {
        if (!g_lua.isNil(index))
            return false;
        object = nullptr;
        return true;
    }
    if constexpr (std::same_as<T, LuaObject>) {
        object = *holder;
    } else {
        // The aliasing constructor shares the holder's ownership without a second cast. Most
        // objects are of exactly the class asked for, which a type comparison settles cheaply.
        LuaObject* raw = holder->get();
        T* cast = nullptr;
        if constexpr (requires { static_cast<T*>(raw); }) {
            if (raw && typeid(*raw) == typeid(T))
                cast = static_cast<T*>(raw);
        }
        if (!cast)
            cast = dynamic_cast<T*>(raw);
        if (cast)
            object = std::shared_ptr<T>(*holder, cast);
        else
            object = nullptr;
    }
    return true;
}

template<typename T>
requires std::derived_from<T, LuaObject>
int luavalue_push(const std::shared_ptr<T>& object)
{
    if (!object) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.pushObject(object);
    return 1;
}

template<typename C>
requires LuaAppendable<C> || LuaInsertable<C>
bool luavalue_cast(int index, C& values)
{
    if (!g_lua.isTable(index))
        return false;
    const int table = luavalue_detail::traversalIndex(index);
    g_lua.pushNil();
    while (g_lua.next(table)) {
        typename C::value_type value{};
        if (luavalue_cast(-1, value)) {
            if constexpr (LuaAppendable<C>)
                values.push_back(std::move(value));
            else
                values.insert(std::move(value));
        }
        g_lua.pop();
    }
    return true;
}

template<typename M>
requires LuaMap<M>
bool luavalue_cast(int index, M& values)
{
    if (!g_lua.isTable(index))
        return false;
    const int table = luavalue_detail::traversalIndex(index);
    g_lua.pushNil();
    while (g_lua.next(table)) {
        typename M::mapped_type value{};
        typename M::key_type key{};
        // A copy of the key: converting a number key in place would break the traversal.
        g_lua.pushValue(-2);
        const bool converted = luavalue_cast(-2, value) && luavalue_cast(-1, key);
        g_lua.pop(2);
        if (converted)
            values.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
}

template<typename C>
requires LuaSequence<C>
int luavalue_push(const C& values)
{
    const auto size = std::ranges::distance(values);
    g_lua.createTable(static_cast<int>(size), 0);
    int n = 0;
    for (const auto& value : values) {
        luavalue_push_element(value);
        g_lua.rawSeti(++n);
    }
    return 1;
}

template<typename M>
requires LuaMap<M>
int luavalue_push(const M& values)
{
    g_lua.createTable(0, static_cast<int>(std::ranges::distance(values)));
    for (const auto& [key, value] : values) {
        luavalue_push_element(key);
        luavalue_push_element(value);
        g_lua.rawSet(-3);
    }
    return 1;
}

template<typename... T>
int luavalue_push(const std::tuple<T...>& tuple)
{
    return std::apply([](const auto&... members) { return (0 + ... + luavalue_push(members)); }, tuple);
}

template<typename T>
int luavalue_push_element(const T& value)
{
    return luavalue_push(value);
}

template<typename... T>
int luavalue_push_element(const std::tuple<T...>& tuple)
{
    g_lua.createTable(static_cast<int>(sizeof...(T)), 0);
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        ((luavalue_push_element(std::get<I>(tuple)), g_lua.rawSeti(static_cast<int>(I + 1))), ...);
    }
    (std::index_sequence_for<T...>{});
    return 1;
}

#include "framework/lua/luacallback.h"
#include "framework/lua/luacalls.h"

// Stores the Lua form of value under key in the table at the top of the stack.
template<typename T>
void luavalue_setField(std::string_view key, const T& value)
{
    luavalue_push(value);
    g_lua.setField(key);
}
