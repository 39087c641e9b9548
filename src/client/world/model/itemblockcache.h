#pragma once

#include <cstddef>

// Items come and go by the hundred with every map description. Each thread keeps the blocks of
// the items it released and hands them to the next items it makes, instead of a free and a
// malloc per item. A block is an ordinary heap block: any thread may release an item, and the
// blocks a thread keeps are freed when the thread ends.
class ItemBlockCache
{
public:
    // In line: every item of a description takes a block and gives one back.
    static void* take(std::size_t size)
    {
        Blocks& blocks = t_blocks;
        if (size == blocks.size && blocks.first) {
            void* block = blocks.first;
            blocks.first = *static_cast<void**>(block);
            --blocks.count;
            return block;
        }
        return takeSlow(size);
    }
    static void give(void* block, std::size_t size) noexcept
    {
        Blocks& blocks = t_blocks;
        if (size == blocks.size && blocks.count < blocks.room) {
            keep(blocks, block);
            return;
        }
        giveSlow(block, size);
    }
    // Blocks the calling thread keeps for reuse.
    static std::size_t kept() { return t_blocks.count; }

private:
    // Blocks of one size, the first size asked for (other sizes pass straight to the heap), kept in
    // a list threaded through the blocks themselves. No block is kept (`room` is 0) until the
    // thread has what frees them when it ends, nor after it did.
    struct Blocks
    {
        std::size_t size;
        void* first;
        std::size_t count;
        std::size_t room;
        bool ended;
    };
    struct ThreadEnd;

    static void keep(Blocks& blocks, void* block)
    {
        *static_cast<void**>(block) = blocks.first;
        blocks.first = block;
        ++blocks.count;
    }
    static void* takeSlow(std::size_t size);
    static void giveSlow(void* block, std::size_t size) noexcept;

    static inline constinit thread_local Blocks t_blocks{};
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
