/*
 * Enciphers and deciphers a buffer in place, 8 bytes to a block. encrypt and decrypt first expand
 * the key into a Schedule, then take groups of LANES blocks and finish the rest one at a time
 * through the same templates. Blocks do not affect each other, so the grouping changes the speed
 * and not the result.
 */
#include "framework/net/xtea.h"

namespace xtea {

namespace {

constexpr uint32_t DELTA = 0x9E3779B9;
constexpr int CYCLES = 32;
// Blocks worked on side by side: each block is one long chain of dependent steps, so several
// at once keep the processor busy.
constexpr size_t LANES = 8;

uint32_t load(const uint8_t* bytes)
{
    // Shifts fix the byte order whatever the machine's own is: the bytes 01 02 03 04 give
    // 0x04030201.
    return uint32_t{ bytes[0] } | uint32_t{ bytes[1] } << 8 | uint32_t{ bytes[2] } << 16 | uint32_t{ bytes[3] } << 24;
}

void store(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// The two key terms of each cycle (sum + key word), the same for every block.
struct Schedule
{
    uint32_t first[CYCLES];
    uint32_t second[CYCLES];
};

Schedule makeSchedule(const Key& key)
{
    Schedule schedule;
    uint32_t sum = 0;
    // The sums wrap modulo 2^32. In cycle 0 sum is 0, so first takes key[0]; sum then becomes
    // DELTA, whose bits 11 and 12 are both set, so second takes key[3].
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        schedule.first[cycle] = sum + key[sum & 3];
        sum += DELTA;
        schedule.second[cycle] = sum + key[(sum >> 11) & 3];
    }
    return schedule;
}

template<size_t N>
void encryptBlocks(uint8_t* buffer, const Schedule& s)
{
    uint32_t y[N], z[N];
    for (size_t i = 0; i < N; ++i) {
        y[i] = load(buffer + 8 * i);
        z[i] = load(buffer + 8 * i + 4);
    }
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        for (size_t i = 0; i < N; ++i)
            y[i] += (((z[i] << 4) ^ (z[i] >> 5)) + z[i]) ^ s.first[cycle];
        // Uses the y just updated above, so the two loops cannot be merged across lanes or swapped
        // without changing the cipher text.
        for (size_t i = 0; i < N; ++i)
            z[i] += (((y[i] << 4) ^ (y[i] >> 5)) + y[i]) ^ s.second[cycle];
    }
    for (size_t i = 0; i < N; ++i) {
        store(buffer + 8 * i, y[i]);
        store(buffer + 8 * i + 4, z[i]);
    }
}

template<size_t N>
void decryptBlocks(uint8_t* buffer, const Schedule& s)
{
    uint32_t y[N], z[N];
    for (size_t i = 0; i < N; ++i) {
        y[i] = load(buffer + 8 * i);
        z[i] = load(buffer + 8 * i + 4);
    }
    // Runs the cycles backwards and restores z first: y still holds the value z was mixed with, so
    // the same term is subtracted again.
    for (int cycle = CYCLES - 1; cycle >= 0; --cycle) {
        for (size_t i = 0; i < N; ++i)
            z[i] -= (((y[i] << 4) ^ (y[i] >> 5)) + y[i]) ^ s.second[cycle];
        for (size_t i = 0; i < N; ++i)
            y[i] -= (((z[i] << 4) ^ (z[i] >> 5)) + z[i]) ^ s.first[cycle];
    }
    for (size_t i = 0; i < N; ++i) {
        store(buffer + 8 * i, y[i]);
        store(buffer + 8 * i + 4, z[i]);
    }
}

} // namespace

void encrypt(uint8_t* buffer, size_t size, const Key& key)
{
    const Schedule schedule = makeSchedule(key);
    size_t offset = 0;
    for (; offset + 8 * LANES <= size; offset += 8 * LANES)
        encryptBlocks<LANES>(buffer + offset, schedule);
    // Of 80 bytes, 64 go through the loop above and two single blocks through this one.
    for (; offset + 8 <= size; offset += 8)
        encryptBlocks<1>(buffer + offset, schedule);
}

void decrypt(uint8_t* buffer, size_t size, const Key& key)
{
    const Schedule schedule = makeSchedule(key);
    size_t offset = 0;
    for (; offset + 8 * LANES <= size; offset += 8 * LANES)
        decryptBlocks<LANES>(buffer + offset, schedule);
    for (; offset + 8 <= size; offset += 8)
        decryptBlocks<1>(buffer + offset, schedule);
}

} // namespace xtea
