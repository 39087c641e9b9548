/*
 * Fills the shared g_lua binder with the game side of the script interface by running one
 * registration function per group, in a fixed order. Nothing is returned or checked between the
 * steps. The general conversion helpers of luaapi::registerGlobals are not part of this list.
 */
#include "bindings/luaapi.h"

#include "client/session/container.h"
#include "client/session/game.h"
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
    // Also pulls in the walking, item and social groups of g_game, so adding those here would bind
    // them twice.
    luaapi::registerGameSession();
    luaapi::registerGameConfig();
    luaapi::registerClient();
    luaapi::registerAttachedEffectManager();
    luaapi::registerPaperdollManager();
    luaapi::registerGameGlobals();
    luaapi::registerProtocolGame();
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
    luaapi::registerSoundDebug();
    luaapi::registerMinimapWidget();
    luaapi::registerProgressAndGraph();
    luaapi::registerMapAnchorLayout();
}
