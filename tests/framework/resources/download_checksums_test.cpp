/*
 * Compares CRC-32 and SHA-256 results with values that other tools computed for the same sample
 * files. SetUp parses those values and mounts the sample folder, so the paths in the oracle work
 * directly as arguments. Further tests cover selecting by folder, unreadable paths, and results
 * that are remembered after the first successful read.
 */
#include <sstream>

#include "framework/resources/download_fixture.h"

namespace {

using Checksums = std::map<std::string, std::string>;

// The oracle written by make_download_fixtures.sh: CRC-32 from python's zlib.crc32, SHA-256 from sha256sum.
struct Oracle
{
    Checksums crc;
    Checksums sha;
};

// Fields are split at whitespace, so a path cannot contain spaces; reading stops at the first
// incomplete record.
Oracle parseOracle(const std::string& text)
{
    Oracle oracle;
    std::istringstream lines(text);
    std::string path, crc, sha;
    while (lines >> path >> crc >> sha) {
        oracle.crc[path] = crc;
        oracle.sha[path] = sha;
    }
    return oracle;
}

class ChecksumTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        m_oracle = parseOracle(fixture("checksums.txt"));
        // With an empty oracle the loops over it would pass without checking anything.
        ASSERT_EQ(m_oracle.crc.size(), 4u);
        ASSERT_NE(PHYSFS_mount((std::string(VEMRIX_TEST_DATA_DIR) + "/checksums").c_str(), nullptr, 1), 0);
    }

    Oracle m_oracle;
};

TEST_F(ChecksumTest, FileChecksumsMatchTheOracle)
{
    for (const auto& [path, crc] : m_oracle.crc) {
        EXPECT_EQ(m_resources.fileChecksum(path), crc) << path;
        EXPECT_EQ(m_resources.fileSha256(path), m_oracle.sha.at(path)) << path;
    }
    // Leading zeros are dropped, and nothing at all is left of a zero CRC.
    EXPECT_EQ(m_oracle.crc.at("/lead.bin").size(), 5u);
    EXPECT_EQ(m_oracle.crc.at("/sub/deeper/empty.txt"), "0");
}

TEST_F(ChecksumTest, FilesChecksumsCoverFoldersFilesAndTheWholeTree)
{
    EXPECT_EQ(m_resources.filesChecksums(), m_oracle.crc);
    EXPECT_EQ(m_resources.filesChecksums({ "/" }), m_oracle.crc);
    // "/sub/b.bin" is reached through the folder and by its own name, yet appears once because the
    // result is keyed by path.
    EXPECT_EQ(m_resources.filesChecksums({ "sub", "/sub/b.bin" }),
        (Checksums{ { "/sub/b.bin", m_oracle.crc.at("/sub/b.bin") },
            { "/sub/deeper/empty.txt", m_oracle.crc.at("/sub/deeper/empty.txt") } }));
    // A missing file is left out instead of being listed without a checksum, and "a.txt" comes
    // back as "/a.txt".
    EXPECT_EQ(m_resources.filesChecksums({ "", "missing.txt", "a.txt" }),
        (Checksums{ { "/a.txt", m_oracle.crc.at("/a.txt") } }));
}

TEST_F(ChecksumTest, FileChecksumKeepsItsFirstAnswer)
{
    ASSERT_NE(PHYSFS_mount(path().c_str(), nullptr, 0), 0);

    // The failed lookup must not be remembered, or the file created next would never be read.
    EXPECT_EQ(m_resources.fileChecksum("/late.txt"), "");
    makeFile("late.txt", "alpha\n");
    const std::string first = m_resources.fileChecksum("/late.txt");
    EXPECT_EQ(first, m_oracle.crc.at("/a.txt"));

    makeFile("late.txt", "changed");
    EXPECT_EQ(m_resources.fileChecksum("/late.txt"), first);
    // The cache is keyed by the text as passed (zlib.crc32(b"changed") here).
    EXPECT_EQ(m_resources.fileChecksum("late.txt"), "a3f33dfa");
}

TEST_F(ChecksumTest, Sha256OfUnreadableFilesIsEmpty)
{
    m_resources.setWorkDir(std::string(VEMRIX_TEST_DATA_DIR) + "/checksums");
    // Folds to a path inside the work directory and is accepted, whereas "../checksums.txt" below
    // climbs out and yields nothing.
    EXPECT_EQ(m_resources.fileSha256InWorkDir("sub/../a.txt"), m_oracle.sha.at("/a.txt"));
    EXPECT_EQ(m_resources.fileSha256InWorkDir("\\sub\\b.bin"), m_oracle.sha.at("/sub/b.bin"));
    for (const std::string path : { "../checksums.txt", "missing.txt", "." })
        EXPECT_EQ(m_resources.fileSha256InWorkDir(path), "") << path;
    EXPECT_EQ(m_resources.fileSha256("/missing.txt"), "");
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ChecksumTest, SelfChecksumReadsTheExecutableOnce)
{
    m_resources.setExecutablePath(m_root / "client");
    // A missing executable is not remembered either; the first successful read is, and outlives
    // the later change of the file.
    EXPECT_EQ(m_resources.selfChecksum(), "");

    makeFile("client", readReal(std::string(VEMRIX_TEST_DATA_DIR) + "/checksums/sub/b.bin"));
    EXPECT_EQ(m_resources.selfChecksum(), m_oracle.crc.at("/sub/b.bin"));
    makeFile("client", "changed");
    EXPECT_EQ(m_resources.selfChecksum(), m_oracle.crc.at("/sub/b.bin"));
}

} // namespace
