#include "client/world/model/itemblockcache.h"

#include <new>

namespace {

// A description seldom holds more items than this; beyond it blocks go back to the heap.
constexpr std::size_t MAX_KEPT = 4096;

// Set once the thread's list is gone: items released later in the thread's exit (by other
// thread-local objects, or statics on the main thread) go straight to the heap.
thread_local bool t_blocksEnded = false;

// Blocks of one size, the first size asked for (other sizes pass straight to the heap), kept in a
// list threaded through the blocks themselves: a block is at least a pointer large.
struct ThreadBlocks
{
    std::size_t size{ 0 };
    void* first{ nullptr };
    std::size_t count{ 0 };

    ~ThreadBlocks()
    {
        t_blocksEnded = true;
        while (first) {
            void* block = first;
            first = *static_cast<void**>(block);
            ::operator delete(block);
        }
    }
};

ThreadBlocks& threadBlocks()
{
    static thread_local ThreadBlocks blocks;
    return blocks;
}

}

void* ItemBlockCache::take(std::size_t size)
{
    if (t_blocksEnded)
        return ::operator new(size);
    ThreadBlocks& cache = threadBlocks();
    if (cache.size == 0)
        cache.size = size;
    if (size == cache.size && cache.first) {
        void* block = cache.first;
        cache.first = *static_cast<void**>(block);
        --cache.count;
        return block;
    }
    return ::operator new(size);
}

void ItemBlockCache::give(void* block, std::size_t size) noexcept
{
    if (t_blocksEnded) {
        ::operator delete(block);
        return;
    }
    ThreadBlocks& cache = threadBlocks();
    if (cache.size == 0)
        cache.size = size;
    if (size == cache.size && size >= sizeof(void*) && cache.count < MAX_KEPT) {
        *static_cast<void**>(block) = cache.first;
        cache.first = block;
        ++cache.count;
        return;
    }
    ::operator delete(block);
}

std::size_t ItemBlockCache::kept() { return t_blocksEnded ? 0 : threadBlocks().count; }
