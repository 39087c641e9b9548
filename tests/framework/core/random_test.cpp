/*
 * Checks the random ranges for int and float and the engine kept for each thread. The values are
 * random, so the tests check bounds and rough frequencies over many draws, not exact results.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <thread>

#include "framework/core/random.h"

namespace {

TEST(RandomRange, IntStaysWithinBothBoundsWhateverTheirOrder)
{
    EXPECT_EQ(stdext::random_range(7, 7), 7);
    std::array<int, 10> seen{};
    for (int i = 0; i < 5000; ++i) {
        // The bounds are given in reverse on purpose.
        const int value = stdext::random_range(10, 1);
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 10);
        ++seen[value - 1];
    }
    // 5000 draws over 10 values average 500 each; 350 leaves ample room for chance.
    for (const int count : seen)
        EXPECT_GT(count, 350) << "every value of a small range turns up about equally often";
}

TEST(RandomRange, IntFullRangeAndExtremes)
{
    bool negative = false, positive = false;
    for (int i = 0; i < 200; ++i) {
        // The width of this range overflows int.
        const int value = stdext::random_range(INT_MIN, INT_MAX);
        negative |= value < 0;
        positive |= value > 0;
    }
    EXPECT_TRUE(negative && positive);
    for (int i = 0; i < 200; ++i) {
        const int value = stdext::random_range(INT_MAX - 1, INT_MAX);
        ASSERT_TRUE(value == INT_MAX - 1 || value == INT_MAX);
    }
}

TEST(RandomRange, FloatIsHalfOpen)
{
    EXPECT_EQ(stdext::random_range(2.5f, 2.5f), 2.5f);
    for (int i = 0; i < 5000; ++i) {
        // Also reversed: -1 can be drawn, 1 cannot.
        const float value = stdext::random_range(1.f, -1.f);
        ASSERT_GE(value, -1.f);
        ASSERT_LT(value, 1.f);
    }
}

TEST(RandomEngine, OnePerThread)
{
    const std::mt19937* mine = &stdext::randomEngine();
    EXPECT_EQ(mine, &stdext::randomEngine());
    const std::mt19937* other = nullptr;
    // Joined before the pointer is read, and the pointer is compared but not dereferenced.
    std::thread([&other] { other = &stdext::randomEngine(); }).join();
    EXPECT_NE(mine, other);
}

} // namespace
