#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/session/container.h"
#include "client/session/game.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerGameItems()
{
}

void luaapi::registerContainer()
{
    // Items in containers answer their container; the session binds its functions.
    g_lua.declareClass<Container, LuaObject>();
}
