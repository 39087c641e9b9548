#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The far end of a test connection: plain blocking sockets on 127.0.0.1, on a thread of its
// own, so that nothing of the code under test frames or unframes its bytes. Every wait is
// bounded; a failure inside the peer's script is kept and reported by finish().
namespace testpeer {

using Bytes = std::vector<uint8_t>;

inline constexpr std::chrono::milliseconds WAIT_LIMIT = std::chrono::seconds(30);

class PeerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Waits until the descriptor is readable; false when the limit passed first. A peer that is
// being destroyed stops every wait at once.
inline bool waitReadable(int fd, std::chrono::milliseconds limit, const std::atomic<bool>* stop = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (stop && *stop)
            throw PeerError("peer stopped");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{ fd, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 20)));
        if (ready > 0)
            return true;
    }
}

class PeerSocket
{
public:
    PeerSocket(int fd, const std::atomic<bool>* stop) :
        m_fd(fd), m_stop(stop) { }
    ~PeerSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    void send(const Bytes& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw PeerError(std::string("peer send failed: ") + std::strerror(errno));
            }
            sent += static_cast<size_t>(n);
        }
    }

    // Exactly `count` bytes, or PeerError on end of stream or time-out.
    Bytes receive(size_t count, std::chrono::milliseconds limit = WAIT_LIMIT)
    {
        Bytes bytes(count);
        size_t received = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (received < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitReadable(m_fd, left, m_stop))
                throw PeerError("peer timed out after " + std::to_string(received) + " of " + std::to_string(count) + " bytes");
            const ssize_t n = ::recv(m_fd, bytes.data() + received, count - received, 0);
            if (n == 0)
                throw PeerError("peer saw end of stream after " + std::to_string(received) + " bytes");
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw PeerError(std::string("peer receive failed: ") + std::strerror(errno));
            }
            received += static_cast<size_t>(n);
        }
        return bytes;
    }

    // Reads until the other side closes; returns what came before. PeerError on time-out.
    Bytes receiveUntilClosed(std::chrono::milliseconds limit = WAIT_LIMIT)
    {
        Bytes bytes;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitReadable(m_fd, left, m_stop))
                throw PeerError("peer waited in vain for the close");
            uint8_t chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (n == 0)
                return bytes;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ECONNRESET)
                    return bytes;
                throw PeerError(std::string("peer receive failed: ") + std::strerror(errno));
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }

    // Ends the stream in order (the other side reads end of file).
    void close()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }

    // Ends the stream with a reset (the other side reads "connection reset").
    void reset()
    {
        linger option{ 1, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    const std::atomic<bool>* m_stop;
};

class TestPeer
{
public:
    using Script = std::function<void(PeerSocket&)>;

    TestPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0)
            throw PeerError("peer socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw PeerError(std::string("peer listen failed: ") + std::strerror(errno));
        m_port = ntohs(address.sin_port);
    }

    ~TestPeer()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    uint16_t port() const { return m_port; }

    // Accepts connections one after the other and runs one script on each, in order.
    void serve(std::vector<Script> scripts)
    {
        m_thread = std::thread([this, scripts = std::move(scripts)] {
            try {
                for (const auto& script : scripts) {
                    if (!waitReadable(m_listener, WAIT_LIMIT, &m_stopping))
                        throw PeerError("peer: nobody connected");
                    const int fd = ::accept(m_listener, nullptr, nullptr);
                    if (fd < 0)
                        throw PeerError(std::string("peer accept failed: ") + std::strerror(errno));
                    int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                    PeerSocket socket(fd, &m_stopping);
                    script(socket);
                }
            } catch (const std::exception& e) {
                const std::lock_guard lock(m_mutex);
                m_failure = e.what();
            }
            m_done = true;
        });
    }
    void serve(Script script) { serve(std::vector<Script>{ std::move(script) }); }

    bool done() const { return m_done; }

    // Waits for the scripts to end and returns the peer's failure text (empty when none).
    std::string finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    int m_listener{ -1 };
    uint16_t m_port{ 0 };
    std::thread m_thread;
    std::atomic<bool> m_done{ false };
    std::atomic<bool> m_stopping{ false };
    std::mutex m_mutex;
    std::string m_failure;
};

// A one-shot signal from the test thread to a peer script (or back), with a bounded wait.
class Signal
{
public:
    void raise() { m_raised = true; }
    bool raised() const { return m_raised; }
    void wait(std::chrono::milliseconds limit = WAIT_LIMIT) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_raised) {
            if (std::chrono::steady_clock::now() > deadline)
                throw PeerError("peer waited in vain for the test");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::atomic<bool> m_raised{ false };
};

} // namespace testpeer
