/*
 * Checks path resolution, mounting, reading, writing and listing through a ResourceManager, with
 * PhysicsFS underneath and real folders on disk. A typical test builds a tree with the fixture's
 * makeDir and makeFile, attaches it as a search path, write directory or work directory, and
 * compares the manager's answer with what lies on disk. The running script, the download store and
 * the hard-link call are stood in for by hooks that the tests install. Refused writes return false
 * or an empty string and leave a message in m_errors, while failed reads throw. Messages pile up
 * in m_errors, so a test that checks several failures in a row clears it in between.
 */
#include <csignal>
#include <map>
#include <sstream>

#include <sys/resource.h>

#include "framework/core/platform.h"
#include "framework/resources/physfs_fixture.h"
#include "support/plantedfiles.h"

namespace {

using Strings = std::vector<std::string>;

// The manager's list of mounts is a deque; as a vector it can be compared in one expectation with
// a braced Strings list, order included.
Strings toVector(const std::deque<std::string>& paths) { return { paths.begin(), paths.end() }; }

// Both helpers install closures that own their data, so arguments may be temporaries. Calling a
// helper again replaces the earlier hook, which lets a test change the source path halfway
// through.
class ResourceManagerTest : public PhysFsTest
{
protected:
    // Sets the folder against which relative paths resolve, as if a script in it were running. The
    // string is captured by value because the hook runs long after this call has returned.
    void setSourcePath(std::string sourcePath)
    {
        m_resources.setSourcePathProvider([sourcePath] { return sourcePath; });
    }

    // Keys are what follows "/downloads/", without a leading slash: "/downloads/a/b.zip" is looked
    // up as "a/b.zip". A null result means the store has no such entry, which is different from an
    // entry with an empty body.
    void setDownloads(std::map<std::string, std::string> downloads)
    {
        m_resources.setDownloadLookup([downloads = std::move(downloads)](const std::string& key) {
            const auto it = downloads.find(key);
            return it == downloads.end() ? nullptr : std::make_shared<const std::string>(it->second);
        });
    }
};

// The table pins the edges of path joining. An absolute path ignores the source path, a relative
// one is appended to it, and the result gets a leading slash if it lacks one. Double slashes are
// halved once, not until none remain: three slashes become two, and so do four. An empty path
// yields the folder with a trailing slash, and ".." is kept as it stands.
TEST_F(ResourceManagerTest, ResolvePathFollowsRunningScriptUnlessRecordingDrawPool)
{
    struct Case
    {
        std::string sourcePath;
        bool recording;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        { "/modules/a", false, "x.png", "/modules/a/x.png" },
        { "/modules/a", true, "x.png", "/x.png" },
        { "modules/a", false, "x.png", "/modules/a/x.png" },
        { "", false, "init.lua", "/init.lua" },
        { "/modules/a", false, "/a///b", "/a//b" },
        { "/modules/a", false, "/a////b", "/a//b" },
        { "/modules/a", false, "", "/modules/a/" },
        { "", false, "", "/" },
        { "/m", false, "../x", "/m/../x" },
        { "/m/", false, "/", "/" },
    };
    for (const auto& c : cases) {
        setSourcePath(c.sourcePath);
        // The hook reads the current case when it is called, so it has to be installed anew on
        // each turn, before resolvePath runs. While recording is true the source path is left out
        // and "x.png" becomes "/x.png".
        m_resources.setDrawPoolRecordingCheck([&] { return c.recording; });
        EXPECT_EQ(m_resources.resolvePath(c.path), c.expected) << c.sourcePath << " + " << c.path;
    }
}

// With no source path set in the test, a relative path just gains a leading slash, the same
// outcome as an empty source path.
TEST_F(ResourceManagerTest, ResolvePathWithoutHooksResolvesAgainstRoot)
{
    EXPECT_EQ(m_resources.resolvePath("data/things.dat"), "/data/things.dat");
}

// Earlier entries win. Adding a, then b with the front flag, then c gives b, a, c, so "/same.txt"
// comes from b until b is removed and a's copy shows through.
TEST_F(ResourceManagerTest, SearchPathOrderDecidesWhichFileIsRead)
{
    const auto a = makeDir("a"), b = makeDir("b"), c = makeDir("c");
    makeFile("a/same.txt", "from a");
    makeFile("b/same.txt", "from b");
    makeFile("c/only-c.txt", "c");

    ASSERT_TRUE(m_resources.addSearchPath(a));
    ASSERT_TRUE(m_resources.addSearchPath(b, true));
    ASSERT_TRUE(m_resources.addSearchPath(c));
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ b, a, c }));
    EXPECT_EQ(m_resources.readFileContents("/same.txt"), "from b");
    EXPECT_EQ(m_resources.getRealDir("/same.txt"), b);
    EXPECT_EQ(m_resources.readFileContents("/only-c.txt"), "c");

    EXPECT_TRUE(m_resources.removeSearchPath(b));
    EXPECT_EQ(m_resources.readFileContents("/same.txt"), "from a");
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ a, c }));

    // Removing a folder that is no longer mounted and adding one that does not exist both return
    // false, leave the list alone and log nothing. The last expectation of this test depends on
    // that silence.
    EXPECT_FALSE(m_resources.removeSearchPath(b));
    EXPECT_FALSE(m_resources.addSearchPath(path("missing")));
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ a, c }));
    EXPECT_TRUE(m_errors.empty()) << lastError();
}

// A bare package name that is no path of its own is looked for inside the folders already on the
// search path. The folder is recorded with its trailing slash, so the package is listed as that
// entry plus "mods.zip", with a single slash between them.
TEST_F(ResourceManagerTest, AddSearchPathFindsPackageInsideRecordedDirectory)
{
    const auto game = makeDir("game") + "/";
    std::filesystem::copy_file(std::filesystem::path(VEMRIX_TEST_DATA_DIR) / "pack.zip", m_root / "game" / "mods.zip");
    ASSERT_TRUE(m_resources.addSearchPath(game));

    ASSERT_TRUE(m_resources.addSearchPath("mods.zip", true));
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ game + "mods.zip", game }));
    EXPECT_EQ(m_resources.readFileContents("/inpack.txt"), "from the package\n");
    EXPECT_EQ(m_resources.getRealDir("/inpack.txt"), game + "mods.zip");
}

// The write directory is also mounted for reading, behind the existing entries. Changing it has to
// drop the old mount: the list goes from other, a to other, b and never holds both.
TEST_F(ResourceManagerTest, SetWriteDirReplacesPreviousMount)
{
    const auto a = makeDir("a"), b = makeDir("b");
    const auto other = makeDir("other");
    ASSERT_TRUE(m_resources.addSearchPath(other));

    ASSERT_TRUE(m_resources.setWriteDir(a));
    EXPECT_EQ(m_resources.getWriteDir(), a);
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ other, a }));

    ASSERT_TRUE(m_resources.setWriteDir(b));
    EXPECT_EQ(m_resources.getWriteDir(), b);
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ other, b }));
    // Asks PhysicsFS directly, because the manager's own record could be right while the library
    // still wrote to the old folder.
    EXPECT_EQ(std::string(PHYSFS_getWriteDir()), b);

    ASSERT_TRUE(m_resources.writeFileContents("saved.txt", "data"));
    EXPECT_EQ(readReal(b + "/saved.txt"), "data");
    EXPECT_FALSE(std::filesystem::exists(m_root / "a" / "saved.txt"));
}

// A failed change must keep three things: the recorded write directory, its mount, and the folder
// where writes really land.
TEST_F(ResourceManagerTest, RefusedWriteDirLeavesEverythingAsItWas)
{
    const auto a = makeDir("a");
    ASSERT_TRUE(m_resources.setWriteDir(a));
    const auto missing = path("missing");

    EXPECT_FALSE(m_resources.setWriteDir(missing));
    // Only the beginning of the message is compared; the reason after the colon is left open.
    EXPECT_TRUE(lastError().starts_with("Unable to set write directory '" + missing + "': ")) << lastError();
    EXPECT_EQ(m_resources.getWriteDir(), a);
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ a }));

    // PhysicsFS itself forgets its write directory on a refused one; writes must still land in a.
    ASSERT_TRUE(m_resources.writeFileContents("after.txt", "still a"));
    EXPECT_EQ(readReal(a + "/after.txt"), "still a");
}

// The user folder is worked out once. Later changes to the application names must not move it, or
// files saved earlier in the same run would no longer be found.
TEST_F(ResourceManagerTest, UserDirComesFromPreferenceFolderWithNamesFixedAtFirstCall)
{
    const auto xdg = makeDir("xdg");
    // PhysicsFS builds its preference folder on Unix from this variable, so it must be set before
    // the first getUserDir call. It also keeps the test out of the real home directory.
    ASSERT_EQ(setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
    std::string compact = "vemrix-test";
    // Captured by reference on purpose: the test changes compact later to show that the new name
    // is not taken up.
    m_resources.setApplicationNamesProvider([&] { return std::pair<std::string, std::string>{ "Vemrix", compact }; });

    // The call creates the folder as well as naming it, and the result ends in a slash. That is
    // why "save" is appended below without a separator.
    const std::string userDir = m_resources.getUserDir();
    EXPECT_EQ(userDir, xdg + "/vemrix-test/");
    EXPECT_TRUE(std::filesystem::is_directory(userDir));

    compact = "renamed";
    EXPECT_EQ(m_resources.getUserDir(), userDir);

    ASSERT_TRUE(m_resources.setupUserWriteDir("save"));
    EXPECT_EQ(m_resources.getWriteDir(), userDir + "save");
    EXPECT_TRUE(std::filesystem::is_directory(userDir + "save"));
    ASSERT_TRUE(m_resources.writeFileContents("/settings.ztml", "x"));
    EXPECT_EQ(readReal(userDir + "save/settings.ztml"), "x");
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    unsetenv("XDG_DATA_HOME");
}

// The obstacle is a plain file at the place where the folder should be made, so creating the
// folder fails before the write directory is touched. The previous directory must then still
// receive writes.
TEST_F(ResourceManagerTest, UserWriteDirThatCannotBeMadeKeepsPreviousWriteDir)
{
    const auto xdg = makeDir("xdg");
    ASSERT_EQ(setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
    const auto previous = makeDir("previous");
    ASSERT_TRUE(m_resources.setWriteDir(previous));
    const std::string userDir = m_resources.getUserDir();
    // This blocks the folder only if it lies inside the user folder, so "xdg/vemrix" has to match
    // the application name in force when the test installs no names provider.
    makeFile("xdg/vemrix/blocked", "a file where the folder should be");

    EXPECT_FALSE(m_resources.setupUserWriteDir("blocked"));
    EXPECT_TRUE(lastError().starts_with("Unable to create write directory '" + userDir + "blocked': ")) << lastError();
    EXPECT_EQ(m_resources.getWriteDir(), previous);
    ASSERT_TRUE(m_resources.writeFileContents("x.txt", "kept"));
    EXPECT_EQ(readReal(previous + "/x.txt"), "kept");
    unsetenv("XDG_DATA_HOME");
}

// An override is used exactly as given: missing parents are created, and the subfolder name passed
// to setupUserWriteDir is not appended.
TEST_F(ResourceManagerTest, UserDirOverrideIsCreatedAndBecomesWriteDir)
{
    m_resources.setUserDirOverride(path("custom/user/dir"));
    ASSERT_TRUE(m_resources.setupUserWriteDir("ignored"));
    EXPECT_EQ(m_resources.getWriteDir(), path("custom/user/dir"));
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "custom/user/dir"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "custom/user/dir/ignored"));

    makeFile("plain-file", "");
    // A second manager starts without the user directory that the first has already set up. Its
    // errors arrive in the same m_errors list, so lastError works for it too.
    ResourceManager blocked;
    blocked.setUserDirOverride(path("plain-file/sub"));
    EXPECT_FALSE(blocked.setupUserWriteDir("x"));
    EXPECT_TRUE(lastError().starts_with("Unable to create user directory '" + path("plain-file/sub") + "': ")) << lastError();
}

// Once a store is installed, fileExists answers for download paths from the store alone, while
// readFileContents falls back to disk. So "ondisk.zip" does not exist according to the first and
// still reads as "disk" through the second.
TEST_F(ResourceManagerTest, DownloadPrefixAsksTheDownloadStore)
{
    const auto root = makeDir("root");
    makeFile("root/downloads/ondisk.zip", "disk");
    makeFile("root/downloads/a.zip", "disk a");
    makeDir("root/dir");
    ASSERT_TRUE(m_resources.addSearchPath(root));

    // The file is on disk under a mounted folder, yet the answer is false, as there is no store to
    // ask.
    EXPECT_FALSE(m_resources.fileExists("/downloads/a.zip")) << "no store installed yet";
    setDownloads({ { "a.zip", "zip body" }, { "a/b.zip", std::string("\0\1\2", 3) } });

    struct Case
    {
        std::string path;
        bool exists;
    };
    // The prefix needs no slash after it: "/downloadsa.zip" leaves "a.zip", which is in the store.
    // "/downloads" on its own is a folder and so not a file.
    const Case fileCases[] = {
        { "/downloads/a.zip", true },
        { "/downloads/a/b.zip", true },
        { "/downloadsa.zip", true },
        { "/downloads/ondisk.zip", false },
        { "/downloads/none", false },
        { "/dir", false },
        { "/downloads", false },
    };
    for (const auto& c : fileCases)
        EXPECT_EQ(m_resources.fileExists(c.path), c.exists) << c.path;

    EXPECT_TRUE(m_resources.directoryExists("/downloads"));
    EXPECT_TRUE(m_resources.directoryExists("/downloads/"));
    EXPECT_TRUE(m_resources.directoryExists("/dir"));
    EXPECT_FALSE(m_resources.directoryExists("/downloads/a.zip"));

    EXPECT_EQ(m_resources.readFileContents("/downloads/a.zip"), "zip body");
    // The length is given explicitly because the body starts with a zero byte; built from the bare
    // literal, the string would be empty and the comparison would prove nothing.
    EXPECT_EQ(m_resources.readFileContents("/downloads/a/b.zip"), std::string("\0\1\2", 3));
    EXPECT_EQ(m_resources.readFileContents("/downloads/ondisk.zip"), "disk") << "not in the store: read from disk";
    setSourcePath("/downloads");
    EXPECT_EQ(m_resources.readFileContents("a.zip"), "zip body") << "relative paths resolve into the store too";
}

// Without a store the downloads folder is an ordinary one. The second answer also shows that a
// folder made after mounting is seen without mounting again.
TEST_F(ResourceManagerTest, DirectoryExistsWithoutStoreEntryAsksFileSystem)
{
    ASSERT_TRUE(m_resources.addSearchPath(makeDir("root")));
    EXPECT_FALSE(m_resources.directoryExists("/downloads/"));
    makeDir("root/downloads");
    EXPECT_TRUE(m_resources.directoryExists("/downloads/"));
}

TEST_F(ResourceManagerTest, ReadFileContentsReturnsBytesOrThrowsWithResolvedPath)
{
    // Five bytes, with a zero in the middle and one above the ASCII range, so that reading as text
    // or stopping at a zero would show up. The explicit length keeps the part after the zero.
    const std::string binary("a\0b\xff\n", 5);
    ASSERT_TRUE(m_resources.addSearchPath(makeDir("root")));
    makeFile("root/modules/m/data.bin", binary);
    makeFile("root/empty.txt", "");
    makeDir("root/folder");

    setSourcePath("/modules/m");
    EXPECT_EQ(m_resources.readFileContents("data.bin"), binary);
    EXPECT_EQ(m_resources.readFileContents("/empty.txt"), "");
    // The message carries the resolved path, not the argument, and tells a missing file from a
    // folder.
    EXPECT_THROW_MESSAGE(m_resources.readFileContents("missing.txt"), "unable to open file '/modules/m/missing.txt': not found");
    EXPECT_THROW_MESSAGE(m_resources.readFileContents("/folder"), "unable to open file '/folder': it is a directory");
}

TEST_F(ResourceManagerTest, ReadFileStreamFillsStringStream)
{
    ASSERT_TRUE(m_resources.addSearchPath(makeDir("root")));
    makeFile("root/doc.ztml", "a: 1\n");
    makeFile("root/empty.ztml", "");

    std::stringstream stream;
    m_resources.readFileStream("/doc.ztml", stream);
    std::string line;
    ASSERT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "a: 1");

    // An empty file leaves the stream already at its end, so a caller can see that there is
    // nothing to parse without trying a read first.
    std::stringstream empty;
    m_resources.readFileStream("/empty.ztml", empty);
    EXPECT_TRUE(empty.eof());

    // With eofbit in its exception mask a stream throws as soon as that bit is set. The exception
    // must pass through readFileStream to the caller; a missing file throws a different type.
    std::stringstream strict;
    strict.exceptions(std::ios::eofbit);
    EXPECT_THROW(m_resources.readFileStream("/empty.ztml", strict), std::ios_base::failure);
    EXPECT_THROW(m_resources.readFileStream("/missing.ztml", stream), stdext::exception);
}

// Backslashes and doubled leading slashes are turned into a plain path below the write directory,
// so "\a\b.txt" lands in a/b.txt. Missing folders are made only when the third argument is true;
// otherwise the write fails and makes none.
TEST_F(ResourceManagerTest, WriteFileContentsNormalisesPathAndCreatesFolders)
{
    const auto out = makeDir("out");
    ASSERT_TRUE(m_resources.setWriteDir(out));

    EXPECT_FALSE(m_resources.writeFileContents("\\a\\b.txt", "x"));
    EXPECT_FALSE(lastError().empty());
    EXPECT_FALSE(std::filesystem::exists(m_root / "out/a"));

    ASSERT_TRUE(m_resources.writeFileContents("\\a\\b.txt", "bytes", true));
    EXPECT_EQ(readReal(out + "/a/b.txt"), "bytes");
    ASSERT_TRUE(m_resources.writeFileContents("//a/c/d.txt", "deep", true));
    EXPECT_EQ(readReal(out + "/a/c/d.txt"), "deep");

    // One byte over the earlier five: if the file were overwritten in place without truncation,
    // "2ytes" would remain.
    ASSERT_TRUE(m_resources.writeFileContents("/a/b.txt", "2"));
    EXPECT_EQ(readReal(out + "/a/b.txt"), "2") << "a shorter write leaves no old bytes behind";
    EXPECT_EQ(m_resources.listDirectoryFiles("/a"), (Strings{ "b.txt", "c" })) << "no partial file left";
    EXPECT_EQ(m_resources.readFileContents("/a/b.txt"), "2");

    // A plain file cannot serve as a parent folder, and the message has to name the part of the
    // path that is in the way.
    makeFile("out/plain", "");
    m_errors.clear();
    EXPECT_FALSE(m_resources.writeFileContents("plain/x.txt", "x", true));
    EXPECT_EQ(lastError(), "Unable to create directory 'plain': path is a file");
}

// Some names climb out: "a/../../escape.txt" enters a, leaves it and ends one level above the
// write directory. Others, "a/.." and ".", come back to the write directory itself, which is no
// file name. Both write functions refuse all four, even when allowed to create folders.
TEST_F(ResourceManagerTest, WriteFileContentsRefusesPathsLeavingWriteDir)
{
    const auto out = makeDir("out");
    ASSERT_TRUE(m_resources.setWriteDir(out));
    for (const std::string name : { "../escape.txt", "a/../../escape.txt", "a/..", "." }) {
        // Cleared before each call so that the message found afterwards belongs to that call and
        // not to an earlier one.
        m_errors.clear();
        EXPECT_FALSE(m_resources.writeFileContents(name, "x", true)) << name;
        EXPECT_FALSE(lastError().empty()) << name;
        m_errors.clear();
        EXPECT_EQ(m_resources.writeNewFile(name, "x"), "") << name;
        EXPECT_FALSE(lastError().empty()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(m_root / "escape.txt"));
}

// The two write functions report the error and return a failure value, whereas createFile has no
// such value here and throws.
TEST_F(ResourceManagerTest, WriteWithoutWriteDirFails)
{
    EXPECT_FALSE(m_resources.writeFileContents("x.txt", "x"));
    EXPECT_EQ(lastError(), "Unable to write file 'x.txt': write directory is not set");
    m_errors.clear();
    EXPECT_EQ(m_resources.writeNewFile("x.txt", "x"), "");
    EXPECT_EQ(lastError(), "Unable to write file 'x.txt': write directory is not set");
    EXPECT_THROW_MESSAGE(m_resources.createFile("x.bin"), "failed to create file 'x.bin': write directory is not set");
}

// A file system without hard links, as vfat and many FUSE mounts are.
int noHardLinks(const char*, const char*)
{
    // link() sets this code when the file system does not support hard links. It must be set
    // together with the -1, since a caller of link() learns the cause from errno.
    errno = EPERM;
    return -1;
}

// Runs each set of taken names with and without hard links, and with four kinds of obstacle. The
// first free name wins, not the one after the highest number: with only "keep.bak.1" taken, the
// result is "keep.bak". Whatever already holds a name must be unchanged afterwards, including the
// file a planted link points to.
TEST_F(ResourceManagerTest, WriteNewFileTakesTheFirstFreeNameAndWritesOverNothing)
{
    const auto out = makeDir("out");
    ASSERT_TRUE(m_resources.setWriteDir(out));
    makeFile("elsewhere.txt", "elsewhere");
    const struct
    {
        Strings taken;
        std::string written;
    } cases[] = {
        { {}, "/keep.bak" },
        { { "keep.bak" }, "/keep.bak.1" },
        { { "keep.bak", "keep.bak.1" }, "/keep.bak.2" },
        { { "keep.bak.1" }, "/keep.bak" },
    };
    // Whatever takes a name: a file, a folder, a link out (or to nowhere), a named pipe.
    const Planted kinds[] = { Planted::LinkOut, Planted::Folder, Planted::Pipe };
    for (const bool hardLinks : { true, false }) {
        // A null function puts the real hard-link call back.
        m_resources.setHardLink(hardLinks ? nullptr : noHardLinks);
        for (const auto& c : cases) {
            // Index -1 stands for an ordinary file and the others index kinds. The cast matters:
            // std::size is unsigned, so comparing it with -1 directly would turn -1 into a huge
            // number and the loop would never run.
            for (int kind = -1; kind < static_cast<int>(std::size(kinds)); ++kind) {
                const std::string label = c.written + (hardLinks ? "" : " without hard links") + (kind < 0 ? "" : std::string(", taken by ") + plantedName(kinds[kind]));
                // Each round starts from an empty folder at the same path, so the write directory
                // set above need not be set again.
                std::filesystem::remove_all(out);
                makeDir("out");
                for (const std::string& name : c.taken) {
                    if (kind < 0)
                        makeFile("out/" + name, "older " + name);
                    else
                        plant(kinds[kind], m_root / "out" / name, m_root / "elsewhere.txt");
                }
                EXPECT_EQ(m_resources.writeNewFile("/keep.bak", "new"), c.written) << label;
                EXPECT_EQ(readReal(out + c.written), "new") << label;
                for (const std::string& name : c.taken) {
                    if (kind < 0)
                        EXPECT_EQ(readReal(out + "/" + name), "older " + name) << label;
                    else
                        EXPECT_TRUE(stillPlanted(kinds[kind], m_root / "out" / name, m_root / "elsewhere.txt")) << label;
                }
                // The taken names plus the one new file are all that may be there; a leftover
                // temporary file would raise the count.
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), std::ptrdiff_t(c.taken.size() + 1)) << label << ": no partial file left";
                EXPECT_EQ(readReal(path("elsewhere.txt")), "elsewhere") << label;
            }
        }
        EXPECT_TRUE(m_errors.empty()) << lastError();

        // Every name taken: nothing is written.
        std::filesystem::remove_all(out);
        makeFile("out/keep.bak", "older");
        // With the limit at 999, as the message below shows, this fills every candidate: the bare
        // name and 999 numbered ones, 1000 files in all.
        for (int number = 1; number <= ResourceManager::MAX_NEW_FILE_NUMBER; ++number)
            makeFile("out/keep.bak." + std::to_string(number), "older");
        EXPECT_EQ(m_resources.writeNewFile("keep.bak", "new"), "");
        EXPECT_EQ(lastError(), "Unable to write file '" + out + "/keep.bak': it and the names up to 'keep.bak.999' are all taken");
        EXPECT_EQ(readReal(out + "/keep.bak"), "older");
        EXPECT_EQ(readReal(out + "/keep.bak.999"), "older");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), ResourceManager::MAX_NEW_FILE_NUMBER + 1) << "no partial file left";
        // The second pass, without hard links, expects an empty list after its successful writes,
        // so the message just provoked has to go.
        m_errors.clear();
    }
}

// Unlike writeNewFile this moves whatever is there, without opening or following it: a link is
// moved as a link, a pipe as a pipe. With ".bak" and ".bak.1" taken, the thing ends up at
// ".bak.2".
TEST_F(ResourceManagerTest, MoveToNewFileSetsAnythingAsideUnderAFreeName)
{
    const auto out = makeDir("out");
    ASSERT_TRUE(m_resources.setWriteDir(out));
    makeFile("elsewhere.txt", "elsewhere");
    for (const Planted kind : { Planted::LinkOut, Planted::Folder, Planted::Pipe, Planted::Socket, Planted::DeviceLink }) {
        for (const bool folderTaken : { false, true }) {
            const std::string label = std::string(plantedName(kind)) + (folderTaken ? ", a folder at the first name" : "");
            std::filesystem::remove_all(out);
            makeDir("out");
            plant(kind, m_root / "out/thing", m_root / "elsewhere.txt");
            if (folderTaken)
                makeDir("out/thing.bak");
            else
                makeFile("out/thing.bak", "older");
            makeFile("out/thing.bak.1", "older 1");

            EXPECT_EQ(m_resources.moveToNewFile("/thing", "/thing.bak"), "/thing.bak.2") << label;
            EXPECT_TRUE(stillPlanted(kind, m_root / "out/thing.bak.2", m_root / "elsewhere.txt")) << label;
            // symlink_status looks at the entry itself. A plain exists() follows links, so one
            // left behind with a missing target would pass for gone.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_root / "out/thing"))) << label;
            // An empty folder is the tricky obstacle: rename() may replace an empty folder with
            // another folder, and some moves would put the thing inside it. It has to stay in
            // place, and stay empty.
            if (folderTaken)
                EXPECT_TRUE(std::filesystem::is_empty(m_root / "out/thing.bak")) << label;
            else
                EXPECT_EQ(readReal(out + "/thing.bak"), "older") << label;
            EXPECT_EQ(readReal(out + "/thing.bak.1"), "older 1") << label;
            EXPECT_EQ(readReal(path("elsewhere.txt")), "elsewhere") << label;
        }
    }
    EXPECT_TRUE(m_errors.empty()) << lastError();

    // A folder with its content, and nothing there.
    makeFile("out/tree/inside.txt", "inside");
    EXPECT_EQ(m_resources.moveToNewFile("tree", "tree.bak"), "tree.bak");
    EXPECT_EQ(readReal(out + "/tree.bak/inside.txt"), "inside");
    // The first move took the tree away, so the source is now missing. The result is empty and the
    // message gives both full disk paths with the system's reason.
    EXPECT_EQ(m_resources.moveToNewFile("tree", "tree.bak"), "");
    EXPECT_EQ(lastError(), "Unable to move '" + out + "/tree' to '" + out + "/tree.bak': No such file or directory");
}

// A write that fails halfway must leave the old file whole and no partial file beside it, so the
// new content may replace the old only once it is complete.
TEST_F(ResourceManagerTest, FailedWriteKeepsThePreviousFile)
{
    const auto out = makeDir("out");
    ASSERT_TRUE(m_resources.setWriteDir(out));
    ASSERT_TRUE(m_resources.writeFileContents("config.ztml", "old settings"));

    // A file-size limit makes the write come up short, as a full disk would.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can restore the old value afterwards.
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // 65536 bytes against a limit of 4096. The result is kept and checked later, so that the limit
    // and signal handler are restored before any expectation can report or write output of its
    // own.
    const bool written = m_resources.writeFileContents("config.ztml", std::string(64 * 1024, 'n'));
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    // Named where it lies, so that the player finds the folder that refused it.
    EXPECT_TRUE(lastError().starts_with("Unable to write file '" + out + "/config.ztml': ")) << lastError();
    EXPECT_EQ(readReal(out + "/config.ztml"), "old settings");
    EXPECT_EQ(m_resources.listDirectoryFiles("/"), (Strings{ "config.ztml" }));
}

// Work directory files are read without any search path being mounted. Paths are tidied as text
// before the disk is asked: "a/../b.txt" works although there is no folder a. A leading slash
// means the work directory, not the disk's root.
TEST_F(ResourceManagerTest, WorkDirPathsStayInsideWorkDir)
{
    const auto work = makeDir("work");
    makeFile("work/b.txt", "b contents");
    makeFile("work/sub/c.txt", "c contents");
    makeFile("outside.txt", "secret");
    m_resources.setWorkDir(work);

    struct Valid
    {
        std::string path;
        std::string contents;
    };
    for (const Valid& v : { Valid{ "b.txt", "b contents" }, Valid{ "a/../b.txt", "b contents" }, Valid{ "/b.txt", "b contents" },
             Valid{ "\\sub\\c.txt", "c contents" }, Valid{ "./sub/./c.txt", "c contents" } }) {
        EXPECT_TRUE(m_resources.fileExistsInWorkDir(v.path)) << v.path;
        EXPECT_EQ(m_resources.readFileContentsFromWorkDir(v.path), v.contents) << v.path;
    }

    // Refused are paths that end above the work directory, paths that name the directory itself,
    // and paths with a drive prefix, on every platform. The message quotes the argument as given,
    // as there is no valid disk path to show.
    for (const std::string invalid : { "../x", "..", ".", "", "/", "C:/x", "c:x", "a/../../outside.txt", "sub/../../outside.txt",
             "..\\outside.txt" }) {
        EXPECT_FALSE(m_resources.fileExistsInWorkDir(invalid)) << invalid;
        EXPECT_THROW_MESSAGE(m_resources.readFileContentsFromWorkDir(invalid), "invalid workdir file path '" + invalid + "'");
    }

    // These paths are valid but lead to no readable file, so the error differs from the one above
    // and names the full disk path.
    EXPECT_FALSE(m_resources.fileExistsInWorkDir("sub"));
    EXPECT_FALSE(m_resources.fileExistsInWorkDir("nofile.txt"));
    EXPECT_THROW_MESSAGE(m_resources.readFileContentsFromWorkDir("nofile.txt"), "unable to open workdir file '" + work + "/nofile.txt'");
    EXPECT_THROW_MESSAGE(m_resources.readFileContentsFromWorkDir("sub"), "unable to open workdir file '" + work + "/sub'");
}

// Entries from both mounts are merged: d and x.txt exist in each and appear once. Sorting goes by
// byte value, so "D.txt" comes before "c.txt".
TEST_F(ResourceManagerTest, ListDirectoryFilesMergesSearchPathAndSorts)
{
    ASSERT_TRUE(m_resources.addSearchPath(makeDir("a")));
    ASSERT_TRUE(m_resources.addSearchPath(makeDir("b")));
    makeFile("a/x.txt", "");
    makeFile("a/d/y.txt", "");
    makeFile("a/d/e/z.txt", "");
    makeFile("b/d/w.txt", "");
    makeFile("b/c.txt", "");
    makeFile("b/x.txt", "");
    makeFile("b/D.txt", "");

    EXPECT_EQ(m_resources.listDirectoryFiles("/"), (Strings{ "D.txt", "c.txt", "d", "x.txt" }));
    // The second argument asks for full paths and the fourth for recursion. A recursive listing
    // holds only files: "/d" and "/d/e" are absent here, whereas the plain listing of "/d" below
    // does include "/d/e".
    EXPECT_EQ(m_resources.listDirectoryFiles("/", true, false, true),
        (Strings{ "/D.txt", "/c.txt", "/d/e/z.txt", "/d/w.txt", "/d/y.txt", "/x.txt" }));
    EXPECT_EQ(m_resources.listDirectoryFiles("/d", true), (Strings{ "/d/e", "/d/w.txt", "/d/y.txt" }));
    EXPECT_EQ(m_resources.listDirectoryFiles("d", false, true), (Strings{ "e", "w.txt", "y.txt" }));
    EXPECT_EQ(m_resources.listDirectoryFiles("/d/e", true, false, true), (Strings{ "/d/e/z.txt" }));
    EXPECT_TRUE(m_resources.listDirectoryFiles("/missing").empty());

    setSourcePath("/d");
    EXPECT_EQ(m_resources.listDirectoryFiles("e", true), (Strings{ "/d/e/z.txt" }));
}

TEST_F(ResourceManagerTest, SearchAndAddPackagesMountsInNameOrderInFront)
{
    const auto root = makeDir("root");
    ASSERT_TRUE(m_resources.addSearchPath(root));
    makeFile("root/shared.txt", "root");
    makeFile("root/packs/b.pkg/shared.txt", "b");
    makeFile("root/packs/b.pkg/only-b.txt", "b");
    makeFile("root/packs/a.pkg/shared.txt", "a");
    makeFile("root/packs/c.txt", "not a package");
    // Sorts between b.pkg and z.pkg, so z.pkg being mounted shows that one unreadable package is
    // reported and skipped without ending the search.
    makeFile("root/packs/broken.pkg", "not an archive");
    std::filesystem::copy_file(std::filesystem::path(VEMRIX_TEST_DATA_DIR) / "pack.zip", m_root / "root/packs/z.pkg");

    m_resources.searchAndAddPackages("/packs", ".pkg");

    const auto packs = root + "/packs/";
    EXPECT_EQ(toVector(m_resources.getSearchPaths()),
        (Strings{ packs + "a.pkg", packs + "b.pkg", packs + "z.pkg", root }));
    EXPECT_EQ(m_resources.readFileContents("/shared.txt"), "a");
    EXPECT_EQ(m_resources.readFileContents("/only-b.txt"), "b");
    EXPECT_EQ(m_resources.readFileContents("/inpack.txt"), "from the package\n");
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], "Unable to read package '" + packs + "broken.pkg': unsupported");
}

// Takes a disk path rather than a virtual one, and mounting that folder is a side effect callers
// have to expect. A recursive call mounts the subfolders too.
TEST_F(ResourceManagerTest, GetDirectoryFilesListsRealFolderAndMountsIt)
{
    makeFile("real/one.txt", "");
    makeFile("real/sub/two.txt", "");
    makeFile("real/sub/deeper/three.txt", "");
    const auto real = path("real");

    // The order of the returned files is not promised, so it is fixed here before comparing.
    auto sorted = [](Strings files) {
        std::sort(files.begin(), files.end());
        return files;
    };
    EXPECT_EQ(sorted(m_resources.getDirectoryFiles(real, true, false)), (Strings{ "one.txt", "sub" }));
    EXPECT_EQ(toVector(m_resources.getSearchPaths()), (Strings{ real }));

    // A fresh manager has its own empty list of mounts, so the three entries counted below come
    // from the recursive call: the folder, sub and deeper, with the starting folder last.
    ResourceManager recursive;
    EXPECT_EQ(sorted(recursive.getDirectoryFiles(real, false, true)),
        (Strings{ real + "/one.txt", real + "/sub/deeper/three.txt", real + "/sub/two.txt" }));
    const auto mounted = recursive.getSearchPaths();
    EXPECT_EQ(mounted.size(), 3u);
    EXPECT_EQ(mounted.back(), real);
    EXPECT_TRUE(std::find(mounted.begin(), mounted.end(), real + "/sub/deeper") != mounted.end());

    EXPECT_TRUE(m_resources.getDirectoryFiles(path("missing"), true, true).empty());
}

// getRealPath joins the folder, a slash and the path as given, so a path with a leading slash
// yields two in a row. getDiskPath and getWritePath give a single one.
TEST_F(ResourceManagerTest, RealPathAppendsPathAsGiven)
{
    const auto game = makeDir("game");
    makeFile("game/a.png", "");
    ASSERT_TRUE(m_resources.addSearchPath(game));

    EXPECT_EQ(m_resources.getRealDir("/a.png"), game);
    EXPECT_EQ(m_resources.getRealPath("/a.png"), game + "//a.png");
    EXPECT_EQ(m_resources.getRealDir("/missing.png"), "");

    // For messages: where a file is read from, else where it would be written.
    const auto out = makeDir("out");
    ASSERT_TRUE(m_resources.setWriteDir(out));
    // The file exists in game, so that copy is named even though a write directory is set;
    // getWritePath names the place in out regardless.
    EXPECT_EQ(m_resources.getDiskPath("/a.png"), game + "/a.png");
    EXPECT_EQ(m_resources.getDiskPath("/sub/missing.png"), out + "/sub/missing.png");
    EXPECT_EQ(m_resources.getWritePath("/a.png"), out + "/a.png");

    const int64_t time = m_resources.getFileTime("/a.png");
    EXPECT_GT(time, 0);
    EXPECT_EQ(time, g_platform.getFileModificationTime(game + "/a.png"));
    // Zero stands for no such file, which is why the time of the existing file is first checked to
    // be above zero.
    EXPECT_EQ(m_resources.getFileTime("/missing.png"), 0);
}

// These helpers work on the text alone and touch no mount. The type must follow a dot and match in
// case, so "/init.LUA" is not of type "lua" and is completed to "/init.LUA.lua". A path ending in
// a slash has an empty file name.
TEST_F(ResourceManagerTest, FileNameHelpers)
{
    EXPECT_EQ(ResourceManager::getFileName("a/b/c.png"), "c.png");
    EXPECT_EQ(ResourceManager::getFileName("c.png"), "c.png");
    EXPECT_EQ(ResourceManager::getFileName("a/b/"), "");

    struct Case
    {
        std::string file, type;
        bool isType;
        std::string guessed;
    };
    const Case cases[] = {
        { "/init.lua", "lua", true, "/init.lua" },
        { "/init", "lua", false, "/init.lua" },
        { "/init.LUA", "lua", false, "/init.LUA.lua" },
        { "/initlua", "lua", false, "/initlua.lua" },
        { "lua", "lua", false, "lua.lua" },
        { "/a.tar.gz", "gz", true, "/a.tar.gz" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceManager::isFileType(c.file, c.type), c.isType) << c.file;
        EXPECT_EQ(ResourceManager::guessFilePath(c.file, c.type), c.guessed) << c.file;
    }
}

TEST_F(ResourceManagerTest, MakeDirAndDeleteFileWorkInWriteDir)
{
    const auto out = makeDir("out");
    ASSERT_TRUE(m_resources.setWriteDir(out));
    EXPECT_TRUE(m_resources.makeDir("x/y"));
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "out/x/y"));

    ASSERT_TRUE(m_resources.writeFileContents("x/y/f.txt", "f"));
    // Set only after the folder and file are made, so the bare "f.txt" below reaches x/y in the
    // write directory purely through the source path.
    setSourcePath("/x/y");
    EXPECT_TRUE(m_resources.deleteFile("f.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "out/x/y/f.txt"));
    // The file is already gone, and deleting it again reports false rather than success.
    EXPECT_FALSE(m_resources.deleteFile("f.txt"));
}

// Opening resolves relative names the same way as reading whole files does, and a failure names
// the resolved path.
TEST_F(ResourceManagerTest, OpenFileThrowsWithResolvedPath)
{
    ASSERT_TRUE(m_resources.addSearchPath(makeDir("root")));
    makeFile("root/m/a.bin", "abc");
    setSourcePath("/m");
    EXPECT_EQ(m_resources.openFile("a.bin")->size(), 3u);
    EXPECT_THROW_MESSAGE(m_resources.openFile("b.bin"), "unable to open file '/m/b.bin': not found");
}

} // namespace
