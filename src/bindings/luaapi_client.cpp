/*
 * Gives Lua scripts access to drawing settings of the one global client object: a pair of global
 * functions for the viewport edge, and alpha setters on the g_client singleton.
 */
#include "bindings/luaapi.h"
#include "client/world/widgets/client.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerViewportEdge()
{
    // A global function has no object to work on, so the lambda names g_client itself and scripts
    // pass only the flag.
    g_lua.exposeGlobalFunction("setDrawViewportEdge", [](bool enable) { g_client.setDrawViewportEdge(enable); });
    g_lua.exposeGlobalFunction("isDrawingViewportEdge", [] { return g_client.isDrawingViewportEdge(); });
}

void luaapi::registerClient()
{
    g_lua.declareSingleton("g_client");
    // The singleton offers setters only, so scripts cannot read an alpha value back through it.
    g_lua.exposeSingletonMethod("g_client", "setEffectAlpha", &Client::setEffectAlpha, &g_client);
    g_lua.exposeSingletonMethod("g_client", "setOwnSpellEffectAlpha", &Client::setOwnSpellEffectAlpha, &g_client);
    g_lua.exposeSingletonMethod("g_client", "setOtherPlayerSpellEffectAlpha", &Client::setOtherPlayerSpellEffectAlpha, &g_client);
    g_lua.exposeSingletonMethod("g_client", "setCreatureSpellEffectAlpha", &Client::setCreatureSpellEffectAlpha, &g_client);
    g_lua.exposeSingletonMethod("g_client", "setBossAreaCreatureEffectAlpha", &Client::setBossAreaCreatureEffectAlpha, &g_client);
    g_lua.exposeSingletonMethod("g_client", "setMissileAlpha", &Client::setMissileAlpha, &g_client);
}
