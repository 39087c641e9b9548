/*
 * Runs a Connection against a scripted peer on the loopback interface and checks what its
 * callbacks deliver, in which order, and what stays silent after a close. A test gives the peer a
 * script through serve, starts a connect, read or write, and then pumps the network until the
 * callbacks have recorded their results in local variables. Where timing matters, signals between
 * the peer's script and the test fix the order of sending and reading. Scripts that end in
 * receiveUntilClosed need the connection closed first; only then can the test wait for done and
 * ask finish for an empty error text.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "framework/net/connection.h"
#include "protocolfixture.h"

namespace {

using namespace std::chrono_literals;
using peerframing::Bytes;

class ConnectionTest : public NetFixture
{
protected:
    // As a fixture member it is built anew with each test, so a check for an empty log is not
    // disturbed by lines from an earlier one.
    nettest::LogCapture log;
};

TEST_F(ConnectionTest, IdleConnectionDoesNothing)
{
    auto connection = std::make_shared<Connection>();
    bool called = false;
    // Without a connect there is no socket to read from, so the read must be dropped quietly: the
    // callback stays uncalled even after the pump below.
    connection->read(4, [&](const uint8_t*, uint16_t) { called = true; });
    connection->close();
    nettest::pumpFor(20ms);
    EXPECT_FALSE(called);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());

    // Asking for the address without a peer is no exception: the answer is 0 and the failure shows
    // up in the log.
    EXPECT_EQ(connection->getIp(), 0);
    EXPECT_TRUE(log.contains("Getting remote ip"));
}

TEST_F(ConnectionTest, CloseDuringResolveCallsNothing)
{
    testpeer::TestPeer peer;
    auto connection = std::make_shared<Connection>();
    // Both the error and the connect callback count here, so a zero at the end rules out a late
    // success as well as a reported cancellation.
    int calls = 0;
    connection->setErrorCallback([&](const std::error_code&) { ++calls; });
    connection->connect("localhost", peer.port(), [&] { ++calls; });
    EXPECT_TRUE(connection->isConnecting());
    connection->close();
    // The resolve was started before the close, so its completion needs time to arrive; checking
    // at once would miss a callback that comes late.
    nettest::pumpFor(100ms);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(connection->isConnecting());
}

// Closing lets go of the error callback once, also when it keeps the last reference to an owner
// that detaches from the connection when it goes.
TEST_F(ConnectionTest, CloseLetsGoOfACallbackWhoseOwnerDetachesAgain)
{
    // The owner holds the connection, whose error callback holds the owner. Only letting go of the
    // callback breaks this ring, and the destructor then calls back into the same connection while
    // its close is still running.
    struct Owner
    {
        std::shared_ptr<Connection> connection;
        int* destroyed;
        ~Owner()
        {
            connection->setErrorCallback(nullptr);
            connection->close();
            ++*destroyed;
        }
    };
    testpeer::TestPeer peer;
    auto connection = std::make_shared<Connection>();
    int destroyed = 0;
    auto owner = std::make_shared<Owner>(connection, &destroyed);
    connection->setErrorCallback([owner](const std::error_code&) {});
    connection->connect("localhost", peer.port(), [] {});
    // From here the callback's capture is the last reference, so the owner goes exactly when close
    // drops the callback. A second release during the nested calls would show as a count other
    // than 1.
    owner.reset();
    connection->close();
    EXPECT_EQ(destroyed, 1);
    // The cancelled resolve lets go of the connection when its completion runs.
    nettest::pumpFor(20ms);
    // Only the local pointer may remain: the owner's copy went with the owner, and the pending
    // operation must not keep another.
    EXPECT_EQ(connection.use_count(), 1);
}

TEST_F(ConnectionTest, ConnectedConnectionReadsExactCountsAndKnowsItsPeer)
{
    testpeer::TestPeer peer;
    peer.serve([](testpeer::PeerSocket& s) {
        // All seven bytes go out in one send, so the split into 3 and 4 below comes from the sizes
        // the reads ask for and not from how the peer wrote them.
        s.send({ 1, 2, 3, 4, 5, 6, 7 });
        s.receiveUntilClosed();
    });

    auto connection = std::make_shared<Connection>();
    bool bothFlags = false;
    connection->connect("127.0.0.1", peer.port(), [&] { bothFlags = connection->isConnected() && connection->isConnecting(); });
    // The connecting flag falls only after the connect callback has returned, so waiting for it to
    // clear also guarantees that bothFlags has been set.
    ASSERT_TRUE(nettest::pumpUntil([&] { return connection->isConnected() && !connection->isConnecting(); }));
    EXPECT_TRUE(bothFlags) << "while the connect callback runs, both flags are set";
    EXPECT_EQ(connection->getIp(), 0x0100007F);

    std::vector<Bytes> reads;
    // Copies the bytes out during the callback and starts no further read, so each read in this
    // test is one the test asked for itself.
    const auto keep = [&](const uint8_t* bytes, uint16_t size) { reads.emplace_back(bytes, bytes + size); };
    connection->read(3, keep);
    ASSERT_TRUE(nettest::pumpUntil([&] { return reads.size() == 1; }));
    connection->read(4, keep);
    ASSERT_TRUE(nettest::pumpUntil([&] { return reads.size() == 2; }));
    EXPECT_EQ(reads, (std::vector<Bytes>{ { 1, 2, 3 }, { 4, 5, 6, 7 } }));
    connection->close();
}

TEST_F(ConnectionTest, WritesKeepTheirOrderWhileAnEarlierWriteIsInFlight)
{
    // Far more than the socket buffers hold, so that the first write is still in flight
    // while the next passes add to the output.
    constexpr size_t CHUNK = 4 * 1024 * 1024;
    constexpr int CHUNKS = 4;
    // Declared before the peer, whose script writes to it, so it outlives the peer. The test looks
    // at it only after finish.
    Bytes received;
    testpeer::TestPeer peer;
    peer.serve([&](testpeer::PeerSocket& s) { received = s.receive(CHUNK * CHUNKS, 30s); });

    auto connection = std::make_shared<Connection>();
    connection->connect("127.0.0.1", peer.port(), nullptr);
    ASSERT_TRUE(nettest::pumpUntil([&] { return connection->isConnected(); }));

    Bytes chunk(CHUNK);
    for (int i = 0; i < CHUNKS; ++i) {
        // The same buffer is refilled for the next letter although the earlier write may still be
        // in flight. The result is right only if write has taken its own copy of the bytes.
        std::fill(chunk.begin(), chunk.end(), static_cast<uint8_t>('a' + i));
        connection->write(chunk.data(), chunk.size());
        nettest::pass();
    }
    ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }, 30s));
    ASSERT_EQ(peer.finish(), "");
    // Each 4 MiB stretch must consist of a single letter: for i = 1, bytes 4194304 to 8388607 are
    // all 'b'. One byte out of order would lower the count of its stretch.
    for (int i = 0; i < CHUNKS; ++i)
        EXPECT_EQ(std::count(received.begin() + i * CHUNK, received.begin() + (i + 1) * CHUNK, 'a' + i), static_cast<long>(CHUNK)) << i;
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST_F(ConnectionTest, ReadTimeOutReportsAndCloses)
{
    testpeer::TestPeer peer;
    peer.serve([](testpeer::PeerSocket& s) { s.receiveUntilClosed(); });
    auto connection = std::make_shared<Connection>();
    std::vector<std::error_code> errors;
    connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    connection->connect("127.0.0.1", peer.port(), nullptr);
    ASSERT_TRUE(nettest::pumpUntil([&] { return connection->isConnected(); }));
    // Short for the read only: a loaded machine must not time out the connect instead.
    Connection::setTimeout(200ms);
    bool called = false;
    // The peer sends nothing and keeps its end open, so the time limit is the only thing that can
    // end this read.
    connection->read(1, [&](const uint8_t*, uint16_t) { called = true; });
    ASSERT_TRUE(nettest::pumpUntil([&] { return !errors.empty(); }));
    // Comparing the whole list also proves that the time-out is reported once, with no second
    // error from the close that follows it.
    EXPECT_EQ(errors, std::vector<std::error_code>{ asio::error::make_error_code(asio::error::timed_out) });
    EXPECT_EQ(errors.front().message(), "Connection timed out");
    EXPECT_EQ(connection->getError(), errors.front());
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(called);
    // The peer's script returns when it sees the stream end, so this shows that the time-out
    // really closed the socket and did not just clear a flag.
    ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
    EXPECT_EQ(peer.finish(), "");
}

// A read after one that emptied the socket starts at the next poll: what came meanwhile is taken
// then, and what is not there yet, comes in pieces or is the end of the stream still reaches it.
TEST_F(ConnectionTest, ReadAfterTheSocketRanDryGetsWhatFollows)
{
    enum class Then
    {
        AlreadyThere,
        ComesLater,
        ComesInPieces,
        PeerCloses,
    };
    const struct
    {
        const char* name;
        Then then;
    } cases[] = {
        { "already there", Then::AlreadyThere },
        { "comes later", Then::ComesLater },
        { "comes in pieces", Then::ComesInPieces },
        { "peer closes", Then::PeerCloses },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testpeer::TestPeer peer;
        testpeer::Signal firstReadDone, sent, sendRest;
        peer.serve([&, then = c.then](testpeer::PeerSocket& s) {
            s.send({ 1, 2 });
            // Nothing more is sent until the first read has taken both bytes, so the socket is
            // certain to be empty when that read ends.
            firstReadDone.wait();
            if (then == Then::PeerCloses) {
                s.close();
                sent.raise();
                return;
            }
            if (then == Then::ComesLater)
                sendRest.wait();
            s.send(then == Then::ComesInPieces ? Bytes{ 3 } : Bytes{ 3, 4 });
            sent.raise();
            if (then == Then::ComesInPieces) {
                sendRest.wait();
                s.send({ 4 });
            }
            s.receiveUntilClosed();
        });

        auto connection = std::make_shared<Connection>();
        std::vector<std::error_code> errors;
        connection->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
        connection->connect("127.0.0.1", peer.port(), nullptr);
        ASSERT_TRUE(nettest::pumpUntil([&] { return connection->isConnected(); }));

        std::vector<Bytes> reads;
        const auto keep = [&](const uint8_t* bytes, uint16_t size) { reads.emplace_back(bytes, bytes + size); };
        connection->read(2, keep);
        ASSERT_TRUE(nettest::pumpUntil([&] { return reads.size() == 1; }));
        firstReadDone.raise();
        // When the bytes come later, the peer raises sent only after sendRest, which the test
        // raises further down; waiting here would block both sides.
        if (c.then != Then::ComesLater)
            sent.wait();

        connection->read(2, keep);
        // A few passes give the second read the chance to deliver too early. With pieces, one of
        // its two bytes is already there and must be held back.
        for (int i = 0; i < 3; ++i)
            nettest::pass();
        if (c.then == Then::ComesLater || c.then == Then::ComesInPieces) {
            EXPECT_EQ(reads.size(), 1u) << "delivered before all of it came";
            sendRest.raise();
        }

        // The end of the stream arrives through the error callback as eof. The read callback is
        // not called with fewer bytes than were asked for, so the first read remains the only one.
        if (c.then == Then::PeerCloses) {
            ASSERT_TRUE(nettest::pumpUntil([&] { return !errors.empty(); }));
            EXPECT_EQ(errors, std::vector<std::error_code>{ asio::error::make_error_code(asio::error::eof) });
            EXPECT_EQ(reads.size(), 1u);
            EXPECT_FALSE(connection->isConnected());
        } else {
            ASSERT_TRUE(nettest::pumpUntil([&] { return reads.size() == 2; }));
            EXPECT_EQ(reads, (std::vector<Bytes>{ { 1, 2 }, { 3, 4 } }));
            EXPECT_TRUE(errors.empty());
        }
        connection->close();
        ASSERT_TRUE(nettest::pumpUntil([&] { return peer.done(); }));
        EXPECT_EQ(peer.finish(), "");
    }
}

// Reads that start at the same poll are independent: one whose callback throws is logged and
// the others still get their bytes.
TEST_F(ConnectionTest, ThrowingCallbackOfAWaitingReadHoldsUpNoOtherRead)
{
    struct Side
    {
        testpeer::TestPeer peer;
        testpeer::Signal firstReadDone, sent;
        std::shared_ptr<Connection> connection = std::make_shared<Connection>();
        std::vector<Bytes> reads;
    };
    // The peer scripts and read callbacks keep references to these elements, so they sit in a
    // plain array, which does not move them.
    Side sides[2];
    for (auto& side : sides) {
        side.peer.serve([&side](testpeer::PeerSocket& s) {
            s.send({ 1 });
            side.firstReadDone.wait();
            s.send({ 2 });
            side.sent.raise();
            s.receiveUntilClosed();
        });
        side.connection->connect("127.0.0.1", side.peer.port(), nullptr);
    }
    ASSERT_TRUE(nettest::pumpUntil([&] { return sides[0].connection->isConnected() && sides[1].connection->isConnected(); }));
    // Brings both sides to the same state: the first byte read, the socket run dry, the second
    // byte sent. Only then are the reads below started.
    for (auto& side : sides) {
        side.connection->read(1, [&side](const uint8_t* bytes, uint16_t size) { side.reads.emplace_back(bytes, bytes + size); });
        ASSERT_TRUE(nettest::pumpUntil([&] { return side.reads.size() == 1; }));
        side.firstReadDone.raise();
        side.sent.wait();
    }

    bool thrown = false;
    // No pump comes between this read and the next, so both are waiting when the next poll begins,
    // and the throwing one was started first.
    sides[0].connection->read(1, [&](const uint8_t*, uint16_t) {
        thrown = true;
        throw std::runtime_error("script failed");
    });
    sides[1].connection->read(1, [&](const uint8_t* bytes, uint16_t size) { sides[1].reads.emplace_back(bytes, bytes + size); });
    ASSERT_TRUE(nettest::pumpUntil([&] { return thrown && sides[1].reads.size() == 2; }));
    EXPECT_EQ(sides[1].reads.back(), Bytes{ 2 });
    // The exception ends in the log with its own text instead of leaving the pump, where it would
    // have failed the test.
    EXPECT_TRUE(log.contains("network event failed: script failed")) << log.all();

    for (auto& side : sides) {
        side.connection->close();
        ASSERT_TRUE(nettest::pumpUntil([&] { return side.peer.done(); }));
        EXPECT_EQ(side.peer.finish(), "");
    }
}
} // namespace
