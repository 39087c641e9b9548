/*
 * Paces frames by sleeping until the next one is due, and counts them to publish a frame rate.
 * checkFrame does both once per frame and returns true only when it has stored a new rate.
 */
#include "framework/core/framelimiter.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/core/clock.h"

FrameLimiter::FrameLimiter() :
    m_secondStart(static_cast<uint32_t>(Clock::realMillis())), m_lastFrame(Clock::realMicros())
{ }

// The limit must not be 0. At 60, with 5000 microseconds gone, the result is 16666 - 5000 - 1000 =
// 10666.
int32_t FrameLimiter::sleepMicros(uint16_t limit, int64_t lastFrame, int64_t now)
{
    // 32-bit arithmetic on purpose: a stale lastFrame only makes the wait negative.
    return static_cast<int32_t>(1000000 / limit + lastFrame - now - 1000);
}

int32_t FrameLimiter::remainingMicros() const
{
    const uint16_t target = getTargetFps();
    // A target rate other than 0 replaces the maximum, even when it is higher.
    const uint16_t limit = target != 0 ? target : getMaxFps();
    return limit != 0 ? std::max<int32_t>(0, sleepMicros(limit, m_lastFrame, Clock::realMicros())) : 0;
}

bool FrameLimiter::checkFrame()
{
    const int32_t wait = remainingMicros();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<int32_t>(wait, 1000000)));
    m_lastFrame = Clock::realMicros();

    ++m_frameCount;
    if (m_frameCount == getFps())
        return false;

    const auto now = static_cast<uint32_t>(Clock::realMillis());
    if (now - m_secondStart > 1000) {
        m_fps.store(m_frameCount, std::memory_order_relaxed);
        m_frameCount = 0;
        m_secondStart = now;
        return true;
    }
    return false;
}

// Moves only the starting point of the wait; the frame count and the running second go on.
void FrameLimiter::restartTiming() { m_lastFrame = Clock::realMicros(); }
