#include "client/world/model/itemblockcache.h"

#include <new>
#include <vector>

namespace {

// A description seldom holds more items than this; beyond it blocks go back to the heap.
constexpr std::size_t MAX_KEPT = 4096;

// Blocks of one size: the first size asked for; other sizes pass straight to the heap.
// Set once the thread's list is gone: items released later in the thread's exit (by other
// thread-local objects, or statics on the main thread) go straight to the heap.
thread_local bool t_blocksEnded = false;

struct ThreadBlocks
{
    std::size_t size{ 0 };
    std::vector<void*> blocks;

    ~ThreadBlocks()
    {
        t_blocksEnded = true;
        for (void* block : blocks)
            ::operator delete(block);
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
    if (size == cache.size && !cache.blocks.empty()) {
        void* block = cache.blocks.back();
        cache.blocks.pop_back();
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
    if (size == cache.size && cache.blocks.size() < MAX_KEPT) {
        try {
            cache.blocks.push_back(block);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    ::operator delete(block);
}

std::size_t ItemBlockCache::kept() { return t_blocksEnded ? 0 : threadBlocks().blocks.size(); }
