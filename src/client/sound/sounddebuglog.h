#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "framework/core/position.h"

// The protocol sounds of the last seconds, oldest first, for the debug snapshot. Times are
// application-clock milliseconds. Logic thread only.
class SoundDebugLog
{
public:
    static constexpr size_t MAX_ENTRIES = 32;
    static constexpr int64_t MAX_AGE_MS = 2500;

    struct Entry
    {
        uint16_t effectId{ 0 };
        uint32_t soundId{ 0 };
        uint8_t sourceType{ 0 };
        int32_t channelId{ 0 };
        float gain{ 0.0f };
        float distance{ 0.0f };
        int64_t timestamp{ 0 };
        bool secondary{ false };
        Position position;
        std::string fileName;
    };

    // Drops entries older than MAX_AGE_MS and the oldest beyond MAX_ENTRIES.
    void prune(int64_t now);
    // Appends after pruning; a negative gain is kept as 0.
    void record(Entry entry, int64_t now);
    void clear() { m_entries.clear(); }

    const std::deque<Entry>& entries() const { return m_entries; }

private:
    std::deque<Entry> m_entries;
};
