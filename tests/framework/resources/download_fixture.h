#pragma once

#include <map>
#include <memory>
#include <string>

#include "framework/resources/physfs_fixture.h"

// PhysFsTest with a download store, a work directory and a write directory of its own.
class DownloadTest : public PhysFsTest
{
protected:
    void SetUp() override
    {
        PhysFsTest::SetUp();
        m_resources.setDownloadLookup([this](const std::string& key) -> std::shared_ptr<const std::string> {
            const auto it = m_downloads.find(key);
            return it == m_downloads.end() ? nullptr : std::make_shared<const std::string>(it->second);
        });
    }

    // Work directory "work" (mounted in front, as the process entry leaves it) and write directory "user".
    void setUpDirectories()
    {
        m_resources.setWorkDir(makeDir("work"));
        ASSERT_NE(PHYSFS_mount(path("work").c_str(), nullptr, 0), 0);
        ASSERT_TRUE(m_resources.setWriteDir(makeDir("user")));
    }

    static std::string fixture(const std::string& relative)
    {
        return readReal((std::filesystem::path(VEMRIX_TEST_DATA_DIR) / relative).string());
    }

    // Every regular file below the real folder, by its "/"-separated path relative to it, with its contents.
    static std::map<std::string, std::string> filesBelow(const std::filesystem::path& dir)
    {
        std::map<std::string, std::string> files;
        if (!std::filesystem::exists(dir))
            return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file())
                files[entry.path().lexically_relative(dir).generic_string()] = readReal(entry.path().string());
        }
        return files;
    }

    std::map<std::string, std::string> m_downloads;
};
