/*
 * Turns a module's ZTML description into settings, lists and hooks, then loads and unloads its Lua
 * code around one sandbox table per module. The lists that discover() fills drive load():
 * dependencies first, then scripts in list order, then the onLoad hook, and once the module counts
 * as loaded, its load-later modules. The constructor creates the sandbox, load() publishes it in
 * package.loaded, and unload() empties it and withdraws it. Modules find one another by name
 * through g_modules, which is told when one loads or unloads. The Lua calls work on a shared
 * stack, so the order and number of pushes matter.
 */
#include "framework/services/module.h"

#include <algorithm>
#include <exception>

#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/services/modulemanager.h"
#include "framework/core/stringutils.h"
#include "framework/lua/luaexception.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Pushes a function of the base library. It is looked up through _G, so that a sandbox's own
// globals of the same name cannot stand in for it.
void pushBaseFunction(std::string_view name)
{
    g_lua.getGlobal("_G");
    if (!g_lua.isTable()) {
        g_lua.pop();
        throw LuaException("the global table '_G' is missing", 0);
    }
    // The remove takes "_G" from beneath the field, so success leaves exactly one value on the
    // stack and a missing function leaves none.
    g_lua.getField(name);
    g_lua.remove(-2);
    if (!g_lua.isFunction()) {
        g_lua.pop();
        throw LuaException(stdext::format("the base library function '{}' is missing", name), 0);
    }
}

// The path without the extension of its last component; a component whose only "." is its
// first character has none.
std::string removeExtension(const std::string& path)
{
    // A dot in a folder name must not count: in "/a.b/init" the last component starts at 5 and the
    // dot is at 2, so the path stays whole, while "/a.b/init.lua" has its last dot at 9 and
    // becomes "/a.b/init".
    const size_t componentStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= componentStart)
        return path;
    return path.substr(0, dot);
}

} // namespace

Module::Module(std::string_view name) :
    m_name(name)
{
    if (!g_lua.hasState())
        throw stdext::exception("module '{}' needs a Lua state", name);
    // Missing names fall through to the globals; assignments stay in the sandbox.
    g_lua.newTable();
    // The call takes a copy of the new table and a metatable whose __index is _G; the original
    // table stays beneath them and is what ref() stores afterwards.
    pushBaseFunction("setmetatable");
    g_lua.pushValue(-2);
    g_lua.newTable();
    g_lua.getGlobal("_G");
    g_lua.setField("__index");
    g_lua.protectedCall(2, 0);
    m_sandboxEnv = g_lua.ref();
}

Module::~Module()
{
    // The reference lives in the Lua state, so there is nothing to give back once that state has
    // closed.
    if (m_sandboxEnv != -1 && g_lua.hasState())
        g_lua.unref(m_sandboxEnv);
}

void Module::discover(const ZTMLNodePtr& moduleNode)
{
    m_description = moduleNode->valueAt<std::string>("description", "none");
    m_author = moduleNode->valueAt<std::string>("author", "none");
    m_website = moduleNode->valueAt<std::string>("website", "none");
    m_version = moduleNode->valueAt<std::string>("version", "none");
    m_enabled = moduleNode->valueAt<bool>("enabled", true);
    m_autoLoad = moduleNode->valueAt<bool>("autoload", false);
    m_reloadable = moduleNode->valueAt<bool>("reloadable", true);
    m_sandboxed = moduleNode->valueAt<bool>("sandboxed", false);
    m_autoLoadPriority = moduleNode->valueAt<int>("autoload-priority", 9999);

    if (const ZTMLNodePtr node = moduleNode->get("devices")) {
        for (const ZTMLNodePtr& entry : node->children()) {
            // An entry reads "type" or "type:os"; without the second piece, os keeps its default.
            const std::vector<std::string> pieces = stdext::split(entry->value(), ":");
            if (pieces.empty())
                continue;
            DeviceEntry device;
            device.type = Platform::getDeviceTypeByName(pieces[0]);
            if (pieces.size() > 1)
                device.os = Platform::getOsByName(pieces[1]);
            m_devices.push_back(device);
        }
    }

    if (const ZTMLNodePtr node = moduleNode->get("dependencies")) {
        for (const ZTMLNodePtr& entry : node->children())
            m_dependencies.push_back(entry->value());
    }

    if (const ZTMLNodePtr node = moduleNode->get("scripts")) {
        for (const ZTMLNodePtr& entry : node->children()) {
            std::string script = removeExtension(stdext::resolvePath(entry->value(), node->source()));
            if (!script.ends_with('*')) {
                addScript(script, false);
                continue;
            }
            script.pop_back();
            if (script.ends_with('/'))
                script.pop_back();
            for (const std::string& file : g_resources.listDirectoryFiles(script, true, false, true)) {
                if (ResourceManager::isFileType(file, "lua"))
                    addScript(file.substr(0, file.size() - 4), true);
            }
        }
    }

    if (const ZTMLNodePtr node = moduleNode->get("load-later")) {
        for (const ZTMLNodePtr& entry : node->children())
            m_loadLaterModules.push_back(entry->value());
    }

    const Hook onLoad = readHook(moduleNode, "@onLoad");
    // An empty chunk name means that the description has no such node. A node with an empty value
    // is still stored, but load() and unload() skip it because its source is empty.
    if (!onLoad.chunkName.empty())
        m_onLoadFunc = onLoad;
    const Hook onUnload = readHook(moduleNode, "@onUnload");
    if (!onUnload.chunkName.empty())
        m_onUnloadFunc = onUnload;
}

Module::Hook Module::readHook(const ZTMLNodePtr& moduleNode, std::string_view tag)
{
    const ZTMLNodePtr node = moduleNode->get(tag);
    if (!node)
        return {};
    // The leading "@" is Lua's mark for a chunk that comes from a file, so error messages show the
    // rest of the name as it stands.
    return { "@" + node->source() + ":[" + node->tag() + "]", node->value() };
}

void Module::addScript(const std::string& path, bool fromFolderListing)
{
    // A script written out before a wildcard keeps its earlier place and is not added again by the
    // listing. Scripts written out by name skip this test, since their order and repetition are
    // the description's choice.
    if (fromFolderListing && std::find(m_scripts.begin(), m_scripts.end(), path) != m_scripts.end())
        return;
    m_scripts.push_back(path);
}

bool Module::matchesDevice() const
{
    if (m_devices.empty())
        return true;
    const Device device = g_platform.getDevice();
    return std::any_of(m_devices.begin(), m_devices.end(), [&](const DeviceEntry& entry) {
        // One matching entry is enough, and None in either half of an entry accepts any value for
        // that half.
        return (entry.type == DeviceType::None || entry.type == device.type) && (entry.os == OperatingSystem::None || entry.os == device.os);
    });
}

// True does not prove that the module is loaded: a disabled module, or one for another device,
// also returns true and so does not fail the modules that depend on it.
bool Module::load()
{
    if (m_loaded || !m_enabled)
        return true;
    if (!matchesDevice())
        return true;

    // The shared pointer also keeps the module alive until load() returns, whatever its scripts
    // make the manager release.
    const ModulePtr self = std::static_pointer_cast<Module>(shared_from_this());
    const int64_t startTime = stdext::millis();
    g_modules.m_currentModule = self;

    try {
        // Published before any script runs, so a require() of this name finds the sandbox table
        // instead of searching for a file.
        setPackageLoaded(true);
        loadDependencies();
        if (m_sandboxed)
            g_lua.setGlobalEnvironment(m_sandboxEnv);
        runScripts();
        if (!m_onLoadFunc.source.empty())
            runHook(m_onLoadFunc);
        if (m_sandboxed)
            g_lua.resetGlobalEnvironment();
    } catch (const std::exception& e) {
        // The previous environment first: a sandbox may hide the global "package".
        if (m_sandboxed)
            g_lua.resetGlobalEnvironment();
        setPackageLoaded(false);
        g_logger.error("Unable to load module '{}': {}", m_name, e.what());
        g_modules.m_currentModule = nullptr;
        return false;
    }

    m_loaded = true;
    g_logger.debug("Loaded module '{}' ({:.2f}s)", m_name, static_cast<double>(stdext::millis() - startTime) / 1000.0);
    g_modules.updateModuleLoadOrder(self);

    // m_loaded is already set, so a load-later module may depend on this one, or name it in its
    // own load-later list, without starting it again. A failure here is not passed on: this module
    // stays loaded and load() returns true.
    for (const std::string& name : std::vector<std::string>(m_loadLaterModules)) {
        const ModulePtr module = g_modules.getModule(name);
        if (!module)
            g_logger.error("Unable to find module '{}' required by '{}'", name, m_name);
        else if (!module->isLoaded())
            module->load();
    }

    g_modules.m_currentModule = nullptr;
    return true;
}

void Module::loadDependencies()
{
    // Loading a dependency runs scripts, so the loop walks a copy that changes to the list cannot
    // invalidate.
    for (const std::string& name : std::vector<std::string>(m_dependencies)) {
        if (name == m_name)
            throw stdext::exception("cannot depend on itself");
        const ModulePtr dependency = g_modules.getModule(name);
        if (!dependency)
            throw stdext::exception("dependency '{}' was not found", name);
        // If A needs B, B needs C and C needs A, loading A finds itself through B and C and throws
        // before B starts. Without this test the three would load one another endlessly, as
        // m_loaded is set only after the scripts.
        if (dependency->dependsOn(m_name, true))
            throw stdext::exception("dependency '{}' is recursively depending on itself", name);
        if (!dependency->isLoaded() && !dependency->load())
            throw stdext::exception("dependency '{}' has failed to load", name);
    }
}

void Module::runScripts()
{
    for (const std::string& script : std::vector<std::string>(m_scripts)) {
        g_lua.loadScriptChunk(script);
        g_lua.protectedCall(0, 0);
    }
}

void Module::runHook(const Hook& hook)
{
    pushBaseFunction("load");
    g_lua.pushString(hook.source);
    g_lua.pushString(hook.chunkName);
    // Text only: the engine does not verify bytecode.
    g_lua.pushString("t");
    // Lua's load returns the compiled function, or nil and a message. With two results requested,
    // success leaves the function below a nil, which the later pop removes.
    g_lua.protectedCall(3, 2);
    if (g_lua.isNil(-2)) {
        const std::string error = g_lua.toString(-1);
        g_lua.pop(2);
        throw LuaException(error, 0);
    }
    g_lua.pop();

    if (m_sandboxed) {
        pushBaseFunction("setfenv");
        // setfenv consumes this copy of the chunk, so the chunk itself is left on top for the
        // final call.
        g_lua.pushValue(-2);
        g_lua.getRef(m_sandboxEnv);
        g_lua.protectedCall(2, 0);
    }
    g_lua.protectedCall(0, 0);
}

void Module::unload()
{
    if (!m_loaded)
        return;

    // A failing hook is logged but does not stop the unload; the cleanup below runs either way.
    try {
        if (m_sandboxed)
            g_lua.setGlobalEnvironment(m_sandboxEnv);
        if (!m_onUnloadFunc.source.empty())
            runHook(m_onUnloadFunc);
        if (m_sandboxed)
            g_lua.resetGlobalEnvironment();
    } catch (const std::exception& e) {
        if (m_sandboxed)
            g_lua.resetGlobalEnvironment();
        g_logger.error("Unable to unload module '{}': {}", m_name, e.what());
    }

    // Only after the hook, which may still need the globals that the scripts left in the sandbox.
    clearSandbox();
    setPackageLoaded(false);
    m_loaded = false;
    g_modules.updateModuleLoadOrder(std::static_pointer_cast<Module>(shared_from_this()));
}

bool Module::reload()
{
    // Does nothing for a module that is not loaded, so reload() then amounts to a plain load().
    unload();
    return load();
}

void Module::clearSandbox()
{
    g_lua.getRef(m_sandboxEnv);
    g_lua.pushNil();
    // Each round starts with the table and a key; next() replaces the key with the following key
    // and its value. The value is popped and the key copied, because rawSet consumes one key and
    // the next round needs the other. Lua allows clearing existing fields during a traversal. The
    // table is emptied rather than replaced, so the stored reference and the __index fallback stay
    // valid.
    while (g_lua.next(-2)) {
        g_lua.pop();
        g_lua.pushValue(-1);
        g_lua.pushNil();
        g_lua.rawSet(-4);
    }
    g_lua.pop();
}

void Module::setPackageLoaded(bool loaded)
{
    g_lua.getGlobal("package");
    // Counts what has to be popped on failure: one value if "package" is no table, two if its
    // "loaded" field is none.
    int pushed = 1;
    if (g_lua.isTable()) {
        g_lua.getField("loaded");
        ++pushed;
    }
    if (!g_lua.isTable()) {
        g_lua.pop(pushed);
        g_logger.warning("Module '{}': package.loaded is missing", m_name);
        return;
    }
    // The sandbox is stored for modules that are not sandboxed too; through its __index a requirer
    // still reads the globals their scripts set. Nil removes the entry, so a later require()
    // searches again.
    if (loaded)
        g_lua.getRef(m_sandboxEnv);
    else
        g_lua.pushNil();
    g_lua.setField(m_name);
    g_lua.pop(2);
}

bool Module::hasDependents() const
{
    // Looks at direct dependencies of loaded modules only; a module that is merely known does not
    // count.
    for (const ModulePtr& module : g_modules.getModules()) {
        if (!module->isLoaded())
            continue;
        const auto& dependencies = module->getDependencies();
        if (std::find(dependencies.begin(), dependencies.end(), m_name) != dependencies.end())
            return true;
    }
    return false;
}

bool Module::dependsOn(std::string_view name, bool recursive) const
{
    if (!recursive)
        return std::find(m_dependencies.begin(), m_dependencies.end(), name) != m_dependencies.end();
    std::vector<const Module*> visited;
    return dependsOn(name, visited);
}

// A cycle among the dependencies would otherwise recurse without end.
bool Module::dependsOn(std::string_view name, std::vector<const Module*>& visited) const
{
    visited.push_back(this);
    if (std::find(m_dependencies.begin(), m_dependencies.end(), name) != m_dependencies.end())
        return true;
    for (const std::string& dependencyName : m_dependencies) {
        const ModulePtr dependency = g_modules.getModule(dependencyName);
        // The visited list is shared by all branches, so each module is searched once: with A to
        // B, B to C and C back to B, the search from A ends at C. Names the manager does not know
        // are passed over.
        if (dependency && std::find(visited.begin(), visited.end(), dependency.get()) == visited.end() && dependency->dependsOn(name, visited))
            return true;
    }
    return false;
}

int Module::getSandbox(LuaInterface* lua)
{
    // Follows the convention of Lua's C functions: the result is pushed and the return value is
    // the number of results.
    lua->getRef(m_sandboxEnv);
    return 1;
}
