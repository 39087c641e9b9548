/*
 * Counts 123456 occurrences and records at which of them the counter asks for a log line, and with
 * what suffix.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/repeatcounter.h"

namespace {

TEST(RepeatCounter, LogsTheFirstOccurrenceThenEveryPowerOfTenWithTheCount)
{
    RepeatCounter counter;
    EXPECT_EQ(counter.suffix(), "");
    std::vector<uint64_t> logged;
    std::vector<std::string> suffixes;
    for (int i = 0; i < 123456; ++i) {
        // count() both records the occurrence and tells whether to log it, so it is called exactly
        // once per round.
        if (counter.count()) {
            logged.push_back(counter.occurrences());
            suffixes.push_back(counter.suffix());
        }
    }
    EXPECT_EQ(logged, (std::vector<uint64_t>{ 1, 10, 100, 1000, 10000, 100000 }));
    EXPECT_EQ(suffixes, (std::vector<std::string>{ "", " (repeated 10 times)", " (repeated 100 times)", " (repeated 1000 times)", " (repeated 10000 times)", " (repeated 100000 times)" }));
    // Occurrences that were not logged are counted too.
    EXPECT_EQ(counter.occurrences(), 123456u);
}

} // namespace
