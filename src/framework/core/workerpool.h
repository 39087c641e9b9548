#pragma once

#include <cstddef>
#include <functional>

#include <asio/thread_pool.hpp>

// Number of threads of the worker pool for a machine that reports `hardwareThreads`
// (0 = unknown): one less than the hardware threads, at least 2, at most 12.
size_t workerPoolThreadCount(unsigned hardwareThreads);

// Threads of g_workerPool; the dispatchers get one context per pool thread.
size_t workerPoolSize();

// Background jobs and the logic loop (one long-running task). Its threads start idle during
// static construction with the console signals blocked, so that only the application's signal
// thread receives them. Any thread may post to it.
extern asio::thread_pool g_workerPool;

// Runs work(0) to work(slices - 1) at once on the worker pool and returns when every slice has
// run. The calling thread takes slices too, so the call ends even when no pool thread is free.
// The first exception of a slice is thrown here once every slice has ended.
void runSlices(int slices, const std::function<void(int)>& work);
