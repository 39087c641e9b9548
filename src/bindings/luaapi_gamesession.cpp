#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/session/game.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerGameSession()
{
    g_lua.declareSingleton("g_game");
    g_lua.exposeSingletonMethod("g_game", "getProtocolVersion", [] { return g_game.getProtocolVersion(); });
    g_lua.exposeSingletonMethod("g_game", "setProtocolVersion", [](uint16_t version) { g_game.setProtocolVersion(version); });
    g_lua.exposeSingletonMethod("g_game", "getClientVersion", [] { return g_game.getClientVersion(); });
    g_lua.exposeSingletonMethod("g_game", "setClientVersion", [](uint16_t version) { g_game.setClientVersion(version); });
    g_lua.exposeSingletonMethod("g_game", "getFeature", [](uint8_t feature) { return g_game.getFeature(feature); });
    g_lua.exposeSingletonMethod("g_game", "setFeature", [](uint8_t feature, bool enabled) { g_game.setFeature(feature, enabled); });
    g_lua.exposeSingletonMethod("g_game", "enableFeature", [](uint8_t feature) { g_game.enableFeature(feature); });
    g_lua.exposeSingletonMethod("g_game", "disableFeature", [](uint8_t feature) { g_game.disableFeature(feature); });
    g_lua.exposeSingletonMethod("g_game", "isUsingProtobuf", [] { return g_game.isUsingProtobuf(); });
    g_lua.exposeSingletonMethod("g_game", "isOnline", [] { return g_game.isOnline(); });
    // The groups of g_game in registration order: walking, things and containers, combat and
    // the social and service actions.
    luaapi::registerGameWalking();
    luaapi::registerGameItems();
    luaapi::registerGameSocial();
}

