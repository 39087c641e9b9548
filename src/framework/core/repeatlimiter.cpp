#include "framework/core/repeatlimiter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "framework/core/clock.h"

namespace {
constexpr int64_t NOTHING_DUE = std::numeric_limits<int64_t>::max();
thread_local RepeatLimiter* t_limiter = nullptr;
}

RepeatLimiter::RepeatLimiter(std::span<const RepeatKind> kinds, int64_t intervalMs) :
    m_kinds(kinds), m_intervalMs(std::max<int64_t>(intervalMs, 1)), m_held(kinds.size()), m_nextDue(NOTHING_DUE) { }

bool RepeatLimiter::first(size_t kind)
{
    if (kind >= m_held.size())
        return true;
    Held& held = m_held[kind];
    const int64_t now = g_clock.millis();
    if (held.logged && held.count == 0 && now - held.lastLine >= m_intervalMs)
        held.logged = false;
    if (!held.logged) {
        held.logged = true;
        held.lastLine = now;
        return true;
    }
    if (held.count < std::numeric_limits<uint64_t>::max())
        ++held.count;
    if (now - held.lastLine >= m_intervalMs)
        writeCount(kind, now);
    else
        m_nextDue = std::min(m_nextDue, held.lastLine + m_intervalMs);
    return false;
}

void RepeatLimiter::writeDue() noexcept
{
    const int64_t now = g_clock.millis();
    if (now < m_nextDue)
        return;
    for (size_t kind = 0; kind < m_held.size(); ++kind) {
        if (m_held[kind].count > 0 && now - m_held[kind].lastLine >= m_intervalMs)
            writeCount(kind, now);
    }
    updateNextDue();
}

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
    const uint64_t count = std::exchange(held.count, 0);
    held.lastLine = now;
    try {
        g_logger.log(m_kinds[kind].level, fmt::format(fmt::runtime(m_kinds[kind].countLine), count));
    } catch (...) {
        // A count line that cannot be written must not fail the message that made it due.
    }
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

RepeatLimiter::Use::~Use()
{
    t_limiter = m_outer;
    m_limiter.writeDue();
}

bool RepeatLimiter::firstHere(size_t kind)
{
    RepeatLimiter* limiter = t_limiter;
    return !limiter || limiter->first(kind);
}
