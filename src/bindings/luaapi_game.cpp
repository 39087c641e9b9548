#include "bindings/luaapi.h"

#include "client/container.h"
#include "client/game.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void registerGameLuaApi()
{
    luaapi::registerThings();
    luaapi::registerSprites();
    luaapi::registerSpriteAppearances();
    luaapi::registerViewportEdge();
    luaapi::registerMap();
    luaapi::registerMinimap();
    luaapi::registerSatelliteMap();
    luaapi::registerGameSession();
    luaapi::registerGameConfig();
    luaapi::registerClient();
    luaapi::registerAttachedEffectManager();
    luaapi::registerPaperdollManager();
    luaapi::registerGameGlobals();
    luaapi::registerContainer();
    luaapi::registerAttachableObject();
    luaapi::registerThing();
    luaapi::registerCreature();
    luaapi::registerThingType();
    luaapi::registerItem();
    luaapi::registerEffect();
    luaapi::registerMissile();
    luaapi::registerAttachedEffect();
    luaapi::registerPaperdoll();
    luaapi::registerTexts();
    luaapi::registerPlayers();
    luaapi::registerTile();
    luaapi::registerThingWidgets();
    luaapi::registerMapWidget();
    // g_sounds.getDebugSnapshot joins here with sound.
    luaapi::registerMinimapWidget();
    luaapi::registerProgressAndGraph();
    luaapi::registerMapAnchorLayout();
}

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
}

void luaapi::registerContainer()
{
    // Items in containers answer their container; the session binds its functions.
    g_lua.declareClass<Container, LuaObject>();
}
