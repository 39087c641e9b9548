/*
 * Gives Lua scripts the ProtocolGame class as a child of Protocol, with a factory returning a
 * shared pointer and one bound method, sendExtendedOpcode.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/session/protocolgame.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerProtocolGame()
{
    g_lua.declareClass<ProtocolGame, Protocol>();
    g_lua.exposeClassFunction<ProtocolGame>("create", [] { return std::make_shared<ProtocolGame>(); });
    g_lua.exposeClassMethod<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
}
