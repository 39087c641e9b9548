/*
 * Queries, copies and deletes files, reporting failure through the return value as false or 0.
 */
#include "framework/platform/files.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace os {

bool fileExists(const std::string& path)
{
    struct stat info;
    // A failed stat, for example on a dangling link, also gives false.
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error) && !error;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int64_t fileModificationTime(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    // One second and 250 ns after the Unix epoch gives 116444736010000002; the odd 50 ns are
    // dropped.
    return unixToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

}
