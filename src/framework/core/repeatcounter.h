#pragma once

#include <cstdint>
#include <string>

// Counts how often one fact recurs, so that a warning about it is logged a bounded number of
// times however often it recurs: at the first occurrence, then at the 10th, 100th, 1000th …,
// those later lines carrying the count.
class RepeatCounter
{
public:
    // Counts one occurrence; true when this one is to be logged.
    bool count();
    uint64_t occurrences() const { return m_occurrences; }
    // What a logged line ends with: nothing at the first occurrence, " (repeated N times)" later.
    std::string suffix() const;

private:
    uint64_t m_occurrences{ 0 };
    uint64_t m_nextLogged{ 1 };
};
