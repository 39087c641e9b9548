#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "framework/net/relayclock.h"

// One relay server and the TCP connection to it. Once started it keeps itself connected,
// measures its latency with ping frames, reads relay frames and hands each to its session,
// and writes the sessions' frames in order. Everything runs on the proxy thread, except
// terminate and the getters that the manager reads on the logic thread.
class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    using Frame = std::vector<uint8_t>;
    using FramePtr = std::shared_ptr<Frame>;

    enum State : uint32_t
    {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Ready = 3,
    };

    static constexpr int CHECK_PERIOD_MS = 2500;
    static constexpr int CONNECT_TIMEOUT_MS = 12500;
    static constexpr int PONG_TIMEOUT_MS = 7500;
    static constexpr int CHECK_SLACK_MS = 50;
    static constexpr int LOST_LATENCY = 5000;
    static constexpr int SOCKET_BUFFER_SIZE = 65536;
    static constexpr size_t MAX_BODY_SIZE = 65535;

    Proxy(asio::io_context& context, std::string host, uint16_t port, int priority);

    // Proxy thread: joins the running relays and checks at once.
    void start();
    // Any thread; only the first call has an effect.
    void terminate();
    // Proxy thread.
    void send(const FramePtr& frame);
    void closeSession(uint32_t sessionId);
    void addOpenSession() { ++m_openSessions; }

    State getState() const { return m_state.load(); }
    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    int getPriority() const { return m_priority; }
    uint32_t getLatency() const { return static_cast<uint32_t>(m_latency.load()); }
    // Priority plus latency, as an unsigned sum: a negative sum ranks behind the rest.
    uint32_t getScore() const { return static_cast<uint32_t>(m_priority) + static_cast<uint32_t>(m_latency.load()); }
    bool isTerminated() const { return m_terminated.load(); }
    // The counters text that the manager shows for this relay; any thread.
    std::string getDebugInfo() const;
    std::string getAddressText() const;

private:
    void check(const std::error_code& error);
    void scheduleCheck();
    void connect();
    void onResolve(uint64_t attempt, const std::error_code& error, const asio::ip::tcp::resolver::results_type& results);
    void onConnect(uint64_t attempt, const std::error_code& error);
    void sendPing();
    void readHeader();
    void onHeader(uint64_t attempt, const std::error_code& error, size_t count);
    void onFrame(uint64_t attempt, const std::error_code& error, size_t count);
    void writeFirst();
    void onWrite(uint64_t attempt, const std::error_code& error, size_t count);
    void disconnect();

    asio::io_context& m_context;
    asio::steady_timer m_checkTimer;
    asio::ip::tcp::socket m_socket;
    std::shared_ptr<asio::ip::tcp::resolver> m_resolver;
    std::atomic<State> m_state{ Idle };
    const std::string m_host;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{ false };
    std::array<uint8_t, MAX_BODY_SIZE> m_receiveBuffer{};
    std::deque<FramePtr> m_writeQueue;
    bool m_pingPending{ false };
    std::atomic<int32_t> m_latency{ 0 };
    const int32_t m_priority;
    RelayClock::TimePoint m_referenceTime{};
    // Completions of an earlier attempt (a socket already closed, a resolution overtaken by
    // a time-out) carry an older number and are ignored, so they cannot disturb a newer one.
    uint64_t m_attempt{ 0 };

    std::atomic<uint32_t> m_framesReceived{ 0 };
    std::atomic<uint32_t> m_framesSent{ 0 };
    std::atomic<uint32_t> m_bytesReceived{ 0 };
    std::atomic<uint32_t> m_bytesSent{ 0 };
    std::atomic<uint32_t> m_connectionAttempts{ 0 };
    std::atomic<uint32_t> m_openSessions{ 0 };
    mutable std::mutex m_addressMutex;
    std::string m_addressText;
};

using ProxyPtr = std::shared_ptr<Proxy>;
using ProxyWeakPtr = std::weak_ptr<Proxy>;
