/*
 * Draws random integers and floats from one Mersenne Twister per thread. Both random_range
 * overloads take their bits from randomEngine and accept their bounds in either order.
 */
#include "framework/core/random.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace stdext {

std::mt19937& randomEngine()
{
    // The initializer runs once in each thread that gets here, so drawing needs no lock.
    thread_local std::mt19937 engine = [] {
        std::random_device device;
        std::array<uint32_t, 8> seeds;
        for (auto& seed : seeds)
            seed = device();
        std::seed_seq sequence(seeds.begin(), seeds.end());
        return std::mt19937(sequence);
    }();
    return engine;
}

int random_range(int a, int b)
{
    const int low = std::min(a, b);
    const int high = std::max(a, b);
    auto& engine = randomEngine();
    // Counted in 64 bits because the full int range holds 2^32 values, one more than uint32_t can
    // express. In that case a raw 32-bit output is already uniform and is added to low modulo
    // 2^32.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    if (span > UINT32_MAX)
        return static_cast<int>(static_cast<uint32_t>(low) + static_cast<uint32_t>(engine()));

    // Multiply-and-shift; outputs that fall into the short remainder are drawn again.
    const auto range = static_cast<uint32_t>(span);
    uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * range;
    auto fraction = static_cast<uint32_t>(product);
    if (fraction < range) {
        // This is 2^32 mod range: for range 6 it is 4, so fractions 0 to 3 are redrawn and each
        // result keeps equally many outputs. It is below range, so the test above often spares the
        // division.
        const uint32_t threshold = static_cast<uint32_t>(-range) % range;
        while (fraction < threshold) {
            product = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * range;
            fraction = static_cast<uint32_t>(product);
        }
    }
    return static_cast<int>(static_cast<int64_t>(low) + static_cast<int64_t>(product >> 32));
}

float random_range(float a, float b)
{
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    // The 24 bits left fit a float's significand, so the conversion is exact.
    const auto bits = static_cast<uint32_t>(randomEngine()()) >> 8;
    return low + (high - low) * static_cast<float>(bits) / 16777216.f;
}

} // namespace stdext
