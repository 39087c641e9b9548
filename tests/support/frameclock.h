#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "framework/core/clock.h"

// Sets the frame clock to exactly `millis` once real time has got there. A check then sees the
// time it asked for however late this thread ran on a loaded machine, and a later
// Clock::update never moves the frame clock back. False only when real time did not get
// there within the hang guard (a target far in the future).
[[nodiscard]] inline bool stepFrameClockTo(int64_t millis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Clock::realMillis() < millis) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    g_clock.setFrameMicros(millis * 1000);
    return true;
}
