/*
 * Checks the os:: file helpers on real files: time conversion, modification time, existence,
 * copying and removal. Each fixture test gets its own folder under the system temporary directory,
 * made before the test and deleted with its content afterwards. Input is laid down with write and
 * results are read back with read, both in binary mode, so bytes are compared as they are on disk.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/platform/files.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and neighbouring tests out of each
        // other's folder.
        m_dir = fs::temp_directory_path() / ("vemrix-files-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = (m_dir / name).string();
        // The unnamed stream closes at the end of this statement, so the content is in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
};

TEST(FileTimeTest, UnixTimeConvertsToTheFileTimeScale)
{
    struct Case
    {
        int64_t seconds;
        int64_t nanoseconds;
        int64_t fileTime;
    };
    // The result counts 100 ns steps from 1601: (seconds + 11644473600) * 10000000 + nanoseconds /
    // 100. For 1 s and 99 ns that is 11644473601 * 10000000 + 0.
    const Case cases[] = {
        { 0, 0, 116444736000000000 },                 // 1970-01-01
        { 946684800, 0, 125911584000000000 },         // 2000-01-01
        { 946684800, 123456789, 125911584001234567 }, // below 100 ns is cut, not rounded
        { -11644473600, 0, 0 },                       // 1601-01-01
        { 1, 99, 116444736010000000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::unixToFileTime(c.seconds, c.nanoseconds), c.fileTime) << c.seconds << " " << c.nanoseconds;
}

TEST_F(FilesTest, ModificationTimeIsReadFromTheFile)
{
    const std::string file = write("dated.txt", "x");
    // The access time comes first, the modification time second; their fractions differ, so
    // reading the wrong one fails the test.
    const timespec times[2] = { { 946684800, 0 }, { 946684800, 123456700 } };
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(os::fileModificationTime(file), 125911584001234567);
    EXPECT_EQ(os::fileModificationTime((m_dir / "missing").string()), 0);
}

TEST_F(FilesTest, ExistsMeansPresentAndNotAFolder)
{
    const std::string file = write("a.txt", "a");
    EXPECT_TRUE(os::fileExists(file));
    EXPECT_FALSE(os::fileExists(m_dir.string()));
    EXPECT_FALSE(os::fileExists((m_dir / "missing").string()));
    EXPECT_TRUE(os::isDirectory(m_dir.string()));
    EXPECT_FALSE(os::isDirectory(file));
}

TEST_F(FilesTest, CopyReplacesAnExistingTarget)
{
    const std::string from = write("from.txt", "new content");
    // Longer than the new content, so a copy that did not truncate would leave a tail.
    const std::string to = write("to.txt", "old, longer content");
    EXPECT_TRUE(os::copyFile(from, to));
    EXPECT_EQ(read(to), "new content");

    const std::string fresh = (m_dir / "fresh.txt").string();
    EXPECT_TRUE(os::copyFile(from, fresh));
    EXPECT_EQ(read(fresh), "new content");

    EXPECT_FALSE(os::copyFile((m_dir / "missing").string(), fresh));
    EXPECT_FALSE(os::copyFile(m_dir.string(), (m_dir / "dircopy").string()));
    // Copying a file onto itself must fail without truncating it, which the read below confirms.
    EXPECT_FALSE(os::copyFile(from, from));
    EXPECT_EQ(read(from), "new content");
}

TEST_F(FilesTest, RemoveDeletesFilesButNotFolders)
{
    const std::string file = write("gone.txt", "x");
    EXPECT_TRUE(os::removeFile(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(os::removeFile(file));

    const fs::path folder = m_dir / "folder";
    fs::create_directory(folder);
    EXPECT_FALSE(os::removeFile(folder.string()));
    EXPECT_TRUE(fs::is_directory(folder));
}

}
