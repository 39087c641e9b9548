#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <physfs.h>

#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

namespace fuzzsupport {

// Millions of rejected inputs would each log a line: only fatal messages are kept.
inline void quietLog() { g_logger.setLevel(Fw::LogFatal); }

// A PhysicsFS over a fresh temporary folder, searched by g_resources, for the whole run: the
// readers that take a file name read the input from there.
class VirtualFolder
{
public:
    static VirtualFolder& instance()
    {
        static VirtualFolder folder;
        return folder;
    }

    void write(const std::string& relative, const uint8_t* data, size_t size) const
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    const std::filesystem::path& root() const { return m_root; }

private:
    VirtualFolder()
    {
        if (!PHYSFS_init(program_invocation_name))
            throw std::runtime_error(PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        g_resources.addSearchPath(m_root.string());
    }

    ~VirtualFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path m_root;
};

}
