/*
 * Publishes the proxy manager to Lua as the g_proxy table. Each name pairs a ProxyManager member
 * with the address of the one global g_proxy, so scripts and C++ act on the same object. The table
 * is declared before any name is added to it.
 */
#include "bindings/luaapi.h"

#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/net/proxymanager.h"

void luaapi::registerProxy()
{
    g_lua.declareSingleton("g_proxy");
    g_lua.exposeSingletonMethod("g_proxy", "addProxy", &ProxyManager::addProxy, &g_proxy);
    g_lua.exposeSingletonMethod("g_proxy", "removeProxy", &ProxyManager::removeProxy, &g_proxy);
    g_lua.exposeSingletonMethod("g_proxy", "clear", &ProxyManager::clear, &g_proxy);
    g_lua.exposeSingletonMethod("g_proxy", "setMaxActiveProxies", &ProxyManager::setMaxActiveProxies, &g_proxy);
    g_lua.exposeSingletonMethod("g_proxy", "getProxies", &ProxyManager::getProxies, &g_proxy);
    g_lua.exposeSingletonMethod("g_proxy", "getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo, &g_proxy);
    g_lua.exposeSingletonMethod("g_proxy", "getPing", &ProxyManager::getPing, &g_proxy);
}
