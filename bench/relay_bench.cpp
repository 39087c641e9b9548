// Send throughput of bulk game frames through one relay against a direct loopback connection.
//
// Both runs frame the same messages in a Protocol and end at the same sink, which counts the
// bytes. BM_DirectLoopback writes them over a Connection polled by the bench thread, as the
// logic thread does. BM_ThroughOneRelay tunnels them: the session wraps each in a data frame
// on the proxy thread, and a minimal relay of the bench (on a thread of its own) unwraps them
// for the sink and acknowledges what it received every few frames, as a relay with answering
// game traffic does. Each reports bytes per second; their ratio is the relay's cost.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <benchmark/benchmark.h>

#include "framework/net/connection.h"
#include "framework/net/outputmessage.h"
#include "framework/net/protocol.h"
#include "framework/net/proxymanager.h"
#include "framework/net/relayframe.h"

namespace {

using asio::ip::tcp;

constexpr size_t MESSAGE_SIZE = 16 * 1024;
constexpr int MESSAGES_PER_ROUND = 64;
constexpr uint32_t ACK_EVERY = 16;

// A protocol that keeps no Lua state: it only sends, and drops what it receives.
class BulkProtocol : public Protocol
{
protected:
    void onConnect() override { }
    void onRecv(const InputMessagePtr&) override { }
    void onError(const std::error_code&) override { }
};

// The sink and the relay, each on a thread of its own: the relay writes to the sink with
// blocking writes, which must not wait for its own thread.
class LoopbackPeers
{
public:
    LoopbackPeers() :
        m_sinkAcceptor(m_sinkContext, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        m_relayAcceptor(m_relayContext, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        acceptSink();
        acceptRelay();
        m_sinkThread = std::thread([this] { m_sinkContext.run(); });
        m_relayThread = std::thread([this] { m_relayContext.run(); });
    }
    ~LoopbackPeers()
    {
        m_sinkContext.stop();
        m_relayContext.stop();
        m_sinkThread.join();
        m_relayThread.join();
    }

    uint16_t sinkPort() const { return m_sinkAcceptor.local_endpoint().port(); }
    uint16_t relayPort() const { return m_relayAcceptor.local_endpoint().port(); }
    uint64_t sunk() const { return m_sunk.load(); }

private:
    struct SinkConnection : std::enable_shared_from_this<SinkConnection>
    {
        explicit SinkConnection(asio::io_context& context, std::atomic<uint64_t>& sunk) :
            socket(context), counter(sunk) { }
        void read()
        {
            socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](const std::error_code& error, size_t count) {
                if (error)
                    return;
                self->counter += count;
                self->read();
            });
        }
        tcp::socket socket;
        std::atomic<uint64_t>& counter;
        std::array<uint8_t, 65536> buffer{};
    };

    struct RelayConnection : std::enable_shared_from_this<RelayConnection>
    {
        explicit RelayConnection(asio::io_context& context) :
            socket(context), upstream(context) { }

        void readHeader()
        {
            asio::async_read(socket, asio::buffer(buffer.data(), 2), [self = shared_from_this()](const std::error_code& error, size_t) {
                if (!error)
                    self->readBody(relayframe::getU16(self->buffer.data()));
            });
        }
        void readBody(uint16_t length)
        {
            asio::async_read(socket, asio::buffer(buffer.data(), length), [self = shared_from_this()](const std::error_code& error, size_t count) {
                if (!error)
                    self->onFrame(count);
            });
        }
        void onFrame(size_t count)
        {
            const uint32_t session = relayframe::getU32(buffer.data());
            const uint32_t number = relayframe::getU32(buffer.data() + 4);
            const uint32_t third = relayframe::getU32(buffer.data() + 8);
            if (session == 0) {
                write(relayframe::make(0, 0, 0));
            } else if (number == 0) {
                sessionId = session;
                upstream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(third)));
                upstream.set_option(tcp::no_delay(true));
            } else if (number != relayframe::CLOSE_NUMBER && number == received + 1) {
                // Loopback loses nothing and the session sends in order: no reordering needed.
                received = number;
                asio::write(upstream, asio::buffer(buffer.data() + 12, count - 12));
                if (received % ACK_EVERY == 0) {
                    const uint8_t tiny[3] = { 1, 0, 0 };
                    write(relayframe::make(sessionId, ++sent, received, tiny, sizeof(tiny)));
                }
            }
            readHeader();
        }
        void write(const relayframe::FramePtr& frame) { asio::write(socket, asio::buffer(*frame)); }

        tcp::socket socket;
        tcp::socket upstream;
        std::array<uint8_t, 65536> buffer{};
        uint32_t sessionId{ 0 };
        uint32_t received{ 0 };
        uint32_t sent{ 0 };
    };

    void acceptSink()
    {
        auto connection = std::make_shared<SinkConnection>(m_sinkContext, m_sunk);
        m_sinkAcceptor.async_accept(connection->socket, [this, connection](const std::error_code& error) {
            if (!error)
                connection->read();
            acceptSink();
        });
    }
    void acceptRelay()
    {
        auto connection = std::make_shared<RelayConnection>(m_relayContext);
        m_relayAcceptor.async_accept(connection->socket, [this, connection](const std::error_code& error) {
            if (!error) {
                connection->socket.set_option(tcp::no_delay(true));
                connection->readHeader();
            }
            acceptRelay();
        });
    }

    asio::io_context m_sinkContext;
    asio::io_context m_relayContext;
    tcp::acceptor m_sinkAcceptor;
    tcp::acceptor m_relayAcceptor;
    std::atomic<uint64_t> m_sunk{ 0 };
    std::thread m_sinkThread;
    std::thread m_relayThread;
};

const std::string& payload()
{
    static const std::string bytes(MESSAGE_SIZE, 'p');
    return bytes;
}

void waitFor(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("the loopback peers stopped answering");
        Connection::poll();
        std::this_thread::yield();
    }
}

// Sends one round and waits until the sink has all of it.
void sendRound(BulkProtocol& protocol, LoopbackPeers& peers, uint64_t& expected)
{
    for (int i = 0; i < MESSAGES_PER_ROUND; ++i) {
        auto message = std::make_shared<OutputMessage>();
        message->addBytes(payload());
        protocol.send(message);
        expected += MESSAGE_SIZE + 2;
    }
    waitFor([&] { return peers.sunk() >= expected; });
}

void BM_DirectLoopback(benchmark::State& state)
{
    LoopbackPeers peers;
    auto protocol = std::make_shared<BulkProtocol>();
    protocol->connect("127.0.0.1", peers.sinkPort());
    waitFor([&] { return protocol->isConnected(); });
    uint64_t expected = 0;
    for (auto _ : state)
        sendRound(*protocol, peers, expected);
    state.SetBytesProcessed(static_cast<int64_t>(expected));
    protocol->disconnect();
    Connection::poll();
}
BENCHMARK(BM_DirectLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThroughOneRelay(benchmark::State& state)
{
    LoopbackPeers peers;
    g_proxy.startThread();
    g_proxy.addProxy("127.0.0.1", peers.relayPort(), 0);
    const std::string key = "127.0.0.1:" + std::to_string(peers.relayPort());
    // A relay is ready once its first pong is in; a session takes it at its next check.
    waitFor([&] { return g_proxy.getProxiesDebugInfo()[key].find(" In: 0 ") == std::string::npos; });
    auto protocol = std::make_shared<BulkProtocol>();
    protocol->connect("proxy", peers.sinkPort());
    waitFor([&] { return g_proxy.getProxiesDebugInfo()[key].find(" Sess: 1 ") != std::string::npos; });

    uint64_t expected = 0;
    for (auto _ : state)
        sendRound(*protocol, peers, expected);
    state.SetBytesProcessed(static_cast<int64_t>(expected));
    protocol->disconnect();
    g_proxy.stopThread();
    Connection::poll();
}
BENCHMARK(BM_ThroughOneRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
