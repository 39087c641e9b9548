/*
 * Tests two kinds of time: the frame time a Clock holds from one update to the next, and the real
 * time that keeps running from process start. Since sleeps may last longer than asked, measured
 * values are checked against real readings taken around them or against lower limits. Fixed times
 * are fed in where exact results matter. Further tests cover updates from several threads and the
 * number each thread gets.
 */
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/thread.h"
#include "framework/core/timer.h"

TEST(Clock, FrameValuesStayZeroUntilFirstUpdate)
{
    Clock clock;
    // Long enough for a clock that ran on its own to show a value other than zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(clock.micros(), 0);
    EXPECT_EQ(clock.millis(), 0);
    EXPECT_EQ(clock.seconds(), 0.0f);
    // Real time counts from process start, not from this object's construction.
    EXPECT_GE(clock.realMillis(), 3);
}

TEST(Clock, UpdateSamplesOnceAndHoldsUntilNextUpdate)
{
    Clock clock;
    // The sample must lie between these two readings, however long update() is delayed.
    const int64_t before = Clock::realMicros();
    clock.update();
    const int64_t after = Clock::realMicros();

    const int64_t micros = clock.micros();
    EXPECT_GE(micros, before);
    EXPECT_LE(micros, after);
    EXPECT_EQ(clock.millis(), micros / 1000);
    EXPECT_FLOAT_EQ(clock.seconds(), static_cast<float>(micros) / 1000000.0f);

    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(clock.micros(), micros);
    EXPECT_GT(Clock::realMicros(), micros + 1000);

    clock.update();
    EXPECT_GE(clock.micros() - micros, 2000);
    // At least 2000 us have been added, so the truncated milliseconds differ by at least 2
    // wherever within a millisecond the first sample fell.
    EXPECT_GE(clock.millis() - micros / 1000, 2);
}

// The values update() stores for a given time; tests that step the frame clock rely on them.
TEST(Clock, FrameValuesOfAGivenTimeTruncate)
{
    struct Case
    {
        int64_t micros;
        int64_t millis;
        float seconds;
    };
    // The last case is just over a day, beyond what 32 bits can hold in microseconds. A float has
    // about seven digits, so its seconds are compared approximately.
    const Case cases[] = { { 2500, 2, 0.0025f }, { 999, 0, 0.000999f }, { 86400123456, 86400123, 86400.123456f } };
    Clock clock;
    for (const Case& c : cases) {
        clock.setFrameMicros(c.micros);
        EXPECT_EQ(clock.micros(), c.micros);
        EXPECT_EQ(clock.millis(), c.millis) << c.micros;
        EXPECT_FLOAT_EQ(clock.seconds(), c.seconds) << c.micros;
    }
}

// Both loops update the clock: a sample taken earlier but stored later is not a step back.
TEST(Clock, KeepsTheLatestSampleOfEitherThread)
{
    Clock clock;
    clock.publish(2500);
    EXPECT_EQ(clock.micros(), 2500);
    EXPECT_EQ(clock.millis(), 2);
    EXPECT_FLOAT_EQ(clock.seconds(), 0.0025f);

    clock.publish(7900);
    clock.publish(5340); // the slower thread's older sample
    EXPECT_EQ(clock.micros(), 7900);
    EXPECT_EQ(clock.millis(), 7);
    EXPECT_FLOAT_EQ(clock.seconds(), 0.0079f);

    clock.publish(7999); // same millisecond: micros and seconds move, millis stays
    EXPECT_EQ(clock.micros(), 7999);
    EXPECT_EQ(clock.millis(), 7);
}

TEST(Clock, ConcurrentUpdatesNeverMoveItBack)
{
    Clock clock;
    std::atomic<bool> stop{ false };
    std::vector<std::thread> updaters;
    // Two updaters, so that their samples also race with each other and not only with the reader.
    for (int i = 0; i < 2; ++i)
        updaters.emplace_back([&] {
            while (!stop)
                clock.update();
        });
    int64_t lastMicros = 0;
    int64_t lastMillis = 0;
    // Each value is compared only with its own predecessor: an update may fall between the two
    // reads, so micros and millis need not match.
    for (int i = 0; i < 200000; ++i) {
        const int64_t micros = clock.micros();
        const int64_t millis = clock.millis();
        ASSERT_GE(micros, lastMicros);
        ASSERT_GE(millis, lastMillis);
        lastMicros = micros;
        lastMillis = millis;
    }
    stop = true;
    for (auto& updater : updaters)
        updater.join();
}

TEST(Clock, RealReadsUseTheSameStartAndTruncate)
{
    // Read in this order from a shared start, the middle value must lie between its neighbours
    // once they are cut to milliseconds.
    const int64_t micros1 = stdext::micros();
    const int64_t millis = stdext::millis();
    const int64_t micros2 = Clock::realMicros();
    EXPECT_LE(micros1 / 1000, millis);
    EXPECT_LE(millis, micros2 / 1000);
    EXPECT_LE(Clock::realMillis() - stdext::millis(), 0);
}

TEST(Timer, ElapsedMillisTruncatesMicrosSinceRestart)
{
    Timer timer;
    // Time before the restart must not count; including it would push the result past the upper
    // limit below.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64_t beforeRestart = stdext::micros();
    timer.restart();
    const int64_t afterRestart = stdext::micros();
    std::this_thread::sleep_for(std::chrono::microseconds(2500));
    const int64_t beforeRead = stdext::micros();
    const int64_t elapsed = timer.elapsedMillis();
    const int64_t afterRead = stdext::micros();

    // The restart and the read each happen between two readings: the closest pair gives the least
    // possible time, the farthest pair the most.
    EXPECT_GE(elapsed, (beforeRead - afterRestart) / 1000);
    EXPECT_LE(elapsed, (afterRead - beforeRestart) / 1000);
    EXPECT_GE(elapsed, 2);
}

TEST(ThreadId, MainThreadIsZeroAndEveryThreadGetsItsOwnStableNumber)
{
    EXPECT_EQ(g_mainThreadId, 0);
    EXPECT_EQ(stdext::getThreadId(), 0);
    // -1 means no thread has been registered yet, so nothing run earlier in this process may have
    // set these two.
    EXPECT_EQ(g_logicThreadId.load(), -1);
    EXPECT_EQ(g_luaThreadId.load(), -1);

    constexpr int THREADS = 8;
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::vector<uint16_t> first(THREADS), second(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            first[i] = stdext::getThreadId();
            second[i] = stdext::getThreadId();
        });
    for (auto& thread : threads)
        thread.join();

    // Some threads may have ended before others began, so eight distinct numbers also mean that
    // none was reused.
    std::set<uint16_t> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(THREADS));
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(stdext::getThreadId(), 0);
}
