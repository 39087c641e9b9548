#pragma once

#include <cstdint>
#include <unordered_map>

// Keeps a protocol sound effect from starting again within a second of its last start. Times are
// application-clock milliseconds. Logic thread only.
class SoundRepeatGuard
{
public:
    static constexpr int64_t REPEAT_MS = 1000;
    static constexpr int64_t PURGE_MS = 10000;

    bool wasPlayedRecently(uint16_t effectId, int64_t now);
    void notePlayed(uint16_t effectId, int64_t now) { m_lastPlayed[effectId] = now; }
    void clear();

private:
    std::unordered_map<uint16_t, int64_t> m_lastPlayed;
    int64_t m_lastPurge{ 0 };
};
