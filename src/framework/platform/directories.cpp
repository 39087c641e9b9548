/*
 * Looks up paths through the std::filesystem overloads that take an error code, so a failed lookup
 * comes back as an empty string instead of a filesystem_error.
 */
#include "framework/platform/directories.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace os {

std::string temporaryDirectory()
{
    std::error_code error;
    std::string path = std::filesystem::temp_directory_path(error).string();
    if (error || path.empty())
        return {};
    // "/tmp" becomes "/tmp/", so callers can append a file name directly.
    if (path.back() != '/')
        path += '/';
    return path;
}

std::string currentDirectory()
{
    std::error_code error;
    std::string path = std::filesystem::current_path(error).string();
    return error ? std::string{} : path;
}

std::string executablePath()
{
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return error ? std::string{} : path;
}

}
