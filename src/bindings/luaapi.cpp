/*
 * Builds the framework's half of the scripting API by running its sections in a fixed order, sound
 * last.
 */
#include "bindings/luaapi.h"

void registerFrameworkLuaApi()
{
    luaapi::registerGlobals();
    luaapi::registerPlatformAndApplication();
    luaapi::registerCoreServices();
    luaapi::registerEventsAndSettings();
    luaapi::registerGraphics();
    luaapi::registerCrypt();
    luaapi::registerNet();
    luaapi::registerSound();
    luaapi::registerSoundGame();
}
