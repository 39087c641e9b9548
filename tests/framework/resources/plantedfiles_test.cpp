/*
 * Puts links, folders, pipes, sockets and device links where ResourceManager reads, writes or
 * mounts files, and checks that it neither hangs on them nor writes through them. Writers are run
 * from a table against each kind of obstacle, and the folders are then compared name by name, so a
 * leftover temporary file shows as well. Readers and mounts are checked for the error they give
 * and for carrying on with the ordinary files beside the obstacle. clearFolders starts each pass
 * afresh, because the passes share one fixture. Calls that may meet a pipe go through
 * runUnblocked.
 */
#include <chrono>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>

#include "framework/resources/download_fixture.h"
#include "support/plantedfiles.h"

namespace {

namespace fs = std::filesystem;

// Differs from the bytes the writers produce, so a write that went through a link shows up in the
// comparison.
const std::string OUTSIDE_BYTES = "bytes of a file outside the folders written";

class PlantedFilesTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to come first: it starts PhysicsFS, which the calls after it need.
        DownloadTest::SetUp();
        // As the process entry sets it up: PhysicsFS itself then follows links anywhere.
        PHYSFS_permitSymbolicLinks(1);
        setUpDirectories();
        // Lies in the temporary folder but beside "user" and "work", so TearDown removes it while
        // none of the writers has reason to touch it.
        m_outside = m_root / "outside/secret.txt";
        clearFolders();
    }

    // Empties both folders without changing their paths, so the mounts and directory settings made
    // in SetUp still apply.
    void clearFolders()
    {
        for (const std::string folder : { "user", "work" }) {
            fs::remove_all(m_root / folder);
            makeDir(folder);
        }
        // Written anew each time, so that damage done in one pass isn't reported again in later
        // ones. The errors are forgotten for the same reason.
        makeFile("outside/secret.txt", OUTSIDE_BYTES);
        m_errors.clear();
    }

    // Every name in the folder (recursively, "/"-separated), whatever it is.
    std::set<std::string> namesIn(const std::string& folder) const
    {
        // The iterator doesn't follow links to folders by default: a link appears as one name,
        // without what lies behind it.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_root / folder))
            names.insert(entry.path().lexically_relative(m_root / folder).generic_string());
        return names;
    }

    fs::path m_outside;
};

// One way of writing a file, with the place and the bytes it must end up with.
// WritersNeverOpenFollowOrReuseWhatStandsAtTheirNames tries each against each kind of obstacle.
struct Writer
{
    std::string name;
    std::string folder; // where it writes: "user" (the write directory) or "work"
    std::string target; // relative to the folder; empty for the executable's new, time-stamped name
    std::string bytes;
    // Gets the manager as an argument, so the table can be built outside the fixture. Where the
    // method has no result it returns true, and failure shows as a logged error or an exception
    // instead.
    std::function<bool(ResourceManager&)> write;
    bool refusesLinks = false; // a link at the file is refused before anything is written
};

std::vector<Writer> writers()
{
    // The lambdas that use this capture it by copy, as they run after this function has returned.
    const std::string data = "new bytes\n";
    return {
        { "writeFileContents", "user", "x.bin", data, [=](ResourceManager& r) { return r.writeFileContents("x.bin", data); } },
        { "writeFileContents creating folders", "user", "sub/x.bin", data,
            [=](ResourceManager& r) { return r.writeFileContents("/sub/x.bin", data, true); } },
        { "createFile", "user", "x.bin", data,
            [=](ResourceManager& r) {
                // Here the bytes go straight to the file; the cached entry below sends them out
                // with flush() and leaves closing to the end of the lambda.
                const auto stream = r.createFile("x.bin");
                stream->write(data.data(), static_cast<uint32_t>(data.size()));
                stream->flush();
                stream->close();
                return true;
            } },
        { "createFile, cached", "user", "x.bin", data,
            [=](ResourceManager& r) {
                const auto stream = r.createFile("x.bin");
                stream->cache();
                stream->write(data.data(), static_cast<uint32_t>(data.size()));
                stream->flush();
                return true;
            } },
        { "writeDownloadedFile", "user", "x.bin", "downloaded", [](ResourceManager& r) { return r.writeDownloadedFile("d.bin", "x.bin"); } },
        { "writeDownloadedFileToWorkDir", "work", "x.bin", "downloaded",
            [](ResourceManager& r) { return r.writeDownloadedFileToWorkDir("d.bin", "x.bin"); } },
        { "writeFileContentsToWorkDir", "work", "x.bin", data, [=](ResourceManager& r) { return r.writeFileContentsToWorkDir("x.bin", data); } },
        { "updateFiles", "work", "x.bin", "downloaded",
            [](ResourceManager& r) {
                // The name is both the download key and the target, which is why the test stores a
                // body under "x.bin".
                r.updateFiles({ "x.bin" });
                return true;
            } },
        { "extractDownloadedArchive", "user", "t/x.lua", "x = 1\n",
            [](ResourceManager& r) { return r.extractDownloadedArchive("layout.zip", "t", "data", true); }, true },
        { "updateExecutable", "work", "", "#!/bin/sh\n",
            [](ResourceManager& r) {
                // The file's name is "client-" and the current second, so the table can't state it
                // and leaves the target empty.
                r.updateExecutable("bin/client");
                return true;
            } },
    };
}

// Unix time in whole seconds, the unit that the executable's name carries.
int64_t nowInSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A link out of the folders, a folder and a named pipe at each name a writer writes beside its file
// (and, for the writers that replace a file, at the file itself): the writer's file is written in full
// under its own name, and every thing planted, and the file a link leads to, stays as it was.
TEST_F(PlantedFilesTest, WritersNeverOpenFollowOrReuseWhatStandsAtTheirNames)
{
    // "d.bin" serves the writers that take separate source and target names, "x.bin" serves
    // updateFiles.
    m_downloads["d.bin"] = "downloaded";
    m_downloads["x.bin"] = "downloaded";
    m_downloads["bin/client"] = "#!/bin/sh\n";
    m_downloads["layout.zip"] = fixture("archives/layout.zip");
    m_resources.setExecutablePath(m_root / "work/client");

    for (const Writer& writer : writers()) {
        for (const Planted kind : { Planted::LinkOut, Planted::Folder, Planted::Pipe }) {
            for (const bool atTarget : { false, true }) {
                // The executable's name isn't known before it is written, so nothing can be
                // planted at the file itself.
                if (atTarget && writer.target.empty())
                    continue;
                const std::string label = writer.name + ", " + plantedName(kind) + (atTarget ? " at the file" : " beside it");
                clearFolders();
                const fs::path folder = m_root / writer.folder;
                // The names to occupy: the file itself or the first two temporary names beside it.
                // For the executable, a clock at 100 gives client-100 to client-102 with both
                // suffixes, six names, so that a write starting up to two seconds late still meets
                // them.
                std::vector<std::string> planted;
                if (atTarget) {
                    planted = { writer.target };
                } else if (writer.target.empty()) {
                    // The executable's name carries the second it is written in.
                    for (int64_t second = nowInSeconds(); second <= nowInSeconds() + 2; ++second)
                        for (const std::string suffix : { ".partial", ".partial.1" })
                            planted.push_back("client-" + std::to_string(second) + suffix);
                } else {
                    planted = { writer.target + ".partial", writer.target + ".partial.1" };
                }
                std::vector<fs::path> pipes;
                for (const std::string& name : planted) {
                    // Targets such as "sub/x.bin" need their folder before anything can stand in
                    // it.
                    fs::create_directories((folder / name).parent_path());
                    plant(kind, folder / name, m_outside);
                    pipes.push_back(folder / name);
                }

                // Written means: done, and nothing logged.
                bool written = false;
                std::string failure;
                // Opening a pipe that has no other end waits, so the write runs here with the
                // planted paths handed over.
                runUnblocked(pipes, [&] {
                    try {
                        // A true result with an error in the log doesn't count as written.
                        written = writer.write(m_resources) && m_errors.empty();
                        failure = lastError();
                    } catch (const stdext::exception& e) {
                        // createFile reports by throwing; `written` then stays false and the
                        // message takes the place of the logged error.
                        failure = e.what();
                    }
                });

                // Refusal is expected for a folder at the file with each writer, and for a link
                // there with those marked refusesLinks. A pipe at the file, or a link for the
                // other writers, has to give way to the new file.
                if (atTarget && (kind == Planted::Folder || (kind == Planted::LinkOut && writer.refusesLinks))) {
                    // Nothing can take a folder's place: the error names it.
                    EXPECT_FALSE(written) << label;
                    // The writers word their errors differently, so just the file name is looked
                    // for.
                    EXPECT_THAT(failure, ::testing::HasSubstr(fs::path(writer.target).filename().string())) << label;
                    EXPECT_TRUE(stillPlanted(kind, folder / writer.target, m_outside)) << label;
                } else {
                    EXPECT_TRUE(written) << label << ": " << failure;
                    std::string target = writer.target;
                    // Finds the time-stamped name afterwards: the one starting with "client-" that
                    // has neither planted suffix.
                    if (target.empty()) {
                        for (const std::string& name : namesIn(writer.folder))
                            if (name.starts_with("client-") && !name.ends_with(".partial") && !name.ends_with(".partial.1"))
                                target = name;
                    }
                    EXPECT_EQ(contentsIfFile(folder / target), writer.bytes) << label;
                    // At the file itself the planted thing has been replaced, so it is looked for
                    // only in the other case.
                    if (!atTarget) {
                        for (const std::string& name : planted)
                            EXPECT_TRUE(stillPlanted(kind, folder / name, m_outside)) << label << ": " << name;
                    }
                    // Nothing but the file and what was planted.
                    std::set<std::string> expected(planted.begin(), planted.end());
                    expected.insert(target);
                    // Adds the folders above the file, since namesIn lists them too: "sub/x.bin"
                    // also expects "sub". A temporary file left under a further number would make
                    // the sets differ.
                    for (fs::path parent = fs::path(target).parent_path(); !parent.empty(); parent = parent.parent_path())
                        expected.insert(parent.generic_string());
                    EXPECT_EQ(namesIn(writer.folder), expected) << label;
                }
                // Checked after refusals as well as after writes: neither may touch the file
                // outside.
                EXPECT_EQ(contentsIfFile(m_outside), OUTSIDE_BYTES) << label;
            }
        }
    }
}

TEST_F(PlantedFilesTest, AFailedWriteNamesWhatIsInTheWay)
{
    // A folder at the target can't be replaced by a file, and the reason from the system ends the
    // message.
    makeDir("user/dir.bin");
    EXPECT_FALSE(m_resources.writeFileContents("dir.bin", "x"));
    EXPECT_EQ(lastError(), "Unable to write file '" + path("user/dir.bin") + "': Is a directory");

    // Without the argument that asks for folders to be created, an absent parent is an error and
    // the message names that parent.
    EXPECT_FALSE(m_resources.writeFileContents("missing/x.bin", "x"));
    EXPECT_EQ(lastError(), "Unable to write file '" + path("user/missing/x.bin") + "': cannot create a file in '" + path("user/missing") + "': No such file or directory");

    makeFile("user/plain", "a file where a folder is needed");
    // createFile throws where writeFileContents returns false and logs, and it quotes the virtual
    // name, not the real path.
    EXPECT_THROW_MESSAGE(m_resources.createFile("plain/x.bin"),
        "failed to create file 'plain/x.bin': cannot create a file in '" + path("user/plain") + "': Not a directory");

    // Where links are not permitted, none is followed on the way to the file either.
    makeDir("outside/folder");
    fs::create_directory_symlink(m_root / "outside/folder", m_root / "user/linked");
    // The setting belongs to PhysicsFS as a whole, so it is turned back on below for the rest of
    // the test.
    PHYSFS_permitSymbolicLinks(0);
    EXPECT_FALSE(m_resources.writeFileContents("linked/x.bin", "x"));
    EXPECT_EQ(lastError(), "Unable to write file '" + path("user/linked/x.bin") + "': symlinks are forbidden");
    EXPECT_THROW_MESSAGE(m_resources.createFile("linked/x.bin"), "failed to create file 'linked/x.bin': symlinks are forbidden");
    PHYSFS_permitSymbolicLinks(1);
    // Proves that neither refused call created a file through the link, not even a temporary one.
    EXPECT_TRUE(fs::is_empty(m_root / "outside/folder"));

    // Every name beside it taken.
    makeFile("user/full.bin.partial", "");
    // With ".partial" and ".partial.1" to ".partial.999" there are 1000 names taken, so no
    // temporary file can be created. One number fewer would leave a gap and the write would
    // succeed.
    for (int number = 1; number <= ResourceManager::MAX_NEW_FILE_NUMBER; ++number)
        makeFile("user/full.bin.partial." + std::to_string(number), "");
    EXPECT_FALSE(m_resources.writeFileContents("full.bin", "x"));
    EXPECT_EQ(lastError(), "Unable to write file '" + path("user/full.bin") + "': 'full.bin.partial' and the names up to 'full.bin.partial.999' beside it are all taken");
    // The writer must give up, not fall back to writing the target directly.
    EXPECT_FALSE(fs::exists(m_root / "user/full.bin"));
}

// A written stream that failed on the way leaves the file it replaces as it was.
TEST_F(PlantedFilesTest, AStreamThatFailedLeavesThePreviousFile)
{
    makeFile("user/kept.bin", "previous");
    {
        // The block ends the stream's life before the folder is checked.
        const auto stream = m_resources.createFile("kept.bin");
        stream->addU8(1);
        // Reading from a stream opened for writing throws, and that failure marks the whole stream
        // as failed, although the byte before it was accepted.
        EXPECT_THROW(stream->getU8(), stdext::exception);
    }
    EXPECT_EQ(contentsIfFile(m_root / "user/kept.bin"), "previous");
    // No temporary file may stay beside the kept one.
    EXPECT_EQ(namesIn("user"), (std::set<std::string>{ "kept.bin" }));
}

// A named pipe, a socket, a link to a device, a folder and a link to a pipe where each reader expects
// a file: refused at once with an error naming it, never waited on.
TEST_F(PlantedFilesTest, ReadersRefuseWhatIsNoRegularFile)
{
    // `why` is the reason expected at the end of each error. With viaLink the thing stands under
    // another name and "r.bin" is a link to it, so the check has to look at what the link leads
    // to.
    struct Kind
    {
        Planted kind;
        bool viaLink;
        std::string why;
    };
    const Kind kinds[] = {
        { Planted::Pipe, false, "it is a named pipe" },
        { Planted::Pipe, true, "it is a named pipe" },
        { Planted::Socket, false, "it is a socket" },
        { Planted::DeviceLink, false, "it is a device" },
        { Planted::Folder, false, "it is a directory" },
        { Planted::Folder, true, "it is a directory" },
    };
    for (const Kind& k : kinds) {
        const std::string label = std::string(plantedName(k.kind)) + (k.viaLink ? " behind a link" : "");
        clearFolders();
        // An ordinary file beside the obstacle, to show that a walk over the folder skips the one
        // and still covers the other.
        makeFile("work/plain.bin", "plain");
        const fs::path thing = m_root / "work" / (k.viaLink ? "thing" : "r.bin");
        plant(k.kind, thing);
        if (k.viaLink)
            fs::create_symlink(thing, m_root / "work/r.bin");
        // The thing itself is listed, not the link: that is where a pipe would be, whichever way
        // it is reached.
        const std::vector<fs::path> pipes{ thing };

        runUnblocked(pipes, [&] {
            // Three ways of answering: the reading and opening calls throw, whyNotRegularFile
            // returns the bare reason, and the checksum calls return an empty string.
            EXPECT_THROW_MESSAGE(m_resources.readFileContents("/r.bin"), "unable to open file '/r.bin': " + k.why);
            std::stringstream stream;
            EXPECT_THROW_MESSAGE(m_resources.readFileStream("/r.bin", stream), "unable to open file '/r.bin': " + k.why);
            EXPECT_THROW_MESSAGE(m_resources.openFile("/r.bin"), "unable to open file '/r.bin': " + k.why);
            EXPECT_EQ(m_resources.whyNotRegularFile("/r.bin"), k.why);
            EXPECT_EQ(m_resources.fileSha256("/r.bin"), "");
            EXPECT_EQ(m_resources.fileChecksum("/r.bin"), "");
            // Walks all the files, so a single pipe among them could hold up the whole list.
            const auto sums = m_resources.filesChecksums();
            EXPECT_FALSE(sums.contains("/r.bin")) << label;
            EXPECT_TRUE(sums.contains("/plain.bin")) << label;
            EXPECT_THROW(m_resources.readFileContentsFromWorkDir("r.bin"), stdext::exception);
        });
        // An empty reason means there is no objection, not that the file exists: an absent name
        // gives it too.
        EXPECT_EQ(m_resources.whyNotRegularFile("/plain.bin"), "");
        EXPECT_EQ(m_resources.whyNotRegularFile("/absent.bin"), "");
    }
}

// PhysicsFS opens what it mounts and what it writes in: a named pipe there would hold it for good.
TEST_F(PlantedFilesTest, NoPipeIsMountedOrMadeTheWriteDirectory)
{
    for (const Planted kind : { Planted::Pipe, Planted::Socket, Planted::DeviceLink }) {
        const std::string label = plantedName(kind);
        clearFolders();
        makeDir("work/packages");
        plant(kind, m_root / "work/packages/a.zip");
        // A real package beside the planted one shows that refusing "a.zip" doesn't end the
        // search.
        fs::copy_file(fs::path(VEMRIX_TEST_DATA_DIR) / "pack.zip", m_root / "work/packages/b.zip");
        // The name stays "pipe" for each kind, including the socket and the device link.
        plant(kind, m_root / "user/pipe");
        const std::vector<fs::path> pipes{ m_root / "work/packages/a.zip", m_root / "user/pipe" };

        runUnblocked(pipes, [&] {
            EXPECT_FALSE(m_resources.addSearchPath(path("work/packages/a.zip"))) << label;
            m_resources.searchAndAddPackages("/packages", ".zip");
            // The exact list covers both calls above: one error in total, from the package search,
            // while addSearchPath just returns false.
            EXPECT_EQ(m_errors, (std::vector<std::string>{ "Unable to read package '" + path("work/packages/a.zip") + "': not a file" })) << label;
            // The accepted package is mounted in front, ahead of the work directory.
            EXPECT_EQ(m_resources.getSearchPaths().front(), path("work/packages/b.zip")) << label;
            m_errors.clear();
            EXPECT_FALSE(m_resources.setWriteDir(path("user/pipe"))) << label;
            EXPECT_EQ(lastError(), "Unable to set write directory '" + path("user/pipe") + "': not a file") << label;
            // A refused change leaves the former write directory in force.
            EXPECT_EQ(m_resources.getWriteDir(), path("user")) << label;
            // selfChecksum reads the file at this path, so pointing it at the obstacle must give
            // an empty result and no wait.
            m_resources.setExecutablePath(m_root / "work/packages/a.zip");
            EXPECT_EQ(m_resources.selfChecksum(), "") << label;
        });
        // Mounts outlast a pass. Taking this one out lets the next pass delete the file and makes
        // the check for the front entry count again.
        m_resources.removeSearchPath(path("work/packages/b.zip"));
    }
}

} // namespace
