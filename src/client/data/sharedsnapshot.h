#pragma once

#include <atomic>
#include <memory>
#include <thread>

// A shared value that one thread replaces while others take their own reference to it. Taking
// and replacing hold a flag only while the pointer is copied, never while the value is used;
// the flag is released with release order, so every sanitizer sees the hand-over (the standard
// library's atomic shared pointer unlocks relaxed after a read, which the thread sanitizer
// reports as a race).
template<typename T>
class SharedSnapshot
{
public:
    explicit SharedSnapshot(std::shared_ptr<const T> value) :
        m_value(std::move(value)) { }

    SharedSnapshot(const SharedSnapshot&) = delete;
    SharedSnapshot& operator=(const SharedSnapshot&) = delete;

    std::shared_ptr<const T> load() const
    {
        lock();
        std::shared_ptr<const T> value = m_value;
        m_busy.clear(std::memory_order_release);
        return value;
    }

    // The previous value is let go after the flag, so that its destruction holds up nobody.
    void store(std::shared_ptr<const T> value)
    {
        lock();
        m_value.swap(value);
        m_busy.clear(std::memory_order_release);
    }

private:
    void lock() const
    {
        while (m_busy.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }

    mutable std::atomic_flag m_busy;
    std::shared_ptr<const T> m_value;
};
