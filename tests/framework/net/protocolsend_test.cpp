/*
 * Checks the bytes a protocol puts on the wire for its outgoing messages, read back by a peer on
 * the loopback address and compared with frames built by the peerframing helpers. A test that
 * reaches the network knows the expected size first, because the peer's handler reads exactly that
 * many bytes; it then sets up checksum, XTEA or sequence numbers, connects, waits for the
 * connection, sends, and compares once the peer is done. The last two tests open no connection and
 * check what becomes of the message itself.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/exception.h"
#include "protocolfixture.h"

namespace {

using peerframing::Bytes;
using peerframing::Field;
using peerframing::FrameOptions;

const peerframing::Key SEND_KEY{ 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 };

class ProtocolSend : public NetFixture
{ };

struct SendCase
{
    const char* name;
    uint16_t version;
    bool checksum;
    bool xtea;
    bool plainConnect;
    // Sent in this order over one connection. An empty payload still counts as a message and must
    // give a frame.
    std::vector<Bytes> payloads;
};

// What the peer must see: the world name line at 1200 and above (which also turns on sequence
// numbers), then one frame per payload.
Bytes expectedStream(const SendCase& c)
{
    Bytes expected;
    FrameOptions options;
    options.blocks = c.version >= 1405;
    options.xtea = c.xtea ? &SEND_KEY : nullptr;
    // The name line wins over the checksum flag: the case at 1300 sets checksum and still expects
    // sequence numbers, while the one at 1404 has plainConnect and keeps its checksum.
    if (c.version >= 1200 && !c.plainConnect) {
        const auto line = peerframing::bytesOf("Testworld\n");
        expected.insert(expected.end(), line.begin(), line.end());
        options.field = Field::Sequence;
    } else if (c.checksum) {
        options.field = Field::Checksum;
    }
    for (const auto& payload : c.payloads) {
        const auto frame = peerframing::buildFrame(payload, options);
        expected.insert(expected.end(), frame.begin(), frame.end());
        ++options.sequence;
    }
    return expected;
}

TEST_F(ProtocolSend, FramesEveryLayerAsThePeerExpects)
{
    // The XTEA payload lengths sit around the 8-byte block. Below 1405 a two-byte length goes
    // before the payload, so 6 bytes fill one block exactly, 7 need a second one (9 padded to 16),
    // and 14 fill two.
    const std::vector<SendCase> cases = {
        { "bare", 1100, false, false, false, { { 1, 2, 3 }, {} } },
        { "checksum", 1100, true, false, false, { { 0x0A }, peerframing::bytesOf("hello world") } },
        { "checksum and xtea", 1100, true, true, false, { { 0x0A }, Bytes(7, 0x55), Bytes(6, 1) } },
        { "checksum and xtea at 1404", 1404, true, true, true, { { 0x0A } } },
        { "world name, sequence and xtea", 1300, true, true, false, { { 0x0A }, Bytes(14, 2), {} } },
        { "blocks with sequence and xtea", 1405, false, true, false, { Bytes(6, 1), Bytes(7, 2), Bytes(8, 3), {} } },
        { "blocks with sequence", 1405, false, false, false, { Bytes(6, 1), Bytes(9, 4) } },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::SessionScope session(c.version);
        const Bytes expected = expectedStream(c);

        testpeer::TestPeer peer;
        Bytes received;
        peer.serve([&](testpeer::PeerSocket& socket) { received = socket.receive(expected.size()); });

        auto protocol = makeProtocol();
        protocol->plainConnect = c.plainConnect;
        // With a read pending, the peer's close would arrive as an error and break the check that
        // errors is empty.
        protocol->readOn = false;
        if (c.checksum)
            protocol->enableChecksum();
        if (c.xtea) {
            protocol->enableXteaEncryption();
            protocol->setXteaKey(SEND_KEY[0], SEND_KEY[1], SEND_KEY[2], SEND_KEY[3]);
        }
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; }));
        for (const auto& payload : c.payloads)
            protocol->send(messageOf(payload));
        ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
        EXPECT_EQ(peer.finish(), "");
        EXPECT_EQ(peerframing::hex(received), peerframing::hex(expected));
        EXPECT_TRUE(protocol->errors.empty());
        protocol->disconnect();
    }
}

TEST_F(ProtocolSend, OneBytePayloadAt1404WithXteaAndChecksumIsFourteenBytes)
{
    nettest::SessionScope session(1404);
    testpeer::TestPeer peer;
    Bytes received;
    peer.serve([&](testpeer::PeerSocket& socket) { received = socket.receive(14); });

    auto protocol = makeProtocol();
    protocol->plainConnect = true;
    protocol->enableChecksum();
    protocol->enableXteaEncryption();
    protocol->setXteaKey(SEND_KEY[0], SEND_KEY[1], SEND_KEY[2], SEND_KEY[3]);
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; }));
    protocol->send(messageOf({ 0x0A }));
    ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
    ASSERT_EQ(peer.finish(), "");

    ASSERT_EQ(received.size(), 14u);
    // The size field does not count itself: 4 checksum bytes and one 8-byte block make 12, low
    // byte first, and its own 2 bytes bring the total to 14.
    EXPECT_EQ(received[0], 12);
    EXPECT_EQ(received[1], 0);
    Bytes body(received.begin() + 6, received.end());
    // The checksum covers the body as sent, still encrypted, so it is checked before xteaDecrypt
    // changes body in place.
    EXPECT_EQ(peerframing::wordAt(received, 2), peerframing::adler(body));
    peerframing::xteaDecrypt(body, SEND_KEY);
    // A little-endian length of 1, the payload byte 0a, then five padding bytes that fill the
    // block.
    EXPECT_EQ(peerframing::hex(body), "01000a0000000000");
}

TEST_F(ProtocolSend, RawSendsGoOutAsWrittenAndTakeNoSequenceNumber)
{
    nettest::SessionScope session(1100);
    Bytes received;
    const Bytes frame0 = peerframing::buildFrame({ 7 }, { false, Field::Sequence, 0, false, nullptr });
    const Bytes frame1 = peerframing::buildFrame({ 8 }, { false, Field::Sequence, 1, false, nullptr });
    const size_t total = frame0.size() + 3 + frame1.size();
    testpeer::TestPeer peer;
    peer.serve([&](testpeer::PeerSocket& socket) { received = socket.receive(total); });

    auto protocol = makeProtocol();
    protocol->readOn = false;
    // Version 1100 has no name line to turn sequence numbers on, so the test does it. The second
    // frame must carry 1: had the raw send taken a number, it would carry 2.
    protocol->enabledSequencedPackets();
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; }));
    protocol->send(messageOf({ 7 }));
    protocol->send(messageOf({ 'r', 'a', 'w' }), true);
    protocol->send(messageOf({ 8 }));
    ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
    ASSERT_EQ(peer.finish(), "");

    Bytes expected = frame0;
    expected.insert(expected.end(), { 'r', 'a', 'w' });
    expected.insert(expected.end(), frame1.begin(), frame1.end());
    EXPECT_EQ(peerframing::hex(received), peerframing::hex(expected));
}

TEST_F(ProtocolSend, SendsOfOnePassShareOneBufferAndArriveInOrder)
{
    nettest::SessionScope session(1100);
    Bytes received;
    Bytes expected;
    for (uint8_t i = 1; i <= 3; ++i) {
        const auto frame = peerframing::buildFrame({ i, i }, { false, Field::Checksum, 0, false, nullptr });
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    testpeer::TestPeer peer;
    peer.serve([&](testpeer::PeerSocket& socket) { received = socket.receive(expected.size()); });

    auto protocol = makeProtocol();
    protocol->readOn = false;
    protocol->enableChecksum();
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; }));

    // Counted after the connect, with no pumping between the sends, so that all three fall into
    // one pass. A pool of 2 drops to 1, an empty one stays at 0.
    const size_t poolBefore = Connection::getOutputPoolSize();
    for (uint8_t i = 1; i <= 3; ++i)
        protocol->send(messageOf({ i, i }));
    // All three wait in one buffer taken from the pool (or made when it was empty).
    EXPECT_EQ(Connection::getOutputPoolSize(), poolBefore == 0 ? 0 : poolBefore - 1);

    ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
    ASSERT_EQ(peer.finish(), "");
    EXPECT_EQ(peerframing::hex(received), peerframing::hex(expected));
    // The buffer comes back once the client has seen its write complete, which can be later than
    // the peer's last byte, so the test waits. A pool that was empty ends at 1, as it keeps the
    // new buffer.
    ASSERT_TRUE(nettest::pumpUntil([&] { return Connection::getOutputPoolSize() == std::max<size_t>(poolBefore, 1); }));
}

TEST_F(ProtocolSend, SendWithoutConnectionSendsNothingAndStillResets)
{
    auto protocol = makeProtocol();
    protocol->enableChecksum();
    auto message = messageOf({ 1, 2, 3 });
    protocol->send(message);
    EXPECT_EQ(message->getMessageSize(), 0);
    protocol->send(nullptr);
}

TEST_F(ProtocolSend, MessageTooBigToFrameIsRefusedUnchanged)
{
    nettest::SessionScope session(1100);
    auto protocol = makeProtocol();
    protocol->enableXteaEncryption();
    auto message = std::make_shared<OutputMessage>();
    // Two length bytes make 65530, and padding to whole 8-byte blocks gives 65536, one more than a
    // two-byte size field can hold. The throw comes with no connection set up, so the size is
    // checked even when nothing could be sent.
    message->addPaddingBytes(65528, 0x33);
    EXPECT_THROW(protocol->send(message), stdext::exception);
    EXPECT_EQ(message->getMessageSize(), 65528);
    EXPECT_EQ(message->getBuffer(), std::string(65528, '\x33'));
}

} // namespace
