#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The work directory is the first candidate folder that holds "init.lua".
namespace workdir {

// The five candidates in search order: the current directory, the executable's folder (base,
// ending in a separator), base "/game_data/", base "../" and base "../share/<compactName>/".
std::vector<std::string> candidates(const std::string& currentDir, const std::string& baseDir, const std::string& compactName);

struct Mounter
{
    std::function<bool(const std::string& dir)> mount;
    std::function<void(const std::string& dir)> unmount;
    std::function<bool(const std::string& file)> exists;
};

// Mounts each candidate in turn; the one holding "init.lua" stays mounted and is returned,
// every other one that mounted is unmounted again.
std::optional<std::string> find(const std::vector<std::string>& candidates, const Mounter& mounter);

// The same on the virtual file system (g_resources).
std::optional<std::string> findInFileSystem(const std::vector<std::string>& candidates);

}
