#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/logger.h"

// A kind of fault whose repeats are counted instead of logged one by one.
struct RepeatKind
{
    Fw::LogLevel level;
    // The count line, with one {} for the number of occurrences it tells and, in a kind with
    // details, a second {} for the list of the details counted.
    std::string_view countLine;
    // How many details tell the kind's cases apart (the 256 values of an opcode); 0 for none.
    uint16_t details{ 0 };
    // One detail of that list: {} for the detail, then {} for its count.
    std::string_view detailCount{};
};

// Keeps a peer that repeats a fault from growing the log faster than a small bound: the first
// occurrence of each kind is logged in full by the caller, the others are counted, and one line
// per kind tells the count at most once per interval of the frame clock. A kind quiet for a whole
// interval after its last line starts anew with a full line. A kind with details logs the first
// case of each variant of a detail (the shape of a failure's text) once in the limiter's life, at
// most MAX_VARIANTS of them: a peer that went through them all would make a full line per detail
// every interval otherwise. Its one count line lists the details counted. Used on one thread at
// a time.
class RepeatLimiter
{
public:
    static constexpr int64_t DEFAULT_INTERVAL_MS = 5000;
    static constexpr size_t MAX_VARIANTS = 4;

    // The kinds live as long as the limiter (a static table); a kind is its index there.
    explicit RepeatLimiter(std::span<const RepeatKind> kinds, int64_t intervalMs = DEFAULT_INTERVAL_MS);
    RepeatLimiter(const RepeatLimiter&) = delete;
    RepeatLimiter& operator=(const RepeatLimiter&) = delete;

    // Counts one occurrence; true when the caller logs this one. An unknown kind is always
    // logged; a detail beyond the kind's shares its last one. Kinds without details have no
    // variants.
    bool first(size_t kind, uint32_t detail = 0, uint64_t variant = 0);
    // The variant of a failure by its text: the first line without its numbers, so that the same
    // failure of other values is the same variant.
    static uint64_t variantOf(std::string_view text);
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
    // The calling thread's limiter in use decides; without one every occurrence is logged. The
    // line logged next for an occurrence it lets through passes a hold.
    static bool firstHere(size_t kind);

    // For work whose faults are not known one by one (whatever a step of a peer's input makes the
    // code below it log): while it lives, the warnings and errors logged on this thread are held
    // back (the innermost of nested holds). When it ends, what it holds is one case of the kind
    // and detail, its variant that of the first line: written as it was logged when it is the
    // first, counted otherwise. Of one case at most MAX_HELD_LINES lines are kept, and a line
    // after them tells how many more it had.
    class Hold final : public Logger::LineHold
    {
    public:
        static constexpr size_t MAX_HELD_LINES = 8;

        Hold(RepeatLimiter& limiter, size_t kind, uint32_t detail);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        bool take(Fw::LogLevel level, std::string_view message) override;

    private:
        RepeatLimiter& m_limiter;
        size_t m_kind;
        uint32_t m_detail;
        Logger::LineHold* m_outer;
        std::vector<std::pair<Fw::LogLevel, std::string>> m_lines;
        uint64_t m_more{ 0 };
    };

private:
    struct Held
    {
        bool logged{ false };
        uint64_t count{ 0 };
        // Frame-clock time of the kind's last line (in a kind with details: of its first case or
        // its last count line).
        int64_t lastLine{ 0 };
    };
    // Per detail of a kind with details.
    struct Details
    {
        // The variants whose first case was logged.
        std::vector<std::vector<uint64_t>> logged;
        std::vector<uint64_t> counts;
    };

    bool firstOfDetail(size_t kind, uint32_t detail, uint64_t variant, int64_t now);
    // Counts one repeat of the kind, writing the count line when it is due.
    void countRepeat(size_t kind, int64_t now);
    void writeCount(size_t kind, int64_t now) noexcept;
    std::string countText(size_t kind, uint64_t count);
    void updateNextDue() noexcept;

    std::span<const RepeatKind> m_kinds;
    int64_t m_intervalMs;
    std::vector<Held> m_held;
    std::vector<Details> m_details;
    // When the earliest held count falls due; the end of every message checks only this.
    int64_t m_nextDue;
};
