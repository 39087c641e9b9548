#include "bindings/luaapi.h"

#include "framework/core/clock.h"
#include "framework/core/services/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/services/modulemanager.h"
#include "framework/core/stats.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"

void luaapi::registerCoreServices()
{
    g_lua.declareSingleton("g_clock");
    g_lua.exposeSingletonMethod("g_clock", "micros", &Clock::micros, &g_clock);
    g_lua.exposeSingletonMethod("g_clock", "millis", &Clock::millis, &g_clock);
    g_lua.exposeSingletonMethod("g_clock", "seconds", &Clock::seconds, &g_clock);
    g_lua.exposeSingletonMethod("g_clock", "realMillis", [] { return Clock::realMillis(); });
    g_lua.exposeSingletonMethod("g_clock", "realMicros", [] { return Clock::realMicros(); });

    g_lua.declareSingleton("g_logger");
    g_lua.exposeSingletonMethod("g_logger", "log", [](Fw::LogLevel level, const std::string& message) { g_logger.log(level, message); });
    g_lua.exposeSingletonMethod("g_logger", "fireOldMessages", &Logger::fireOldMessages, &g_logger);
    g_lua.exposeSingletonMethod("g_logger", "setLogFile", [](const std::string& file) { g_logger.setLogFile(file); });
    g_lua.exposeSingletonMethod("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
    g_lua.exposeSingletonMethod("g_logger", "debug", [](const std::string& message) { g_logger.debug(message); });
    g_lua.exposeSingletonMethod("g_logger", "info", [](const std::string& message) { g_logger.info(message); });
    g_lua.exposeSingletonMethod("g_logger", "warning", [](const std::string& message) { g_logger.warning(message); });
    g_lua.exposeSingletonMethod("g_logger", "error", [](const std::string& message) { g_logger.error(message); });
    g_lua.exposeSingletonMethod("g_logger", "fatal", [](const std::string& message) { g_logger.fatal(message); });
    g_lua.exposeSingletonMethod("g_logger", "setLevel", &Logger::setLevel, &g_logger);
    g_lua.exposeSingletonMethod("g_logger", "getLevel", &Logger::getLevel, &g_logger);

    g_lua.declareSingleton("g_stats");
    g_lua.exposeSingletonMethod("g_stats", "types", &Stats::types, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "get", &Stats::get, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "clear", &Stats::clear, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "clearAll", &Stats::clearAll, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "pause", &Stats::pause, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "resume", &Stats::resume, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "getSlow", &Stats::getSlow, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "clearSlow", &Stats::clearSlow, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "getSleepTime", &Stats::getSleepTime, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "resetSleepTime", &Stats::resetSleepTime, &g_stats);
    g_lua.exposeSingletonMethod("g_stats", "getWidgetsInfo", &Stats::getWidgetsInfo, &g_stats);

    g_lua.declareSingleton("g_modules");
    g_lua.exposeSingletonMethod("g_modules", "discoverModules", &ModuleManager::discoverModules, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "autoLoadModules", &ModuleManager::autoLoadModules, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "discoverModule", &ModuleManager::discoverModule, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "ensureModuleLoaded", &ModuleManager::ensureModuleLoaded, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "unloadModules", &ModuleManager::unloadModules, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "reloadModules", &ModuleManager::reloadModules, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "getModule", &ModuleManager::getModule, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "getModules", &ModuleManager::getModules, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "getCurrentModule", &ModuleManager::getCurrentModule, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "enableAutoReload", &ModuleManager::enableAutoReload, &g_modules);
    g_lua.exposeSingletonMethod("g_modules", "isAutoReloadEnabled", &ModuleManager::isAutoReloadEnabled, &g_modules);

    g_lua.declareSingleton("g_dispatcher");
    g_lua.exposeSingletonMethod("g_dispatcher", "addEvent", [](const Event::Callback& callback) { return g_dispatcher.addEvent(callback); });
    g_lua.exposeSingletonMethod("g_dispatcher", "addEventEx", &EventDispatcher::addEventEx, &g_dispatcher);
    g_lua.exposeSingletonMethod("g_dispatcher", "scheduleEvent",
                                [](const Event::Callback& callback, int32_t delay) { return g_dispatcher.scheduleEvent(callback, delay); });
    g_lua.exposeSingletonMethod("g_dispatcher", "scheduleEventEx", &EventDispatcher::scheduleEventEx, &g_dispatcher);
    g_lua.exposeSingletonMethod("g_dispatcher", "cycleEvent",
                                [](const Event::Callback& callback, int32_t delay) { return g_dispatcher.cycleEvent(callback, delay); });
    g_lua.exposeSingletonMethod("g_dispatcher", "cycleEventEx", &EventDispatcher::cycleEventEx, &g_dispatcher);
    g_lua.exposeSingletonMethod("g_dispatcher", "deferEvent", [](const Event::Callback& callback) { g_dispatcher.deferEvent(callback); });
    g_lua.exposeSingletonMethod("g_dispatcher", "deferEventEx", &EventDispatcher::deferEventEx, &g_dispatcher);

    g_lua.declareSingleton("g_resources");
    g_lua.exposeSingletonMethod("g_resources", "addSearchPath", &ResourceManager::addSearchPath, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "setupUserWriteDir", &ResourceManager::setupUserWriteDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "setWriteDir", &ResourceManager::setWriteDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "searchAndAddPackages", &ResourceManager::searchAndAddPackages, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "removeSearchPath", &ResourceManager::removeSearchPath, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "fileExists", &ResourceManager::fileExists, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "fileExistsInWorkDir", &ResourceManager::fileExistsInWorkDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "directoryExists", &ResourceManager::directoryExists, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "getRealDir", &ResourceManager::getRealDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "getWorkDir", &ResourceManager::getWorkDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "getUserDir", &ResourceManager::getUserDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "getWriteDir", &ResourceManager::getWriteDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "getSearchPaths", &ResourceManager::getSearchPaths, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "getRealPath", &ResourceManager::getRealPath, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "listDirectoryFiles", &ResourceManager::listDirectoryFiles, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "getDirectoryFiles", [](const std::string& path, bool filenameOnly, bool recursive) {
        return g_resources.getDirectoryFiles(path, filenameOnly, recursive);
    });
    g_lua.exposeSingletonMethod("g_resources", "readFileContents", &ResourceManager::readFileContents, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "writeFileContents",
                                [](const std::string& file, const std::string& data) { return g_resources.writeFileContents(file, data, true); });
    g_lua.exposeSingletonMethod("g_resources", "guessFilePath", [](const std::string& file, const std::string& type) {
        return ResourceManager::guessFilePath(file, type);
    });
    g_lua.exposeSingletonMethod("g_resources", "isFileType", [](const std::string& file, const std::string& type) {
        return ResourceManager::isFileType(file, type);
    });
    g_lua.exposeSingletonMethod("g_resources", "getFileName", [](const std::string& path) { return ResourceManager::getFileName(path); });
    g_lua.exposeSingletonMethod("g_resources", "getFileTime", &ResourceManager::getFileTime, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "makeDir", &ResourceManager::makeDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "deleteFile", &ResourceManager::deleteFile, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "resolvePath", [](const std::string& path) { return g_resources.resolvePath(path); });
}
