#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// XTEA with 32 cycles over consecutive 8-byte blocks, words little-endian, in place.
// The size must be a multiple of 8. Any thread.
namespace xtea {

using Key = std::array<uint32_t, 4>;

void encrypt(uint8_t* buffer, size_t size, const Key& key);
void decrypt(uint8_t* buffer, size_t size, const Key& key);

} // namespace xtea
