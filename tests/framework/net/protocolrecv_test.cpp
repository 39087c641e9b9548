/*
 * Sends hand-built byte streams from a loopback peer to a RecordingProtocol and checks the
 * payloads, error codes and log lines that result. A test first sets the client version with
 * SessionScope, because the framing depends on it, then builds frames with peerframing and
 * connects a protocol whose flags match them. Pumping runs the network events until the expected
 * payloads or errors are there. The tests go from intact frames through compressed ones to frames
 * and size fields that must be refused.
 */
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "framework/net/frameerror.h"
#include "protocolfixture.h"

namespace {

using namespace std::chrono_literals;
using peerframing::Bytes;
using peerframing::Field;
using peerframing::FrameOptions;

// Used on both sides: FrameOptions points to it when the peer's frames are encrypted, and
// connectTo() hands the same four words to the protocol.
const peerframing::Key KEY{ 0xDEADBEEF, 0x01020304, 0xCAFEF00D, 0x0BADC0DE };

class ProtocolRecv : public NetFixture
{
protected:
    // Connects a protocol with the flags of `options` to a peer that sends `stream` and then
    // waits for the test to end.
    std::shared_ptr<RecordingProtocol> connectTo(testpeer::TestPeer& peer, const FrameOptions& options, bool checksum = false)
    {
        // Only the field kind and the key are taken from the options. Whether sizes count bytes or
        // blocks is not passed on, so it has to follow from the session's version, and compression
        // has to be recognised from each frame.
        auto protocol = makeProtocol();
        protocol->plainConnect = true;
        if (options.field == Field::Sequence)
            protocol->enabledSequencedPackets();
        if (options.field == Field::Checksum || checksum)
            protocol->enableChecksum();
        if (options.xtea) {
            protocol->enableXteaEncryption();
            protocol->setXteaKey(KEY[0], KEY[1], KEY[2], KEY[3]);
        }
        // Comes last, because onConnect asks for the first frame, which must already be read with
        // the flags and key set above.
        protocol->connect("127.0.0.1", peer.port());
        return protocol;
    }

    void serveStream(testpeer::TestPeer& peer, Bytes stream)
    {
        // The handler keeps its own copy of the stream, as it runs apart from this call. Waiting
        // for the close after sending keeps the connection up, so the protocol does not meet an
        // end of file while a test still looks at it.
        peer.serve([stream](testpeer::PeerSocket& socket) {
            socket.send(stream);
            socket.receiveUntilClosed();
        });
    }

    // Puts frames back to back without separators, so the receiver must find each boundary from
    // the size fields alone.
    static Bytes join(const std::vector<Bytes>& frames)
    {
        Bytes all;
        for (const auto& frame : frames)
            all.insert(all.end(), frame.begin(), frame.end());
        return all;
    }

    // Covers the whole test. Tests that check texts case by case add a capture of their own inside
    // the loop.
    nettest::LogCapture log;
};

TEST_F(ProtocolRecv, UndoesEveryLayerFrameAfterFrame)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        Field field;
        bool xtea;
    };
    // The sizes matter: an empty payload, short ones, and 300 bytes, which need both bytes of a
    // size field and fill 38 encrypted blocks of 8.
    const std::vector<Bytes> payloads = { { 0x0F, 0x0A, 0x32 }, {}, Bytes(300, 0x5A), peerframing::bytesOf("the last one") };
    for (const Case& c : { Case{ "bare", 1100, Field::None, false }, Case{ "checksum", 1100, Field::Checksum, false },
             Case{ "sequence", 1100, Field::Sequence, false }, Case{ "checksum and xtea", 1100, Field::Checksum, true },
             Case{ "sequence and xtea", 1300, Field::Sequence, true },
             Case{ "blocks with sequence and xtea", 1405, Field::Sequence, true },
             Case{ "blocks with checksum and xtea", 1500, Field::Checksum, true } }) {
        SCOPED_TRACE(c.name);
        nettest::SessionScope session(c.version);
        // From 1405 on the size field counts blocks instead of bytes, which the first value tells
        // the frame builder. A null key leaves the frame unencrypted.
        FrameOptions options{ c.version >= 1405, c.field, 7, false, c.xtea ? &KEY : nullptr };
        // Without a 4-byte field an empty payload would make the size field 0, which is invalid.
        std::vector<Bytes> expected;
        for (const auto& payload : payloads)
            if (c.field != Field::None || !payload.empty())
                expected.push_back(payload);
        std::vector<Bytes> frames;
        for (const auto& payload : expected)
            frames.push_back(peerframing::buildFrame(payload, options));

        testpeer::TestPeer peer;
        peer.serve([&, stream = join(frames)](testpeer::PeerSocket& socket) {
            socket.send(stream);
            socket.receiveUntilClosed();
        });
        auto protocol = connectTo(peer, options);
        // The bare case waits for three payloads, the others for all four.
        ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == expected.size(); })) << log.all();
        EXPECT_EQ(protocol->payloads, expected);
        EXPECT_TRUE(protocol->errors.empty());
        // The peer's handler returns only when this side closes, so the disconnect comes before
        // finish().
        protocol->disconnect();
        EXPECT_EQ(peer.finish(), "");
    }
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST_F(ProtocolRecv, OneFramePerRecv)
{
    nettest::SessionScope session(1100);
    FrameOptions options{ false, Field::Checksum, 0, false, nullptr };
    testpeer::TestPeer peer;
    serveStream(peer, join({ peerframing::buildFrame({ 1 }, options), peerframing::buildFrame({ 2 }, options) }));

    auto protocol = connectTo(peer, options);
    // Cleared before any events are pumped, so onConnect and onRecv request nothing and each read
    // below is explicit.
    protocol->readOn = false;
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; }));
    // That nothing arrives can only be shown by letting time pass. Both frames have been sent
    // without being asked for and must stay undelivered.
    nettest::pumpFor(50ms);
    EXPECT_TRUE(protocol->payloads.empty()) << "nothing reads on its own";

    protocol->recv();
    protocol->recv(); // a second request while one is pending changes nothing
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 1; }));
    // Had the second recv() been queued, the second frame would show up in this time.
    nettest::pumpFor(100ms);
    EXPECT_EQ(protocol->payloads.size(), 1u);

    protocol->recv();
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 2; }));
    EXPECT_EQ(protocol->payloads, (std::vector<Bytes>{ { 1 }, { 2 } }));
}

TEST_F(ProtocolRecv, InflatesWholeMessagesFromPythonZlib)
{
    nettest::SessionScope session(1100);
    // 2004 bytes, nearly all the same letter, shrink to a small frame, so the inflated message is
    // far larger than what was received.
    const std::vector<Bytes> texts = { peerframing::bytesOf(std::string(2000, 'a') + "tail"), peerframing::bytesOf("second message") };
    const auto deflated = peerframing::pythonDeflate(texts, false);
    // Fatal, because the chunks are indexed right below.
    ASSERT_EQ(deflated.size(), texts.size()) << "python3 with zlib is needed";

    FrameOptions compressed{ false, Field::Sequence, 0, true, &KEY };
    FrameOptions plain{ false, Field::Sequence, 0, false, &KEY };
    testpeer::TestPeer peer;
    // The uncompressed frame in the middle shows that inflating is decided per frame: { 9, 9 }
    // must pass through untouched, and the stream after it must still inflate.
    serveStream(peer, join({ peerframing::buildFrame(deflated[0], compressed), peerframing::buildFrame({ 9, 9 }, plain), peerframing::buildFrame(deflated[1], compressed) }));

    auto protocol = connectTo(peer, compressed);
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 3; })) << log.all();
    EXPECT_EQ(protocol->payloads, (std::vector<Bytes>{ texts[0], { 9, 9 }, texts[1] }));
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST_F(ProtocolRecv, InflatesOneStreamRunningThroughAllFrames)
{
    nettest::SessionScope session(1405);
    // The second text repeats words of the first. In a shared stream it can refer back to them, so
    // the inflater must keep its state from one frame to the next.
    const std::vector<Bytes> texts = { peerframing::bytesOf("first part of the stream, first part of the stream"),
        peerframing::bytesOf("first part of the stream again"), peerframing::bytesOf("third") };
    auto deflated = peerframing::pythonDeflate(texts, true);
    ASSERT_EQ(deflated.size(), texts.size()) << "python3 with zlib is needed";
    // A zlib sync flush ends with the bytes 00 00 FF FF. Checking this first makes sure that the
    // cut below removes the mark and no data.
    for (const auto& chunk : deflated)
        ASSERT_EQ(peerframing::hex(Bytes(chunk.end() - 4, chunk.end())), "0000ffff");
    // A frame without the sync-flush mark gets it back before inflating.
    deflated[1].resize(deflated[1].size() - 4);

    FrameOptions options{ true, Field::Sequence, 0, true, &KEY };
    testpeer::TestPeer peer;
    serveStream(peer, join({ peerframing::buildFrame(deflated[0], options), peerframing::buildFrame(deflated[1], options), peerframing::buildFrame(deflated[2], options) }));

    auto protocol = connectTo(peer, options);
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 3; })) << log.all();
    EXPECT_EQ(protocol->payloads, texts);
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

// Each refused frame is logged with the text given. One that does not check or decrypt ends the
// session with its reason: the key or the framing no longer agree, and what follows would be
// acted on as garbage. One that only fails to inflate is dropped, and the frame after it arrives.
TEST_F(ProtocolRecv, RefusedFramesAreLoggedAndEndTheSessionUnlessOnlyInflatingFailed)
{
    // `options` describes both the protocol's flags and the valid frame sent behind `badFrame`.
    // Each text in `logged` must appear in the log.
    struct Case
    {
        const char* name;
        uint16_t version;
        FrameOptions options;
        Bytes badFrame;
        std::vector<const char*> logged;
        // Empty: dropped, and reading goes on.
        std::error_code ends;
    };
    const FrameOptions checksum{ false, Field::Checksum, 0, false, nullptr };
    const FrameOptions xteaChecksum{ false, Field::Checksum, 0, false, &KEY };
    const FrameOptions compressed{ false, Field::Sequence, 0, true, nullptr };

    Bytes badChecksum = peerframing::buildFrame({ 1, 2, 3, 4 }, checksum);
    // Bytes 0 and 1 are the size and bytes 2 to 5 the checksum, so this spoils the checksum and
    // leaves size and payload intact.
    badChecksum[2] ^= 0xFF;
    // The size field reads 08 00, low byte first: 4 checksum bytes plus 4 payload bytes. With the
    // field itself that makes the logged size of 10. The text needs a variable of its own because
    // the case keeps only a pointer to it.
    const std::string badChecksumHeader = fmt::format("08 00 {:02X} {:02X} {:02X} {:02X} ", badChecksum[2], badChecksum[3], badChecksum[4], badChecksum[5]);

    // Twelve encrypted bytes (not whole blocks), with a checksum that matches them.
    Bytes twelve(12, 0x42);
    Bytes notBlocks;
    // 16 is the 4-byte checksum plus the 12 bytes. The frame passes the size and checksum tests
    // and fails only because 12 is not a multiple of 8.
    peerframing::putU16(notBlocks, 16);
    peerframing::putU32(notBlocks, peerframing::adler(twelve));
    notBlocks.insert(notBlocks.end(), twelve.begin(), twelve.end());

    // One block whose inner length says 65535.
    Bytes block{ 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 };
    // Encrypts in place. The checksum below is taken afterwards, since it covers the bytes as they
    // are sent.
    peerframing::xteaEncrypt(block, KEY);
    Bytes badInnerLength;
    peerframing::putU16(badInnerLength, 12);
    peerframing::putU32(badInnerLength, peerframing::adler(block));
    badInnerLength.insert(badInnerLength.end(), block.begin(), block.end());

    // Padding count 9 in one block at 1405.
    Bytes paddingBlock{ 9, 0, 0, 0, 0, 0, 0, 0 };
    peerframing::xteaEncrypt(paddingBlock, KEY);
    Bytes badPadding;
    // One block, as sizes count blocks of 8 here, followed by a 4-byte sequence field of 0. The
    // first decrypted byte is the padding count, and only 7 bytes follow it in the block, so 9
    // cannot be right.
    peerframing::putU16(badPadding, 1);
    peerframing::putU32(badPadding, 0);
    badPadding.insert(badPadding.end(), paddingBlock.begin(), paddingBlock.end());

    // The second case announces a body of 2 bytes, too short for the 4-byte checksum, so reading
    // runs off its end.
    const std::vector<Case> cases = {
        { "checksum mismatch", 1100, checksum, badChecksum,
            { "got a network message with invalid checksum, header: ", badChecksumHeader.c_str(), ", size: 10" }, FrameError::BadChecksum },
        { "body shorter than the checksum", 1100, checksum, { 2, 0, 1, 2 }, { "InputMessage eof reached" }, FrameError::Unreadable },
        { "xtea length not in blocks", 1100, xteaChecksum, notBlocks, { "invalid encrypted network message", "failed to decrypt message" },
            FrameError::NotDecrypted },
        { "xtea inner length too large", 1100, xteaChecksum, badInnerLength,
            { "invalid decrypted network message", "failed to decrypt message" }, FrameError::NotDecrypted },
        { "padding count too large", 1405, { true, Field::Sequence, 0, false, &KEY }, badPadding,
            { "invalid decrypted network message", "failed to decrypt message" }, FrameError::NotDecrypted },
        { "garbage instead of deflate", 1100, compressed, peerframing::buildFrame({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, compressed),
            { "failed to decompress message - " }, {} },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture per case, so that a text logged by an earlier case cannot satisfy a later one.
        nettest::LogCapture caseLog;
        nettest::SessionScope session(c.version);
        // Same framing as the bad frame but never compressed, so the 0x77 behind it is valid by
        // itself. Whether it arrives tells a dropped frame from an ended session.
        FrameOptions good = c.options;
        good.compressed = false;
        testpeer::TestPeer peer;
        peer.serve([&, stream = join({ c.badFrame, peerframing::buildFrame({ 0x77 }, good) })](testpeer::PeerSocket& socket) {
            socket.send(stream);
            socket.receiveUntilClosed();
        });
        auto protocol = connectTo(peer, c.options);
        // An error code counts as true when its value is not zero, so the empty braces of the
        // deflate case lead to the other branch.
        if (c.ends) {
            ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->errors.empty(); })) << caseLog.all();
            EXPECT_EQ(protocol->errors, std::vector<std::error_code>{ c.ends });
            EXPECT_TRUE(protocol->payloads.empty()) << "a frame behind a refused one was delivered";
            EXPECT_FALSE(protocol->isConnected());
            // The test does not disconnect here: the peer can finish only because the protocol
            // closed the connection itself.
            ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
        } else {
            ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->payloads.empty(); })) << caseLog.all();
            // Exactly one payload: the bad frame left nothing behind, not even an empty message.
            EXPECT_EQ(protocol->payloads, std::vector<Bytes>{ { 0x77 } });
            EXPECT_TRUE(protocol->errors.empty());
            EXPECT_TRUE(protocol->isConnected());
            protocol->disconnect();
        }
        for (const char* text : c.logged)
            EXPECT_TRUE(caseLog.contains(text)) << text << "\n"
                                                << caseLog.all();
        EXPECT_EQ(peer.finish(), "");
    }
}

// A peer that sends frames which fail to inflate on end, with a good frame behind them: the
// session goes on, the first is logged and the rest are counted in one line when it ends,
// however many there were.
TEST_F(ProtocolRecv, FramesThatFailToInflateOnEndLogTheFirstAndACount)
{
    constexpr size_t BAD = 3000;
    nettest::SessionScope session(1100);
    const FrameOptions compressed{ false, Field::Sequence, 0, true, nullptr };
    FrameOptions plain = compressed;
    plain.compressed = false;
    // The bytes are not deflate data, yet the frame around them is valid, so each of the 3000
    // copies fails at inflating and no earlier.
    std::vector<Bytes> frames(BAD, peerframing::buildFrame({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, compressed));
    frames.push_back(peerframing::buildFrame({ 0x77 }, plain));
    testpeer::TestPeer peer;
    serveStream(peer, join(frames));

    auto protocol = connectTo(peer, compressed);
    ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->payloads.empty(); })) << log.all();
    EXPECT_EQ(protocol->payloads, std::vector<Bytes>{ { 0x77 } });
    EXPECT_TRUE(protocol->errors.empty());
    // Ends the session, which is when the count is written, so it must come before the log is
    // checked.
    protocol->disconnect();
    EXPECT_EQ(log.count("failed to decompress message - "), 1u);
    // One failure has its own line, so the summary counts 3000 - 1 = 2999.
    EXPECT_EQ(log.count(fmt::format("{} more frames that could not be inflated were dropped", BAD - 1)), 1u) << log.all();
    // Two lines in total, however many frames failed. The text is cut to 2000 characters so that a
    // failing test does not print thousands of lines.
    EXPECT_EQ(log.lines().size(), 2u) << log.all().substr(0, 2000);
    EXPECT_EQ(peer.finish(), "");
}

TEST_F(ProtocolRecv, WholeMessageModeStaysAndResetsAfterAFailure)
{
    nettest::SessionScope session(1100);
    const std::vector<Bytes> texts = { peerframing::bytesOf("complete stream"), peerframing::bytesOf("again complete") };
    const auto whole = peerframing::pythonDeflate(texts, false);
    // Made in streaming mode, this chunk ends with a flush and not with the end of a stream, so it
    // looks cut off to a receiver expecting whole messages.
    const auto streamed = peerframing::pythonDeflate({ peerframing::bytesOf("a cut stream") }, true);
    ASSERT_EQ(whole.size(), 2u);
    ASSERT_EQ(streamed.size(), 1u);

    FrameOptions compressed{ false, Field::Sequence, 0, true, nullptr };
    testpeer::TestPeer peer;
    serveStream(peer, join({ peerframing::buildFrame(whole[0], compressed), peerframing::buildFrame(streamed[0], compressed), peerframing::buildFrame(whole[1], compressed) }));

    auto protocol = connectTo(peer, compressed);
    // Three frames are sent and two payloads expected. The last one arriving shows that the failed
    // frame left no stale state in the inflater.
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 2; })) << log.all();
    EXPECT_EQ(protocol->payloads, texts) << "a cut stream is an error once whole messages were seen";
    EXPECT_EQ(log.count("failed to decompress message - "), 1u) << log.all();
}

TEST_F(ProtocolRecv, SizeFieldsThatCannotFrameABodyEndTheSession)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        bool checksum;
        Bytes header;
        const char* logged;
    };
    // Sizes are read low byte first. 00 20 is 0x2000 = 8192 blocks, and 8192 * 8 + 4 bytes for the
    // field gives 65540. FF FF is 65535 bytes, which the buffer cannot hold behind the header.
    for (const Case& c : { Case{ "zero", 1100, false, { 0, 0 }, "invalid packet size = 0" },
             Case{ "more blocks than the buffer holds", 1405, true, { 0x00, 0x20 }, "invalid packet size = 65540" },
             Case{ "larger than the room behind the header", 1100, true, { 0xFF, 0xFF }, "invalid packet size = 65535" } }) {
        SCOPED_TRACE(c.name);
        nettest::LogCapture caseLog;
        nettest::SessionScope session(c.version);
        testpeer::TestPeer peer;
        // Only the two size bytes are sent, so the session must end on them alone, without waiting
        // for a body.
        peer.serve([&](testpeer::PeerSocket& socket) {
            socket.send(c.header);
            socket.receiveUntilClosed();
        });
        auto protocol = connectTo(peer, { c.version >= 1405, c.checksum ? Field::Checksum : Field::None, 0, false, nullptr });
        ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->errors.empty(); })) << caseLog.all();
        EXPECT_EQ(protocol->errors.front(), asio::error::make_error_code(asio::error::message_size));
        EXPECT_TRUE(caseLog.contains(c.logged)) << caseLog.all();
        EXPECT_FALSE(protocol->isConnected());
        // As no disconnect is called, the peer gets done only if the protocol closed the
        // connection on its own.
        ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
        EXPECT_EQ(peer.finish(), "");
    }
}

} // namespace
