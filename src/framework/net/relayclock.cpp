/*
 * Adds a shared atomic offset to the steady clock for all relay time readings.
 */
#include "framework/net/relayclock.h"

#include <atomic>

namespace {
std::atomic<int64_t> s_offsetMillis{ 0 };
}

RelayClock::TimePoint RelayClock::now() { return std::chrono::steady_clock::now() + std::chrono::milliseconds(s_offsetMillis.load()); }

// Calls add up: 100 ms and then 50 ms put readings 150 ms ahead.
void RelayClock::advance(std::chrono::milliseconds offset) { s_offsetMillis += offset.count(); }

int64_t RelayClock::millisSince(TimePoint since) { return std::chrono::duration_cast<std::chrono::milliseconds>(now() - since).count(); }
