#pragma once

#include <cstdint>

// Paces one loop to a frame rate and counts its frames per second. The times are real time
// (the monotonic clock read at the moment), not the frame clock. One thread calls checkFrame;
// the limits are plain values that the other loop may write.
class FrameLimiter
{
public:
    FrameLimiter();

    // Sleeps what is left of the frame's budget (less 1 ms) and counts the frame; true when a
    // second has just been completed and getFps() was updated.
    bool checkFrame();
    void restartTiming();

    uint16_t getFps() const { return m_fps; }
    uint16_t getMaxFps() const { return m_maxFps; }
    uint16_t getTargetFps() const { return m_targetFps; }
    void setMaxFps(uint16_t fps) { m_maxFps = fps; }
    void setTargetFps(uint16_t fps)
    {
        if (m_targetFps != fps)
            m_targetFps = fps;
    }
    void resetTargetFps() { m_targetFps = 0; }

    // Microseconds the frame that ends at `now` should still sleep (not clamped at 0).
    static int32_t sleepMicros(uint16_t limit, int64_t lastFrame, int64_t now);

private:
    uint16_t m_maxFps{ 0 };
    uint16_t m_targetFps{ 60 };
    uint16_t m_fps{ 0 };
    uint16_t m_frameCount{ 0 };
    uint32_t m_secondStart;
    int64_t m_lastFrame;
};
