/*
 * Trims the log from its front, which relies on entries being recorded in time order.
 */
#include "client/sound/sounddebuglog.h"

#include <algorithm>

void SoundDebugLog::prune(int64_t now)
{
    while (!m_entries.empty() && (now - m_entries.front().timestamp > MAX_AGE_MS || m_entries.size() > MAX_ENTRIES))
        m_entries.pop_front();
}

void SoundDebugLog::record(Entry entry, int64_t now)
{
    prune(now);
    entry.gain = std::max(entry.gain, 0.0f);
    entry.timestamp = now;
    m_entries.push_back(std::move(entry));
    // Pruning can leave 32 entries, so the push may make 33.
    while (m_entries.size() > MAX_ENTRIES)
        m_entries.pop_front();
}
