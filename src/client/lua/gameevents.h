#pragma once

// Raising the game's Lua events from .cpp files: the global events of `g_game` and the object
// events of world objects (LuaObject::callLuaField). Brings in the game's value conversions
// before the call templates, so include it only from .cpp files. Lua thread only.

#include <string_view>

#include "client/lua/luagamevalues.h"
#include "framework/lua/luainterface.h"

namespace gameevents {

// Calls g_game[field](args...); a missing table or field does nothing, and so does a call
// before the Lua state exists (the game data is loaded and versions are set without it).
template<typename... T>
void callGameEvent(std::string_view field, const T&... args)
{
    if (!g_lua.getLuaState())
        return;
    g_lua.callGlobalField("g_game", field, args...);
}

} // namespace gameevents
