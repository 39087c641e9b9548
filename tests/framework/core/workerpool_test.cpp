// runSlices: every slice runs once, the caller takes slices itself, and a slice's exception
// comes back to the caller once every slice has ended.
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "framework/core/workerpool.h"

TEST(RunSlices, EverySliceRunsOnceBeforeTheCallReturns)
{
    for (const int slices : { 0, 1, 3, int(workerPoolSize()) * 4 + 1 }) {
        std::vector<std::atomic<int>> runs(size_t(slices) + 1);
        runSlices(slices, [&](int slice) {
            // Slow enough that the pool's threads take some.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            runs[size_t(slice)].fetch_add(1);
        });
        for (int slice = 0; slice < slices; ++slice)
            EXPECT_EQ(runs[size_t(slice)].load(), 1) << slices << " slices, slice " << slice;
        EXPECT_EQ(runs[size_t(slices)].load(), 0) << slices;
    }
}

TEST(RunSlices, TheCallerRunsEverySliceWhileThePoolIsBusy)
{
    // Shared with the pool's threads, which may still wake from them after the test returned.
    const size_t poolThreads = workerPoolSize();
    const auto started = std::make_shared<std::latch>(std::ptrdiff_t(poolThreads));
    const auto release = std::make_shared<std::latch>(1);
    for (size_t i = 0; i < poolThreads; ++i)
        asio::post(g_workerPool, [started, release] {
            started->count_down();
            release->wait();
        });
    started->wait();

    std::mutex mutex;
    std::set<std::thread::id> threads;
    int runs = 0;
    runSlices(8, [&](int) {
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++runs;
    });
    release->count_down();

    EXPECT_EQ(runs, 8);
    EXPECT_EQ(threads, std::set<std::thread::id>{ std::this_thread::get_id() });
}

TEST(RunSlices, AThrowingSliceIsThrownAfterTheOthersRan)
{
    std::atomic<int> runs{ 0 };
    const auto work = [&](int slice) {
        runs.fetch_add(1);
        if (slice == 2)
            throw std::runtime_error("slice 2 failed");
    };
    try {
        runSlices(6, work);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slice 2 failed");
    }
    EXPECT_EQ(runs.load(), 6);
}
