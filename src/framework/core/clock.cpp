/*
 * Keeps a frame time, stored as microseconds, milliseconds and seconds, that moves only when
 * update or setFrameMicros is called. The real readings bypass it and ask the steady clock each
 * time.
 */
#include "framework/core/clock.h"

#include <chrono>

namespace {

// Taken on first use; g_clock's constructor makes that happen during static construction,
// so every value counts from (about) process start whatever the initialisation order.
std::chrono::steady_clock::time_point startTime()
{
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

int64_t nanosSinceStart()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - startTime()).count();
}

template<typename T>
void storeMax(std::atomic<T>& value, T sample)
{
    T current = value.load();
    // A failed exchange reloads current, so the loop ends once the sample is stored or another
    // thread has stored one at least as large. Concurrent updates thus never turn the time back.
    while (current < sample && !value.compare_exchange_weak(current, sample)) { }
}

}

Clock g_clock;

Clock::Clock() { startTime(); }

void Clock::update() { publish(nanosSinceStart() / 1000); }

void Clock::publish(int64_t micros)
{
    // Three separate stores: a reader in between can see new microseconds beside old milliseconds.
    storeMax(m_micros, micros);
    storeMax(m_millis, micros / 1000);
    storeMax(m_seconds, static_cast<float>(static_cast<float>(micros) / 1000000.0));
}

void Clock::setFrameMicros(int64_t micros)
{
    // Plain stores, so this can also set the time back. After a jump ahead, update changes nothing
    // until real time catches up.
    m_micros.store(micros);
    m_millis.store(micros / 1000);
    m_seconds.store(static_cast<float>(static_cast<float>(micros) / 1000000.0));
}

int64_t Clock::realMicros() { return nanosSinceStart() / 1000; }
int64_t Clock::realMillis() { return nanosSinceStart() / 1000000; }

namespace stdext {
int64_t micros() { return Clock::realMicros(); }
int64_t millis() { return Clock::realMillis(); }
}
