#pragma once

#include <atomic>
#include <cstdint>

// Paces one loop to a frame rate and counts its frames per second. The times are real time
// (the monotonic clock read at the moment), not the frame clock. One thread calls checkFrame;
// the limits and the count are atomic because the other loop (and Lua on the logic thread)
// writes and reads them meanwhile.
class FrameLimiter
{
public:
    FrameLimiter();

    // Sleeps what is left of the frame's budget (less 1 ms) and counts the frame; true when a
    // second has just been completed and getFps() was updated.
    bool checkFrame();
    // Microseconds the current frame should still sleep (0 without a limit), as checkFrame reckons.
    int32_t remainingMicros() const;
    void restartTiming();

    // Any thread.
    uint16_t getFps() const { return m_fps.load(std::memory_order_relaxed); }
    uint16_t getMaxFps() const { return m_maxFps.load(std::memory_order_relaxed); }
    uint16_t getTargetFps() const { return m_targetFps.load(std::memory_order_relaxed); }
    void setMaxFps(uint16_t fps) { m_maxFps.store(fps, std::memory_order_relaxed); }
    void setTargetFps(uint16_t fps)
    {
        if (getTargetFps() != fps)
            m_targetFps.store(fps, std::memory_order_relaxed);
    }
    void resetTargetFps() { m_targetFps.store(0, std::memory_order_relaxed); }

    // Microseconds the frame that ends at `now` should still sleep (not clamped at 0).
    static int32_t sleepMicros(uint16_t limit, int64_t lastFrame, int64_t now);

private:
    // Each value stands alone (nothing is published through them), so relaxed order will do.
    std::atomic<uint16_t> m_maxFps{ 0 };
    std::atomic<uint16_t> m_targetFps{ 60 };
    std::atomic<uint16_t> m_fps{ 0 };
    uint16_t m_frameCount{ 0 };
    uint32_t m_secondStart;
    int64_t m_lastFrame;
};
