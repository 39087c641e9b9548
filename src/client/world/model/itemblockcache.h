#pragma once

#include <cstddef>

// Items come and go by the hundred with every map description. Each thread keeps the blocks of
// the items it released and hands them to the next items it makes, instead of a free and a
// malloc per item. A block is an ordinary heap block: any thread may release an item, and the
// blocks a thread keeps are freed when the thread ends.
class ItemBlockCache
{
public:
    static void* take(std::size_t size);
    static void give(void* block, std::size_t size) noexcept;
    // Blocks the calling thread keeps for reuse.
    static std::size_t kept();
};

// The allocator of shared items: every item with its control block is one cached block.
template<typename T>
struct ItemBlockAllocator
{
    using value_type = T;

    ItemBlockAllocator() = default;
    template<typename U>
    ItemBlockAllocator(const ItemBlockAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(ItemBlockCache::take(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) noexcept { ItemBlockCache::give(block, n * sizeof(T)); }

    template<typename U>
    bool operator==(const ItemBlockAllocator<U>&) const noexcept
    {
        return true;
    }
};
