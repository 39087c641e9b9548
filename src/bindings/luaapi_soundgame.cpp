/*
 * Adds further names to the g_sounds table, bound to the g_gameSounds object and not to the sound
 * manager. Scripts thus see one table served by two C++ objects. Nothing here declares the table,
 * so it must already exist.
 */
#include "bindings/luaapi.h"
#include "bindings/luasoundvalues.h"
#include "client/sound/gamesounds.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

// The catalogue, protocol-sound and debugging names of g_sounds, after the sound section: the game's
// sounds answer them.
void luaapi::registerSoundGame()
{
    g_lua.exposeSingletonMethod("g_sounds", "loadClientFiles", &GameSounds::loadClientFiles, &g_gameSounds);
    g_lua.exposeSingletonMethod("g_sounds", "getAudioFileNameById", &GameSounds::getAudioFileNameById, &g_gameSounds);
    g_lua.exposeSingletonMethod("g_sounds", "getRandomSoundIds", &GameSounds::getRandomSoundIds, &g_gameSounds);
    g_lua.exposeSingletonMethod("g_sounds", "getSoundEffectType", &GameSounds::getSoundEffectType, &g_gameSounds);
    g_lua.exposeSingletonMethod("g_sounds", "refreshProtocolSoundSettings", &GameSounds::refreshProtocolSoundSettings, &g_gameSounds);
    g_lua.exposeSingletonMethod("g_sounds", "toggleDebugMode", &GameSounds::toggleDebugMode, &g_gameSounds);
    g_lua.exposeSingletonMethod("g_sounds", "isDebugMode", &GameSounds::isDebugMode, &g_gameSounds);
}

// Separate from registerSoundGame, so scripts get the snapshot function only if this is called as
// well.
void luaapi::registerSoundDebug()
{
    g_lua.exposeSingletonMethod("g_sounds", "getDebugSnapshot", &GameSounds::getDebugSnapshot, &g_gameSounds);
}
