#pragma once

#include <cstddef>

// Asks for the first `size` bytes of an object and for the counts just before it, where
// make_shared puts them, ahead of a pass that will release it: a pass over objects that lie
// apart then overlaps their misses instead of taking them one after another. Never faults.
inline void prefetchShared(const void* object, size_t size = 1)
{
    const char* const start = static_cast<const char*>(object);
    __builtin_prefetch(start - sizeof(void*));
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(start + offset);
}
