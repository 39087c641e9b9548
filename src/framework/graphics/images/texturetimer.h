#pragma once

#include <atomic>
#include <cstdint>

#include "framework/core/clock.h"

// A millisecond stopwatch on the frame clock (g_clock) with a stopped flag: a texture's last
// use and an animation's frame start. The explicit-time forms exist for callers that already
// sampled the clock. Any thread.
class TextureTimer
{
public:
    TextureTimer() { restart(); }
    TextureTimer(const TextureTimer& other) :
        m_start(other.startTicks()), m_stopped(other.isStopped()) { }
    TextureTimer& operator=(const TextureTimer& other)
    {
        m_start.store(other.startTicks());
        m_stopped.store(other.isStopped());
        return *this;
    }

    void restart() { restart(g_clock.millis()); }
    void restart(int64_t now)
    {
        m_start.store(now, std::memory_order_relaxed);
        m_stopped.store(false, std::memory_order_relaxed);
    }
    void stop() { m_stopped.store(true, std::memory_order_relaxed); }

    bool isStopped() const { return m_stopped.load(std::memory_order_relaxed); }
    int64_t startTicks() const { return m_start.load(std::memory_order_relaxed); }
    int64_t elapsedMillis() const { return elapsedMillis(g_clock.millis()); }
    int64_t elapsedMillis(int64_t now) const { return now - startTicks(); }

private:
    std::atomic<int64_t> m_start{ 0 };
    std::atomic<bool> m_stopped{ false };
};
