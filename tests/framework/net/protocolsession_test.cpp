/*
 * Follows a protocol through a session against a loopback peer: connecting, the world name line,
 * reading, transport errors, script events and the end of the connection. The peer's side runs in
 * handlers on its own thread, while the client is driven by pumping on the test's thread, so the
 * steps wait for a counter, a recorded error, a Lua text or a Signal before going on. Where a
 * handler sits in receiveUntilClosed, the client's connection has to go before finish() is called.
 */
#include <functional>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "protocolfixture.h"

namespace {

using namespace std::chrono_literals;
using peerframing::Bytes;
using peerframing::Field;
using peerframing::FrameOptions;

class ProtocolSession : public NetFixture
{
protected:
    nettest::LogCapture log;
};

// Transport failures reach onError with the system's code and leave the protocol disconnected
// and able to connect again.
TEST_F(ProtocolSession, TransportFailuresReachOnErrorAndTheProtocolCanConnectAgain)
{
    nettest::SessionScope session(1100);
    const FrameOptions options{ false, Field::Checksum, 0, false, nullptr };
    const Bytes frame = peerframing::buildFrame(peerframing::bytesOf("still works"), options);

    // fault runs on the peer's thread once the client is connected; expected is the single code
    // that must reach onError.
    struct Case
    {
        const char* name;
        std::function<void(testpeer::PeerSocket&)> fault;
        std::error_code expected;
        std::chrono::milliseconds timeout;
    };
    // The cuts fall inside the header: 5 bytes are the size field and three of the four checksum
    // bytes, 3 bytes the size and one checksum byte, 1 byte half the size field. Only the case
    // closed between frames delivers a payload before its error.
    const std::vector<Case> cases = {
        { "closed mid-frame", [&](testpeer::PeerSocket& s) { s.send(Bytes(frame.begin(), frame.begin() + 5)); s.close(); },
            asio::error::make_error_code(asio::error::eof), Connection::DEFAULT_TIMEOUT },
        { "closed between frames", [&](testpeer::PeerSocket& s) { s.send(frame); s.close(); },
            asio::error::make_error_code(asio::error::eof), Connection::DEFAULT_TIMEOUT },
        { "reset", [&](testpeer::PeerSocket& s) { s.send(Bytes(frame.begin(), frame.begin() + 3)); s.reset(); },
            asio::error::make_error_code(asio::error::connection_reset), Connection::DEFAULT_TIMEOUT },
        { "silent longer than the time-out", [&](testpeer::PeerSocket& s) { s.send(Bytes(frame.begin(), frame.begin() + 1)); s.receiveUntilClosed(); },
            asio::error::make_error_code(asio::error::timed_out), 300ms },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault waits until the client has seen its connection: a reset that beat the
        // client's connect completion would fail the connect instead of the read.
        testpeer::Signal connected;
        testpeer::TestPeer peer;
        // One handler per connection, in order: the first plays the fault, the second serves the
        // reconnect of the same protocol object.
        peer.serve({ [&](testpeer::PeerSocket& s) {
                        connected.wait();
                        c.fault(s);
                    },
            [&](testpeer::PeerSocket& s) {
                s.send(frame);
                s.receiveUntilClosed();
            } });

        // The case's time-out is for the reads: connecting keeps the default, so that a loaded
        // machine cannot time out the connect instead.
        auto protocol = makeProtocol();
        protocol->enableChecksum();
        protocol->readOn = false;
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; })) << log.all();
        connected.raise();
        // The time-out is static and not tied to this connection, so it changes before the first
        // read is asked for and goes back to the default before the reconnect.
        Connection::setTimeout(c.timeout);
        protocol->readOn = true;
        protocol->recv();
        ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->errors.empty(); })) << log.all();
        EXPECT_EQ(protocol->errors, std::vector<std::error_code>{ c.expected });
        EXPECT_FALSE(protocol->isConnected());
        EXPECT_FALSE(protocol->isConnecting());
        EXPECT_EQ(protocol->getConnection(), nullptr);

        Connection::setTimeout(Connection::DEFAULT_TIMEOUT);
        // 1 after the case closed between frames, 0 after the others, so the reconnect is measured
        // against this count and not a fixed number.
        const size_t before = protocol->payloads.size();
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == before + 1; })) << log.all();
        EXPECT_EQ(protocol->payloads.back(), peerframing::bytesOf("still works"));
        EXPECT_EQ(protocol->errors.size(), 1u);
        // The second handler waits for the client to close; without this disconnect, finish()
        // would meet a peer that is still waiting.
        protocol->disconnect();
        EXPECT_EQ(peer.finish(), "");
    }
}

TEST_F(ProtocolSession, ConnectToAClosedPortReportsRefusal)
{
    uint16_t port = 0;
    {
        // Borrows a free port and gives it back when the block ends, so that nothing listens there
        // when the client connects.
        testpeer::TestPeer unused;
        port = unused.port();
    }
    auto protocol = makeProtocol();
    protocol->connect("127.0.0.1", port);
    // connect() only starts the attempt; the refusal comes while pumping.
    EXPECT_TRUE(protocol->isConnecting());
    ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors.front(), asio::error::make_error_code(asio::error::connection_refused));
    EXPECT_EQ(protocol->connects, 0);
    EXPECT_FALSE(protocol->isConnecting());
}

TEST_F(ProtocolSession, DisconnectBeforeTheConnectCompletesFiresNothing)
{
    testpeer::TestPeer peer;
    peer.serve([](testpeer::PeerSocket& s) { s.receiveUntilClosed(); });
    auto protocol = makeProtocol();
    protocol->connect("127.0.0.1", peer.port());
    protocol->disconnect();
    // Gives a completion that was already under way the time to show up; neither onConnect nor
    // onError may run after the disconnect.
    nettest::pumpFor(100ms);
    EXPECT_EQ(protocol->connects, 0);
    EXPECT_TRUE(protocol->errors.empty());
    protocol.reset();
    // The peer may or may not have seen the attempt; either way it is gone now.
    nettest::pumpFor(10ms);
}

TEST_F(ProtocolSession, ConnectionCallbacksDoNotKeepTheProtocolAlive)
{
    testpeer::TestPeer peer;
    peer.serve([](testpeer::PeerSocket& s) { s.receiveUntilClosed(); });
    auto protocol = makeProtocol();
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; }));
    // The connection is still open here, so callbacks that held a strong reference would keep the
    // object alive after reset() and the collection, and the peer would go on waiting for the
    // close.
    const std::weak_ptr<RecordingProtocol> weak = protocol;
    protocol.reset();
    // The onConnect event handed the object to Lua, which lets go of it when it collects.
    g_lua.collectGarbage();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); })) << "dropping the protocol closes its connection";
    EXPECT_EQ(peer.finish(), "");
}

TEST_F(ProtocolSession, ScriptEventsCarryTheirArguments)
{
    nettest::SessionScope session(1100);
    const FrameOptions options{ false, Field::None, 0, false, nullptr };
    testpeer::TestPeer peer;
    peer.serve([&](testpeer::PeerSocket& s) {
        s.send(peerframing::buildFrame({ 0x2A }, options));
        // One raw byte from each of the client's two sends. The peer closes only after both, which
        // puts the error behind the received frame in events.
        s.receive(2);
        s.close();
    });

    // A plain protocol: only its Lua fields react, and a script asks for each frame.
    auto protocol = std::make_shared<Protocol>();
    setGlobalObject("proto", protocol);
    runLua(R"(
        events = ''
        function proto.onConnect(self) events = events .. 'connect;' ; self.connectedSelf = (self == proto) end
        function proto.onRecv(self, message) events = events .. 'recv ' .. type(message) .. ';' ; received = message end
        function proto.onError(self, text, code) events = events .. 'error ' .. text .. ' ' .. code .. ';' end
    )");
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(nettest::pumpUntil([&] { return globalText("events") == "connect;"; })) << globalText("events");
    protocol->recv();
    ASSERT_TRUE(nettest::pumpUntil([&] { return globalText("events") == "connect;recv userdata;"; })) << globalText("events");
    EXPECT_EQ(globalText("received") == "nil", false);

    auto reply = std::make_shared<OutputMessage>();
    reply->addU8(1);
    protocol->send(reply, true);
    reply->addU8(2);
    protocol->send(reply, true);
    // A plain protocol does not read by itself; without this request the close would go unnoticed
    // and no error event would come.
    protocol->recv();
    ASSERT_TRUE(nettest::pumpUntil([&] { return globalText("events").find("error") != std::string::npos; })) << globalText("events");
    // The text and the number 2 are those of asio's eof code.
    EXPECT_EQ(globalText("events"), "connect;recv userdata;error End of file 2;");
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_EQ(peer.finish(), "");
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST_F(ProtocolSession, WorldNameLineComesFirstFromVersion1200)
{
    // The versions on both sides of the boundary. At 1200 the peer must see the name and its line
    // break, 7 bytes, and then a frame with sequence number 0; at 1199 the frame comes first, with
    // neither a checksum nor a sequence number.
    for (const uint16_t version : { uint16_t(1199), uint16_t(1200) }) {
        SCOPED_TRACE(version);
        nettest::SessionScope session(version, "Antica");
        const bool line = version >= 1200;
        Bytes received;
        const Bytes frame = peerframing::buildFrame({ 5 }, { false, line ? Field::Sequence : Field::None, 0, false, nullptr });
        const size_t expectedSize = (line ? 7 : 0) + frame.size();
        testpeer::TestPeer peer;
        // The flag hands the bytes over from the peer's thread.
        testpeer::Signal arrived;
        peer.serve([&](testpeer::PeerSocket& s) {
            received = s.receive(expectedSize);
            arrived.raise();
            s.receiveUntilClosed();
        });

        auto protocol = makeProtocol();
        protocol->readOn = false;
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 1; }));
        protocol->send(messageOf({ 5 }));
        ASSERT_TRUE(nettest::pumpUntil([&] { return arrived.raised(); }));
        Bytes expected = line ? peerframing::bytesOf("Antica\n") : Bytes{};
        expected.insert(expected.end(), frame.begin(), frame.end());
        EXPECT_EQ(peerframing::hex(received), peerframing::hex(expected));
        protocol->disconnect();
        EXPECT_EQ(peer.finish(), "");
    }
}

TEST_F(ProtocolSession, XteaKeyAccessors)
{
    auto protocol = makeProtocol();
    protocol->setXteaKey(1, 2, 3, 4);
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{ 1, 2, 3, 4 }));
    protocol->generateXteaKey();
    // auto makes a copy here, so the second generateXteaKey() cannot change it and the last check
    // compares two generated keys.
    const auto first = protocol->getXteaKey();
    protocol->generateXteaKey();
    EXPECT_EQ(first.size(), 4u);
    EXPECT_NE(protocol->getXteaKey(), first);
}

} // namespace
