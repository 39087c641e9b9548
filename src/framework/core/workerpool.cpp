#include "framework/core/workerpool.h"

#include <algorithm>
#include <csignal>
#include <thread>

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
