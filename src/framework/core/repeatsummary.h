#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "framework/core/logger.h"

// Within one scope (one message, one map description) lets the first occurrence of a fault be
// logged in full and counts the others, which one line tells when the scope ends: a message that
// repeats a fault thousands of times gives two lines instead of thousands.
class RepeatSummary
{
public:
    // `rest` is the closing line, with one {} for the number of occurrences after the first.
    RepeatSummary(Fw::LogLevel level, std::string rest) :
        m_level(level), m_rest(std::move(rest)) { }
    ~RepeatSummary() { flush(); }
    RepeatSummary(const RepeatSummary&) = delete;
    RepeatSummary& operator=(const RepeatSummary&) = delete;

    // Counts one occurrence; true for the first, which the caller logs itself.
    bool first() { return m_occurrences++ == 0; }
    uint64_t occurrences() const { return m_occurrences; }
    // Logs the closing line when occurrences were held back, and counts anew.
    void flush() noexcept;

private:
    Fw::LogLevel m_level;
    std::string m_rest;
    uint64_t m_occurrences{ 0 };
};
