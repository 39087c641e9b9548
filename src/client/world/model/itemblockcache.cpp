#include "client/world/model/itemblockcache.h"

#include <new>
#include <vector>

namespace {

// A description seldom holds more items than this; beyond it blocks go back to the heap.
constexpr std::size_t MAX_KEPT = 4096;

// Blocks of one size: the first size asked for; other sizes pass straight to the heap.
struct ThreadBlocks
{
    std::size_t size{ 0 };
    std::vector<void*> blocks;

    ~ThreadBlocks()
    {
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

std::size_t ItemBlockCache::kept() { return threadBlocks().blocks.size(); }
