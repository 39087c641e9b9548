/*
 * Answers from a map of last start times; asking records nothing, so the caller must report starts
 * through notePlayed.
 */
#include "client/sound/soundrepeatguard.h"

#include <iterator>

bool SoundRepeatGuard::wasPlayedRecently(uint16_t effectId, int64_t now)
{
    // The sweep drops only entries over 10000 ms old, which cannot change an answer.
    if (now - m_lastPurge > PURGE_MS) {
        std::erase_if(m_lastPlayed, [now](const auto& entry) { return now - entry.second > PURGE_MS; });
        m_lastPurge = now;
    }
    const auto it = m_lastPlayed.find(effectId);
    return it != m_lastPlayed.end() && now - it->second < REPEAT_MS;
}

void SoundRepeatGuard::clear()
{
    m_lastPlayed.clear();
    m_lastPurge = 0;
}
