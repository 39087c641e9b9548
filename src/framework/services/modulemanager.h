#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/services/module.h"
#include "framework/services/scheduledevent.h"

// Finds the module descriptors, keeps the modules in load order and loads, unloads and
// reloads them. Lua thread only, except where a comment says otherwise.
class ModuleManager
{
public:
    struct FileInfo
    {
        std::string path;
        // Written only by the one running scan job once the live reload runs.
        std::atomic<int64_t> time{ 0 };
    };
    using FileInfoPtr = std::shared_ptr<FileInfo>;

    struct WatchedModule
    {
        ModulePtr module;
        std::vector<FileInfoPtr> files;
    };

    // Runs a job on a worker thread (the application hands it to the worker pool).
    using JobRunner = std::function<void(std::function<void()>)>;
    using WindowTitleSetter = std::function<void(const std::string& title)>;
    using ApplicationNameProvider = std::function<std::string()>;

    static constexpr int AUTO_RELOAD_INTERVAL = 500;
    static constexpr int RELOAD_PASSES = 10;

    ModuleManager() = default;
    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;
    ~ModuleManager();

    // Hooks of the layers above; install them before enableAutoReload.
    void setJobRunner(JobRunner runner) { m_jobRunner = std::move(runner); }
    void setWindowTitleSetter(WindowTitleSetter setter) { m_windowTitleSetter = std::move(setter); }
    void setApplicationNameProvider(ApplicationNameProvider provider) { m_applicationName = std::move(provider); }

    void discoverModules();
    void autoLoadModules(int maxPriority);
    // The registered or new module described by the file; null when the file cannot be read.
    ModulePtr discoverModule(const std::string& moduleFile);
    // A must-have module: failing to load it is fatal.
    void ensureModuleLoaded(std::string_view moduleName);
    void unloadModules();
    void reloadModules();
    void enableAutoReload();
    bool isAutoReloadEnabled() const { return m_autoReloadEnabled; }

    ModulePtr getModule(std::string_view moduleName) const;
    std::deque<ModulePtr> getModules() const { return m_modules; }
    ModulePtr getCurrentModule() const { return m_currentModule; }
    const std::multimap<int, ModulePtr>& getAutoLoadModules() const { return m_autoLoadModules; }

    // Forgets every module and stops the live reload (logic thread). The Lua state must still be
    // open: the sandboxes are released here.
    void clear();

    // Any thread: true while a live-reload scan job runs.
    bool isScanRunning() const { return m_scanRunning->load(); }

private:
    friend class Module;

    void updateModuleLoadOrder(const ModulePtr& module);
    void startScan();
    // Worker thread: stops at the first changed file and posts the reload of its module.
    static void scanFiles(const std::vector<WatchedModule>& watched, const std::shared_ptr<std::atomic<bool>>& running);

    std::deque<ModulePtr> m_modules;
    std::multimap<int, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
    bool m_autoReloadEnabled{ false };

    std::vector<WatchedModule> m_watchedModules;
    ScheduledEventPtr m_autoReloadEvent;
    std::shared_ptr<std::atomic<bool>> m_scanRunning{ std::make_shared<std::atomic<bool>>(false) };
    JobRunner m_jobRunner;
    // Scans started without a job runner; finished before the manager goes away.
    std::future<void> m_fallbackScan;
    WindowTitleSetter m_windowTitleSetter;
    ApplicationNameProvider m_applicationName;
};

extern ModuleManager g_modules;
