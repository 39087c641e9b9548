#include "client/world/model/itemblockcache.h"

#include <new>

namespace {

// A description seldom holds more items than this; beyond it blocks go back to the heap.
constexpr std::size_t MAX_KEPT = 4096;

}

// Made with the first block the thread keeps; items released later in the thread's exit (by other
// thread-local objects, or statics on the main thread) go straight to the heap.
struct ItemBlockCache::ThreadEnd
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

void* ItemBlockCache::takeSlow(std::size_t size)
{
    Blocks& blocks = t_blocks;
    if (blocks.size == 0 && !blocks.ended)
        blocks.size = size;
    return ::operator new(size);
}

void ItemBlockCache::giveSlow(void* block, std::size_t size) noexcept
{
    Blocks& blocks = t_blocks;
    if (!blocks.ended && blocks.room == 0) {
        if (blocks.size == 0)
            blocks.size = size;
        if (blocks.size >= sizeof(void*)) {
            static thread_local ThreadEnd end;
            blocks.room = MAX_KEPT;
        }
    }
    if (size == blocks.size && blocks.count < blocks.room) {
        keep(blocks, block);
        return;
    }
    ::operator delete(block);
}
