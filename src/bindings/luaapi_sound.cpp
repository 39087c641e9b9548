#include "bindings/luaapi.h"
#include "bindings/luasoundvalues.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/sound/soundmanager.h"

void luaapi::registerSound()
{
}

void luaapi::registerSoundDebug()
{
    g_lua.exposeSingletonMethod("g_sounds", "getDebugSnapshot", &SoundManager::getDebugSnapshot, &g_sounds);
}
