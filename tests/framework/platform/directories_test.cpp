/*
 * Checks the temporary directory, current directory and executable path that the platform layer
 * reports against the real process state. The tests change TMPDIR and the working directory, which
 * belong to the whole process.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "framework/platform/directories.h"
#include "support/scopedenv.h"

namespace {

namespace fs = std::filesystem;

TEST(DirectoriesTest, TemporaryDirectoryFollowsTmpdirAndEndsInOneSlash)
{
    // The process id keeps test programs running at the same time out of each other's directories.
    const fs::path dir = fs::temp_directory_path() / ("vemrix-tmpdir-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        ScopedEnv tmpdir("TMPDIR", dir.c_str());
        EXPECT_EQ(os::temporaryDirectory(), dir.string() + "/");
    }
    {
        ScopedEnv tmpdir("TMPDIR", (dir.string() + "/").c_str());
        EXPECT_EQ(os::temporaryDirectory(), dir.string() + "/");
    }
    {
        // A TMPDIR that does not exist gives an empty text, not a fallback directory.
        ScopedEnv tmpdir("TMPDIR", (dir / "missing").c_str());
        EXPECT_EQ(os::temporaryDirectory(), "");
    }
    fs::remove_all(dir);
}

TEST(DirectoriesTest, CurrentDirectoryFollowsChdir)
{
    const fs::path previous = fs::current_path();
    // The system reports the current directory without symbolic links, so the expected path is
    // resolved first.
    const fs::path dir = fs::canonical(fs::temp_directory_path()) / ("vemrix-cwd-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(os::currentDirectory(), dir.string());
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(os::currentDirectory(), "/");

    // A removed current directory has no name any more.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    fs::remove(dir);
    EXPECT_EQ(os::currentDirectory(), "");
    // The process now stands in a deleted directory; later code needs a valid one again.
    fs::current_path(previous);
}

TEST(DirectoriesTest, ExecutablePathNamesThisProgram)
{
    const std::string path = os::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Holds only while the test binary is built under this name.
    EXPECT_EQ(fs::path(path).filename(), "test_platform");
}

}
