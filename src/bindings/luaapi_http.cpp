/*
 * Gives scripts two independent ways to HTTP: LoginHttp objects that they create themselves, and
 * the single shared g_http. The two registration functions share nothing and may be called in
 * either order.
 */
#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/net/http.h"
#include "framework/net/loginhttp.h"

void luaapi::registerLoginHttp()
{
    g_lua.declareClass<LoginHttp, LuaObject>();
    // Each call returns a new LoginHttp. No reference is kept here, so its lifetime rests on the
    // script's reference and on whatever the object itself arranges.
    g_lua.exposeClassFunction<LoginHttp>("create", [] { return std::make_shared<LoginHttp>(); });
    g_lua.exposeClassMethod<LoginHttp>("httpLogin", &LoginHttp::httpLogin);
}

void luaapi::registerHttp()
{
    // All scripts work on the same Http object, so a user agent or header set by one script is set
    // on the object the others use too.
    g_lua.declareSingleton("g_http");
    g_lua.exposeSingletonMethod("g_http", "setUserAgent", &Http::setUserAgent, &g_http);
    g_lua.exposeSingletonMethod("g_http", "setEnableTimeOutOnReadWrite", &Http::setEnableTimeOutOnReadWrite, &g_http);
    g_lua.exposeSingletonMethod("g_http", "addCustomHeader", &Http::addCustomHeader, &g_http);
    g_lua.exposeSingletonMethod("g_http", "get", &Http::get, &g_http);
    g_lua.exposeSingletonMethod("g_http", "post", &Http::post, &g_http);
    g_lua.exposeSingletonMethod("g_http", "download", &Http::download, &g_http);
    g_lua.exposeSingletonMethod("g_http", "ws", &Http::ws, &g_http);
    g_lua.exposeSingletonMethod("g_http", "wsSend", &Http::wsSend, &g_http);
    g_lua.exposeSingletonMethod("g_http", "wsClose", &Http::wsClose, &g_http);
    g_lua.exposeSingletonMethod("g_http", "cancel", &Http::cancel, &g_http);
}
