/*
 * Computes the matrix product and the hash that stands for a matrix's nine values, which must be
 * refreshed after each direct write to them.
 */
#include "framework/core/matrix.h"

#include <bit>

#include "framework/core/hash.h"

void Matrix3::updateHash()
{
    uint64_t seed = 0;
    for (float value : m_values) {
        // -0.0 and +0.0 must hash alike, as they compare equal.
        if (value == 0.f)
            value = 0.f;
        const auto bits = std::bit_cast<uint32_t>(value);
        const uint8_t bytes[4] = { static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24) };
        const uint64_t valueHash = stdext::hash_bytes(bytes, sizeof(bytes));
        // Shifting the seed into each step makes position count, so the same values in another
        // order normally hash differently.
        seed ^= valueHash + 0x9E3779B9u + (seed << 6) + (seed >> 2);
    }
    m_hash = seed;
}

Matrix3 operator*(const Matrix3& a, const Matrix3& b)
{
    Matrix3 product;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = 0.f;
            for (int k = 0; k < 3; ++k)
                sum += a(i, k) * b(k, j);
            product.m_values[i * 3 + j] = sum;
        }
    }
    // The product began as an identity matrix and still carries that hash.
    product.updateHash();
    return product;
}
