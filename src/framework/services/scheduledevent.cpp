#include "framework/services/scheduledevent.h"

#include <utility>

#include "framework/core/callbackrelease.h"
#include "framework/core/clock.h"

ScheduledEvent::ScheduledEvent(std::string name, Callback callback, int32_t delay, int32_t maxCycles) :
    Event(std::move(name), std::move(callback)),
    m_ticks(g_clock.millis() + delay),
    m_delay(delay),
    m_maxCycles(maxCycles)
{ }

int32_t ScheduledEvent::remainingTicks() const
{
    return ticksDiff(ticks(), static_cast<int32_t>(static_cast<uint32_t>(g_clock.millis())));
}

void ScheduledEvent::execute()
{
    if (m_canceled || !m_callback || !hasCyclesLeft()) {
        releaseCallback(m_callback);
        ++m_cyclesExecuted;
        return;
    }

    // Run from a local copy: the callback may cancel its event, which releases m_callback.
    Callback callback = std::exchange(m_callback, nullptr);
    const auto finish = [&] {
        ++m_cyclesExecuted;
        m_executed = true;
        if (!m_canceled && !m_callback)
            m_callback = std::move(callback);
    };
    try {
        callback();
    } catch (...) {
        // A failed run counts, so a one-shot event that throws is not retried forever.
        finish();
        throw;
    }
    finish();
}

bool ScheduledEvent::nextCycle()
{
    if (!m_callback)
        return false;
    if (!m_canceled && hasCyclesLeft()) {
        m_ticks += m_delay;
        return true;
    }
    releaseCallback(m_callback);
    return false;
}
