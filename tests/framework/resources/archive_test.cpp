/*
 * Extracts fixture archives through the resource manager and compares the whole write directory
 * with an expected map of path to content. Archives are put into m_downloads under a name,
 * extraction is asked for that name, and the output appears in "user" below the temporary root;
 * failures are read back through lastError. Tests with hostile or linked entries also look outside
 * the target, since a correct target alone would not show a stray file. clearWriteDir separates
 * runs within one test, so that neither files nor errors carry over.
 */
#include "framework/resources/download_fixture.h"

namespace {

using Files = std::map<std::string, std::string>;

class ArchiveTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        // As the process entry sets it up: PhysicsFS itself then follows links anywhere.
        PHYSFS_permitSymbolicLinks(1);
        setUpDirectories();
        for (const std::string name : { "layout.zip", "release.zip", "folders.zip", "hostile.zip", "links.zip",
                 "badcrc.zip", "single.rar", "testcontent.rar", "expanding.zip" })
            m_downloads[name] = fixture("archives/" + name);
    }

    // Everything below the temporary root that is not in the write directory or the work directory.
    Files filesOutside() const
    {
        Files outside;
        // Names are relative to the temporary root: "user/target/ok.txt" is passed over, while a
        // file directly in the root or in a sibling folder is returned.
        for (const auto& [name, contents] : filesBelow(m_root)) {
            if (!name.starts_with("user/") && !name.starts_with("work/"))
                outside[name] = contents;
        }
        return outside;
    }

    // Removes the folder itself and makes it anew, so empty folders and links go too, and forgets
    // the recorded errors.
    void clearWriteDir()
    {
        std::filesystem::remove_all(m_root / "user");
        makeDir("user");
        m_errors.clear();
    }
};

TEST_F(ArchiveTest, SubPathAndStripChooseWhatIsWrittenWhere)
{
    struct Case
    {
        std::string archive;
        std::string target;
        std::string subPath;
        bool strip;
        // Left empty when nothing is to be written, which also means that the call is expected to
        // return false.
        Files written;
    };
    // Take "pkg/data/x.lua" with the sub-path "data": the match begins at the second component,
    // strip removes everything through it and leaves "x.lua", and without strip "data/x.lua"
    // remains. The target "mods" is put in front of either. "mydata/y.lua" is not taken, because
    // "data" does not start a component there. Backslashes and outer slashes in the target or the
    // sub-path change nothing.
    const Case cases[] = {
        // A sub-path without an extension is a folder, matched at the start of a path component only.
        { "layout.zip", "mods", "data", true, { { "mods/x.lua", "x = 1\n" } } },
        { "layout.zip", "mods", "data", false, { { "mods/data/x.lua", "x = 1\n" } } },
        { "layout.zip", "mods", "\\data\\", true, { { "mods/x.lua", "x = 1\n" } } },
        { "layout.zip", "mods/", "/pkg/data", true, { { "mods/x.lua", "x = 1\n" } } },
        { "layout.zip", "mods", "ata", true, {} },
        // A sub-path with an extension names a file: stripped, nothing is left of its name.
        { "layout.zip", "mods", "readme.txt", true, {} },
        { "layout.zip", "mods", "readme.txt", false, { { "mods/readme.txt", "read me\n" } } },
        { "layout.zip", "", "", false,
            { { "pkg/data/x.lua", "x = 1\n" }, { "mydata/y.lua", "y = 2\n" }, { "docs/readme.txt", "read me\n" } } },
        { "layout.zip", "\\out\\", "", false,
            { { "out/pkg/data/x.lua", "x = 1\n" }, { "out/mydata/y.lua", "y = 2\n" }, { "out/docs/readme.txt", "read me\n" } } },
        // Without a sub-path, strip drops the archive's top folder; a top-level file keeps its name.
        { "release.zip", "", "", true, { { "modules/a.lua", "a = \"module\"\n" }, { "a.lua", "a = \"top\"\n" } } },
        { "release.zip", "up", "", false,
            { { "up/client-1.2/modules/a.lua", "a = \"module\"\n" }, { "up/a.lua", "a = \"top\"\n" } } },
        { "folders.zip", "f", "", false, {} },
    };
    for (const auto& c : cases) {
        clearWriteDir();
        const std::string label = c.archive + " -> '" + c.target + "', '" + c.subPath + "', " + (c.strip ? "strip" : "keep");
        EXPECT_EQ(m_resources.extractDownloadedArchive(c.archive, c.target, c.subPath, c.strip), !c.written.empty()) << label;
        // The whole tree is compared, so a file too many fails the case just as a missing one
        // does.
        EXPECT_EQ(filesBelow(path("user")), c.written) << label;
        // Folder entries create nothing by themselves.
        if (c.written.empty()) {
            EXPECT_TRUE(std::filesystem::is_empty(m_root / "user")) << label;
        }
        // Taking nothing is no error of its own.
        EXPECT_TRUE(m_errors.empty()) << label << ": " << lastError();
    }
}

TEST_F(ArchiveTest, ExtractDownloadedZipIsTheSameExtraction)
{
    // Neither the .bin name nor the "/downloads/" prefix used in the call may keep the archive
    // from being found and extracted.
    m_downloads["renamed.bin"] = fixture("archives/layout.zip");
    EXPECT_TRUE(m_resources.extractDownloadedZip("/downloads/renamed.bin", "z", "data", true));
    EXPECT_EQ(filesBelow(path("user")), (Files{ { "z/x.lua", "x = 1\n" } }));
}

TEST_F(ArchiveTest, EntriesThatWouldLeaveTheTargetAreSkipped)
{
    // Already present in the target, so the entry "ok.txt" has to overwrite it.
    makeFile("user/target/ok.txt", "replaced");

    EXPECT_TRUE(m_resources.extractDownloadedArchive("hostile.zip", "target", "", false));

    // "../", drive and network-root names are skipped; a leading "/" is the archive's own root.
    EXPECT_EQ(filesBelow(path("user")), (Files{
                                            { "target/dot.txt", "content of ./dot.txt" },
                                            { "target/rooted.txt", "content of /rooted.txt" },
                                            { "target/sub/back.txt", "content of sub\\back.txt" },
                                            { "target/folded.txt", "content of a/../folded.txt" },
                                            { "target/ok.txt", "content of ok.txt" },
                                        }));
    EXPECT_TRUE(filesOutside().empty());
    // Checked on its own, because filesOutside leaves the work directory out.
    EXPECT_TRUE(filesBelow(path("work")).empty());
    EXPECT_TRUE(m_errors.empty()) << lastError();
}

TEST_F(ArchiveTest, LinkEntriesAreNeverMade)
{
    makeDir("outside");

    EXPECT_TRUE(m_resources.extractDownloadedArchive("links.zip", "target", "", false));

    // The entry below the link's name lands in an ordinary folder called "link", so nothing is
    // written through a link.
    EXPECT_EQ(filesBelow(path("user")), (Files{ { "target/link/inside.txt", "inside" }, { "target/plain.txt", "plain" } }));
    EXPECT_FALSE(std::filesystem::is_symlink(m_root / "user/target/link"));
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "outside"));
}

TEST_F(ArchiveTest, ALinkOnDiskThatLeadsOutOfTheTargetIsRefused)
{
    makeDir("outside");
    // The link takes the name of the archive's top folder, so writing "pkg/data/x.lua" would go
    // through it into "outside".
    std::filesystem::create_directory_symlink(m_root / "outside", m_root / "user/pkg");

    // SetUp lets PhysicsFS follow links, so the refusal has to come from the extraction itself.
    EXPECT_FALSE(m_resources.extractDownloadedArchive("layout.zip", "", "", false));

    EXPECT_EQ(lastError(), "Unable to extract 'pkg/data/x.lua' from 'layout.zip': it would be written outside '" + path("user") + "'");
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "outside"));
}

TEST_F(ArchiveTest, BrokenArchivesAreReportedAndWriteNothing)
{
    const std::string zip = fixture("archives/layout.zip");
    const std::string rar = fixture("archives/single.rar");
    // A zip keeps its directory at the end, so the first half cannot even be opened. A rar is read
    // from the front: 40 bytes fail before any entry is named, while 200 bytes get as far as
    // "single.txt" and fail while reading it.
    m_downloads["cut.zip"] = zip.substr(0, zip.size() / 2);
    m_downloads["cut.rar"] = rar.substr(0, 40);
    m_downloads["short.rar"] = rar.substr(0, 200);
    m_downloads["text.zip"] = "this is not an archive at all";
    m_downloads["empty.zip"] = "";
    struct Case
    {
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        { "cut.zip", "Unable to open downloaded archive 'cut.zip': " },
        { "text.zip", "Unable to open downloaded archive 'text.zip': " },
        { "cut.rar", "Unable to read archive 'cut.rar': damaged or truncated archive" },
        { "short.rar", "Unable to read archive entry 'single.txt' from 'short.rar': " },
        { "empty.zip", "Downloaded archive 'empty.zip' is empty" },
        { "/downloads/none.zip", "Cannot find downloaded archive '/downloads/none.zip'" },
    };
    for (const auto& c : cases) {
        m_errors.clear();
        EXPECT_FALSE(m_resources.extractDownloadedArchive(c.name, "t", "", false)) << c.name;
        // Compares the beginning only, since several expected texts stop at the colon that
        // introduces the detailed reason.
        EXPECT_TRUE(lastError().starts_with(c.error)) << c.name << ": " << lastError();
        // Also rules out an empty target folder "t" left behind by the failed call.
        EXPECT_TRUE(std::filesystem::is_empty(m_root / "user")) << c.name;
    }
}

TEST_F(ArchiveTest, ADamagedEntryStopsTheExtractionKeepingEarlierFiles)
{
    // Entries are written as they are read, and a failure does not undo the earlier ones. A false
    // result therefore does not mean that the write directory is untouched.
    EXPECT_FALSE(m_resources.extractDownloadedArchive("badcrc.zip", "t", "", false));

    EXPECT_TRUE(lastError().starts_with("Unable to read archive entry 'second.txt' from 'badcrc.zip': ")) << lastError();
    // Nothing of the damaged entry, not even a partial file.
    EXPECT_EQ(filesBelow(path("user")), (Files{ { "t/first.txt", "first body" } }));
}

TEST_F(ArchiveTest, RarArchivesAreExtracted)
{
    EXPECT_TRUE(m_resources.extractDownloadedArchive("single.rar", "r", "", false));
    EXPECT_EQ(filesBelow(path("user")), (Files{ { "r/single.txt", fixture("archives/single.txt") } }));

    // Written on Windows with "\" separators; the digests are those of what unrar-free extracts.
    clearWriteDir();
    // The sub-path names the folder that holds both files, and strip removes it, so they end up
    // directly in the write directory.
    EXPECT_TRUE(m_resources.extractDownloadedArchive("testcontent.rar", "", "testContent", true));
    const Files files = filesBelow(path("user"));
    ASSERT_EQ(files.size(), 2u);
    // The literal is 17 characters long with its newline; the digest below covers the complete
    // file.
    EXPECT_EQ(files.at("hello.txt").substr(0, 17), "hello the world!\n");
    EXPECT_EQ(m_resources.fileSha256("/hello.txt"), "41f67b02c0a44ef221cad10de26a4d7dfd22730f8f7c9898971ba954ead7319a");
    EXPECT_EQ(m_resources.fileSha256("/pug.jpg"), "13da723e802888cbb94b8cb16b5579be01f702a193842af0ed87d14720d86256");
    EXPECT_TRUE(m_errors.empty()) << lastError();
}

TEST_F(ArchiveTest, EntriesAndArchivesThatExpandPastTheirCapAreRefused)
{
    // Three bzip2 entries of 432 bytes in all: "first.txt" and two of 3 MiB each.
    constexpr size_t MiB = 1024 * 1024;
    struct Case
    {
        size_t entryCap;
        size_t archiveCap;
        std::string error;
        std::vector<std::string> written;
    };
    // In the first row the 3 MiB of "a.bin" break the entry cap of 2 MiB. In the second each entry
    // fits into 4 MiB, but with "b.bin" the total of 6 MiB and 10 bytes passes 5 MiB. The third
    // sets both caps to exactly what is produced, which must succeed, so a cap is the largest size
    // still allowed. The last row shows that the manager's own constants let this archive through.
    const Case cases[] = {
        { 2 * MiB, 64 * MiB, "Unable to extract 'a.bin' from 'expanding.zip': the entry expands to more than 2097152 bytes",
            { "x/first.txt" } },
        { 4 * MiB, 5 * MiB, "Unable to extract 'b.bin' from 'expanding.zip': the archive expands to more than 5242880 bytes",
            { "x/a.bin", "x/first.txt" } },
        { 3 * MiB, 6 * MiB + 10, "", { "x/a.bin", "x/b.bin", "x/first.txt" } },
        { ResourceManager::MAX_ARCHIVE_ENTRY_OUTPUT, ResourceManager::MAX_ARCHIVE_OUTPUT, "",
            { "x/a.bin", "x/b.bin", "x/first.txt" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entryCap);
        clearWriteDir();
        m_resources.setArchiveLimits(c.entryCap, c.archiveCap);
        // An empty expected error stands for success, so one field decides both the return value
        // and the message.
        EXPECT_EQ(m_resources.extractDownloadedArchive("expanding.zip", "x", "", false), c.error.empty());
        EXPECT_EQ(lastError(), c.error);
        // The map yields names in sorted order, not in the order of extraction: "x/a.bin" comes
        // before "x/first.txt".
        std::vector<std::string> written;
        for (const auto& [name, contents] : filesBelow(path("user"))) {
            written.push_back(name);
            // Nothing cut short is ever written.
            EXPECT_EQ(contents.size(), name == "x/first.txt" ? 10u : 3 * MiB) << name;
        }
        EXPECT_EQ(written, c.written);
    }
}

} // namespace
