#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The benchmark's own folder under the temporary folder, made on first use and removed with all
// it holds when the program ends; empty when it could not be made.
inline const std::filesystem::path& benchFolder(const std::string& name)
{
    struct Folder
    {
        std::filesystem::path path;
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder = [&] {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        return Folder{ mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path() };
    }();
    return folder.path;
}
