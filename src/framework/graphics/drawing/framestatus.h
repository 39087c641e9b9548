#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_set>

#include "framework/graphics/drawing/drawhash.h"

// A running hash of what a pool draws in a frame, to tell whether its picture changed.
// A repaint request may come from another thread while the pool records, hence the atomic
// accumulator.
class FrameStatus
{
public:
    static constexpr uint64_t REPAINT_REQUESTED = 1;

    // False when the hash repeats the one added last.
    bool add(uint64_t hash)
    {
        if (hash == m_last)
            return false;
        m_last = hash;
        // A loop, not load and store: a repaint request stored in between must not be lost.
        uint64_t accumulator = m_accumulator.load(std::memory_order_relaxed);
        uint64_t mixed;
        do {
            mixed = accumulator;
            stdext::hashMix(mixed, hash);
        } while (!m_accumulator.compare_exchange_weak(accumulator, mixed, std::memory_order_relaxed));
        if (m_keepHashes)
            m_hashes.insert(hash);
        return true;
    }

    // The next hash counts even when it repeats the last one: what follows may be recorded
    // apart from what came before.
    void breakRun() { m_last = 0; }

    // Rolls over: the frame's value becomes the previous one, unless a repaint was requested.
    void startFrame()
    {
        const uint64_t accumulator = m_accumulator.load(std::memory_order_relaxed);
        if (accumulator != REPAINT_REQUESTED)
            m_previous = accumulator;
        m_accumulator.store(0, std::memory_order_relaxed);
        m_last = 0;
        m_hashes.clear();
    }

    // Any thread.
    void requestRepaint() { m_accumulator.store(REPAINT_REQUESTED, std::memory_order_relaxed); }

    bool isUnchanged() const { return m_accumulator.load(std::memory_order_relaxed) == m_previous; }
    bool isRepaintRequested() const { return m_accumulator.load(std::memory_order_relaxed) == REPAINT_REQUESTED; }
    uint64_t getLast() const { return m_last; }
    uint64_t getCurrent() const { return m_accumulator.load(std::memory_order_relaxed); }
    uint64_t getPrevious() const { return m_previous; }

    void setKeepHashes(bool keep) { m_keepHashes = keep; }
    bool hasHash(uint64_t hash) const { return m_hashes.contains(hash); }

private:
    std::unordered_set<uint64_t> m_hashes;
    bool m_keepHashes{ false };
    uint64_t m_previous{ 0 };
    std::atomic<uint64_t> m_accumulator{ 0 };
    uint64_t m_last{ 0 };
};
