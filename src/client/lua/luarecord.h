#pragma once

// One conversion for every declared record (recordfields.h): pushes a table with the declared
// keys whose conditions hold for the session's version and features, and reads such a table back.
// Members convert through their own luavalue overloads, so nested records and lists of records
// need nothing more. Include from .cpp files only. Lua thread only.

#include "client/lua/recordfields.h"
#include "framework/lua/luavaluecasts.h"

template<typename R>
concept DeclaredRecord = requires { RecordFields<R>::fields; };

// An empty optional member leaves its key out of the table (a nil field is no key).
template<typename T>
int luavalue_push(const std::optional<T>& value)
{
    if (value)
        return luavalue_push(*value);
    g_lua.pushNil();
    return 1;
}

namespace record {
// Whether a key with this condition belongs to the table under the session's current settings.
bool applies(const When& when);

// The conversions themselves, for records whose fields only one .cpp file declares: it defines
// the record's luavalue_push / luavalue_cast overloads with these.
template<typename R>
int push(const R& value)
{
    constexpr auto& fields = RecordFields<R>::fields;
    g_lua.createTable(0, static_cast<int>(std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>));
    std::apply(
        [&](const auto&... field) {
            ((record::applies(field.when) ? (luavalue_push(value.*(field.member)), g_lua.setField(field.key)) : void()), ...);
        },
        fields);
    return 1;
}

// Keys that are missing or do not convert leave their members as they were.
template<typename R>
bool read(int index, R& value)
{
    if (!g_lua.isTable(index))
        return false;
    const int table = luavalue_detail::traversalIndex(index);
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    if (!record::applies(field.when))
                        return;
                    g_lua.getField(field.key, table);
                    std::remove_cvref_t<decltype(value.*(field.member))> read{};
                    if (!g_lua.isNil(-1) && luavalue_cast(-1, read))
                        value.*(field.member) = std::move(read);
                    g_lua.pop();
                }(),
                ...);
        },
        RecordFields<R>::fields);
    return true;
}

}

template<DeclaredRecord R>
int luavalue_push(const R& value)
{
    return record::push(value);
}

template<DeclaredRecord R>
bool luavalue_cast(int index, R& value)
{
    return record::read(index, value);
}
