/*
 * Binds configuration files, modules and events to Lua. Plain values and lists go straight to
 * Config, but settings nodes pass through a conversion on the way in and its reverse on the way
 * out, so scripts see only texts while the config holds raw values. That conversion is why the
 * node calls are lambdas, and why they check for a nil config by hand.
 */
#include "bindings/luaapi.h"

#include "framework/services/config.h"
#include "framework/services/configmanager.h"
#include "framework/services/event.h"
#include "framework/services/module.h"
#include "framework/services/scheduledevent.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Each value of the node and of its subtree replaced by what `convert` makes of the node.
ZTMLNodePtr withValues(const ZTMLNodePtr& node, std::string (*convert)(const ZTMLNode&))
{
    // Null in gives null out, so the callers can pass on a node that does not exist without
    // checking it first.
    if (!node)
        return nullptr;
    // The conversion works on a clone, so the node that was passed in keeps its values. This
    // relies on clone copying the children too, as they are overwritten below.
    const ZTMLNodePtr copy = node->clone();
    // A list of nodes still to visit takes the place of recursion, so a deeply nested node does
    // not use up the call stack. The last one added is taken first: a root with children A and B
    // is handled as root, B, A. The order does not matter, because both conversions look only at
    // the node's own value.
    std::vector<ZTMLNodePtr> pending{ copy };
    while (!pending.empty()) {
        const ZTMLNodePtr next = pending.back();
        pending.pop_back();
        // The new value is worked out from the old one before it is overwritten. A node must be
        // converted just once, and it is, since only its parent adds it to the list.
        next->setValue(convert(*next));
        for (size_t i = 0; i < next->size(); ++i)
            pending.push_back(next->atIndex(static_cast<int>(i)));
    }
    return copy;
}

// Scripts hand settings nodes over as tables of texts, and get them back so: a text is stored as
// the raw value that reads as it, and what a stored value reads as is handed out, so that every
// text comes back as it was set, also after a save and a load.
ZTMLNodePtr storedForm(const ZTMLNodePtr& texts)
{
    // Starts from rawValue and not value, because what the script supplied is already the literal
    // text and must not be interpreted before it is encoded.
    return withValues(texts, [](const ZTMLNode& node) { return ZTMLNode::rawOf(node.rawValue()); });
}

// The way back from storedForm, applied to whatever leaves the config for a script.
ZTMLNodePtr textForm(const ZTMLNodePtr& stored)
{
    return withValues(stored, [](const ZTMLNode& node) { return node.value(); });
}

}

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

    // Nodes are the only settings converted here; setValue, getValue and the list calls are bound
    // directly.
    g_lua.declareClass<Config, LuaObject>();
    g_lua.exposeClassMethod<Config>("save", &Config::save);
    g_lua.exposeClassMethod<Config>("setValue", &Config::setValue);
    g_lua.exposeClassMethod<Config>("getValue", &Config::getValue);
    g_lua.exposeClassMethod<Config>("setList", &Config::setList);
    g_lua.exposeClassMethod<Config>("getList", &Config::getList);
    // A null node stays null through storedForm and is passed on to the config like that.
    g_lua.exposeClassFunction<Config>("setNode", [](const ConfigPtr& config, const std::string& key, const ZTMLNodePtr& node) {
        if (!config)
            return luabinder::detail::warnNilObject();
        config->setNode(key, storedForm(node));
    });
    // Converts just as setNode does, so that merged values have the same form as those already
    // stored.
    g_lua.exposeClassFunction<Config>("mergeNode", [](const ConfigPtr& config, const std::string& key, const ZTMLNodePtr& node) {
        if (!config)
            return luabinder::detail::warnNilObject();
        config->mergeNode(key, storedForm(node));
    });
    // The script receives a converted copy, so changing it does not change the config; it has to
    // be handed back with setNode or mergeNode. The return type is spelled out because nullptr and
    // a node pointer would otherwise be deduced as different types.
    g_lua.exposeClassFunction<Config>("getNode", [](const ConfigPtr& config, const std::string& key) -> ZTMLNodePtr {
        if (!config) {
            luabinder::detail::warnNilObject();
            return nullptr;
        }
        return textForm(config->getNode(key));
    });
    g_lua.exposeClassMethod<Config>("getNodeSize", &Config::getNodeSize);
    g_lua.exposeClassFunction<Config>("getOrCreateNode", [](const ConfigPtr& config, const std::string& key, const ZTMLNodePtr& node) -> ZTMLNodePtr {
        if (!config) {
            luabinder::detail::warnNilObject();
            return nullptr;
        }
        // Kept in a variable because the check below compares pointers: only this very object
        // coming back shows that the given node was used.
        const ZTMLNodePtr given = node ? storedForm(node) : nullptr;
        // If the config returns another node, the script gets that one's text form, and a null
        // result stays null.
        const ZTMLNodePtr result = config->getOrCreateNode(key, given);
        // The given node comes back itself, as the script gave it.
        return result && result == given ? node : textForm(result);
    });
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
    // Passed already wrapped by bind_mem_fun, unlike its neighbours, which are plain member
    // pointers. Keep the wrapper when editing this entry.
    g_lua.exposeClassMethod<Module>("getSandbox", luabinder::bind_mem_fun(&Module::getSandbox));
    g_lua.exposeClassMethod<Module>("isAutoLoad", &Module::isAutoLoad);
    g_lua.exposeClassMethod<Module>("getAutoLoadPriority", &Module::getAutoLoadPriority);

    g_lua.declareClass<Event, LuaObject>();
    g_lua.exposeClassMethod<Event>("cancel", &Event::cancel);
    g_lua.exposeClassMethod<Event>("execute", &Event::execute);
    g_lua.exposeClassMethod<Event>("isCanceled", &Event::isCanceled);
    g_lua.exposeClassMethod<Event>("isExecuted", &Event::isExecuted);

    // Declared after Event, its base, so that cancel, execute and the two state queries also work
    // on scheduled events.
    g_lua.declareClass<ScheduledEvent, Event>();
    g_lua.exposeClassMethod<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    g_lua.exposeClassMethod<ScheduledEvent>("ticks", &ScheduledEvent::ticks);
    g_lua.exposeClassMethod<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    g_lua.exposeClassMethod<ScheduledEvent>("delay", &ScheduledEvent::delay);
    g_lua.exposeClassMethod<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    g_lua.exposeClassMethod<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}
