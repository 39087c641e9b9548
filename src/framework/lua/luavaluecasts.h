#pragma once

// Conversions between native values and the values on the stack of g_lua:
//   luavalue_cast(index, out) reads the value at index into out and reports whether it fits;
//     it pops nothing and throws nothing of its own.
//   luavalue_push(value) pushes the Lua form of value and returns the number of values pushed.
// Other layers add overloads for their own types next to those types (found by argument-
// dependent lookup). Lua thread only.

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"
#include "framework/ztml/declarations.h"

// Integers that Lua reads through their low 32 bits and pushes as a signed 32-bit integer.
template<typename T>
concept LuaSmallInteger = std::same_as<T, int> || std::same_as<T, int16_t> || std::same_as<T, int8_t> ||
    std::same_as<T, uint16_t> || std::same_as<T, uint8_t> || std::is_enum_v<T>;

// Values that Lua receives as a plain number (a double).
template<typename T>
concept LuaNumber = std::same_as<T, uint32_t> || std::same_as<T, int64_t> || std::same_as<T, uint64_t> ||
    std::same_as<T, float> || std::same_as<T, double>;

template<typename M>
concept LuaStringMap = requires {
    typename M::key_type;
    typename M::mapped_type;
} && std::same_as<typename M::key_type, std::string> && std::same_as<typename M::mapped_type, std::string>;

// Containers of single values (not texts, not maps).
template<typename C>
concept LuaSequence = std::ranges::forward_range<C> && !requires { typename C::mapped_type; } &&
    !std::convertible_to<const C&, std::string_view>;

// The number conversions of Lua with a defined result for every input: the number truncated
// toward zero and saturated to 64 bits (NaN gives 0), then cut to the target's low bits.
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

// Integers and floating-point numbers
bool luavalue_cast(int index, int& value);
bool luavalue_cast(int index, int16_t& value);
bool luavalue_cast(int index, int8_t& value);
bool luavalue_cast(int index, uint16_t& value);
bool luavalue_cast(int index, uint8_t& value);
bool luavalue_cast(int index, uint32_t& value);
// Only whole numbers from 0 to 2^53, which a double holds exactly.
bool luavalue_cast(int index, uint64_t& value);
bool luavalue_cast(int index, double& value);
bool luavalue_cast(int index, float& value);

// Enumerations take any integer: the enumerator need not exist.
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
// The bytes up to the first zero byte; valid while the string stays on the stack (readValue
// keeps it alive until the running native call returns).
bool luavalue_cast(int index, std::string_view& value);
int luavalue_push(const std::string& value);
int luavalue_push(std::string_view value);
// nil for a null pointer.
int luavalue_push(const char* value);

// Geometry and colour
bool luavalue_cast(int index, TSize<int>& size);
bool luavalue_cast(int index, TPoint<int>& point);
bool luavalue_cast(int index, TRect<int>& rect);
bool luavalue_cast(int index, Color& color);
int luavalue_push(const TSize<int>& size);
int luavalue_push(const TPoint<int>& point);
int luavalue_push(const TRect<int>& rect);
int luavalue_push(const Color& color);

// Markup nodes: a table becomes a tree of nodes, a node its table form (nil for null).
bool luavalue_cast(int index, ZTMLNodePtr& node);
int luavalue_push(const ZTMLNodePtr& node);

// Objects: nil reads as null and a null pointer pushes nil; an object of another class reads
// as null.
template<typename T>
    requires std::derived_from<T, LuaObject>
bool luavalue_cast(int index, std::shared_ptr<T>& object);
template<typename T>
    requires std::derived_from<T, LuaObject>
int luavalue_push(const std::shared_ptr<T>& object);

// Containers read from tables: values that do not convert are skipped.
template<typename T>
    requires LuaSmallInteger<T>
bool luavalue_cast(int index, std::vector<T>& values);
bool luavalue_cast(int index, std::vector<std::string>& values);
bool luavalue_cast(int index, std::map<std::string, std::string>& values);
template<typename K, typename V>
    requires(LuaSmallInteger<K> && LuaSmallInteger<V>)
bool luavalue_cast(int index, std::map<K, V>& values);

// Containers pushed as tables: sequences at keys 1..n, text maps by key.
template<typename C>
    requires LuaSequence<C>
int luavalue_push(const C& values);
template<typename M>
    requires LuaStringMap<M>
int luavalue_push(const M& values);
// A tuple on its own pushes its members as separate values; inside a sequence it becomes a
// table of its members at keys 1..n.
template<typename... T>
int luavalue_push(const std::tuple<T...>& tuple);
template<typename T>
int luavalue_push_element(const T& value);
template<typename... T>
int luavalue_push_element(const std::tuple<T...>& tuple);

namespace luavalue_detail {
// Integer rule of the readers: numbers, numeric strings and nil (0) convert.
bool toInteger(int index, int64_t& value);
}

template<typename T>
    requires std::derived_from<T, LuaObject>
bool luavalue_cast(int index, std::shared_ptr<T>& object)
{
    if (g_lua.isNil(index)) {
        object = nullptr;
        return true;
    }
    const LuaObjectPtr* holder = g_lua.toObjectHolder(index);
    if (!holder)
        return false;
    if constexpr (std::same_as<T, LuaObject>)
        object = *holder;
    else
        object = std::dynamic_pointer_cast<T>(*holder);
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

template<typename T>
    requires LuaSmallInteger<T>
bool luavalue_cast(int index, std::vector<T>& values)
{
    if (!g_lua.isTable(index))
        return false;
    values.clear();
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    g_lua.pushNil();
    while (g_lua.next(table)) {
        T value{};
        if (luavalue_cast(-1, value))
            values.push_back(value);
        g_lua.pop();
    }
    return true;
}

template<typename K, typename V>
    requires(LuaSmallInteger<K> && LuaSmallInteger<V>)
bool luavalue_cast(int index, std::map<K, V>& values)
{
    if (!g_lua.isTable(index))
        return false;
    values.clear();
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    g_lua.pushNil();
    while (g_lua.next(table)) {
        K key{};
        V value{};
        if (luavalue_cast(-1, value) && luavalue_cast(-2, key))
            values[key] = value;
        g_lua.pop();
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
    requires LuaStringMap<M>
int luavalue_push(const M& values)
{
    g_lua.createTable(0, static_cast<int>(values.size()));
    for (const auto& [key, value] : values) {
        g_lua.pushString(key);
        g_lua.pushString(value);
        g_lua.rawSet();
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
    g_lua.newTable();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Members are set from the last to the first.
        constexpr std::size_t count = sizeof...(I);
        ((luavalue_push_element(std::get<count - 1 - I>(tuple)), g_lua.rawSeti(static_cast<int>(count - I))), ...);
    }(std::index_sequence_for<T...>{});
    return 1;
}

#include "framework/lua/luacalls.h"
