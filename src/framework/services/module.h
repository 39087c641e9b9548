#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/device.h"
#include "framework/lua/luaobject.h"
#include "framework/ztml/declarations.h"

class Module;
using ModulePtr = std::shared_ptr<Module>;

// One script module: a folder with a ".ztmod" descriptor, its scripts and its two inline hooks.
// Lua thread only.
class Module : public LuaObject
{
public:
    // A zero member matches any device or operating system.
    struct DeviceEntry
    {
        DeviceType type{ DeviceType::None };
        OperatingSystem os{ OperatingSystem::None };
    };

    // Needs a Lua state: the module's sandbox table is made here.
    explicit Module(std::string_view name);
    ~Module() override;

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Reads the descriptor's "Module" node; a second call adds to the lists.
    void discover(const ZTMLNodePtr& moduleNode);

    // True also when nothing was done (already loaded, disabled, meant for another device).
    bool load();
    void unload();
    bool reload();

    bool canReload() const { return m_reloadable && !hasDependents(); }
    bool canUnload() const { return m_loaded && m_reloadable && !hasDependents(); }
    // A loaded module lists this one among its dependencies.
    bool hasDependents() const;
    bool dependsOn(std::string_view name, bool recursive) const;

    bool isEnabled() const { return m_enabled; }
    bool isLoaded() const { return m_loaded; }
    bool isAutoLoad() const { return m_autoLoad; }
    bool isReloadable() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    int getAutoLoadPriority() const { return m_autoLoadPriority; }

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getAuthor() const { return m_author; }
    const std::string& getWebsite() const { return m_website; }
    const std::string& getVersion() const { return m_version; }

    const std::vector<std::string>& getDependencies() const { return m_dependencies; }
    // Virtual paths without the ".lua" extension, in the order they run.
    const std::vector<std::string>& getScripts() const { return m_scripts; }
    const std::vector<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }
    const std::vector<DeviceEntry>& getDevices() const { return m_devices; }
    const std::string& getOnLoadChunkName() const { return m_onLoadFunc.chunkName; }
    const std::string& getOnUnloadChunkName() const { return m_onUnloadFunc.chunkName; }

    // Pushes the sandbox table onto the Lua stack; the one result of the scripts' getSandbox.
    int getSandbox(LuaInterface* lua);

private:
    struct Hook
    {
        std::string chunkName;
        std::string source;
    };

    bool matchesDevice() const;
    bool dependsOn(std::string_view name, std::vector<const Module*>& visited) const;
    void loadDependencies();
    void runScripts();
    // Compiles a hook and calls it; the sandbox is its environment when the module is sandboxed.
    void runHook(const Hook& hook);
    void setPackageLoaded(bool loaded);
    void clearSandbox();
    void addScript(const std::string& path, bool fromFolderListing);
    static Hook readHook(const ZTMLNodePtr& moduleNode, std::string_view tag);

    bool m_enabled{ true };
    bool m_loaded{ false };
    bool m_autoLoad{ false };
    bool m_reloadable{ true };
    bool m_sandboxed{ false };
    int m_autoLoadPriority{ 0 };
    int m_sandboxEnv{ -1 };
    Hook m_onLoadFunc;
    Hook m_onUnloadFunc;
    std::string m_name;
    std::string m_description;
    std::string m_author;
    std::string m_website;
    std::string m_version;
    std::vector<std::string> m_dependencies;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_loadLaterModules;
    std::vector<DeviceEntry> m_devices;
};
