/*
 * Gives tests a real temporary folder, a running PhysicsFS and a record of logged errors, set up
 * anew for each test. The helpers take names relative to that folder and work on the disk
 * directly, so a test can compare what ResourceManager did with what is really there. A derived
 * fixture calls this SetUp before its own steps, because those need the folder and PhysicsFS.
 * EXPECT_THROW_MESSAGE compares the whole message and also fails when nothing is thrown.
 */
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <physfs.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

// A running PhysicsFS (started with the test program's argv[0]) over a fresh temporary folder, a fresh
// ResourceManager, and the error messages logged while the test runs.
class PhysFsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        // mkdtemp replaces the six X in place, so `pattern` holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-resources-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Messages below LogError are dropped, so an empty m_errors means no errors, not silence.
        // The callback holds `this`.
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogError)
                m_errors.emplace_back(text);
        });
    }

    void TearDown() override
    {
        // Unhooked first, since the logger outlives the test object that the callback points to.
        g_logger.setOnLog(nullptr);
        PHYSFS_deinit();
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing.
        std::filesystem::remove_all(m_root, ec);
    }

    // Real path below the temporary folder, "/" separated.
    std::string path(const std::string& relative = "") const
    {
        return relative.empty() ? m_root.generic_string() : (m_root / relative).generic_string();
    }

    std::string makeDir(const std::string& relative) const
    {
        std::filesystem::create_directories(m_root / relative);
        return path(relative);
    }

    // Creates the parent folders and replaces an existing file.
    std::string makeFile(const std::string& relative, const std::string& contents) const
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << contents;
        return path(relative);
    }

    // A file that can't be opened reads as "", just like an empty one; where the difference
    // matters, check that it exists.
    static std::string readReal(const std::string& realPath)
    {
        std::ifstream in(realPath, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    std::string lastError() const { return m_errors.empty() ? std::string() : m_errors.back(); }

    std::filesystem::path m_root;
    std::vector<std::string> m_errors;
    // Destroyed after TearDown, so its destructor runs with PhysicsFS already stopped.
    ResourceManager m_resources;
};

// The message of the stdext::exception that `statement` throws.
#define EXPECT_THROW_MESSAGE(statement, expected)             \
    do {                                                      \
        try {                                                 \
            statement;                                        \
            ADD_FAILURE() << "no exception from " #statement; \
        } catch (const stdext::exception& e) {                \
            EXPECT_EQ(std::string(e.what()), expected);       \
        }                                                     \
    } while (false)
