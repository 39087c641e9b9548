#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerSound()
{
}

void luaapi::registerSoundDebug()
{
}
