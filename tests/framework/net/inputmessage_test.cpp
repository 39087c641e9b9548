/*
 * Checks how an InputMessage reads typed values from its buffer and how it refuses to go past its
 * end. Tests fill a message through setBuffer or fillBuffer, read or peek, and compare the value
 * together with the read position. Failures are checked through expectEof or the exception itself,
 * followed by a look at what the failed call left behind. The limits checked are the end of the
 * message, the end of the fixed buffer and the range of the 16-bit position.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/exception.h"
#include "framework/net/inputmessage.h"
#include "nettestsupport.h"

namespace {

using nettest::bytes;

using ::testing::ElementsAre;

// Gives a message that holds the content behind the header reserve, with the read position on its
// first byte, so getReadSize counts from 0.
InputMessage messageWith(const std::string& content)
{
    InputMessage message;
    message.setBuffer(content);
    return message;
}

// Passes only when the read throws with exactly the end-of-message text, so a stdext::exception
// raised for another reason, such as a full buffer, is not mistaken for it.
void expectEof(const std::function<void()>& read)
{
    try {
        read();
        ADD_FAILURE() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "InputMessage eof reached");
    }
}

// The reserve is chosen when a message is made or reset, not when it is asked for. After the
// change from 1404 to 1405 the position therefore stays 8 until the next reset makes it 7.
TEST(InputMessage, HeaderReserveFollowsTheClientVersionAtEachReset)
{
    InputMessage message;
    {
        nettest::SessionScope session(1404);
        message.reset();
        EXPECT_EQ(message.getHeaderPos(), 8);
        {
            nettest::SessionScope newer(1405);
            EXPECT_EQ(message.getHeaderPos(), 8);
            message.reset();
            EXPECT_EQ(message.getHeaderPos(), 7);
            EXPECT_EQ(InputMessage().getReadPos(), 7);
        }
    }
}

TEST(InputMessage, TypedReadsAreLittleEndian)
{
    // The bytes split into 2, 4, 8 and 1. Low bytes come first, so 34 12 reads as 0x1234, and the
    // 88 at the end of the eight becomes the top byte.
    auto message = messageWith(bytes({ 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xAB }));
    EXPECT_EQ(message.getU16(), 0x1234);
    EXPECT_EQ(message.getU32(), 0x12345678u);
    EXPECT_EQ(message.getU64(), 0x8807060504030201ull);
    EXPECT_EQ(message.getU8(), 0xAB);
    EXPECT_TRUE(message.eof());
    expectEof([&] { message.getU8(); });
}

TEST(InputMessage, PeeksDoNotMoveAndReadsMoveByTheirWidth)
{
    auto message = messageWith(bytes({ 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 }));
    // Peeking twice tells a peek from a read: had the first one moved, the second would begin at
    // 05 and give another value.
    EXPECT_EQ(message.peekU32(), 0x04030201u);
    EXPECT_EQ(message.peekU32(), 0x04030201u);
    EXPECT_EQ(message.peekU8(), 0x01);
    EXPECT_EQ(message.peekU16(), 0x0201);
    EXPECT_EQ(message.peekU64(), 0x0807060504030201ull);
    EXPECT_EQ(message.getReadSize(), 0);
    EXPECT_EQ(message.getU32(), 0x04030201u);
    EXPECT_EQ(message.getReadSize(), 4);
}

TEST(InputMessage, StringsReadTheirLengthThenTheBytes)
{
    // The length is a 16-bit little-endian number, so 03 00 announces three bytes and the whole
    // string takes 2 + 3 = 5.
    auto message = messageWith(bytes({ 0x03, 0x00, 'a', 'b', 'c' }));
    EXPECT_EQ(message.getString(), "abc");
    EXPECT_EQ(message.getReadSize(), 5);

    // Announces five bytes where only two follow. The length is read before the bytes are checked,
    // so a failure leaves the position behind the length.
    auto shortOne = messageWith(bytes({ 0x05, 0x00, 'a', 'b' }));
    expectEof([&] { shortOne.getString(); });
    EXPECT_EQ(shortOne.getReadSize(), 2) << "the length stays consumed";
}

// The value is the raw number minus 0x7FFFFFFF, divided by ten to the power of the precision. With
// precision 1 and a raw number 25 above that point, 25 / 10 gives 2.5; raw numbers below it are
// negative.
TEST(InputMessage, DoublesCountFromTheZeroPoint)
{
    struct Case
    {
        uint8_t precision;
        uint32_t raw;
        double expected;
    };
    for (const Case& c : { Case{ 0, 0x7FFFFFFF, 0.0 }, Case{ 2, 0x7FFFFFFF + 100u, 1.0 }, Case{ 3, 0x7FFFFFFF - 1000u, -1.0 },
             Case{ 1, 0x7FFFFFFF + 25u, 2.5 } }) {
        // Lays the value out as it is read: one byte of precision, then the raw number with its
        // lowest byte first.
        auto message = messageWith(bytes({ c.precision, uint8_t(c.raw), uint8_t(c.raw >> 8), uint8_t(c.raw >> 16), uint8_t(c.raw >> 24) }));
        EXPECT_DOUBLE_EQ(message.getDouble(), c.expected) << int(c.precision) << " " << c.raw;
    }
    auto truncated = messageWith(bytes({ 2, 0x00, 0x00 }));
    expectEof([&] { truncated.getDouble(); });
    EXPECT_EQ(truncated.getReadSize(), 1) << "the precision stays consumed";
}

// A single fixed-width read checks its full width before it moves, unlike a string or a double,
// whose first part stays consumed. The one byte here is too short for all of these reads and must
// still be readable afterwards.
TEST(InputMessage, EveryFailingReadLeavesThePositionWhereItWas)
{
    const std::vector<std::pair<const char*, std::function<void(InputMessage&)>>> reads = {
        { "getU16", [](InputMessage& m) { m.getU16(); } },
        { "getU32", [](InputMessage& m) { m.getU32(); } },
        { "getU64", [](InputMessage& m) { m.getU64(); } },
        { "peekU64", [](InputMessage& m) { m.peekU64(); } },
        { "getU64Raw", [](InputMessage& m) { m.getU64Raw(); } },
    };
    for (const auto& [name, read] : reads) {
        auto message = messageWith(bytes({ 0x01 }));
        expectEof([&] { read(message); });
        EXPECT_EQ(message.getReadSize(), 0) << name;
        EXPECT_EQ(message.getU8(), 0x01) << name;
    }
}

TEST(InputMessage, EachFixedWidthReadTakesTheLastBytesAndFailsOneByteShort)
{
    struct Case
    {
        const char* name;
        uint32_t width;
        // Whether the read advances the position; peeks do not, yet they must fail at the same
        // boundary.
        bool moves;
        std::function<uint64_t(InputMessage&)> read;
    };
    const std::vector<Case> cases = {
        { "getU8", 1, true, [](InputMessage& m) { return m.getU8(); } },
        { "getU16", 2, true, [](InputMessage& m) { return m.getU16(); } },
        { "getU32", 4, true, [](InputMessage& m) { return m.getU32(); } },
        { "getU64", 8, true, [](InputMessage& m) { return m.getU64(); } },
        { "peekU8", 1, false, [](InputMessage& m) { return m.peekU8(); } },
        { "peekU16", 2, false, [](InputMessage& m) { return m.peekU16(); } },
        { "peekU32", 4, false, [](InputMessage& m) { return m.peekU32(); } },
        { "peekU64", 8, false, [](InputMessage& m) { return m.peekU64(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A leading byte already read, then the value's bytes 0x11, 0x22, ...
        std::string content(1, '\x7F');
        uint64_t expected = 0;
        for (uint32_t i = 0; i < c.width; ++i) {
            content.push_back(static_cast<char>(0x11 * (i + 1)));
            // Builds the expected number without using the message: for width 4 the bytes 11 22 33
            // 44 give 0x44332211. The largest byte, 0x11 * 8 = 0x88, still fits in eight bits.
            expected |= uint64_t{ 0x11u * (i + 1) } << (8 * i);
        }

        auto exact = messageWith(content);
        exact.getU8();
        EXPECT_EQ(c.read(exact), expected);
        EXPECT_EQ(exact.getReadSize(), c.moves ? 1 + int(c.width) : 1);

        // Drops the value's last byte. For width 1 nothing is left behind the leading byte, for
        // width 8 there are seven.
        content.pop_back();
        auto oneShort = messageWith(content);
        oneShort.getU8();
        const uint32_t position = oneShort.getReadPos();
        expectEof([&] { c.read(oneShort); });
        EXPECT_EQ(oneShort.getReadPos(), position);

        // A message that ends with the buffer reads up to its last byte.
        InputMessage atBufferEnd;
        // Puts a 16-byte message at the very end of the buffer, so that the end of the message and
        // the end of the buffer fall together.
        constexpr uint32_t header = InputMessage::BUFFER_MAXSIZE - 16;
        atBufferEnd.setHeaderPosition(static_cast<uint16_t>(header));
        atBufferEnd.setMessageSize(16);
        // The last start that still fits: a read of width 8 begins 8 bytes before the end. One
        // position further it would need a byte outside the buffer, so it must throw and leave the
        // position alone.
        const uint32_t last = InputMessage::BUFFER_MAXSIZE - c.width;
        atBufferEnd.setReadPos(last);
        EXPECT_NO_THROW(c.read(atBufferEnd));
        atBufferEnd.setReadPos(last + 1);
        expectEof([&] { c.read(atBufferEnd); });
        EXPECT_EQ(atBufferEnd.getReadPos(), last + 1);
    }
}

TEST(InputMessage, SkippingPastTheEndMakesEveryFurtherReadFail)
{
    auto message = messageWith(bytes({ 1, 2, 3 }));
    message.skipBytes(10);
    EXPECT_TRUE(message.eof());
    expectEof([&] { message.getU8(); });

    // A skip that would wrap the 16-bit position back into the message must not.
    auto wrapping = messageWith(bytes({ 1, 2, 3 }));
    // Added in 16 bits, 65535 is the same as going back by one, which would put the position just
    // before the first byte and make the message look unread.
    wrapping.skipBytes(65535);
    EXPECT_TRUE(wrapping.eof());
    expectEof([&] { wrapping.getU8(); });
}

TEST(InputMessage, BufferRoundTripsAndCounts)
{
    const std::string content = "0123456789";
    auto message = messageWith(content);
    EXPECT_EQ(message.getUnreadSize(), 10);
    EXPECT_EQ(message.getReadSize(), 0);
    EXPECT_EQ(message.getMessageSize(), 10);
    EXPECT_EQ(message.getBuffer(), content);
    message.getU16();
    EXPECT_EQ(message.getBuffer(), content) << "read or not";

    EXPECT_TRUE(InputMessage().eof());
}

TEST(InputMessage, BufferThatDoesNotFitIsRefused)
{
    InputMessage message;
    // The largest content is what the buffer leaves after the header reserve; this string fills it
    // exactly, and one more character must be refused.
    const std::string fits(InputMessage::BUFFER_MAXSIZE - message.getHeaderReserve(), 'x');
    EXPECT_NO_THROW(message.setBuffer(fits));
    EXPECT_EQ(message.getMessageSize(), fits.size());
    try {
        message.setBuffer(fits + "y");
        ADD_FAILURE() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "InputMessage max buffer size reached");
    }
}

TEST(InputMessage, PeekBytesTakesWhatIsUnread)
{
    auto message = messageWith(bytes({ 9, 8, 7, 6 }));
    message.getU8();
    // The count is an upper limit: asking for 100 with three bytes unread gives those three. A
    // negative count, or nothing left to read, gives an empty result and no exception.
    EXPECT_THAT(message.peekBytes(100), ElementsAre(8, 7, 6));
    EXPECT_THAT(message.peekBytes(2), ElementsAre(8, 7));
    EXPECT_TRUE(message.peekBytes(-4).empty());
    EXPECT_EQ(message.getReadSize(), 1);
    message.skipBytes(3);
    EXPECT_TRUE(message.peekBytes(5).empty());
}

TEST(InputMessage, FillBufferAppendsAtTheReadPositionWithinTheBuffer)
{
    InputMessage message;
    const uint8_t chunk[] = { 0xAA, 0xBB };
    // Filling writes at the read position and lengthens the message but does not move the
    // position, so the bytes just added are the next ones read.
    message.fillBuffer(chunk, 2);
    EXPECT_EQ(message.getMessageSize(), 2);
    EXPECT_EQ(message.getU16(), 0xBBAA);

    InputMessage full;
    full.setHeaderPosition(0);
    // With the header at 0 this leaves one byte of the buffer free, so the refusal below comes
    // from the limit on the message size and not from a lack of space.
    std::vector<uint8_t> big(InputMessage::BUFFER_MAXSIZE - 1);
    full.fillBuffer(big.data(), static_cast<uint16_t>(big.size()));
    EXPECT_THROW(full.fillBuffer(chunk, 1), stdext::exception) << "a message holds at most 65535 bytes";

    // Unread bytes lie behind the read position, so the lengthened message would end past the
    // buffer although the bytes written fit: refused, and nothing changes.
    InputMessage unread;
    const uint32_t room = InputMessage::BUFFER_MAXSIZE - unread.getHeaderPos();
    // Leaves a single free byte behind the message. Adding two would make it room + 1 bytes long,
    // one more than the buffer can hold.
    unread.setBuffer(std::string(room - 1, 'x'));
    EXPECT_THROW(unread.fillBuffer(chunk, 2), stdext::exception);
    EXPECT_EQ(unread.getMessageSize(), room - 1);
    EXPECT_EQ(unread.getUnreadSize(), int(room) - 1);
    // Read to its end, the same message takes one byte more: it then ends with the buffer.
    unread.skipBytes(static_cast<uint16_t>(room - 1));
    // Now the write itself would begin at the last free byte, so two bytes still do not fit, while
    // one brings the size to exactly room.
    EXPECT_THROW(unread.fillBuffer(chunk, 2), stdext::exception);
    unread.fillBuffer(chunk, 1);
    EXPECT_EQ(unread.getMessageSize(), room);
    EXPECT_EQ(unread.getU8(), 0xAA);
    EXPECT_TRUE(unread.eof());
}

} // namespace
