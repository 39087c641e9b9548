#pragma once

// Turns typed native callables into LuaNativeFunctions: the arguments are read from the stack
// with readValue (the last one first, since they are popped from the top) and a non-void
// result is pushed with luavalue_push.

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"

namespace luabinder {

// Leaves exactly `count` values in the frame: missing arguments read as nil, extra ones go.
inline void adjustStackSize(LuaInterface* lua, int count)
{
    const int size = lua->stackSize();
    if (size < count) {
        for (int i = size; i < count; ++i)
            lua->pushNil();
    } else {
        lua->pop(size - count);
    }
}

template<typename Tuple, std::size_t N = std::tuple_size_v<Tuple>>
void readArguments(LuaInterface* lua, Tuple& arguments)
{
    if constexpr (N > 0) {
        std::get<N - 1>(arguments) = lua->readValue<std::tuple_element_t<N - 1, Tuple>>();
        readArguments<Tuple, N - 1>(lua, arguments);
    }
}

template<typename Ret, typename F, typename... Args>
LuaNativeFunction bind_fun_specializer(F function)
{
    return [function = std::move(function)](LuaInterface* lua) -> int {
        adjustStackSize(lua, static_cast<int>(sizeof...(Args)));
        std::tuple<std::decay_t<Args>...> arguments;
        readArguments(lua, arguments);
        if constexpr (std::is_void_v<Ret>) {
            std::apply(function, arguments);
            return 0;
        } else {
            return luavalue_push(std::apply(function, arguments));
        }
    };
}

// A member function as a callable whose first argument is the receiver; a nil receiver skips
// the call with a warning.
template<class C, typename Ret, class FC, typename... Args>
auto make_mem_func(Ret (FC::*member)(Args...))
{
    return [member](const std::shared_ptr<C>& object, const std::decay_t<Args>&... args) -> Ret {
        if (!object) {
            g_logger.warning("Lua warning: member function call skipped because the passed object is nil");
            return Ret();
        }
        return (object.get()->*member)(args...);
    };
}

template<class C, typename Ret, class FC, typename... Args>
auto make_mem_func(Ret (FC::*member)(Args...) const)
{
    return [member](const std::shared_ptr<C>& object, const std::decay_t<Args>&... args) -> Ret {
        if (!object) {
            g_logger.warning("Lua warning: member function call skipped because the passed object is nil");
            return Ret();
        }
        return (object.get()->*member)(args...);
    };
}

template<class C, typename Ret, class FC, typename... Args>
LuaNativeFunction bind_mem_fun(Ret (FC::*member)(Args...))
{
    return bind_fun_specializer<Ret, decltype(make_mem_func<C>(member)), std::shared_ptr<C>, Args...>(make_mem_func<C>(member));
}

template<class C, typename Ret, class FC, typename... Args>
LuaNativeFunction bind_mem_fun(Ret (FC::*member)(Args...) const)
{
    return bind_fun_specializer<Ret, decltype(make_mem_func<C>(member)), std::shared_ptr<C>, Args...>(make_mem_func<C>(member));
}

} // namespace luabinder
