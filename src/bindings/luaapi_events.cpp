#include "bindings/luaapi.h"

#include "framework/services/config.h"
#include "framework/services/configmanager.h"
#include "framework/services/event.h"
#include "framework/services/module.h"
#include "framework/services/scheduledevent.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"

void luaapi::registerEventsAndSettings()
{
    g_lua.declareSingleton("g_configs");
    g_lua.exposeSingletonMethod("g_configs", "getSettings", &ConfigManager::getSettings, &g_configs);
    g_lua.exposeSingletonMethod("g_configs", "get", &ConfigManager::get, &g_configs);
    g_lua.exposeSingletonMethod("g_configs", "loadSettings", &ConfigManager::loadSettings, &g_configs);
    g_lua.exposeSingletonMethod("g_configs", "load", &ConfigManager::load, &g_configs);
    g_lua.exposeSingletonMethod("g_configs", "unload", &ConfigManager::unload, &g_configs);
    g_lua.exposeSingletonMethod("g_configs", "create", &ConfigManager::create, &g_configs);
    g_lua.exposeSingletonMethod("g_configs", "saveSettings", &ConfigManager::saveSettings, &g_configs);

    g_lua.declareClass<Config, LuaObject>();
    g_lua.exposeClassMethod<Config>("save", &Config::save);
    g_lua.exposeClassMethod<Config>("setValue", &Config::setValue);
    g_lua.exposeClassMethod<Config>("getValue", &Config::getValue);
    g_lua.exposeClassMethod<Config>("setList", &Config::setList);
    g_lua.exposeClassMethod<Config>("getList", &Config::getList);
    g_lua.exposeClassMethod<Config>("setNode", &Config::setNode);
    g_lua.exposeClassMethod<Config>("mergeNode", &Config::mergeNode);
    g_lua.exposeClassMethod<Config>("getNode", &Config::getNode);
    g_lua.exposeClassMethod<Config>("getNodeSize", &Config::getNodeSize);
    g_lua.exposeClassMethod<Config>("getOrCreateNode", &Config::getOrCreateNode);
    g_lua.exposeClassMethod<Config>("exists", &Config::exists);
    g_lua.exposeClassMethod<Config>("remove", &Config::remove);
    g_lua.exposeClassMethod<Config>("getFileName", &Config::getFileName);
    g_lua.exposeClassMethod<Config>("clear", &Config::clear);

    g_lua.declareClass<Module, LuaObject>();
    g_lua.exposeClassMethod<Module>("load", &Module::load);
    g_lua.exposeClassMethod<Module>("unload", &Module::unload);
    g_lua.exposeClassMethod<Module>("reload", &Module::reload);
    g_lua.exposeClassMethod<Module>("canReload", &Module::canReload);
    g_lua.exposeClassMethod<Module>("canUnload", &Module::canUnload);
    g_lua.exposeClassMethod<Module>("isLoaded", &Module::isLoaded);
    // Scripts know this name with its spelling; isReloadable is not offered.
    g_lua.exposeClassMethod<Module>("isReloadble", &Module::isReloadable);
    g_lua.exposeClassMethod<Module>("isSandboxed", &Module::isSandboxed);
    g_lua.exposeClassMethod<Module>("getDescription", &Module::getDescription);
    g_lua.exposeClassMethod<Module>("getName", &Module::getName);
    g_lua.exposeClassMethod<Module>("getAuthor", &Module::getAuthor);
    g_lua.exposeClassMethod<Module>("getWebsite", &Module::getWebsite);
    g_lua.exposeClassMethod<Module>("getVersion", &Module::getVersion);
    g_lua.exposeClassMethod<Module>("getSandbox", luabinder::bind_mem_fun(&Module::getSandbox));
    g_lua.exposeClassMethod<Module>("isAutoLoad", &Module::isAutoLoad);
    g_lua.exposeClassMethod<Module>("getAutoLoadPriority", &Module::getAutoLoadPriority);

    g_lua.declareClass<Event, LuaObject>();
    g_lua.exposeClassMethod<Event>("cancel", &Event::cancel);
    g_lua.exposeClassMethod<Event>("execute", &Event::execute);
    g_lua.exposeClassMethod<Event>("isCanceled", &Event::isCanceled);
    g_lua.exposeClassMethod<Event>("isExecuted", &Event::isExecuted);

    g_lua.declareClass<ScheduledEvent, Event>();
    g_lua.exposeClassMethod<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    g_lua.exposeClassMethod<ScheduledEvent>("ticks", &ScheduledEvent::ticks);
    g_lua.exposeClassMethod<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    g_lua.exposeClassMethod<ScheduledEvent>("delay", &ScheduledEvent::delay);
    g_lua.exposeClassMethod<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    g_lua.exposeClassMethod<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}
