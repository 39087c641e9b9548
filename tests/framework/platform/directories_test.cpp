#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "framework/platform/directories.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DirectoriesTest, TemporaryDirectoryFollowsTmpdirAndEndsInOneSlash)
{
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
        ScopedEnv tmpdir("TMPDIR", (dir / "missing").c_str());
        EXPECT_EQ(os::temporaryDirectory(), "");
    }
    fs::remove_all(dir);
}

TEST(DirectoriesTest, CurrentDirectoryFollowsChdir)
{
    const fs::path previous = fs::current_path();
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
    fs::current_path(previous);
}

TEST(DirectoriesTest, ExecutablePathNamesThisProgram)
{
    const std::string path = os::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(fs::path(path).filename(), "test_platform");
}

}
