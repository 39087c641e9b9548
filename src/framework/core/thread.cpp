#include "framework/core/thread.h"

#include <atomic>

namespace {
constexpr uint16_t NO_THREAD_ID = 0xFFFF;
// Starts at 0xFFFF so that the first increment wraps to 0.
std::atomic<uint16_t> s_threadCounter{ NO_THREAD_ID };
thread_local uint16_t t_threadId = NO_THREAD_ID;
}

namespace stdext {
uint16_t getThreadId()
{
    if (t_threadId == NO_THREAD_ID)
        t_threadId = static_cast<uint16_t>(s_threadCounter.fetch_add(1) + 1);
    return t_threadId;
}
}

// Static construction runs on the process's first thread, which so becomes number 0.
uint16_t g_mainThreadId = stdext::getThreadId();
std::atomic<int16_t> g_logicThreadId{ -1 };
std::atomic<int16_t> g_luaThreadId{ -1 };
