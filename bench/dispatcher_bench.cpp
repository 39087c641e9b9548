#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/services/eventdispatcher.h"

namespace {

constexpr int EVENTS_PER_POSTER = 10000;

// As many contexts as the worker pool has threads, as the application sets them up.
size_t threadContexts()
{
    return static_cast<size_t>(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 2, 12));
}

// Each iteration: every poster thread posts EVENTS_PER_POSTER plain events while this thread
// polls until all of them have run. The posters live across iterations so that thread start-up
// is not measured.
void BM_PostAndPoll(benchmark::State& state)
{
    const int posters = static_cast<int>(state.range(0));
    EventDispatcher dispatcher;
    dispatcher.init(threadContexts());

    std::atomic<int> round{ 0 };
    std::atomic<bool> stop{ false };
    uint64_t ran = 0; // only the polling thread runs the callbacks

    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t) {
        threads.emplace_back([&] {
            int seen = 0;
            while (true) {
                round.wait(seen);
                seen = round.load();
                if (stop.load())
                    return;
                for (int i = 0; i < EVENTS_PER_POSTER; ++i)
                    dispatcher.addEvent([&ran] { ++ran; });
            }
        });
    }

    uint64_t target = 0;
    for (auto _ : state) {
        target += static_cast<uint64_t>(posters) * EVENTS_PER_POSTER;
        round.fetch_add(1);
        round.notify_all();
        while (ran < target)
            dispatcher.poll();
    }

    stop.store(true);
    round.fetch_add(1);
    round.notify_all();
    for (auto& thread : threads)
        thread.join();
    dispatcher.shutdown();
    state.SetItemsProcessed(static_cast<int64_t>(ran));
}

}

BENCHMARK(BM_PostAndPoll)->Arg(1)->Arg(4)->ArgName("posters")->UseRealTime()->Unit(benchmark::kMillisecond);
