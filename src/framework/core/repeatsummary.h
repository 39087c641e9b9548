#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    const std::string& rest() const { return m_rest; }
    // Logs the closing line when occurrences were held back, and counts anew.
    void flush() noexcept;

private:
    Fw::LogLevel m_level;
    std::string m_rest;
    uint64_t m_occurrences{ 0 };
};

// One unit of input on the thread that reads it (the game dispatcher opens one per server
// message): code far below it that logs a fault once per entry (an unknown item id, a missing
// creature) asks first(), so that each kind of fault gives its first occurrence and one closing
// line with the count of the rest, told when the scope ends. Outside a scope, and on a thread
// without one, every occurrence is logged. The innermost of nested scopes counts.
class RepeatScope
{
public:
    RepeatScope();
    ~RepeatScope();
    RepeatScope(const RepeatScope&) = delete;
    RepeatScope& operator=(const RepeatScope&) = delete;

    // Whether the caller logs this occurrence. `rest` names the kind of fault and is its closing
    // line, logged at `level`, with one {} for the number of occurrences after the first.
    static bool first(Fw::LogLevel level, std::string_view rest);

private:
    RepeatScope* m_outer;
    // Made on a kind's first occurrence: most scopes see no fault and allocate nothing.
    std::vector<std::unique_ptr<RepeatSummary>> m_summaries;
};
