#include "framework/core/repeatsummary.h"

#include <fmt/format.h>

namespace {
thread_local RepeatScope* t_repeatScope = nullptr;
}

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

RepeatScope::RepeatScope() :
    m_outer(std::exchange(t_repeatScope, this)) { }

// The closing lines come in the order the kinds first occurred.
RepeatScope::~RepeatScope()
{
    t_repeatScope = m_outer;
    for (const auto& summary : m_summaries)
        summary->flush();
}

bool RepeatScope::first(Fw::LogLevel level, std::string_view rest)
{
    RepeatScope* scope = t_repeatScope;
    if (!scope)
        return true;
    for (const auto& summary : scope->m_summaries) {
        if (summary->rest() == rest)
            return summary->first();
    }
    return scope->m_summaries.emplace_back(std::make_unique<RepeatSummary>(level, std::string(rest)))->first();
}
