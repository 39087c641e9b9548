#include "framework/core/workerpool.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <pthread.h>

size_t workerPoolThreadCount(unsigned hardwareThreads)
{
    const int wanted = static_cast<int>(hardwareThreads) - 1;
    return static_cast<size_t>(std::clamp(wanted, 2, 12));
}

size_t workerPoolSize()
{
    static const size_t size = workerPoolThreadCount(std::thread::hardware_concurrency());
    return size;
}

namespace {

// The pool's threads inherit the signal mask of the thread that creates them: the console
// signals are blocked around its construction (the three objects of this file are made in order).
struct ConsoleSignalMask
{
    ConsoleSignalMask()
    {
        sigset_t consoleSignals;
        sigemptyset(&consoleSignals);
        sigaddset(&consoleSignals, SIGINT);
        sigaddset(&consoleSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &consoleSignals, &previous);
    }
    bool restore() { return pthread_sigmask(SIG_SETMASK, &previous, nullptr) == 0; }
    sigset_t previous;
};

ConsoleSignalMask s_poolMask;

}

asio::thread_pool g_workerPool(workerPoolSize());

namespace {
[[maybe_unused]] const bool s_poolMaskRestored = s_poolMask.restore();
}

namespace {

// Slices of one runSlices call. Tasks that start after every slice was claimed return without
// calling the work, so whatever it refers to may be gone by then.
struct SliceJob
{
    SliceJob(int count, const std::function<void(int)>& work) :
        slices(count), run(work)
    { }

    // Claims and runs slices until none is left.
    void work()
    {
        for (int slice = next.fetch_add(1); slice < slices; slice = next.fetch_add(1)) {
            try {
                run(slice);
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (!error)
                    error = std::current_exception();
            }
            if (done.fetch_add(1) + 1 == slices)
                done.notify_all();
        }
    }

    void wait()
    {
        for (int finished = done.load(); finished < slices; finished = done.load())
            done.wait(finished);
    }

    const int slices;
    const std::function<void(int)> run;
    std::atomic<int> next{ 0 };
    std::atomic<int> done{ 0 };
    std::mutex errorMutex;
    std::exception_ptr error;
};

}

void runSlices(int slices, const std::function<void(int)>& work)
{
    if (slices <= 0)
        return;
    const auto job = std::make_shared<SliceJob>(slices, work);
    for (int i = 1; i < slices; ++i)
        asio::post(g_workerPool, [job] { job->work(); });
    job->work();
    job->wait();
    // Taken out of the job: a late task may drop the job, and with it its hold, on its own thread.
    std::exception_ptr error;
    {
        const std::lock_guard lock(job->errorMutex);
        error = std::move(job->error);
    }
    if (error)
        std::rethrow_exception(error);
}
