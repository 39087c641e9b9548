#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "framework/core/hash.h"

// The hash helpers that draw-state batching rests on. Values are hashed as their
// little-endian bytes so that a hash never depends on the host's byte order.
namespace stdext {

template<typename T>
requires(std::is_integral_v<T> || std::is_same_v<T, float>)
    uint64_t fnvHash(T value)
noexcept
{
    using Bits = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, float>, uint32_t, T>>;
    if constexpr (std::is_same_v<T, float>) {
        // -0.0 equals +0.0, so both must hash alike.
        if (value == 0.f)
            value = 0.f;
    }
    const auto bits = std::bit_cast<Bits>(value);
    uint8_t bytes[sizeof(Bits)];
    for (size_t i = 0; i < sizeof(Bits); ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return hash_bytes(bytes, sizeof(bytes));
}

// Mixes a value that is already a hash into the seed.
inline void hashMix(uint64_t& seed, uint64_t value) noexcept
{
    seed ^= value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

template<typename T>
void hashCombine(uint64_t& seed, T value) noexcept
{
    hashMix(seed, fnvHash(value));
}

// Cheap spreading of a point's two integers; the products wrap as 32-bit integers.
inline uint64_t pointHash(int x, int y) noexcept
{
    const auto spread = [](int v) {
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v) * 76963u)));
    };
    return ((spread(x) ^ 0x1e8537ULL) * 54059ULL) ^ spread(y);
}

} // namespace stdext
