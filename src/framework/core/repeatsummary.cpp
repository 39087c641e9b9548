#include "framework/core/repeatsummary.h"

#include <fmt/format.h>

void RepeatSummary::flush() noexcept
{
    const uint64_t held = m_occurrences > 1 ? m_occurrences - 1 : 0;
    m_occurrences = 0;
    if (held == 0)
        return;
    try {
        g_logger.log(m_level, fmt::format(fmt::runtime(m_rest), held));
    } catch (...) {
        // A closing line that cannot be written must not end a scope that is unwinding.
    }
}
