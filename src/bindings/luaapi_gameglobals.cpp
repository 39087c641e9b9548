#include "bindings/luaapi.h"

#include "client/outfitpalette.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerGameGlobals()
{
    g_lua.exposeGlobalFunction("getOutfitColor", [](int index) { return getOutfitColor(index); });
}
