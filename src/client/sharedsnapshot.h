#pragma once

#include <memory>
#include <mutex>

#include "framework/graphics/drawing/spinlock.h"

// A shared value that one thread replaces while others take their own reference to it. The lock
// is held only while the pointer is copied, never while the value is used, and is released with
// release order, so every sanitizer sees the hand-over (the standard library's atomic shared
// pointer unlocks relaxed after a read, which the thread sanitizer reports as a race).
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
        std::lock_guard lock(m_lock);
        return m_value;
    }

    // The previous value is let go after the lock, so that its destruction holds up nobody.
    void store(std::shared_ptr<const T> value)
    {
        {
            std::lock_guard lock(m_lock);
            m_value.swap(value);
        }
    }

private:
    mutable SpinLock m_lock;
    std::shared_ptr<const T> m_value;
};
