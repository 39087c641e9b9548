#pragma once

#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/services/eventdispatcher.h"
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

struct LoopReport
{
    double longestPassMs{ 0 };
    uint64_t passes{ 0 };
    uint64_t rssBefore{ 0 };
    uint64_t rssPeak{ 0 };
    uint64_t rssAfter{ 0 };
    bool timedOut{ false };
};

// The logic tick as far as the network goes (GraphicalApplication::poll): the network, the
// logic dispatcher, the network again, and the release of what a burst allocated once it is
// over. Passes are paced to passPeriod, as the processing limiter paces the logic loop, until
// finished() holds; then the dispatcher is drained and the memory read once more.
inline LoopReport runLogicPasses(const std::function<bool()>& finished, std::chrono::microseconds passPeriod,
    std::chrono::seconds limit = std::chrono::seconds(120))
{
    LoopReport report;
    report.rssBefore = os::processMemory();
    report.rssPeak = report.rssBefore;
    const auto deadline = Clock::now() + limit;
    const auto pass = [] {
        g_clock.update();
        Connection::poll();
        g_dispatcher.poll();
        Connection::poll();
        g_clock.update();
        if (ReceiveBudget::takeBurstEnd())
            malloc_trim(0);
    };

    while (!finished()) {
        if (Clock::now() > deadline) {
            report.timedOut = true;
            break;
        }
        const auto begin = Clock::now();
        pass();
        const auto end = Clock::now();
        report.longestPassMs = std::max(report.longestPassMs, std::chrono::duration<double, std::milli>(end - begin).count());
        if (++report.passes % 32 == 0)
            report.rssPeak = std::max(report.rssPeak, os::processMemory());
        std::this_thread::sleep_until(begin + passPeriod);
    }
    for (int i = 0; i < 4; ++i)
        pass();
    report.rssPeak = std::max(report.rssPeak, os::processMemory());
    report.rssAfter = os::processMemory();
    return report;
}

}
