#pragma once

#include <atomic>
#include <cstdint>

namespace stdext {
// The calling thread's small number, given on its first call; the first thread to ask gets 0.
// Numbers are only compared, never ordered. Any thread may call it.
uint16_t getThreadId();
}

// Numbers of the main, logic and Lua threads; -1 for logic and Lua means none is recorded
// and every thread check lets the caller pass. The logic and Lua numbers are set by the logic
// loop while other threads compare against them, hence atomic.
extern uint16_t g_mainThreadId;
extern std::atomic<int16_t> g_logicThreadId;
extern std::atomic<int16_t> g_luaThreadId;
