/*
 * Steps the animation of a frame group from the clock and also works out phases for things that
 * carry their own timer. Reading the durations ends by starting the shared state; from then on
 * getPhase advances it, falling back on reset when a synchronous animation has dropped behind.
 * getPhaseAt leaves the shared state alone and uses only the durations and the caller's timer. The
 * durations must be in place before either is asked for a phase.
 */
#include "client/data/spriteanimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/clock.h"
#include "framework/core/random.h"
#include "framework/resources/filestream.h"

// The stream order is fixed: one byte, four bytes, one byte, then two four-byte durations per
// phase. The narrowing casts keep the signs that matter later: a loop count of 0xFFFFFFFF becomes
// -1 (ping-pong), and a start byte of 0xFF becomes -1 (random start).
void SpriteAnimator::read(int phaseCount, const std::shared_ptr<FileStream>& stream)
{
    m_phaseCount = static_cast<uint16_t>(phaseCount);
    m_async = stream->getU8() == 0;
    m_loopCount = static_cast<int8_t>(stream->getU32());
    m_startPhase = static_cast<int8_t>(stream->getU8());

    m_durations.clear();
    m_durations.reserve(m_phaseCount);
    m_minDuration = 0;
    for (int i = 0; i < m_phaseCount; ++i) {
        Duration duration;
        duration.min = static_cast<uint16_t>(stream->getU32());
        duration.max = static_cast<uint16_t>(stream->getU32());
        m_durations.push_back(duration);
        m_minDuration = m_minDuration == 0 ? duration.min : std::min(m_minDuration, duration.min);
    }
    start();
}

void SpriteAnimator::start()
{
    // A start phase past the last phase would index past the durations: clamp it to the last.
    if (m_startPhase >= 0)
        m_phase = static_cast<uint8_t>(std::min<int>(m_startPhase, std::max(m_phaseCount - 1, 0)));
    else
        m_phase = m_phaseCount > 0 ? static_cast<uint8_t>(stdext::random_range(0, m_phaseCount - 1)) : 0;
    m_remaining = 0;
    m_currentLoop = 0;
    m_complete = false;
    m_backwards = false;
    m_lastUpdate = 0;
}

// Does not check the phase, so callers pass an index below m_phaseCount. A phase with different
// limits gets a new random length on each call.
int SpriteAnimator::phaseDuration(int phase) const
{
    const Duration& duration = m_durations[phase];
    if (duration.min == duration.max)
        return duration.min;
    return stdext::random_range(static_cast<int>(duration.min), static_cast<int>(duration.max));
}

int SpriteAnimator::getPhase()
{
    const int64_t now = g_clock.millis();
    // The state is shared, so several things may ask within the same millisecond: the first call
    // steps it and the others get the same phase.
    if (now == m_lastUpdate || m_complete || m_phaseCount == 0)
        return m_phase;

    const auto elapsed = static_cast<int32_t>(now - m_lastUpdate);
    if (elapsed < m_remaining) {
        m_remaining = static_cast<uint16_t>(m_remaining - elapsed);
        m_lastUpdate = now;
        return m_phase;
    }

    int next;
    // The sign of m_loopCount picks the mode, not m_loopType. Ping-pong turns round without
    // showing the end phase twice: three phases run 0, 1, 2, 1, 0, 1.
    if (m_loopCount < 0) {
        const int step = m_backwards ? -1 : 1;
        next = m_phase + step;
        if (next < 0 || next >= m_phaseCount) {
            m_backwards = !m_backwards;
            next = m_phase - step;
        }
    } else {
        next = m_phase + 1;
        if (next >= m_phaseCount) {
            if (m_loopCount == 0) {
                next = 0;
            } else if (m_currentLoop < m_loopCount - 1) {
                ++m_currentLoop;
                next = 0;
            } else {
                next = m_phase;
            }
        }
    }

    // A single phase, or the ping-pong of one phase, also ends here.
    if (next == m_phase || next < 0 || next >= m_phaseCount) {
        m_complete = true;
        m_lastUpdate = now;
        return m_phase;
    }

    // Time overshot is charged to the next phase: 30 ms left, 50 ms elapsed and a next phase of
    // 100 ms leave 80 ms.
    const int remaining = m_remaining - elapsed + phaseDuration(next);
    if (remaining < 0 && !m_async) {
        reset();
        m_lastUpdate = now;
        return m_phase;
    }
    m_phase = static_cast<uint8_t>(next);
    // Only an asynchronous animation gets here with a negative remainder. It is cut to 0, so a
    // late animation moves one phase per call instead of jumping.
    m_remaining = static_cast<uint16_t>(std::max(remaining, 0));
    m_lastUpdate = now;
    return m_phase;
}

// Takes the phase from the clock alone, so synchronous animations with equal fixed durations line
// up. Durations 100, 100, 200 at clock 1350 give 1350 % 400 = 150: phase 1 with 50 ms left.
void SpriteAnimator::reset()
{
    const int64_t now = g_clock.millis();
    int64_t total = 0;
    for (int i = 0; i < m_phaseCount; ++i)
        total += phaseDuration(i);

    if (total > 0) {
        const int64_t t = now % total;
        int64_t sum = 0;
        for (int i = 0; i < m_phaseCount; ++i) {
            const int duration = phaseDuration(i);
            if (t >= sum && t < sum + duration) {
                m_phase = static_cast<uint8_t>(i);
                m_remaining = static_cast<uint16_t>(sum + duration - t);
                break;
            }
            sum += duration;
        }
    }
    m_lastUpdate = now;
}

namespace {

// A speed factor of 0 (or one close to it) gives endless phases: saturate instead of casting a
// float that no int64 holds.
int64_t truncated(float value)
{
    if (std::isnan(value))
        return 0;
    // The int64 maximum rounds up to 2^63 as a float, which is already out of range, so the
    // comparison has to include equality.
    if (value >= static_cast<float>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    if (value <= static_cast<float>(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

// Uses the longest duration of each phase, never a random one, so the same elapsed time gives the
// same phase. Two phases of 100 ms at factor 2 end at 50 and 100 ms, so 70 ms is phase 1.
int SpriteAnimator::getPhaseAt(AnimationTimer& timer, float speedFactor) const
{
    const int64_t now = g_clock.millis();
    const int64_t elapsed = now - timer.start;
    int64_t total = 0;
    for (int i = 0; i < m_phaseCount; ++i) {
        total = truncated(m_durations[i].max / speedFactor + static_cast<float>(total));
        if (elapsed < total)
            return i;
    }
    // Past the end the timer restarts now, while this call still returns the last phase; the
    // following call counts from phase 0.
    timer.start = now;
    timer.stopped = false;
    return m_phaseCount - 1;
}
