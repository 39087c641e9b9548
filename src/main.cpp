#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <physfs.h>

#include "bindings/luaapi.h"
#include "client/data/gameconfig.h"
#include "client/data/spriteappearances.h"
#include "client/data/spritemanager.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/widgets/client.h"
#include "client/world/model/map.h"
#include "client/world/minimap/minimap.h"
#include "client/world/minimap/satellitemap.h"
#include "client/world/model/soundhooks.h"
#include "framework/app/graphicalapplication.h"
#include "framework/app/startupargs.h"
#include "framework/app/workdir.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/lua/luainterface.h"
#include "framework/net/http.h"
#include "framework/resources/resourcemanager.h"
#include "framework/resources/selfupdatehandover.h"

namespace {

std::string startTime()
{
    char buffer[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || std::strftime(buffer, sizeof(buffer), "%b %d %Y %H:%M:%S", &local) == 0)
        return "unknown";
    return buffer;
}

}

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty())
        args.emplace_back("vemrix");

    g_logger.info("Application started at {}", startTime());

    PHYSFS_init(args.front().c_str());
    PHYSFS_permitSymbolicLinks(1);

    try {
        g_resources.setExecutablePath(std::filesystem::absolute(std::filesystem::read_symlink("/proc/self/exe")));
    } catch (const std::filesystem::filesystem_error& e) {
        g_logger.fatal(fmt::format("Unable to find the executable: {}", e.what()));
    }

    if (const auto userDir = startupargs::userDir(args))
        g_resources.setUserDirOverride(*userDir);

    try {
        if (selfUpdateHandOver(g_resources.getExecutablePath(), args))
            return 0;
    } catch (const std::filesystem::filesystem_error& e) {
        g_logger.fatal(fmt::format("Unable to complete the self-update: {}", e.what()));
    }

    const char* baseDir = PHYSFS_getBaseDir();
    const auto workDir = workdir::findInFileSystem(
        workdir::candidates(g_platform.getCurrentDir(), baseDir ? baseDir : "", g_app.getCompactName()));
    if (!workDir)
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");
    g_resources.setWorkDir(*workDir);

    if (startupargs::isHelpRequest(args)) {
        std::fputs(startupargs::usageText(args.front()).c_str(), stdout);
        return 0;
    }

    g_app.setLuaApiRegistrar(registerFrameworkLuaApi);
    installSoundHooks();
    // g_client lives until the process ends, so the application only borrows it.
    g_app.init(args, new GraphicalApplicationContext(32, ApplicationDrawEventsPtr(&g_client, [](ApplicationDrawEvents*) { })));

    registerGameLuaApi();
    g_gameConfig.init();
    // The map sizes its floors and awareness range from the setup file just read.
    g_map.init();
    g_minimap.init();
    g_game.resetSession();
    Game::installSessionHooks();
    g_spriteAppearances.reserveSheets();
    g_things.init();
    g_http.init();
    g_app.setTextureReleaseStep([](int64_t now) { g_things.releaseUnusedTextures(now); });

    if (!g_lua.runScriptFile("init.lua"))
        g_logger.fatal("Unable to run script init.lua!");

    g_app.run();

    g_app.deinit();
    // The frame loops have ended: nothing builds textures or fetches sprites any more.
    g_app.setTextureReleaseStep(nullptr);
    g_attachedEffects.clear();
    g_client.terminate();
    g_minimap.terminate();
    // Chunk textures go while the graphics system is still up.
    g_satelliteMap.clear();
    // Once the loops have run this ends the process, after saving what outlasts it and ending HTTP.
    g_app.terminate();
    // Last: nothing is left that could start a transfer or a websocket.
    g_http.terminate();
    return g_app.getExitCode();
}
