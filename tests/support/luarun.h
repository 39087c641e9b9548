#pragma once

#include <string>

#include <lua.hpp>

#include "framework/lua/luainterface.h"

// Runs a chunk in the test's Lua state and gives its one result as text (empty when it is no
// string or number), or the error prefixed with "error: ".
inline std::string runLuaChunk(const std::string& code)
{
    lua_State* L = g_lua.getLuaState();
    std::string result;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        result = std::string("error: ") + lua_tostring(L, -1);
    else if (lua_isstring(L, -1))
        result = lua_tostring(L, -1);
    lua_settop(L, 0);
    return result;
}
