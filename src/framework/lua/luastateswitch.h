#pragma once

#include "framework/lua/luainterface.h"

// While Lua runs a native function, the stack operations of g_lua must act on the stack of
// the coroutine that called it. Switches to that state and restores the previous one on
// every way out, a Lua error unwinding through the native frame included. Lua ran up to the
// call and runs again after it: both void what was read from the Lua tables before.
class LuaStateSwitch
{
public:
    explicit LuaStateSwitch(lua_State* L) :
        m_previous(g_lua.m_luaState)
    {
        g_lua.m_luaState = L;
        g_lua.noteLuaMayRun();
    }
    ~LuaStateSwitch()
    {
        g_lua.m_luaState = m_previous;
        g_lua.noteLuaMayRun();
    }

    LuaStateSwitch(const LuaStateSwitch&) = delete;
    LuaStateSwitch& operator=(const LuaStateSwitch&) = delete;

private:
    lua_State* m_previous;
};
