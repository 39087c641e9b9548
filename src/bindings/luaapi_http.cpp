#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/net/loginhttp.h"

void luaapi::registerLoginHttp()
{
    g_lua.declareClass<LoginHttp, LuaObject>();
    g_lua.exposeClassFunction<LoginHttp>("create", [] { return std::make_shared<LoginHttp>(); });
    g_lua.exposeClassMethod<LoginHttp>("httpLogin", &LoginHttp::httpLogin);
}

void luaapi::registerHttp() { }
