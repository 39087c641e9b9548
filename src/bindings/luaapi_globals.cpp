#include "bindings/luaapi.h"

#include "framework/core/net.h"
#include "framework/core/stringutils.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"

void luaapi::registerGlobals()
{
    g_lua.exposeGlobalFunction("invalidateEventCache", [] { invalidateEventCache(); });
    g_lua.exposeGlobalFunction("iptostring", [](uint32_t address) { return stdext::iptostring(address); });
    g_lua.exposeGlobalFunction("stringtoip", [](const std::string& text) { return stdext::stringtoip(text); });
    g_lua.exposeGlobalFunction("listSubnetAddresses",
                               [](uint32_t address, uint8_t prefix) { return stdext::listSubnetAddresses(address, prefix); });
    g_lua.exposeGlobalFunction("ucwords", [](std::string text) {
        stdext::ucwords(text);
        return text;
    });
}
