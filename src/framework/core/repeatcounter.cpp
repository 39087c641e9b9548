/*
 * Counts occurrences and picks those to log by comparing the count with a threshold that grows
 * tenfold at each hit.
 */
#include "framework/core/repeatcounter.h"

#include <limits>

#include <fmt/format.h>

bool RepeatCounter::count()
{
    // The count stops at its maximum instead of wrapping to 0.
    if (m_occurrences == std::numeric_limits<uint64_t>::max())
        return false;
    if (++m_occurrences != m_nextLogged)
        return false;
    // When ten times the threshold would overflow, 0 is stored, which the count can no longer
    // equal.
    m_nextLogged = m_nextLogged > std::numeric_limits<uint64_t>::max() / 10 ? 0 : m_nextLogged * 10;
    return true;
}

std::string RepeatCounter::suffix() const
{
    if (m_occurrences <= 1)
        return {};
    return fmt::format(" (repeated {} times)", m_occurrences);
}
