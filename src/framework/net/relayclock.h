#pragma once

#include <chrono>

// The time of the relay code: the steady clock, plus an offset that only tests move, so that
// latencies, ping time-outs and the silence time-out can be driven without waiting. Any thread.
class RelayClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static TimePoint now();
    // Moves every later reading forward; the timers that pace the checks keep real time.
    static void advance(std::chrono::milliseconds offset);
    // Whole milliseconds from `since` to now, truncated toward zero.
    static int64_t millisSince(TimePoint since);
};
