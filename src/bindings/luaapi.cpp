#include "bindings/luaapi.h"

#include "framework/net/netbindings.h"

void registerFrameworkLuaApi()
{
    luaapi::registerPlatformAndApplication();
    luaapi::registerCoreServices();
    luaapi::registerEventsAndSettings();
    luaapi::registerGraphics();
    luaapi::registerCrypt();
    luaapi::registerGlobals();
    registerNetLuaFunctions();
}
