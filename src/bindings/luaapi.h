#pragma once

// The framework's half of the scripting API. Main thread, once, right after the Lua state is
// made (the application calls it through its registrar hook).
void registerFrameworkLuaApi();

namespace luaapi {
// The sections of the registration, one translation unit each (the binder's templates are heavy).
void registerPlatformAndApplication();
void registerCoreServices();
void registerEventsAndSettings();
void registerGraphics();
void registerCrypt();
void registerGlobals();
// The network classes (Server, Connection, Protocol, InputMessage, OutputMessage).
void registerNet();
// The HTTP(S) login client and g_http (after g_logger), the relay proxies (after g_stats).
void registerLoginHttp();
void registerHttp();
void registerProxy();

// g_sounds and the sound classes (luaapi_sound.cpp).
void registerSound();
// The game's names of g_sounds (luaapi_soundgame.cpp: catalogue, protocol sound settings, debug
// mode; the game registration adds the debug snapshot), after registerSound.
void registerSoundDebug();
void registerSoundGame();
// g_ui; the graphics section calls it after g_textures.
void registerUIManager();
void registerHtmlManager();
// UIWidget, UILayout and UIAnchorLayout; the graphics section calls it after g_shaders.
void registerUIClasses();
void registerUIWidgetTree();
void registerUIWidgetProperties();
// The QR-code widget (after UIWidget) and the particles widget (after ParticleEffectType).
void registerUIQrCode();
void registerUIParticles();
// The box and grid layouts (after UILayout, before UIAnchorLayout) and UIWidget.setColoredText.
void registerUILayouts();
void registerUIColoredText();
void registerUITextEdit();
}

// The game's half of the scripting API. Main thread, once, after the framework's half and before
// the setup file is read.
void registerGameLuaApi();

namespace luaapi {
// Sections of the game registration, in registration order.
void registerThings();
void registerSprites();
void registerSpriteAppearances();
void registerGameSession();
// Groups of g_game that registerGameSession adds after its own (luaapi_gamewalking.cpp,
// luaapi_gameitems.cpp, luaapi_gamesocial.cpp).
void registerGameWalking();
void registerGameItems();
void registerGameSocial();
void registerGameConfig();
void registerThingType();
// The game's global functions that follow g_paperdolls (getOutfitColor, getAngleFromPos,
// getDirectionFromPos).
void registerGameGlobals();
// The ProtocolGame class (luaapi_protocolgame.cpp), after the game's global functions.
void registerProtocolGame();

// World objects (luaapi_attachables.cpp, luaapi_thing.cpp, luaapi_creature.cpp, luaapi_items.cpp,
// luaapi_tile.cpp).
void registerContainer();             // declared only: the session binds its functions
void registerAttachedEffectManager(); // g_attachedEffects
void registerPaperdollManager();      // g_paperdolls
void registerAttachableObject();
void registerThing();
void registerCreature();
void registerItem();
void registerEffect();
void registerMissile();
void registerAttachedEffect();
void registerPaperdoll();
void registerTexts();   // StaticText, AnimatedText
void registerPlayers(); // Player, Npc, Monster
void registerTile();
// g_map and g_minimap (luaapi_map.cpp)
void registerMap();
void registerMinimap();

// The client's drawing: setDrawViewportEdge, isDrawingViewportEdge and g_client
// (luaapi_client.cpp); the map widget UIMap (luaapi_mapwidget.cpp).
void registerViewportEdge();
void registerClient();
void registerMapWidget();

// g_satelliteMap, UIMinimap and UIMapAnchorLayout (luaapi_minimapwidgets.cpp).
void registerSatelliteMap();
void registerMinimapWidget();
void registerMapAnchorLayout();

// UIItem, UIEffect, UIMissile, UISprite, UICreature, UIProgressRect, UIGraph (luaapi_thingwidgets.cpp).
void registerThingWidgets();
void registerProgressAndGraph();
}
