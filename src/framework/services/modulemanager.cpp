/*
 * Registers modules from their descriptors and drives loading, unloading and live reload.
 * discoverModules fills m_modules and the priority map, which autoLoadModules then works through;
 * getModule serves lookups by name. Live reload runs in a loop: a cycle event calls startScan, a
 * worker compares file times in scanFiles, and a changed file posts an event that reloads its
 * module. The worker shares only the file records and the running flag with the manager.
 */
#include "framework/services/modulemanager.h"

#include <algorithm>
#include <exception>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/services/eventdispatcher.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"

ModuleManager g_modules;

ModuleManager::~ModuleManager()
{
    // wait() needs a future with a state, and there is none until a scan has started without a job
    // runner.
    if (m_fallbackScan.valid())
        m_fallbackScan.wait();
}

void ModuleManager::discoverModules()
{
    // Only the priority map starts afresh; modules already registered stay and are found again by
    // name.
    m_autoLoadModules.clear();
    for (const std::string& entry : g_resources.listDirectoryFiles("/")) {
        for (const std::string& file : g_resources.listDirectoryFiles("/" + entry)) {
            if (!ResourceManager::isFileType(file, "ztmod"))
                continue;
            const ModulePtr module = discoverModule("/" + entry + "/" + file);
            if (module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    try {
        const ZTMLDocumentPtr document = ZTMLDocument::parse(moduleFile, {});
        const ZTMLNodePtr moduleNode = document->at("Module");
        const std::string name = moduleNode->at("name")->value();

        ModulePtr module = getModule(name);
        const bool registered = module != nullptr;
        if (!registered)
            module = std::make_shared<Module>(name);
        module->discover(moduleNode);
        // Registered only after discover returned, so a descriptor that throws leaves no half-read
        // new module in the list.
        if (!registered)
            m_modules.push_back(module);
        return module;
    } catch (const std::exception& e) {
        g_logger.error("Unable to discover module from file '{}': {}", moduleFile, e.what());
        return nullptr;
    }
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // Works on a copy, so the map may change while modules load. Keys ascend, so the first one
    // above the limit ends the loop: with priorities 5, 100 and 500 and a limit of 100, the first
    // two load.
    for (const auto& [priority, module] : std::multimap<int, ModulePtr>(m_autoLoadModules)) {
        if (priority > maxPriority)
            break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(std::string_view moduleName)
{
    const ModulePtr module = getModule(moduleName);
    if (!module || !module->load())
        g_logger.fatal(stdext::format("Unable to load '{}' module", moduleName));
}

void ModuleManager::unloadModules()
{
    // getModules returns a copy, so the loop stays valid if an unload reorders m_modules.
    for (const ModulePtr& module : getModules())
        module->unload();
}

void ModuleManager::reloadModules()
{
    // Each pass unloads the modules whose dependents earlier passes unloaded; reloading the
    // list from the front loads dependencies before their dependents.
    std::deque<ModulePtr> toLoad;
    for (int pass = 0; pass < RELOAD_PASSES; ++pass) {
        for (const ModulePtr& module : getModules()) {
            // If B depends on A and A comes first, pass one skips A and unloads B, pass two
            // unloads A, and toLoad is A, B. A module that still has dependents after the last
            // pass stays loaded.
            if (module->isLoaded() && module->isReloadable() && !module->hasDependents()) {
                module->unload();
                toLoad.push_front(module);
            }
        }
    }
    for (const ModulePtr& module : toLoad)
        module->load();
}

ModulePtr ModuleManager::getModule(std::string_view moduleName) const
{
    for (const ModulePtr& module : m_modules) {
        if (module->getName() == moduleName)
            return module;
    }
    return nullptr;
}

void ModuleManager::clear()
{
    m_autoLoadModules.clear();
    m_modules.clear();
    m_currentModule = nullptr;
    if (m_autoReloadEvent)
        m_autoReloadEvent->cancel();
    m_autoReloadEvent = nullptr;
    if (m_fallbackScan.valid())
        m_fallbackScan.wait();
    // The watch list holds module pointers too, so the modules are not let go before it is
    // emptied.
    m_watchedModules.clear();
    m_autoReloadEnabled = false;
}

// Keeps loaded modules at the back in the order they were loaded and puts an unloaded one at the
// front.
void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    const auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if (it != m_modules.end())
        m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_back(module);
    else
        m_modules.push_front(module);
}

void ModuleManager::enableAutoReload()
{
    if (m_autoReloadEnabled)
        return;

    if (m_windowTitleSetter)
        m_windowTitleSetter((m_applicationName ? m_applicationName() : std::string()) + " (LIVE RELOAD ENABLED)");
    m_autoReloadEnabled = true;

    for (const ModulePtr& module : getModules()) {
        if (!module->isReloadable())
            continue;
        WatchedModule watched{ module, {} };
        for (const std::string& file : g_resources.listDirectoryFiles("/" + module->getName(), true, false, true)) {
            // Resolved here, on the logic thread: the scan job only reads file times.
            const std::string realPath = g_resources.getRealPath(file);
            // This time is the baseline for later scans. Files added after this point are not
            // watched, as the list is built only here.
            const int64_t time = g_platform.getFileModificationTime(realPath);
            if (time <= 0)
                continue;
            // Shared, because each scan job copies the watch list and must update the same time;
            // the atomic member also rules out a plain copy.
            auto info = std::make_shared<FileInfo>();
            info->path = realPath;
            info->time = time;
            watched.files.push_back(std::move(info));
        }
        if (watched.files.empty())
            g_logger.warning("ERROR: unable to find any file for module(" + module->getName() + ")");
        else
            m_watchedModules.push_back(std::move(watched));
    }

    m_autoReloadEvent = g_dispatcher.cycleEventEx(
        ScheduledEvent::DEFAULT_CYCLE_NAME, [this] { startScan(); }, AUTO_RELOAD_INTERVAL);
}

void ModuleManager::startScan()
{
    // exchange returns the old value, so a tick that finds a scan still running is dropped instead
    // of starting a second one.
    if (m_scanRunning->exchange(true))
        return;

    // Captures copies and not this, so the job does not depend on the manager's own members.
    auto job = [watched = m_watchedModules, running = m_scanRunning] { scanFiles(watched, running); };
    try {
        if (m_jobRunner)
            m_jobRunner(std::move(job));
        else
            m_fallbackScan = std::async(std::launch::async, std::move(job));
    } catch (const std::exception& e) {
        // No job will clear the flag now; left set, it would block every later scan.
        m_scanRunning->store(false);
        g_logger.error("Unable to start the live reload scan: {}", e.what());
    }
}

void ModuleManager::scanFiles(const std::vector<WatchedModule>& watched, const std::shared_ptr<std::atomic<bool>>& running)
{
    try {
        for (const WatchedModule& entry : watched) {
            for (const FileInfoPtr& file : entry.files) {
                const int64_t time = g_platform.getFileModificationTime(file->path);
                if (time <= file->time)
                    continue;
                // Stored before the reload is posted, so the next scan does not report the same
                // change again.
                file->time = time;
                const ModulePtr module = entry.module;
                // Modules belong to the Lua thread, so the worker only posts the reload. The
                // captured pointer keeps the module alive until the event has run.
                g_dispatcher.addEventEx(Event::DEFAULT_NAME, [module] {
                    g_logger.info("Reloading " + module->getName());
                    module->unload();
                    module->load();
                });
                // One change per scan: three changed files take three scans, each posting its own
                // reload.
                running->store(false);
                return;
            }
        }
    } catch (const std::exception& e) {
        g_logger.error("Live reload scan failed: {}", e.what());
    }
    running->store(false);
}
