#pragma once

#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/net/connection.h"
#include "framework/net/receivebudget.h"
#include "framework/platform/systeminfo.h"

// A server that floods the client, for the benchmarks of the receive road: a thread writes
// ready-made frames into the peer end of a loopback socket at a fixed rate of messages per
// second, and the logic tick's network part runs pass after pass on this thread, timing each
// pass (the logic thread's work between two chances to record a frame) and watching the
// resident memory. What the frames hold and what is done with them is the caller's: the road
// can be extended up to the world and Lua without touching this.
namespace benchflood {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline double mebibytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Writes frames[0], frames[1], ... in order, each holding messagesPerFrame messages, so that
// messagesPerSecond are due over time; a blocked socket (the client not reading) holds it back
// as TCP would hold back a server.
class FloodWriter
{
public:
    FloodWriter(int fd, const std::vector<Bytes>& frames, int messagesPerFrame, int messagesPerSecond) :
        m_fd(fd), m_frames(frames), m_messagesPerFrame(messagesPerFrame), m_messagesPerSecond(messagesPerSecond) { }
    ~FloodWriter() { join(); }
    FloodWriter(const FloodWriter&) = delete;
    FloodWriter& operator=(const FloodWriter&) = delete;

    void start()
    {
        m_thread = std::thread([this] { write(); });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    bool failed() const { return m_failed; }
    uint64_t messagesSent() const { return m_framesSent * static_cast<uint64_t>(m_messagesPerFrame); }

private:
    void write()
    {
        const auto start = Clock::now();
        Bytes batch;
        while (m_framesSent < m_frames.size()) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const auto due = std::min<uint64_t>(m_frames.size(), static_cast<uint64_t>(elapsed * m_messagesPerSecond / m_messagesPerFrame));
            batch.clear();
            for (uint64_t i = m_framesSent; i < due; ++i)
                batch.insert(batch.end(), m_frames[i].begin(), m_frames[i].end());
            if (!sendAll(batch)) {
                m_failed = true;
                break;
            }
            m_framesSent = std::max<uint64_t>(m_framesSent, due);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_done = true;
    }

    bool sendAll(const Bytes& bytes) const
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    int m_fd;
    const std::vector<Bytes>& m_frames;
    int m_messagesPerFrame;
    int m_messagesPerSecond;
    std::thread m_thread;
    std::atomic<uint64_t> m_framesSent{ 0 };
    std::atomic<bool> m_done{ false };
    std::atomic<bool> m_failed{ false };
};

// Reads and drops what the client writes to the peer end (login, pings, fight modes), as a
// server reads its client, so that the client's output never fills the socket.
class PeerReader
{
public:
    explicit PeerReader(int fd) :
        m_thread([this, fd] {
            std::vector<uint8_t> buffer(4096);
            for (;;) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                m_bytes += static_cast<uint64_t>(n);
            }
        }) { }
    // The peer's socket must be shut down (or closed by the client) before this ends.
    ~PeerReader() { m_thread.join(); }
    PeerReader(const PeerReader&) = delete;
    PeerReader& operator=(const PeerReader&) = delete;

    uint64_t bytes() const { return m_bytes; }

private:
    std::atomic<uint64_t> m_bytes{ 0 };
    std::thread m_thread;
};

struct LoopReport
{
    double longestPassMs{ 0 };
    double longestFrameMs{ 0 };
    uint64_t passes{ 0 };
    uint64_t rssBefore{ 0 };
    uint64_t rssPeak{ 0 };
    uint64_t rssAfter{ 0 };
    // The heap's bytes in use (what lives, apart from what the allocator keeps for reuse).
    uint64_t heapBefore{ 0 };
    uint64_t heapAfter{ 0 };
    bool timedOut{ false };
};

inline uint64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct LoopOptions
{
    // The processing limiter's pace.
    std::chrono::microseconds passPeriod{ 2000 };
    // Freed heap pages go back when a burst ends, but not more often than this (0: at every end).
    std::chrono::milliseconds burstReleaseInterval{ 0 };
    // Passes go on this long once finished() holds, as the client keeps running after a flood.
    std::chrono::milliseconds settle{ 0 };
    // The frame opportunity between two passes (what the frame tasks run on the logic thread's
    // behalf); timed apart from the passes.
    std::function<void()> frame;
    std::chrono::seconds limit{ 120 };
};

// The logic tick as far as the network goes (GraphicalApplication::poll): the network, the
// logic dispatcher, the network again, and the release of what a burst allocated once it is
// over. Passes are paced to passPeriod, as the processing limiter paces the logic loop, until
// finished() holds and the settle time is over; then the memory is read once more.
inline LoopReport runLogicPasses(const std::function<bool()>& finished, const LoopOptions& options)
{
    LoopReport report;
    report.rssBefore = os::processMemory();
    report.rssPeak = report.rssBefore;
    report.heapBefore = heapInUse();
    const auto deadline = Clock::now() + options.limit;
    // As in a client that has run for a while: the first burst end may release at once.
    int64_t lastRelease = g_clock.millis() - options.burstReleaseInterval.count();
    const auto pass = [&] {
        g_clock.update();
        Connection::poll();
        g_dispatcher.poll();
        Connection::poll();
        g_clock.update();
        if (ReceiveBudget::takeBurstEnd() && g_clock.millis() - lastRelease >= options.burstReleaseInterval.count()) {
            lastRelease = g_clock.millis();
            malloc_trim(0);
        }
    };
    const auto timed = [](const std::function<void()>& step, double& longestMs) {
        const auto begin = Clock::now();
        step();
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    };

    std::optional<Clock::time_point> settleEnd;
    for (;;) {
        if (!settleEnd && finished())
            settleEnd = Clock::now() + options.settle;
        if (settleEnd && Clock::now() >= *settleEnd)
            break;
        if (Clock::now() > deadline) {
            report.timedOut = true;
            break;
        }
        const auto begin = Clock::now();
        timed(pass, report.longestPassMs);
        if (options.frame)
            timed(options.frame, report.longestFrameMs);
        if (++report.passes % 32 == 0)
            report.rssPeak = std::max(report.rssPeak, os::processMemory());
        std::this_thread::sleep_until(begin + options.passPeriod);
    }
    for (int i = 0; i < 4; ++i) {
        pass();
        if (options.frame)
            options.frame();
    }
    report.rssPeak = std::max(report.rssPeak, os::processMemory());
    report.rssAfter = os::processMemory();
    report.heapAfter = heapInUse();
    return report;
}

inline LoopReport runLogicPasses(const std::function<bool()>& finished, std::chrono::microseconds passPeriod)
{
    LoopOptions options;
    options.passPeriod = passPeriod;
    return runLogicPasses(finished, options);
}

}
