/*
 * Checks the binary reads and writes of FileStream in its two modes: direct, where calls go to the
 * PhysicsFS file, and cached, where they work on bytes in memory until flush(). FileStreamModeTest
 * runs a test once per mode and spells out where the error texts differ; FileStreamTest holds what
 * concerns one mode or the change between them. Input is put on disk with makeFile and opened
 * through ResourceManager, while output is read back with readReal, so PhysicsFS doesn't vouch for
 * its own writes.
 */
#include <cstring>

#include "framework/resources/physfs_fixture.h"

namespace {

// Sample values and their little-endian bytes as written to disk.
const std::string SAMPLE_BYTES = std::string("\xAB\x34\x12\xEF\xBE\xAD\xDExyz\x05\x00hello\x00\x00", 19);

// Has to stay in step with SAMPLE_BYTES and checkSample. A string is a 16-bit length followed by
// its bytes without a terminator, which gives 1 + 2 + 4 + 3 + 2 + 5 + 2 = 19 bytes.
void writeSample(FileStream& stream)
{
    stream.addU8(0xAB);
    stream.addU16(0x1234);
    stream.addU32(0xDEADBEEF);
    stream.write("xyz", 3);
    stream.addU16(5);
    stream.write("hello", 5);
    stream.addU16(0);
}

// Reads in the order writeSample wrote; the two length-and-bytes pairs come back through
// getString.
void checkSample(FileStream& stream)
{
    EXPECT_EQ(stream.size(), SAMPLE_BYTES.size());
    EXPECT_EQ(stream.getU8(), 0xAB);
    EXPECT_EQ(stream.getU16(), 0x1234);
    EXPECT_EQ(stream.getU32(), 0xDEADBEEFu);
    char text[3];
    EXPECT_EQ(stream.read(text, 1, 3), 3u);
    EXPECT_EQ(std::string(text, 3), "xyz");
    EXPECT_EQ(stream.getString(), "hello");
    EXPECT_EQ(stream.getString(), "");
    EXPECT_EQ(stream.tell(), SAMPLE_BYTES.size()) << "an empty string consumes only its length";
}

class FileStreamTest : public PhysFsTest
{
protected:
    void SetUp() override
    {
        PhysFsTest::SetUp();
        m_out = makeDir("out");
        ASSERT_TRUE(m_resources.setWriteDir(m_out));
    }

    // Writes the bytes to the real folder, then opens them by their virtual name. That works
    // because "out" is the write directory that SetUp set, so SetUp must have succeeded.
    FileStreamPtr openWithBytes(const std::string& name, const std::string& bytes, bool cached)
    {
        makeFile("out/" + name, bytes);
        auto stream = m_resources.openFile("/" + name);
        if (cached)
            stream->cache();
        return stream;
    }

    std::string m_out;
};

class FileStreamModeTest : public FileStreamTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool cached() const { return GetParam(); }
};

// The suffix makes a failing run show its mode in the test name.
INSTANTIATE_TEST_SUITE_P(Modes, FileStreamModeTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "Cached" : "Direct"; });

TEST_P(FileStreamModeTest, WritesLittleEndianAndReadsItBack)
{
    {
        // The inner block lets go of the stream before the file is read back from disk.
        auto out = m_resources.createFile("sample.bin");
        if (cached())
            out->cache();
        writeSample(*out);
        out->flush();
    }
    EXPECT_EQ(readReal(m_out + "/sample.bin"), SAMPLE_BYTES);

    // Both ways of reading are tried on the output of both ways of writing, four pairs in all, so
    // the modes must agree on the format.
    for (const bool readCached : { false, true }) {
        auto in = m_resources.openFile("/sample.bin");
        if (readCached)
            in->cache();
        checkSample(*in);
    }
}

TEST_P(FileStreamModeTest, StringLengthLimit)
{
    // FF 1F is 0x1FFF, or 8191, the longest length accepted. The next one, 00 20 for 8192, is
    // refused although all its bytes are present.
    std::string longest = std::string("\xFF\x1F", 2) + std::string(8191, 's');
    EXPECT_EQ(openWithBytes("longest.bin", longest, cached())->getString(), std::string(8191, 's'));

    std::string tooLong = std::string("\x00\x20", 2) + std::string(8192, 's');
    EXPECT_THROW_MESSAGE(openWithBytes("toolong.bin", tooLong, cached())->getString(),
        "in file '/toolong.bin': [FileStream::getString] - Read failed because string is too big");

    // The length says 10 but 3 bytes follow, so the length passes the limit and reading the text
    // fails.
    const std::string truncated = std::string("\x0A\x00", 2) + "abc";
    EXPECT_THROW_MESSAGE(openWithBytes("truncated.bin", truncated, cached())->getString(),
        cached() ? "in file '/truncated.bin': [FileStream::getString] - Read failed"
                 : "in file '/truncated.bin': read failed: past end of file");
}

TEST_P(FileStreamModeTest, ReadsPastTheEndThrowReadFailed)
{
    // A failed lookup leaves a PhysicsFS error code behind; the message must not pick it up.
    EXPECT_FALSE(m_resources.fileExists("/nothing-here"));

    // A direct read has a reason from the end-of-file check to add; a cached one has none.
    const std::string expected = cached() ? "in file '/short.bin': read failed"
                                          : "in file '/short.bin': read failed: past end of file";
    auto stream = openWithBytes("short.bin", "abc", cached());
    EXPECT_THROW_MESSAGE(stream->getU32(), expected);
    // A failed read doesn't spoil the stream: after a seek the next read is judged by its new
    // position. One byte is left at 2 and none at 3.
    stream->seek(2);
    EXPECT_THROW_MESSAGE(stream->getU16(), expected);
    stream->seek(3);
    EXPECT_THROW_MESSAGE(stream->getU8(), expected);
}

TEST_P(FileStreamModeTest, ReadCountsWholeItems)
{
    auto stream = openWithBytes("ten.bin", "0123456789", cached());
    char buffer[20] = {};
    // Five items of 4 bytes are asked for and 10 bytes are there, so two whole items fit. The
    // result counts items, not bytes.
    EXPECT_EQ(stream->read(buffer, 4, 5), 2u);
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    // Items of size zero must give 0, a case where dividing bytes by the item size would fail.
    EXPECT_EQ(stream->read(buffer, 0, 5), 0u);
}

TEST_P(FileStreamModeTest, FlushOfReadStreamIsRefused)
{
    auto stream = openWithBytes("a.bin", "abc", cached());
    EXPECT_THROW_MESSAGE(stream->flush(), "in file '/a.bin': filestream is not writeable");
}

TEST_P(FileStreamModeTest, ClosedStreamRefusesFurtherUse)
{
    auto stream = openWithBytes("a.bin", "abc", cached());
    stream->close();
    EXPECT_THROW_MESSAGE(stream->getU8(), cached() ? "in file '/a.bin': read failed" : "in file '/a.bin': file is not open");
    // Closing twice is allowed.
    EXPECT_NO_THROW(stream->close());
}

TEST_F(FileStreamTest, CachedSeekBounds)
{
    auto stream = openWithBytes("a.bin", "abc", true);
    // The end itself is a valid position, though nothing can be read there; one past it is not.
    stream->seek(stream->size());
    EXPECT_THROW_MESSAGE(stream->getU8(), "in file '/a.bin': read failed");
    EXPECT_THROW_MESSAGE(stream->seek(stream->size() + 1), "in file '/a.bin': seek failed");
    stream->seek(1);
    stream->skip(2);
    EXPECT_EQ(stream->tell(), 3u);
    EXPECT_THROW_MESSAGE(stream->skip(1), "in file '/a.bin': seek failed");
    // From position 3 this distance wraps to 2 in 32-bit arithmetic, which would look in range.
    // The bounds check must not fall for that.
    EXPECT_THROW_MESSAGE(stream->skip(0xFFFFFFFFu), "in file '/a.bin': seek failed");
}

TEST_F(FileStreamTest, CacheKeepsReadPositionAndExposesBytes)
{
    auto stream = openWithBytes("a.bin", "abcdef", false);
    EXPECT_EQ(stream->getU16(), 'a' | 'b' << 8);
    stream->cache();
    EXPECT_TRUE(stream->isCached());
    EXPECT_EQ(stream->tell(), 2u);
    // data() points at the start of the file, not at the read position, hence the added tell().
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->data()) + stream->tell(), stream->size() - stream->tell()), "cdef");
    EXPECT_EQ(stream->getU8(), 'c');
}

TEST_F(FileStreamTest, CachedWriteGrowsOnlyAsNeeded)
{
    auto stream = m_resources.createFile("grow.bin");
    stream->cache();
    stream->write("abc", 3);
    stream->seek(2);
    // Four bytes written at 2 overwrite the "c" and add three more, taking the size from 3 to 6.
    // The later write at 0 stays inside and must not change the size.
    stream->addU32(0x04030201);
    EXPECT_EQ(stream->size(), 6u);
    stream->seek(0);
    stream->addU8('z');
    EXPECT_EQ(stream->size(), 6u);
    stream->flush();
    EXPECT_EQ(readReal(m_out + "/grow.bin"), std::string("zb\x01\x02\x03\x04", 6));
}

TEST_F(FileStreamTest, CachedWriteWithoutFlushLeavesFileEmptyAndReleasesIt)
{
    {
        auto stream = m_resources.createFile("unflushed.bin");
        stream->cache();
        // Cached bytes reach the disk through flush(); dropping the stream discards them.
        writeSample(*stream);
    }
    EXPECT_EQ(readReal(m_out + "/unflushed.bin"), "");

    // PhysicsFS refuses to change the write directory while a file is open for writing in it.
    auto closed = m_resources.createFile("closed.bin");
    closed->cache();
    closed->addU8(1);
    // close() without flush() discards the bytes as well, but it must release the PhysicsFS
    // handle, which the successful setWriteDir below proves.
    closed->close();
    EXPECT_TRUE(m_resources.setWriteDir(makeDir("elsewhere"))) << lastError();
    EXPECT_EQ(readReal(m_out + "/closed.bin"), "");
}

TEST_F(FileStreamTest, DirectWriteOnReadStreamFails)
{
    auto stream = openWithBytes("a.bin", "abc", false);
    EXPECT_THROW_MESSAGE(stream->addU8(1), "in file '/a.bin': write failed: file open for reading");
    EXPECT_THROW_MESSAGE(stream->addU32(1), "in file '/a.bin': write failed: file open for reading");
}

TEST_F(FileStreamTest, StreamOutlivingPhysFsIsLeftAlone)
{
    auto stream = m_resources.createFile("late.bin");
    stream->addU8(1);
    // Ends PhysicsFS while the stream still holds a file of it, so close() must not use that
    // handle.
    PHYSFS_deinit();
    EXPECT_NO_THROW(stream->close());
    // Started again so that TearDown finds a running PhysicsFS to stop.
    ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
    EXPECT_EQ(readReal(m_out + "/late.bin"), "\x01");
}

} // namespace
