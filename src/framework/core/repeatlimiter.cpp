/*
 * Thins out repeated log lines: the first case of a kind passes, later ones are counted and
 * reported together at most once per interval, or at a flush. Use makes a limiter current for its
 * thread, where firstHere finds it, and writes due counts when it ends. Hold gathers the lines
 * logged during its lifetime and, on ending, asks first whether to log them or count them as one
 * repeat. Both restore what was set before them, so they must end in the reverse order of their
 * creation, on the same thread.
 */
#include "framework/core/repeatlimiter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "framework/core/clock.h"
#include "framework/core/hash.h"

namespace {
// The largest time, so the comparison in writeDue returns early and std::min takes any real due
// time over it.
constexpr int64_t NOTHING_DUE = std::numeric_limits<int64_t>::max();
thread_local RepeatLimiter* t_limiter = nullptr;
// firstHere let an occurrence through: the line its caller logs next is not held.
thread_local bool t_passNextLine = false;

void addSaturated(uint64_t& count)
{
    if (count < std::numeric_limits<uint64_t>::max())
        ++count;
}

// Count lines are never held: they are what the holds' cases become.
void logUnheld(Fw::LogLevel level, std::string_view text)
{
    // The hold is taken off for this one line and put back afterwards, which also happens when log
    // throws because the exception is swallowed.
    Logger::LineHold* const hold = Logger::setThreadLineHold(nullptr);
    try {
        g_logger.log(level, text);
    } catch (...) {
        // A line that cannot be written must not fail the input that made it.
    }
    Logger::setThreadLineHold(hold);
}
}

RepeatLimiter::RepeatLimiter(std::span<const RepeatKind> kinds, int64_t intervalMs) :
    m_kinds(kinds), m_intervalMs(std::max<int64_t>(intervalMs, 1)), m_held(kinds.size()), m_details(kinds.size()), m_nextDue(NOTHING_DUE)
{
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        m_details[kind].logged.resize(kinds[kind].details);
        m_details[kind].counts.resize(kinds[kind].details);
    }
}

bool RepeatLimiter::first(size_t kind, uint32_t detail, uint64_t variant)
{
    // A kind outside the table is never held back, and this also guards the indexing below.
    if (kind >= m_held.size())
        return true;
    const int64_t now = g_clock.millis();
    if (m_kinds[kind].details > 0)
        return firstOfDetail(kind, detail, variant, now);

    Held& held = m_held[kind];
    // After a full interval with nothing counted, the next case passes as a new first one. With an
    // interval of 1000, a line at 0 and the next case at 1500, that case is logged. Had one been
    // counted in between, it would go to countRepeat, so the pending count is reported.
    if (held.logged && held.count == 0 && now - held.lastLine >= m_intervalMs)
        held.logged = false;
    if (!held.logged) {
        held.logged = true;
        held.lastLine = now;
        return true;
    }
    countRepeat(kind, now);
    return false;
}

bool RepeatLimiter::firstOfDetail(size_t kind, uint32_t detail, uint64_t variant, int64_t now)
{
    Held& held = m_held[kind];
    Details& details = m_details[kind];
    // Details past the end share the last slot: with 4 details, detail 9 is counted as 3. The
    // caller has checked that there is at least one, so size() - 1 cannot wrap.
    const size_t index = std::min<size_t>(detail, details.counts.size() - 1);
    // Only the kind's first case starts the interval here; later new variants pass without
    // restarting it.
    if (!held.logged) {
        held.logged = true;
        held.lastLine = now;
    }
    std::vector<uint64_t>& logged = details.logged[index];
    // The list is capped to bound memory and search time. Once it is full, even an unseen variant
    // is counted as a repeat.
    if (logged.size() < MAX_VARIANTS && std::find(logged.begin(), logged.end(), variant) == logged.end()) {
        logged.push_back(variant);
        return true;
    }
    addSaturated(details.counts[index]);
    countRepeat(kind, now);
    return false;
}

uint64_t RepeatLimiter::variantOf(std::string_view text)
{
    // Only the first line counts, and runs of digits are left out, so "slot 12 of 40" and "slot 7
    // of 9" are the same variant.
    text = text.substr(0, text.find('\n'));
    uint64_t hash = stdext::FNV1A_OFFSET_BASIS;
    while (!text.empty()) {
        const size_t digits = std::min(text.find_first_of("0123456789"), text.size());
        hash = stdext::hash_string(text.substr(0, digits), hash);
        // find_first_not_of gives npos when the text ends in digits; the clamp keeps remove_prefix
        // within the text.
        text.remove_prefix(std::min(text.find_first_not_of("0123456789", digits), text.size()));
    }
    return hash;
}

void RepeatLimiter::countRepeat(size_t kind, int64_t now)
{
    Held& held = m_held[kind];
    addSaturated(held.count);
    // With the last line at 1000 and an interval of 500, a repeat at 1200 sets the due time to
    // 1500, while one at 1600 writes the count at once.
    if (now - held.lastLine >= m_intervalMs)
        writeCount(kind, now);
    else
        m_nextDue = std::min(m_nextDue, held.lastLine + m_intervalMs);
}

void RepeatLimiter::writeDue() noexcept
{
    const int64_t now = g_clock.millis();
    // m_nextDue may be earlier than needed after countRepeat has written a count; that costs one
    // scan, after which updateNextDue sets it afresh.
    if (now < m_nextDue)
        return;
    for (size_t kind = 0; kind < m_held.size(); ++kind) {
        if (m_held[kind].count > 0 && now - m_held[kind].lastLine >= m_intervalMs)
            writeCount(kind, now);
    }
    updateNextDue();
}

// Writes each pending count without waiting for its interval, so nothing is left due afterwards.
void RepeatLimiter::flush() noexcept
{
    const int64_t now = g_clock.millis();
    for (size_t kind = 0; kind < m_held.size(); ++kind) {
        if (m_held[kind].count > 0)
            writeCount(kind, now);
    }
    m_nextDue = NOTHING_DUE;
}

void RepeatLimiter::writeCount(size_t kind, int64_t now) noexcept
{
    Held& held = m_held[kind];
    // The count is cleared before the text is made, so a line that fails is dropped rather than
    // tried again.
    const uint64_t count = std::exchange(held.count, 0);
    held.lastLine = now;
    try {
        logUnheld(m_kinds[kind].level, countText(kind, count));
    } catch (...) {
        // As in logUnheld: the text itself may fail to be made.
    }
    // Cleared together with the total, so the next list covers only the cases of its own interval.
    std::fill(m_details[kind].counts.begin(), m_details[kind].counts.end(), 0);
}

std::string RepeatLimiter::countText(size_t kind, uint64_t count)
{
    const RepeatKind& repeat = m_kinds[kind];
    // Kinds without details fill countLine with the count alone; the others also pass a list with
    // one entry for each detail that was counted.
    if (repeat.details == 0)
        return fmt::format(fmt::runtime(repeat.countLine), count);
    std::string list;
    const std::vector<uint64_t>& counts = m_details[kind].counts;
    for (size_t detail = 0; detail < counts.size(); ++detail) {
        if (counts[detail] == 0)
            continue;
        if (!list.empty())
            list += ", ";
        list += fmt::format(fmt::runtime(repeat.detailCount), detail, counts[detail]);
    }
    return fmt::format(fmt::runtime(repeat.countLine), count, list);
}

void RepeatLimiter::updateNextDue() noexcept
{
    m_nextDue = NOTHING_DUE;
    for (const Held& held : m_held) {
        if (held.count > 0)
            m_nextDue = std::min(m_nextDue, held.lastLine + m_intervalMs);
    }
}

RepeatLimiter::Use::Use(RepeatLimiter& limiter) :
    m_limiter(limiter), m_outer(std::exchange(t_limiter, &limiter)) { }

// The outer limiter is current again before the due counts are written.
RepeatLimiter::Use::~Use()
{
    t_limiter = m_outer;
    m_limiter.writeDue();
}

bool RepeatLimiter::firstHere(size_t kind)
{
    RepeatLimiter* limiter = t_limiter;
    // With no limiter in use on this thread, each case counts as first.
    const bool first = !limiter || limiter->first(kind);
    t_passNextLine = first;
    return first;
}

RepeatLimiter::Hold::Hold(RepeatLimiter& limiter, size_t kind, uint32_t detail) :
    m_limiter(limiter), m_kind(kind), m_detail(detail), m_outer(Logger::setThreadLineHold(this))
{
    // A pass left over from an earlier firstHere must not let this hold's first line through.
    t_passNextLine = false;
}

RepeatLimiter::Hold::~Hold()
{
    // This hold is taken off first; otherwise the lines logged below would come back to it.
    Logger::setThreadLineHold(m_outer);
    t_passNextLine = false;
    if (m_lines.empty())
        return;
    try {
        // The first held line alone decides the variant, and the whole batch counts as one case.
        if (!m_limiter.first(m_kind, m_detail, variantOf(m_lines.front().second)))
            return;
        // Written as if logged now, into whatever hold is outside this one.
        for (const auto& [level, text] : m_lines)
            g_logger.log(level, text);
        if (m_more > 0)
            g_logger.log(m_lines.back().first, fmt::format("{} more lines of the same case were not logged", m_more));
    } catch (...) {
        // Ending during an unwind: nothing may escape.
    }
}

bool RepeatLimiter::Hold::take(Fw::LogLevel level, std::string_view message)
{
    // Reading the pass also clears it, so one firstHere lets a single line through.
    if (std::exchange(t_passNextLine, false))
        return false;
    // Past the limit only the number of lines is kept, which the destructor reports after the held
    // ones.
    if (m_lines.size() < MAX_HELD_LINES)
        m_lines.emplace_back(level, message);
    else
        addSaturated(m_more);
    return true;
}
