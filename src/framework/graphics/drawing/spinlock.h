#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A one-byte lock for hand-overs that hold it for a few instructions; waiters spin on plain
// reads so that the cache line is not bounced while the holder works.
class SpinLock
{
public:
    void lock() noexcept
    {
        while (m_flag.exchange(1, std::memory_order_acquire) != 0) {
            while (m_flag.load(std::memory_order_relaxed) != 0)
                pause();
        }
    }

    void unlock() noexcept { m_flag.store(0, std::memory_order_release); }

private:
    static void pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    std::atomic<uint8_t> m_flag{ 0 };
};
