#pragma once

#include <cstddef>
#include <new>

// Objects of a kind that come and go by the hundred (the items and creatures of map descriptions
// and what they own) reuse the blocks of released ones: each thread keeps the blocks of the
// objects of the kind it released and hands them to the next ones it makes, instead of a free and
// a malloc per object. A block is an ordinary heap block: any thread may release an object, and
// the blocks a thread keeps are freed when the thread ends.
template<typename Kind>
class BlockCache
{
public:
    // In line: every object of the kind takes a block and gives one back.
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
    // A thread keeps no more than this of a kind; beyond it blocks go back to the heap.
    static constexpr std::size_t MAX_KEPT_BYTES = 512 * 1024;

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

    // Made with the first block the thread keeps; objects released later in the thread's exit (by
    // other thread-local objects, or statics on the main thread) go straight to the heap.
    struct ThreadEnd
    {
        ~ThreadEnd()
        {
            Blocks& blocks = t_blocks;
            blocks.ended = true;
            blocks.room = 0;
            blocks.count = 0;
            while (blocks.first) {
                void* block = blocks.first;
                blocks.first = *static_cast<void**>(block);
                ::operator delete(block);
            }
        }
    };

    static void keep(Blocks& blocks, void* block)
    {
        *static_cast<void**>(block) = blocks.first;
        blocks.first = block;
        ++blocks.count;
    }

    [[gnu::noinline]] static void* takeSlow(std::size_t size)
    {
        Blocks& blocks = t_blocks;
        if (blocks.size == 0 && !blocks.ended)
            blocks.size = size;
        return ::operator new(size);
    }

    [[gnu::noinline]] static void giveSlow(void* block, std::size_t size) noexcept
    {
        Blocks& blocks = t_blocks;
        if (!blocks.ended && blocks.room == 0) {
            if (blocks.size == 0)
                blocks.size = size;
            if (blocks.size >= sizeof(void*)) {
                static thread_local ThreadEnd end;
                blocks.room = MAX_KEPT_BYTES / blocks.size;
            }
        }
        if (size == blocks.size && blocks.count < blocks.room) {
            keep(blocks, block);
            return;
        }
        ::operator delete(block);
    }

    static inline constinit thread_local Blocks t_blocks{};
};

// The allocator of shared objects of a kind (std::allocate_shared): every object with its control
// block is one cached block.
template<typename T, typename Kind = T>
struct BlockAllocator
{
    using value_type = T;

    BlockAllocator() = default;
    template<typename U>
    BlockAllocator(const BlockAllocator<U, Kind>&) noexcept
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(BlockCache<Kind>::take(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) noexcept { BlockCache<Kind>::give(block, n * sizeof(T)); }

    template<typename U>
    bool operator==(const BlockAllocator<U, Kind>&) const noexcept
    {
        return true;
    }
};
