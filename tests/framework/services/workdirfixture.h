#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <physfs.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/resources/resourcemanager.h"

// A fresh temporary work directory per test, mounted as the root of the virtual file system and
// used as its write directory, with every message logged at info level or above kept.
class WorkDirTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!PHYSFS_isInit()) {
            ASSERT_NE(PHYSFS_init(nullptr), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        }
    }

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-workdir-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(g_resources.setWriteDir(m_root.generic_string()));
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) { m_logs.push_back({ level, std::string(text) }); });
    }

    void TearDown() override
    {
        drainDispatcher();
        g_logger.setOnLog({});
        g_resources.removeSearchPath(m_root.generic_string());
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    static void drainDispatcher()
    {
        g_clock.update();
        g_dispatcher.poll();
        g_dispatcher.poll();
    }

    std::string makeFile(const std::string& relative, std::string_view contents) const
    {
        const auto target = m_root / relative;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << contents;
        return target.string();
    }

    std::string readFile(const std::string& relative) const
    {
        std::ifstream in(m_root / relative, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    bool fileExists(const std::string& relative) const { return std::filesystem::exists(m_root / relative); }

    // Texts logged at exactly this level. Once the logic dispatcher is set up, log notifications
    // arrive through it: they are taken in first.
    std::vector<std::string> logged(Fw::LogLevel level)
    {
        drainDispatcher();
        std::vector<std::string> texts;
        for (const auto& [messageLevel, text] : m_logs)
            if (messageLevel == level)
                texts.push_back(text);
        return texts;
    }

    std::vector<std::pair<Fw::LogLevel, std::string>> m_logs;
    std::filesystem::path m_root;
};
