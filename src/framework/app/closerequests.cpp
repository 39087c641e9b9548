#include "framework/app/closerequests.h"

void CloseRequests::posted(std::chrono::steady_clock::time_point holdUntil)
{
    std::lock_guard lock(m_mutex);
    ++m_pending;
    m_holdUntil = holdUntil;
}

void CloseRequests::answered()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pending > 0)
            --m_pending;
    }
    m_changed.notify_all();
}

void CloseRequests::wake()
{
    // Taking the lock orders the flag before a waiter's check of it: the wake is not lost.
    {
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

bool CloseRequests::isPending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending > 0;
}

CloseRequests::Hold CloseRequests::holdFrame(const std::atomic<bool>& stopping)
{
    std::unique_lock lock(m_mutex);
    if (stopping)
        return Hold::Stopping;
    if (m_pending == 0 || std::chrono::steady_clock::now() >= m_holdUntil)
        return Hold::None;
    // Once the hold has run out, the frames go on as usual until the answer.
    if (!m_changed.wait_until(lock, m_holdUntil, [&] { return m_pending == 0 || stopping; }))
        return Hold::Expired;
    return stopping ? Hold::Stopping : Hold::Answered;
}
