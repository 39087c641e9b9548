#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "framework/core/stats.h"

// Times the enclosing block into g_stats while statistics run. Opened and closed on any
// thread; a scope opened while statistics are paused allocates nothing and records nothing.
class StatScope
{
public:
    StatScope(int type, std::string_view name, std::string_view extraDescription = {}) :
        m_type(type)
    {
        if (!g_stats.isPaused()) {
            m_record = std::make_unique<StatRecord>(StatRecord{ 0, std::string(name), std::string(extraDescription) });
            m_start = std::chrono::steady_clock::now();
        }
    }

    ~StatScope()
    {
        if (!m_record)
            return;
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        m_record->duration = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000;
        g_stats.addRecord(m_type, std::move(m_record));
    }

    StatScope(const StatScope&) = delete;
    StatScope& operator=(const StatScope&) = delete;

private:
    int m_type;
    std::unique_ptr<StatRecord> m_record;
    std::chrono::steady_clock::time_point m_start;
};
