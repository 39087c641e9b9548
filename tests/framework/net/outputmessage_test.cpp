/*
 * Pins down the buffer arithmetic of an outgoing message: a payload that starts behind a small
 * reserve, appends that move the size and the write position together, and prepends that eat into
 * the reserve. The buffer ends at 65536, so with a reserve of 8 the payload can take 65528 bytes.
 * The limit tests check that a refused call throws and leaves the message as it was.
 */
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "framework/core/exception.h"
#include "framework/net/outputmessage.h"
#include "nettestsupport.h"

namespace {

using nettest::bytes;

// Turns the outcome into text, so one comparison tells a wrong message from a missing exception.
// Exceptions of other types pass through and fail the test.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(OutputMessage, ResetPlacesThePayloadBehindTheReserveOfTheClientVersion)
{
    struct Case
    {
        uint16_t version;
        uint16_t position;
    };
    for (const Case c : { Case{ 0, 8 }, Case{ 1404, 8 }, Case{ 1405, 7 }, Case{ 1500, 7 } }) {
        // Must outlive the reset below, which takes the reserve from the session's client version.
        nettest::SessionScope session(c.version);
        OutputMessage message;
        // Gives reset a size and a position to undo.
        message.addU8(1);
        message.reset();
        EXPECT_EQ(message.getWritePos(), c.position) << c.version;
        EXPECT_EQ(message.getHeaderPos(), c.position) << c.version;
        EXPECT_EQ(message.getMessageSize(), 0) << c.version;
    }
}

TEST(OutputMessage, AppendsAreLittleEndianAndAdvanceSizeAndPosition)
{
    OutputMessage message;
    message.addU8(0xAB);
    message.addU16(0x1234);
    message.addU32(1);
    message.addU64(0x0102030405060708ull);
    message.addString("hi");
    message.addBytes(bytes({ 0x00, 0xFF }));
    message.addPaddingBytes(3, 0xEE);
    // Counts of zero and below append nothing, so the 0xFF filler must not show up in the expected
    // bytes.
    message.addPaddingBytes(0, 0xFF);
    message.addPaddingBytes(-3, 0xFF);
    EXPECT_EQ(message.getBuffer(), bytes({ 0xAB, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 'h', 'i', 0x00, 0xFF, 0xEE, 0xEE, 0xEE }));
    // 1 + 2 + 4 + 8 for the integers, 2 + 2 for the string with its length, 2 raw bytes and 3 of
    // padding.
    EXPECT_EQ(message.getMessageSize(), 24);
    EXPECT_EQ(message.getWritePos(), 8 + 24);

    message.setBuffer("abc");
    EXPECT_EQ(message.getBuffer(), "abc");
    EXPECT_EQ(message.getWritePos(), 8 + 3);
}

TEST(OutputMessage, FullBufferRefusesEveryAppendAndChangesNothing)
{
    OutputMessage message;
    // 8 + 65528 = 65536 fills the buffer exactly, so even the empty string below fails: its length
    // field needs two bytes.
    message.addPaddingBytes(65528, 0x11);
    const std::vector<std::pair<const char*, std::function<void()>>> appends = {
        { "addU8", [&] { message.addU8(1); } },
        { "addU16", [&] { message.addU16(1); } },
        { "addU64", [&] { message.addU64(1); } },
        { "addBytes", [&] { message.addBytes("x"); } },
        { "addString", [&] { message.addString(""); } },
        { "addPaddingBytes", [&] { message.addPaddingBytes(1, 0); } },
    };
    for (const auto& [name, append] : appends) {
        EXPECT_EQ(errorOf(append), "OutputMessage max buffer size reached") << name;
        EXPECT_EQ(message.getMessageSize(), 65528) << name;
        EXPECT_EQ(message.getWritePos(), 65536u) << name;
    }
}

TEST(OutputMessage, OversizedStringsNameTheLimit)
{
    OutputMessage message;
    EXPECT_EQ(errorOf([&] { message.addString(std::string(65537, 'x')); }), "string length > 65536");
    // Passes the length check at exactly 65536, then fails for space, as only 65528 bytes are
    // free.
    EXPECT_EQ(errorOf([&] { message.addString(std::string(65536, 'x')); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(message.getMessageSize(), 0);
}

TEST(OutputMessage, ScriptsCannotMoveTheMessageOutsideItsBuffer)
{
    OutputMessage message;
    // 8 + 65535 would end 7 bytes behind the buffer.
    EXPECT_EQ(errorOf([&] { message.setMessageSize(65535); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(message.getMessageSize(), 0);
    message.setMessageSize(65528);
    EXPECT_EQ(message.getBuffer().size(), 65528u);

    // The size already reaches the end of the buffer: nothing may be appended behind it, even
    // though the write position has room.
    message.setWritePos(8);
    EXPECT_EQ(errorOf([&] { message.addU8(1); }), "OutputMessage max buffer size reached");

    OutputMessage moved;
    // The last byte of the buffer: one append fits, the second would start at 65536.
    moved.setWritePos(65535);
    moved.addU8(7);
    EXPECT_EQ(errorOf([&] { moved.addU8(7); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(moved.getMessageSize(), 1);
}

TEST(OutputMessage, PrependedFieldsGrowTheMessageToTheFront)
{
    OutputMessage message;
    message.addU8(0x0A);
    // The reserve of 8 shrinks to 6, then 2, then 0, so the last field prepended comes first in
    // the buffer and one more byte has no room.
    message.prependU16(0x0001);
    message.prependU32(0xDDCCBBAA);
    message.prependU16(0x0807);
    EXPECT_EQ(message.getHeaderPos(), 0);
    EXPECT_EQ(message.getBuffer(), bytes({ 0x07, 0x08, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x00, 0x0A }));
    EXPECT_THROW(message.prependU8(0), stdext::exception);
}

} // namespace
