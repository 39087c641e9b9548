#pragma once

#include <cstdint>
#include <memory>

#include "framework/services/event.h"

// An event due at a time of the frame clock; with maxCycles 0 it repeats every delay
// milliseconds until cancelled. The 32-bit accessors wrap; the dispatcher orders and compares
// the full 64-bit due time, so a far delay cannot wrap ahead of nearer events.
class ScheduledEvent : public Event
{
public:
    static constexpr const char* DEFAULT_NAME = "ScheduledEvent";
    static constexpr const char* DEFAULT_CYCLE_NAME = "CycleEvent";

    ScheduledEvent(std::string name, Callback callback, int32_t delay, int32_t maxCycles);

    void execute() override;
    // Re-arms the event for its next run; false once it can no longer run.
    bool nextCycle();

    int32_t ticks() const { return static_cast<int32_t>(static_cast<uint32_t>(m_ticks)); }
    int64_t dueMillis() const { return m_ticks; }
    int32_t remainingTicks() const;
    int32_t delay() const { return m_delay; }
    int32_t cyclesExecuted() const { return m_cyclesExecuted; }
    int32_t maxCycles() const { return m_maxCycles; }

    // Difference a - b of two 32-bit due times, wrapping instead of overflowing.
    static int32_t ticksDiff(int32_t a, int32_t b)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    }

private:
    bool hasCyclesLeft() const { return m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles; }

    int64_t m_ticks;
    int32_t m_delay;
    int32_t m_maxCycles;
    int32_t m_cyclesExecuted{ 0 };
};

using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
