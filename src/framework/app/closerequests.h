#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The close requests that the main thread hands to the logic thread (the window's close
// button). Until the logic thread has answered them (the scripts' onClose kept the application
// running, or the loops are stopping), a frame drawn by the main thread would most likely never
// be seen: the main thread holds its next frame for a bounded time instead, so that a close
// that goes through ends the loops at once. Thread-safe.
class CloseRequests
{
public:
    enum class Hold
    {
        // Nothing to wait for: draw.
        None,
        // Every request has been answered: poll, then draw.
        Answered,
        // The loops are stopping: draw nothing more.
        Stopping,
        // The hold ran out with a request still unanswered: draw.
        Expired,
    };

    // Main thread: one request was handed over; the next frame may be held until `holdUntil`.
    void posted(std::chrono::steady_clock::time_point holdUntil);
    // Logic thread: one request has been answered.
    void answered();
    // Any thread, right after setting the stop flag that holdFrame is given: ends a hold.
    void wake();
    bool isPending() const;

    // Main thread: waits while a request is unanswered, `stopping` is false and the hold has not
    // run out; tells why it returned. A hold that ran out is not taken again until the next
    // request, so that a logic thread busy elsewhere does not stop the frames for long.
    Hold holdFrame(const std::atomic<bool>& stopping);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pending{ 0 };
    std::chrono::steady_clock::time_point m_holdUntil;
};
