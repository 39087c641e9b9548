#pragma once

#include <string>

#include <lua.hpp>

#include "framework/lua/luainterface.h"

// Runs a chunk in the test's Lua state, through g_lua as the program runs scripts, and gives its
// one result as text (empty when it is no string or number), or the error prefixed with "error: ".
inline std::string runLuaChunk(const std::string& code)
{
    lua_State* L = g_lua.getLuaState();
    std::string result;
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0)
        result = "error: " + g_lua.popString();
    else if (g_lua.tryProtectedCall(0, 1, error) < 0)
        result = "error: " + error;
    else if (lua_isstring(L, -1))
        result = lua_tostring(L, -1);
    lua_settop(L, 0);
    return result;
}
