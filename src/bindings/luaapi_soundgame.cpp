#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/sound/soundmanager.h"

// The catalogue, protocol-sound and debugging names of g_sounds, after the sound section.
void luaapi::registerSoundGame()
{
    g_lua.exposeSingletonMethod("g_sounds", "loadClientFiles", &SoundManager::loadClientFiles, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "getAudioFileNameById", &SoundManager::getAudioFileNameById, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "getRandomSoundIds", &SoundManager::getRandomSoundIds, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "getSoundEffectType", &SoundManager::getSoundEffectType, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "refreshProtocolSoundSettings", &SoundManager::refreshProtocolSoundSettings, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "toggleDebugMode", &SoundManager::toggleDebugMode, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "isDebugMode", &SoundManager::isDebugMode, &g_sounds);
}
