/*
 * Puts the framework's core services within reach of Lua scripts, as global tables named after the
 * C++ objects behind them. Most entries bind a member function pointer to the address of a global
 * object, so a script call runs straight on the state the engine itself uses. The rest go through
 * small functions that fix the argument list, call a static member or work on the Lua stack. The
 * HTTP and proxy bindings are pulled in from their own registration functions along the way.
 */
#include "bindings/luaapi.h"

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/modulemanager.h"
#include "framework/core/stats.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"

// Works through the services one at a time, declaring each table before adding names to it. The
// quoted names are the interface scripts depend on: the compiler notices a renamed C++ member but
// not a changed string, which would show up only when a script looks the name up. Keep the string
// when renaming the member behind it.
void luaapi::registerCoreServices()
{
    g_lua.declareSingleton("g_clock");
    g_lua.exposeSingletonMethod("g_clock", "micros", &Clock::micros, &g_clock);
    g_lua.exposeSingletonMethod("g_clock", "millis", &Clock::millis, &g_clock);
    g_lua.exposeSingletonMethod("g_clock", "seconds", &Clock::seconds, &g_clock);
    // realMillis and realMicros are called on the Clock class and not on the g_clock object, so
    // these two need no instance pointer, unlike the three readings above.
    g_lua.exposeSingletonMethod("g_clock", "realMillis", [] { return Clock::realMillis(); });
    g_lua.exposeSingletonMethod("g_clock", "realMicros", [] { return Clock::realMicros(); });

    g_lua.declareSingleton("g_logger");
    // The lambda fixes the script signature at a level and a message. The level has to be
    // converted from the script's value to Fw::LogLevel before the logger sees it.
    g_lua.exposeSingletonMethod("g_logger", "log", [](Fw::LogLevel level, const std::string& message) { g_logger.log(level, message); });
    g_lua.exposeSingletonMethod("g_logger", "fireOldMessages", &Logger::fireOldMessages, &g_logger);
    g_lua.exposeSingletonMethod("g_logger", "setLogFile", [](const std::string& file) { g_logger.setLogFile(file); });
    g_lua.exposeSingletonMethod("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
    // These five shortcuts take the message alone, since the name the script calls already settles
    // the level. They return nothing to the script.
    g_lua.exposeSingletonMethod("g_logger", "debug", [](const std::string& message) { g_logger.debug(message); });
    g_lua.exposeSingletonMethod("g_logger", "info", [](const std::string& message) { g_logger.info(message); });
    g_lua.exposeSingletonMethod("g_logger", "warning", [](const std::string& message) { g_logger.warning(message); });
    g_lua.exposeSingletonMethod("g_logger", "error", [](const std::string& message) { g_logger.error(message); });
    g_lua.exposeSingletonMethod("g_logger", "fatal", [](const std::string& message) { g_logger.fatal(message); });
    g_lua.exposeSingletonMethod("g_logger", "setLevel", &Logger::setLevel, &g_logger);
    g_lua.exposeSingletonMethod("g_logger", "getLevel", &Logger::getLevel, &g_logger);

    // Two sibling functions add their bindings at this point, so a caller of registerCoreServices
    // gets them too; calling them again elsewhere would repeat the registration.
    registerLoginHttp();
    registerHttp();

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
    // Declares and fills g_proxy as part of the core services, so no separate call is needed for
    // it.
    registerProxy();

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
    // Whatever addEvent yields is returned, so the script can keep it as a handle. Only the
    // callback is exposed; any further C++ parameter keeps its default.
    g_lua.exposeSingletonMethod("g_dispatcher", "addEvent", [](const Event::Callback& callback) { return g_dispatcher.addEvent(callback); });
    // The Ex names bind the members directly, with no lambda between, so their script arguments
    // follow the C++ parameter lists exactly.
    g_lua.exposeSingletonMethod("g_dispatcher", "addEventEx", &EventDispatcher::addEventEx, &g_dispatcher);
    // The delay travels as a signed 32-bit integer, 2147483647 at most, and the result is handed
    // back to the script.
    g_lua.exposeSingletonMethod("g_dispatcher", "scheduleEvent",
        [](const Event::Callback& callback, int32_t delay) { return g_dispatcher.scheduleEvent(callback, delay); });
    g_lua.exposeSingletonMethod("g_dispatcher", "scheduleEventEx", &EventDispatcher::scheduleEventEx, &g_dispatcher);
    // Same shape as scheduleEvent: callback first, delay second, result returned.
    g_lua.exposeSingletonMethod("g_dispatcher", "cycleEvent",
        [](const Event::Callback& callback, int32_t delay) { return g_dispatcher.cycleEvent(callback, delay); });
    g_lua.exposeSingletonMethod("g_dispatcher", "cycleEventEx", &EventDispatcher::cycleEventEx, &g_dispatcher);
    // Unlike addEvent, this returns nothing, so a script gets no handle to a deferred callback.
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
    // Path, filenameOnly and recursive are passed on by position. Both flags are bool, so swapping
    // them would still compile and quietly change the result.
    g_lua.exposeSingletonMethod("g_resources", "getDirectoryFiles", [](const std::string& path, bool filenameOnly, bool recursive) {
        return g_resources.getDirectoryFiles(path, filenameOnly, recursive);
    });
    g_lua.exposeSingletonMethod("g_resources", "readFileContents", &ResourceManager::readFileContents, &g_resources);
    // The third argument is fixed at true, so a script cannot choose it. A call with "a.txt" and
    // "x" reaches the manager as "a.txt", "x", true, and the manager's result goes back to the
    // script.
    g_lua.exposeSingletonMethod("g_resources", "writeFileContents",
        [](const std::string& file, const std::string& data) { return g_resources.writeFileContents(file, data, true); });
    // guessFilePath, isFileType and getFileName are called on the ResourceManager class itself, so
    // no g_resources pointer is bound for them.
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
    // The work-directory forms refuse a path that would leave the work directory.
    g_lua.exposeSingletonMethod("g_resources", "readFileContentsFromWorkDir", &ResourceManager::readFileContentsFromWorkDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "fileChecksum", &ResourceManager::fileChecksum, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "fileSha256", &ResourceManager::fileSha256, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "fileSha256InWorkDir", &ResourceManager::fileSha256InWorkDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "writeDownloadedFile", &ResourceManager::writeDownloadedFile, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "writeDownloadedFileToWorkDir", &ResourceManager::writeDownloadedFileToWorkDir, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "extractDownloadedArchive", &ResourceManager::extractDownloadedArchive, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "extractDownloadedArchiveToWorkDir", &ResourceManager::extractDownloadedArchiveToWorkDir,
        &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "extractDownloadedZip", &ResourceManager::extractDownloadedZip, &g_resources);
    // Takes just the path and the data and returns the manager's result; no fixed flag is added
    // here as it is in writeFileContents.
    g_lua.exposeSingletonMethod("g_resources", "writeFileContentsToWorkDir",
        [](const std::string& path, const std::string& data) { return g_resources.writeFileContentsToWorkDir(path, data); });
    // Works on the stack itself so that a missing list and nil both mean the whole tree.
    g_lua.exposeSingletonMethod("g_resources", "filesChecksums", LuaNativeFunction([](LuaInterface* lua) -> int {
        // Stays empty unless a list is read below, and empty is what stands for the whole tree. An
        // empty Lua table therefore means the same as no argument.
        std::vector<std::string> paths;
        // The size is tested first because index 1 exists only when an argument was passed. A call
        // without arguments arrives with size 0, a call with nil arrives with size 1, and both
        // skip the read; a table holding "a" and "b" is read as a vector of two paths.
        if (lua->stackSize() > 0 && !lua->isNil(1))
            paths = lua->readValueAt<std::vector<std::string>>(1);
        // The argument has been copied into paths by now, so the stack is emptied and will hold
        // nothing but results after the push.
        lua->clearStack();
        // The count from pushValues becomes the function's return value, which tells Lua how many
        // values on top of the stack are results.
        return lua->pushValues(g_resources.filesChecksums(paths));
    }));
    g_lua.exposeSingletonMethod("g_resources", "selfChecksum", &ResourceManager::selfChecksum, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "updateFiles", &ResourceManager::updateFiles, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "updateExecutable", &ResourceManager::updateExecutable, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "createArchive", &ResourceManager::createArchive, &g_resources);
    g_lua.exposeSingletonMethod("g_resources", "decompressArchive", &ResourceManager::decompressArchive, &g_resources);
}
