#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The program-wide 64-bit FNV-1a hash. libstdc++'s std::hash is not FNV-1a, so every
// text-keyed map and every cached hash of ours goes through these functions instead.
namespace stdext {

inline constexpr uint64_t FNV1A_OFFSET_BASIS = 0xcbf29ce484222325ULL;
inline constexpr uint64_t FNV1A_PRIME = 0x100000001b3ULL;

// Pass a previous result as `state` to hash several pieces as one byte sequence.
constexpr uint64_t hash_string(std::string_view text, uint64_t state = FNV1A_OFFSET_BASIS) noexcept
{
    for (const char c : text) {
        state ^= static_cast<uint8_t>(c);
        state *= FNV1A_PRIME;
    }
    return state;
}

inline uint64_t hash_bytes(const void* data, size_t size, uint64_t state = FNV1A_OFFSET_BASIS) noexcept
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        state ^= bytes[i];
        state *= FNV1A_PRIME;
    }
    return state;
}

// Hasher for unordered containers keyed by text; transparent so lookups by string_view
// or literal need no temporary std::string.
struct string_hash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return hash_string(text); }
    size_t operator()(const std::string& text) const noexcept { return hash_string(text); }
    size_t operator()(const char* text) const noexcept { return hash_string(text); }
};

} // namespace stdext
