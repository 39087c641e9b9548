#pragma once

// Template bodies of the reads and of the calls from native code into Lua. Include
// luainterface.h (or luaobject.h), which brings this file in after everything it uses.

#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "framework/core/demangle.h"
#include "framework/core/logger.h"
#include "framework/core/statscope.h"
#include "framework/lua/luaexception.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"
#include "framework/lua/luavaluecasts.h"

template<typename T>
T LuaInterface::readValueAt(int index)
{
    T value{};
    // Below an empty frame lies no value of the caller's, so nothing is read there.
    if ((index < 0 && -index > stackSize()) || !luavalue_cast(index, value))
        throwBadValueCast(index, stdext::typeDisplayName<T>());
    return value;
}

template<typename T>
T LuaInterface::readValue()
{
    T value = readValueAt<T>(-1);
    pop();
    return value;
}

// The view refers to a string that is kept alive until the running native call returns, also
// after its value has left the stack.
template<>
std::string_view LuaInterface::readValueAt<std::string_view>(int index);

template<typename... T>
int LuaInterface::pushValues(const T&... values)
{
    return (0 + ... + luavalue_push(values));
}

template<typename... T>
int LuaInterface::luaCallGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    std::optional<StatScope> scope;
    if (!g_stats.isPaused())
        scope.emplace(StatLua, std::string(global) + ":" + std::string(field));

    getGlobal(global);
    // A global that cannot be indexed fails like a handler would, not with an unprotected error.
    if (!isNil() && !readField(field))
        return 0;
    if (isNil()) {
        pop();
        return 0;
    }
    const int numArgs = pushValues(args...);
    return broadcastCall(numArgs, -1);
}

template<int, typename... T>
void LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    if (!isOnLuaThread()) {
        warnOutsideLuaThread(global, field);
        return;
    }
    const int rets = luaCallGlobalField(global, field, args...);
    if (rets > 0)
        pop(rets);
}

template<typename R, typename... T>
requires(!std::is_void_v<R>)
    R LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    if (!isOnLuaThread()) {
        warnOutsideLuaThread(global, field);
        return R();
    }
    const int rets = luaCallGlobalField(global, field, args...);
    if (rets <= 0)
        return R();
    try {
        R result = readValue<R>();
        pop(rets - 1);
        return result;
    } catch (...) {
        pop(rets);
        throw;
    }
}

inline bool LuaObject::isClassEventAbsent(int slot, std::string_view field)
{
    if (m_fieldsTableRef != -1 || !g_stats.isPaused() || !g_lua.hasState())
        return false;
    if (!g_lua.isClassEventAbsent(typeid(*this), slot, field))
        return false;
    // An owner once seen stays until the object is destroyed: the link is copied (two locked
    // counts) only at the object's first look-up. The link to the owner is copied as it is: one
    // to a const object would be locked to convert.
    if (m_presentSlots & OWNER_SEEN)
        return true;
    if (weak_from_this().expired() && !hasAdoptedOwner())
        return false;
    m_presentSlots |= OWNER_SEEN;
    return true;
}

template<typename... T>
int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
{
    return callField(LuaEventName::slotOf(field, false), field, args...);
}

template<typename... T>
int LuaObject::luaCallLuaField(const LuaEventName& event, const T&... args)
{
    return callField(event.slot(), event.name(), args...);
}

template<typename... T>
int LuaObject::callField(int slot, std::string_view field, const T&... args)
{
    if (!LuaInterface::isOnLuaThread()) {
        warnOffLuaThread(field);
        return 0;
    }
    return callFieldOnLuaThread(slot, field, args...);
}

// In the caller's line: most calls end at the class check, and Lua is one call away.
template<typename... T>
[[gnu::always_inline]] inline int LuaObject::callFieldOnLuaThread(int slot, std::string_view field, const T&... args)
{
    // A field that only the class could hold and does not: nil, without asking Lua.
    if (slot >= 0 && isClassEventAbsent(slot, field))
        return -1;
    return callFieldInLua(field, args...);
}

template<typename... T>
[[gnu::noinline]] int LuaObject::callFieldInLua(std::string_view field, const T&... args)
{
    LuaObjectPtr self = weak_from_this().lock();
    if (!self) {
        if (const std::weak_ptr<LuaObject>* owner = adoptedOwner())
            self = owner->lock();
    }
    if (!self) {
        g_logger.warning("({}):luaCallLuaField: Calling lua during object construction is not allowed.", getClassName());
        return -1;
    }

    std::optional<StatScope> scope;
    if (!g_stats.isPaused())
        scope.emplace(StatLua, getClassName() + ":" + std::string(field));

    g_lua.pushObject(self);
    g_lua.pushValue(-1);
    // A failing getter or class chain counts as a failed call, like a failing handler.
    if (!g_lua.readField(field))
        return 0;
    if (g_lua.isNil()) {
        g_lua.pop(2);
        return -1;
    }
    g_lua.insert(-2);
    const int numArgs = 1 + g_lua.pushValues(args...);
    return g_lua.broadcastCall(numArgs, -1);
}

template<int, typename... T>
void LuaObject::callLuaField(std::string_view field, const T&... args)
{
    // The caches belong to the Lua thread: a refused call must not touch them.
    if (!LuaInterface::isOnLuaThread()) {
        luaCallLuaField(field, args...);
        return;
    }
    const int slot = LuaEventName::slotOf(field, true);
    if (slot >= 0 ? isSlotAbsent(slot) : isEventAbsent(field))
        return;

    const int rets = callFieldOnLuaThread(slot, field, args...);
    if (rets > 0)
        g_lua.pop(rets);
    markEventOutcome(slot, field, rets >= 0);
}

// The objects a map area brings fire events by the dozen, most of them heard by nobody: that
// answer is given in the caller's line.
template<int, typename... T>
[[gnu::always_inline]] inline void LuaObject::callLuaField(const LuaEventName& event, const T&... args)
{
    if (event.slot() >= 0 && LuaInterface::isOnLuaThread() && isSlotAnsweredAbsent(event.slot(), event.name()))
        return;
    callEventField(event, args...);
}

inline bool LuaObject::isSlotAnsweredAbsent(int slot, std::string_view field)
{
    if (isSlotAbsent(slot))
        return true;
    // The class's answer as isClassEventAbsent gives it, for an object whose owner was seen.
    if (!(m_presentSlots & OWNER_SEEN) || m_fieldsTableRef != -1 || !g_stats.isPaused() || !g_lua.hasState()
        || !g_lua.isClassEventAbsent(typeid(*this), slot, field))
        return false;
    markEventOutcome(slot, field, false);
    return true;
}

template<typename... T>
[[gnu::noinline]] void LuaObject::callEventField(const LuaEventName& event, const T&... args)
{
    if (!LuaInterface::isOnLuaThread()) {
        luaCallLuaField(event.name(), args...);
        return;
    }
    if (isEventAbsent(event))
        return;

    const int rets = callFieldOnLuaThread(event.slot(), event.name(), args...);
    if (rets > 0)
        g_lua.pop(rets);
    markEventOutcome(event.slot(), event.name(), rets >= 0);
}

template<typename R, typename... T>
requires(!std::is_void_v<R>)
    R LuaObject::callLuaField(std::string_view field, const T&... args)
{
    const int rets = luaCallLuaField(field, args...);
    if (rets <= 0)
        return R();
    try {
        R result = g_lua.readValue<R>();
        g_lua.pop(rets - 1);
        return result;
    } catch (...) {
        g_lua.pop(rets);
        throw;
    }
}

#include "framework/lua/luabinder.h"
