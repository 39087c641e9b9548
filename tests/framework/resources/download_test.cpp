/*
 * Checks how ResourceManager finds bodies in the download store and turns them into files, plain,
 * decoded or unpacked. A test fills m_downloads, which the fixture's lookup reads at call time,
 * calls one method and compares the real folders with a map of names to contents, so a surplus
 * file fails it just as an absent one does. Tests that write files call setUpDirectories first,
 * since it sets the write and work directories. Failures are judged by the return value together
 * with the logged text that lastError or m_errors holds.
 */
#include <array>
#include <set>

#include <lzma.h>

#include "framework/resources/download_fixture.h"

namespace {

using Files = std::map<std::string, std::string>;

// An .xz stream of `size` zero bytes, encoded piecewise so the plain bytes never exist at once.
std::string xzOfZeros(size_t size)
{
    // Preset 0 is the lightest liblzma has, and LZMA_CHECK_NONE leaves out the checksum over the
    // plain bytes.
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_easy_encoder(&stream, 0, LZMA_CHECK_NONE), LZMA_OK);
    const std::array<uint8_t, 65536> zeros{};
    std::array<uint8_t, 65536> out;
    std::string encoded;
    size_t left = size;
    lzma_ret ret = LZMA_OK;
    do {
        // Refill once the encoder has used up the last block; the same zero block serves each
        // time. A size of 65537 is fed as 65536 bytes and then 1.
        if (stream.avail_in == 0 && left > 0) {
            stream.next_in = zeros.data();
            stream.avail_in = std::min(left, zeros.size());
            left -= stream.avail_in;
        }
        stream.next_out = out.data();
        stream.avail_out = out.size();
        // LZMA_FINISH may be passed once no input is left to hand over, and must then be repeated
        // until the stream ends. The condition stays true from then on, because left doesn't grow
        // again.
        ret = lzma_code(&stream, left == 0 && stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        // avail_out is the space still unused, so the difference is what this call produced.
        encoded.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
    } while (ret == LZMA_OK);
    // The loop ends on any code but LZMA_OK, so a real encoder error has to be told apart from the
    // normal end here.
    EXPECT_EQ(ret, LZMA_STREAM_END);
    lzma_end(&stream);
    return encoded;
}

TEST_F(DownloadTest, FindDownloadAcceptsTheDownloadsPrefixAndEitherSeparator)
{
    // The third key itself begins with "downloads/", which is what lets the last case below tell
    // one removed prefix from two.
    m_downloads = { { "a.zip", "A" }, { "sub/b.zip", "B" }, { "downloads/c.zip", "C" } };
    // Names as asked for, with the body each must yield. "///downloads/sub\\b.zip" has to come
    // down to the key "sub/b.zip": separators unified, leading ones dropped, then the prefix.
    const std::pair<std::string, std::string> found[] = {
        { "a.zip", "A" },
        { "/a.zip", "A" },
        { "/downloads/a.zip", "A" },
        { "downloads\\a.zip", "A" },
        { "\\\\downloads\\a.zip", "A" },
        { "///downloads/sub\\b.zip", "B" },
        // Only one "downloads/" goes.
        { "/downloads/downloads/c.zip", "C" },
    };
    for (const auto& [name, body] : found) {
        const auto download = m_resources.findDownload(name);
        ASSERT_NE(download, nullptr) << name;
        EXPECT_EQ(*download, body) << name;
    }
    // Near misses: the prefix without its separator, a second separator after it, a different
    // folder name, a key without its folder, and no name at all.
    for (const std::string name : { "downloadsa.zip", "/downloads//a.zip", "/download/a.zip", "b.zip", "" })
        EXPECT_EQ(m_resources.findDownload(name), nullptr) << name;
}

TEST_F(DownloadTest, WriteDownloadedFileWritesTheBodyCreatingFolders)
{
    setUpDirectories();
    // The explicit length keeps the zero byte inside the body; a write that treated it as a C
    // string would stop after "bin".
    const std::string body("bin\0ary\xff", 8);
    m_downloads = { { "files/data.bin", body } };

    // The target mixes separators and names two folders that don't exist yet. With false as the
    // last argument the body is written as it is.
    EXPECT_TRUE(m_resources.writeDownloadedFile("/downloads/files/data.bin", "\\saved\\deep/data.bin", false));
    EXPECT_EQ(filesBelow(path("user")), (Files{ { "saved/deep/data.bin", body } }));

    // The error quotes the name as the caller gave it, prefix included, and no empty target is
    // left behind.
    EXPECT_FALSE(m_resources.writeDownloadedFile("/downloads/none.bin", "x.bin", false));
    EXPECT_EQ(lastError(), "Cannot find downloaded file '/downloads/none.bin'");
    EXPECT_FALSE(std::filesystem::exists(path("user/x.bin")));
}

TEST_F(DownloadTest, WriteDownloadedFileDecodesXzAndLzmaStreams)
{
    setUpDirectories();
    const std::string xz = fixture("lzma/text.xz");
    m_downloads = { { "text.xz", xz }, { "text.lzma", fixture("lzma/text.lzma") } };

    // The same flag covers both container formats; the caller doesn't say which one the body has.
    EXPECT_TRUE(m_resources.writeDownloadedFile("text.xz", "a.txt", true));
    EXPECT_TRUE(m_resources.writeDownloadedFile("text.lzma", "b.txt", true));
    EXPECT_EQ(filesBelow(path("user")), (Files{ { "a.txt", "compressed with xz\n" }, { "b.txt", "compressed with xz\n" } }));
}

TEST_F(DownloadTest, WriteDownloadedFileRefusesWhatDoesNotDecode)
{
    setUpDirectories();
    const std::string xz = fixture("lzma/text.xz");
    // Cutting the last 8 bytes makes the input run out before the end of the stream, so data that
    // decodes well up to there must still be refused.
    m_downloads = { { "plain.txt", "not compressed at all" }, { "cut.xz", xz.substr(0, xz.size() - 8) } };

    EXPECT_FALSE(m_resources.writeDownloadedFile("plain.txt", "a.txt", true));
    EXPECT_EQ(lastError(), fmt::format("LZMA decompression failed: {}", static_cast<int>(LZMA_FORMAT_ERROR)));
    EXPECT_FALSE(m_resources.writeDownloadedFile("cut.xz", "b.txt", true));
    // Just the start of the message is compared, which leaves open which liblzma code a cut stream
    // gives.
    EXPECT_TRUE(lastError().starts_with("LZMA decompression failed: ")) << lastError();
    // Neither failure may leave a file, not even a partly decoded one.
    EXPECT_TRUE(filesBelow(path("user")).empty());
}

TEST_F(DownloadTest, DecompressLzmaStopsPastTheOutputLimit)
{
    std::string out;
    // The limit is inclusive: exactly 268435456 bytes (256 MiB) pass, and one more byte fails
    // below.
    EXPECT_TRUE(ResourceManager::decompressLzma(xzOfZeros(ResourceManager::MAX_LZMA_OUTPUT), out));
    EXPECT_EQ(out.size(), ResourceManager::MAX_LZMA_OUTPUT);
    EXPECT_TRUE(m_errors.empty());

    // Old content in the output shows whether a failed call still replaces it.
    out = "previous";
    EXPECT_FALSE(ResourceManager::decompressLzma(xzOfZeros(ResourceManager::MAX_LZMA_OUTPUT + 1), out));
    EXPECT_EQ(lastError(), "LZMA decompression output exceeded limit (268435456 bytes)");
    // After a failure the output may hold decoded bytes up to the limit, so its size is bounded
    // here, not fixed. Finding nothing but zeros proves that "previous" is gone.
    EXPECT_LE(out.size(), ResourceManager::MAX_LZMA_OUTPUT);
    EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

TEST_F(DownloadTest, DecompressLzmaRefusesADictionaryPastTheMemoryLimit)
{
    // A bare .lzma header: properties, a 4 GiB dictionary and an unknown size.
    const std::string header("\x5D\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 13);
    std::string out;
    // No compressed data follows the header, so the refusal has to come from the dictionary size
    // it declares.
    EXPECT_FALSE(ResourceManager::decompressLzma(header, out));
    EXPECT_EQ(lastError(), fmt::format("LZMA decompression failed: {}", static_cast<int>(LZMA_MEMLIMIT_ERROR)));
    EXPECT_TRUE(out.empty());
}

TEST_F(DownloadTest, WorkDirWrappersWriteThereAndRestoreTheWriteDirectory)
{
    setUpDirectories();
    m_downloads = { { "a.txt", "from download" }, { "pack.zip", fixture("pack.zip") } };
    struct Case
    {
        std::string name;
        std::function<bool()> operation;
        // The whole expected content of the work directory. Its first key is also the file looked
        // up through PhysicsFS at the end of each pass.
        Files written;
    };
    const Case cases[] = {
        { "writeDownloadedFileToWorkDir", [&] { return m_resources.writeDownloadedFileToWorkDir("a.txt", "mods/a.txt"); },
            { { "mods/a.txt", "from download" } } },
        { "writeFileContentsToWorkDir", [&] { return m_resources.writeFileContentsToWorkDir("\\cfg\\b.txt", "text"); },
            { { "cfg/b.txt", "text" } } },
        { "extractDownloadedArchiveToWorkDir",
            [&] { return m_resources.extractDownloadedArchiveToWorkDir("/downloads/pack.zip", "pack"); },
            { { "pack/inpack.txt", "from the package\n" }, { "pack/shared.txt", "zip\n" } } },
    };

    for (const auto& c : cases) {
        // Each case starts from an empty folder, so that `written` can be compared with all that
        // is there. The path stays the same, as the mount and the work directory setting refer to
        // it.
        std::filesystem::remove_all(m_root / "work");
        makeDir("work");
        EXPECT_TRUE(c.operation()) << c.name;
        EXPECT_EQ(filesBelow(path("work")), c.written) << c.name;
        // The manager's own record and the state of PhysicsFS are checked apart, since one could
        // be restored without the other.
        EXPECT_EQ(m_resources.getWriteDir(), path("user")) << c.name;
        EXPECT_STREQ(PHYSFS_getWriteDir(), path("user").c_str()) << c.name;
        const auto searchPaths = m_resources.getSearchPaths();
        ASSERT_FALSE(searchPaths.empty());
        EXPECT_EQ(searchPaths.front(), path("work")) << c.name;
        // Switching the write directory there and back must neither lose the "user" entry nor add
        // it twice.
        EXPECT_EQ(std::count(searchPaths.begin(), searchPaths.end(), path("user")), 1) << c.name;
        // The work directory is mounted in front again, so its new files are seen first.
        EXPECT_EQ(m_resources.getRealDir("/" + c.written.begin()->first), path("work")) << c.name;
    }
    EXPECT_TRUE(m_errors.empty()) << lastError();
}

TEST_F(DownloadTest, WorkDirWrapperFailsWhenTheWorkDirectoryCannotBeTheWriteDirectory)
{
    setUpDirectories();
    m_downloads = { { "a.txt", "body" } };
    // This folder is not created, so making it the write directory fails before anything is
    // written.
    m_resources.setWorkDir(path("missing"));

    EXPECT_FALSE(m_resources.writeDownloadedFileToWorkDir("a.txt", "a.txt"));
    EXPECT_TRUE(lastError().starts_with("Unable to set write directory '" + path("missing") + "'")) << lastError();
    // The earlier write directory must still hold after the failure, and the body must not land
    // there instead.
    EXPECT_EQ(m_resources.getWriteDir(), path("user"));
    EXPECT_TRUE(filesBelow(path("user")).empty());
}

TEST_F(DownloadTest, UpdateFilesWritesEachFoundDownloadIntoTheWorkDirectory)
{
    setUpDirectories();
    makeFile("work/init.lua", "old init");
    makeFile("work/blocker", "a file where a folder is needed");
    m_downloads = {
        { "init.lua", "new init" },
        { "modules/a.lua", "module a" },
        { "double.lua", "double" },
        { "blocker/x.lua", "cannot land" },
        { "a.lua", "only under its plain key" },
    };
    // A std::set hands its names out sorted, which fixes the order of the errors below:
    // "blocker/x.lua", "downloads/a.lua", "missing.lua". The last entry shows that the
    // "downloads/" prefix is not dropped here, unlike in findDownload.
    const std::set<std::string> files = { "/init.lua", "modules/a.lua", "//double.lua", "missing.lua", "",
        "blocker/x.lua", "downloads/a.lua" };

    m_resources.updateFiles(files);

    // One failed name doesn't stop the others: "modules/a.lua" sorts last and is still written.
    // The empty name yields neither a file nor an error.
    EXPECT_EQ(filesBelow(path("work")), (Files{ { "init.lua", "new init" }, { "modules/a.lua", "module a" }, { "double.lua", "double" }, { "blocker", "a file where a folder is needed" } }));
    const std::vector<std::string> expectedErrors = {
        "Unable to create directory 'blocker': path is a file",
        "Cannot write file: blocker/x.lua",
        "Cannot find file: downloads/a.lua in downloads",
        "Cannot find file: missing.lua in downloads",
    };
    EXPECT_EQ(m_errors, expectedErrors);
    EXPECT_EQ(m_resources.getWriteDir(), path("user"));
    EXPECT_EQ(m_resources.getSearchPaths().front(), path("work"));
}

TEST_F(DownloadTest, UpdateExecutableOfAShortNameIsFatal)
{
    setUpDirectories();
    // EXPECT_EXIT runs the statement in a child process, so the fatal exit doesn't end the test
    // program, and matches the text against the child's stderr.
    EXPECT_EXIT(m_resources.updateExecutable("ab"), ::testing::ExitedWithCode(255), "Invalid executable name");
    EXPECT_EXIT(m_resources.updateExecutable("/client.bin"), ::testing::ExitedWithCode(255),
        "Cannot find executable: client.bin in downloads");
}

} // namespace
