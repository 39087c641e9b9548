#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>

#include "framework/lua/luaobject.h"
#include "framework/net/declarations.h"

// One TCP stream on the shared network context, which no thread runs: the logic thread polls
// it, so every completion and every callback below runs on the logic thread. Reads deliver
// exactly the bytes asked for; what a socket read brings beyond them (at most READ_AHEAD_BYTES)
// waits for the next read, so that a frame's size field and body take one system call, and a
// read after one that emptied the socket starts its socket read at the next poll, where bytes
// that came meanwhile are taken without a round through the reactor. The writes of one poll
// leave in one socket write, and a connection never has two socket writes in flight. Each step
// is guarded by a time-out.
// Logic thread only.
class Connection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::error_code&)>;
    // The bytes stay valid until the callback returns or asks for the next read.
    using RecvCallback = std::function<void(const uint8_t*, uint16_t)>;
    using OutputBuffer = std::vector<uint8_t>;
    using OutputBufferPtr = std::shared_ptr<OutputBuffer>;

    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{ 30000 };
    // An output buffer grown past this is freed, not kept in the pool, once its write is done.
    static constexpr size_t MAX_POOLED_BUFFER_BYTES = 64 * 1024;
    // A socket read asks for at least this much, or for what the pending read still misses.
    static constexpr size_t READ_AHEAD_BYTES = 16 * 1024;

    Connection();
    ~Connection() override;

    // Runs what the receive budget held back, then every ready completion without waiting; a
    // handler that throws is logged.
    static void poll();
    // At shutdown: stops the network context and empties the output buffer pool.
    static void terminate();
    static asio::io_context& getService();
    // The time-out of every resolve, connect, read and write; tests shorten it.
    static void setTimeout(std::chrono::milliseconds timeout);
    static size_t getOutputPoolSize();

    void connect(std::string_view host, uint16_t port, ConnectCallback connectCallback);
    void close();
    void write(const uint8_t* buffer, size_t size);
    // Nothing happens while not connected or while a read is pending.
    void read(uint16_t bytes, RecvCallback callback);
    void setErrorCallback(ErrorCallback errorCallback) { m_errorCallback = std::move(errorCallback); }

    // The peer's IPv4 address, first octet in the lowest byte; 0 when it cannot be read.
    int getIp();
    const std::error_code& getError() const { return m_error; }
    bool isConnecting() const { return m_connecting; }
    bool isConnected() const { return m_connected; }
    bool isReading() const { return m_reading; }
    // Bytes received for this connection that no read has delivered yet (in the socket or read
    // ahead); what is in the socket counts as 0 when it cannot be known.
    size_t getUnreadBytes() const;

private:
    friend class Server;

    std::shared_ptr<Connection> asConnection() { return std::static_pointer_cast<Connection>(shared_from_this()); }

    void onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results);
    void onConnect(const std::error_code& error);
    // After the connect: the socket's registration with the reactor starts again, for reading
    // only; false (error reported) when the socket could not be registered.
    bool registerForReading();
    void onCanWrite(const std::error_code& error);
    void internalWrite();
    void onWrite(const std::error_code& error, const OutputBufferPtr& buffer);
    static void startDeferredReads();
    // What a socket read asks for: the missing bytes, at least READ_AHEAD_BYTES.
    size_t readAsk() const;
    // A deferred read's start: a read without waiting, the reactor only when nothing is there yet.
    void readAvailable();
    void readSome();
    void onReadSome(const std::error_code& error, size_t received, size_t asked);
    void onRecv(const std::error_code& error);
    void onTimeout(asio::steady_timer& timer, const std::error_code& error);
    // Reads move a deadline; the timer wakes at most once per time-out and checks it, instead of
    // being cancelled and set again (a system call each) for every read.
    void armReadDeadline();
    void waitForReadDeadline();
    void onReadDeadline(const std::error_code& error);
    void handleError(const std::error_code& error);
    void armTimer(asio::steady_timer& timer);
    void reportError(const std::error_code& error);

    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;

    asio::steady_timer m_readTimer;
    asio::steady_timer m_writeTimer;
    asio::steady_timer m_delayedWriteTimer;
    asio::ip::tcp::resolver m_resolver;
    asio::ip::tcp::socket m_socket;

    OutputBufferPtr m_outputStream;
    asio::streambuf m_inputStream;
    asio::steady_timer::time_point m_readDeadline;
    uint16_t m_readSize{ 0 };
    bool m_readDeadlineWaiting{ false };
    // Inside a read callback: a read whose bytes are here is delivered when the callback returns.
    bool m_delivering{ false };
    // The last socket read took less than it asked for; m_readDeferred: a read waits for the
    // next poll to start its socket read.
    bool m_socketDrained{ false };
    bool m_readDeferred{ false };
    bool m_connected{ false };
    bool m_connecting{ false };
    bool m_writing{ false };
    bool m_reading{ false };
    std::error_code m_error;
};
