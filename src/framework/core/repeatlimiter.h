#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/core/logger.h"

// A kind of fault whose repeats are counted instead of logged one by one.
struct RepeatKind
{
    Fw::LogLevel level;
    // The count line, with one {} for the number of occurrences it tells.
    std::string_view countLine;
};

// Keeps a peer that repeats a fault from growing the log faster than a small bound: the first
// occurrence of each kind is logged in full by the caller, the others are counted, and one line
// per kind tells the count at most once per interval of the frame clock. A kind quiet for a whole
// interval after its last line starts anew with a full line. Used on one thread at a time.
class RepeatLimiter
{
public:
    static constexpr int64_t DEFAULT_INTERVAL_MS = 5000;

    // The kinds live as long as the limiter (a static table); a kind is its index there.
    explicit RepeatLimiter(std::span<const RepeatKind> kinds, int64_t intervalMs = DEFAULT_INTERVAL_MS);
    RepeatLimiter(const RepeatLimiter&) = delete;
    RepeatLimiter& operator=(const RepeatLimiter&) = delete;

    // Counts one occurrence; true when the caller logs this one. An unknown kind is always logged.
    bool first(size_t kind);
    // Writes the count lines that are due by now.
    void writeDue() noexcept;
    // Writes every count held back, due or not (the end of the input it limits).
    void flush() noexcept;

    // While it lives, the faults that code far below asks about on this thread go through
    // `limiter` (the innermost of nested uses); when it ends, the count lines due are written.
    class Use
    {
    public:
        explicit Use(RepeatLimiter& limiter);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        RepeatLimiter& m_limiter;
        RepeatLimiter* m_outer;
    };
    // The calling thread's limiter in use decides; without one every occurrence is logged.
    static bool firstHere(size_t kind);

private:
    struct Held
    {
        bool logged{ false };
        uint64_t count{ 0 };
        // Frame-clock time of the kind's last line.
        int64_t lastLine{ 0 };
    };

    void writeCount(size_t kind, int64_t now) noexcept;
    void updateNextDue() noexcept;

    std::span<const RepeatKind> m_kinds;
    int64_t m_intervalMs;
    std::vector<Held> m_held;
    // When the earliest held count falls due; the end of every message checks only this.
    int64_t m_nextDue;
};
