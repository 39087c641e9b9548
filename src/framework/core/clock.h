#pragma once

#include <atomic>
#include <cstdint>

// Time since process start on the monotonic clock. The frame values are sampled by update()
// at fixed points of each loop pass so that the work between two updates sees one time; the
// real* reads sample the clock at each call. Any thread may call every member.
class Clock
{
public:
    Clock();

    // Called by the main and the logic thread; each value is the latest of either's samples.
    void update();
    // Takes one sample of `micros` since the start. A thread that sampled before another but
    // stores after it must not move the clock back, so each value only ever grows.
    void publish(int64_t micros);

    int64_t micros() const { return m_micros.load(); }
    int64_t millis() const { return m_millis.load(); }
    float seconds() const { return m_seconds.load(); }

    static int64_t realMicros();
    static int64_t realMillis();

    // Stores the frame values that update() would store for this time, without sampling: tests
    // step the frame clock to exact times with it.
    void setFrameMicros(int64_t micros);

private:
    // Separate stores: readers take the one value they need, never a consistent triple.
    std::atomic<int64_t> m_micros{ 0 };
    std::atomic<int64_t> m_millis{ 0 };
    std::atomic<float> m_seconds{ 0.0f };
};

extern Clock g_clock;

namespace stdext {
int64_t micros();
int64_t millis();
}
