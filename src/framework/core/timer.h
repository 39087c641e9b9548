#pragma once

#include <cstdint>

// A real-time stopwatch, started when constructed; not shared between threads.
class Timer
{
public:
    Timer() { restart(); }

    void restart();
    int64_t elapsedMillis() const;

private:
    int64_t m_start{ 0 }; // microseconds since process start
};
