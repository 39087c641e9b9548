/*
 * Gives scripts two tables: g_sprites, bound to the sprite manager, and g_spriteAppearances, bound
 * to the object that saves sprites and sheets to files. Each is declared and filled by its own
 * function, and neither function relies on the other.
 */
#include "bindings/luaapi.h"

#include "client/data/spriteappearances.h"
#include "client/data/spritemanager.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerSprites()
{
    g_lua.declareSingleton("g_sprites");
    g_lua.exposeSingletonMethod("g_sprites", "loadSpr", &SpriteManager::loadSpr, &g_sprites);
    g_lua.exposeSingletonMethod("g_sprites", "unload", &SpriteManager::unload, &g_sprites);
    g_lua.exposeSingletonMethod("g_sprites", "isLoaded", &SpriteManager::isLoaded, &g_sprites);
    // The script name differs from the member: getSprSignature runs getSignature, so search for
    // both when changing either.
    g_lua.exposeSingletonMethod("g_sprites", "getSprSignature", &SpriteManager::getSignature, &g_sprites);
    g_lua.exposeSingletonMethod("g_sprites", "getSpritesCount", &SpriteManager::getSpritesCount, &g_sprites);
}

void luaapi::registerSpriteAppearances()
{
    g_lua.declareSingleton("g_spriteAppearances");
    g_lua.exposeSingletonMethod("g_spriteAppearances", "saveSpriteToFile", &SpriteAppearances::saveSpriteToFile, &g_spriteAppearances);
    g_lua.exposeSingletonMethod("g_spriteAppearances", "saveSheetToFileBySprite", &SpriteAppearances::saveSheetToFileBySprite, &g_spriteAppearances);
}
