/*
 * Finds the folder to run from by trying candidates in order. The search reaches the file system
 * only through the three Mounter callbacks; findInFileSystem binds them to g_resources.
 */
#include "framework/app/workdir.h"

#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

namespace workdir {

std::vector<std::string> candidates(const std::string& currentDir, const std::string& baseDir, const std::string& compactName)
{
    // Plain concatenation: with baseDir "/opt/app/" and compactName "abc" the last entry is
    // "/opt/app/../share/abc/".
    return { currentDir, baseDir, baseDir + "/game_data/", baseDir + "../", baseDir + "../share/" + compactName + "/" };
}

std::optional<std::string> find(const std::vector<std::string>& candidates, const Mounter& mounter)
{
    for (const auto& dir : candidates) {
        if (!mounter.mount(dir))
            continue;
        // The check passes only the file name, not the folder, so a rejected candidate is
        // unmounted before the next one is tried.
        if (mounter.exists("init.lua")) {
            g_logger.debug("Found work dir at '{}'", dir);
            return dir;
        }
        mounter.unmount(dir);
    }
    return std::nullopt;
}

std::optional<std::string> findInFileSystem(const std::vector<std::string>& candidates)
{
    return find(candidates, {
                                [](const std::string& dir) { return g_resources.addSearchPath(dir, true); },
                                [](const std::string& dir) { g_resources.removeSearchPath(dir); },
                                [](const std::string& file) { return g_resources.fileExists(file); },
                            });
}

}
