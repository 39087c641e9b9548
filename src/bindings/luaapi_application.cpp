/*
 * Gives Lua scripts the g_platform and g_app singletons and replaces the library's os.exit. Each
 * entry ties a script name to a member function pointer and the global object it is called on.
 * g_app is filled in two passes, first with the methods of Application and then with those of
 * GraphicalApplication, so scripts see one object. The new os.exit turns its Lua argument into an
 * exit code and hands it to the application. The Lua state must already be open with its os
 * library loaded, because that table is changed in place.
 */
#include "bindings/luaapi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/app/graphicalapplication.h"
#include "framework/core/exception.h"
#include "framework/core/platform.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

namespace {

// As the library's os.exit reads it: true or nothing is success, false failure, else a number.
int exitCodeArgument(LuaInterface* lua)
{
    // The stack size is tested first, since index 1 holds nothing when the script passes no
    // argument. Both os.exit() and os.exit(nil) end here.
    if (lua->stackSize() == 0 || lua->isNil(1))
        return EXIT_SUCCESS;
    if (lua->isBoolean(1))
        return lua->toBoolean(1) ? EXIT_SUCCESS : EXIT_FAILURE;
    // The exception leaves before exitWithCode is reached, so a wrong argument such as a table
    // does not end the application.
    if (!lua->isNumber(1))
        throw stdext::exception("bad argument #1 to 'exit' (number expected)");
    // Kept as a double until it has been clamped, because converting a double outside the range of
    // int is undefined. For example 1e10 becomes 2147483647, while 3.9 is in range and is cut to
    // 3.
    const double code = lua->toNumber(1);
    // This must come before the clamp: comparisons with NaN are false, so std::clamp would hand
    // the NaN on to the cast.
    if (std::isnan(code))
        return EXIT_FAILURE; // no number is no success
    // Out-of-range codes saturate, as every number taken from Lua does.
    return static_cast<int>(std::clamp<double>(code, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}

void luaapi::registerPlatformAndApplication()
{
    // The singleton is declared before its methods are added under the same name. Scripts depend
    // on the quoted names, so a C++ method can be renamed freely as long as its string stays.
    g_lua.declareSingleton("g_platform");
    g_lua.exposeSingletonMethod("g_platform", "spawnProcess", &Platform::spawnProcess, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getProcessId", &Platform::getProcessId, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "isProcessRunning", &Platform::isProcessRunning, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "copyFile", &Platform::copyFile, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "fileExists", &Platform::fileExists, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "removeFile", &Platform::removeFile, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "killProcess", &Platform::killProcess, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getTempPath", &Platform::getTempPath, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "openUrl", &Platform::openUrl, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getCPUName", &Platform::getCPUName, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getTotalSystemMemory", &Platform::getTotalSystemMemory, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getMemoryUsage", &Platform::getMemoryUsage, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getOSName", &Platform::getOSName, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getFileModificationTime", &Platform::getFileModificationTime, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getDevice", &Platform::getDevice, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getDeviceShortName", &Platform::getDeviceShortName, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "getOsShortName", &Platform::getOsShortName, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "isDesktop", &Platform::isDesktop, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "isMobile", &Platform::isMobile, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "isBrowser", &Platform::isBrowser, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "isConsole", &Platform::isConsole, &g_platform);
    g_lua.exposeSingletonMethod("g_platform", "openDir", &Platform::openDir, &g_platform);

    // The base class pointer matches the class that the member pointers below are taken from;
    // GraphicalApplication's own methods follow through a second pointer.
    Application* app = &g_app;
    g_lua.declareSingleton("g_app");
    // Taking a method's address like this works while it has one overload; a second one would make
    // the address ambiguous and need a cast here.
    g_lua.exposeSingletonMethod("g_app", "setName", &Application::setName, app);
    g_lua.exposeSingletonMethod("g_app", "setCompactName", &Application::setCompactName, app);
    g_lua.exposeSingletonMethod("g_app", "setOrganizationName", &Application::setOrganizationName, app);
    g_lua.exposeSingletonMethod("g_app", "isRunning", &Application::isRunning, app);
    g_lua.exposeSingletonMethod("g_app", "isStopping", &Application::isStopping, app);
    g_lua.exposeSingletonMethod("g_app", "getName", &Application::getName, app);
    g_lua.exposeSingletonMethod("g_app", "getCompactName", &Application::getCompactName, app);
    g_lua.exposeSingletonMethod("g_app", "getVersion", &Application::getVersion, app);
    g_lua.exposeSingletonMethod("g_app", "getBuildCompiler", &Application::getBuildCompiler, app);
    g_lua.exposeSingletonMethod("g_app", "getBuildDate", &Application::getBuildDate, app);
    g_lua.exposeSingletonMethod("g_app", "getBuildRevision", &Application::getBuildRevision, app);
    g_lua.exposeSingletonMethod("g_app", "getBuildCommit", &Application::getBuildCommit, app);
    g_lua.exposeSingletonMethod("g_app", "getBuildType", &Application::getBuildType, app);
    g_lua.exposeSingletonMethod("g_app", "getBuildArch", &Application::getBuildArch, app);
    g_lua.exposeSingletonMethod("g_app", "getOs", &Application::getOs, app);
    g_lua.exposeSingletonMethod("g_app", "getStartupOptions", &Application::getStartupOptions, app);
    g_lua.exposeSingletonMethod("g_app", "exit", &Application::exit, app);
    g_lua.exposeSingletonMethod("g_app", "restart", &Application::restart, app);

    // The library's os.exit would run the static destructors under the running loops.
    g_lua.getGlobal("os");
    // Pushed on top of the os table, which setField needs in that order. The lambda copies the
    // pointer, because it runs long after this function and its local variable are gone.
    g_lua.pushCppFunction([app](LuaInterface* lua) {
        app->exitWithCode(exitCodeArgument(lua));
        // No results for Lua. If exitWithCode returns, the script goes on after its os.exit call,
        // which the library's version would never allow.
        return 0;
    });
    // Takes the function off the stack and stores it over the library's entry. A script that had
    // saved os.exit in a local before this point would keep the old one.
    g_lua.setField("exit");
    // Removes the os table, leaving the stack as it was before getGlobal.
    g_lua.pop();

    // The same object as app, now seen as its derived class. There is no second declareSingleton,
    // since these methods join the g_app declared above.
    GraphicalApplication* graphical = &g_app;
    g_lua.exposeSingletonMethod("g_app", "isOnInputEvent", &GraphicalApplication::isOnInputEvent, graphical);
    g_lua.exposeSingletonMethod("g_app", "optimize", &GraphicalApplication::optimize, graphical);
    g_lua.exposeSingletonMethod("g_app", "forceEffectOptimization", &GraphicalApplication::forceEffectOptimization, graphical);
    g_lua.exposeSingletonMethod("g_app", "setDrawEffectOnTop", &GraphicalApplication::setDrawEffectOnTop, graphical);
    g_lua.exposeSingletonMethod("g_app", "getFps", &GraphicalApplication::getFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "getGraphicsFps", &GraphicalApplication::getGraphicsFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "getProcessingFps", &GraphicalApplication::getProcessingFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "getMaxFps", &GraphicalApplication::getMaxFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "setMaxFps", &GraphicalApplication::setMaxFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "getTargetFps", &GraphicalApplication::getTargetFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "setTargetFps", &GraphicalApplication::setTargetFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "resetTargetFps", &GraphicalApplication::resetTargetFps, graphical);
    g_lua.exposeSingletonMethod("g_app", "isDrawingTexts", &GraphicalApplication::isDrawingTexts, graphical);
    g_lua.exposeSingletonMethod("g_app", "setDrawTexts", &GraphicalApplication::setDrawTexts, graphical);
    g_lua.exposeSingletonMethod("g_app", "setLoadingAsyncTexture", &GraphicalApplication::setLoadingAsyncTexture, graphical);
    g_lua.exposeSingletonMethod("g_app", "isEncrypted", &GraphicalApplication::isEncrypted, graphical);
    g_lua.exposeSingletonMethod("g_app", "isScaled", &GraphicalApplication::isScaled, graphical);
    g_lua.exposeSingletonMethod("g_app", "setHUDScale", &GraphicalApplication::setHUDScale, graphical);
    g_lua.exposeSingletonMethod("g_app", "setCreatureInformationScale", &GraphicalApplication::setCreatureInformationScale, graphical);
    g_lua.exposeSingletonMethod("g_app", "setAnimatedTextScale", &GraphicalApplication::setAnimatedTextScale, graphical);
    g_lua.exposeSingletonMethod("g_app", "setStaticTextScale", &GraphicalApplication::setStaticTextScale, graphical);
    // Any default arguments of a C++ method are not part of its pointer type, so the binder sees
    // the full parameter list here and for the other methods.
    g_lua.exposeSingletonMethod("g_app", "doScreenshot", &GraphicalApplication::doScreenshot, graphical);
    g_lua.exposeSingletonMethod("g_app", "doMapScreenshot", &GraphicalApplication::doMapScreenshot, graphical);
}
