#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/core/repeatsummary.h"
#include "support/logcapture.h"

namespace {

// Only the closing line is the summary's own: the first occurrence is the caller's to log.
TEST(RepeatSummary, TellsTheOccurrencesAfterTheFirstWhenTheScopeEnds)
{
    testlog::LogCapture log;
    for (const auto& [occurrences, closing] : std::vector<std::pair<int, std::string>>{ { 0, "" }, { 1, "" }, { 2, "1 more" }, { 30000, "29999 more" } }) {
        SCOPED_TRACE(occurrences);
        {
            RepeatSummary summary(Fw::LogWarning, "{} more");
            for (int i = 0; i < occurrences; ++i)
                EXPECT_EQ(summary.first(), i == 0);
        }
        EXPECT_EQ(log.take(), closing.empty() ? std::vector<std::string>{} : std::vector<std::string>{ closing });
    }

    // A flush tells what was held back and starts anew: the next occurrence is a first again.
    RepeatSummary summary(Fw::LogWarning, "{} more");
    summary.first();
    summary.first();
    summary.flush();
    EXPECT_EQ(log.take(), std::vector<std::string>{ "1 more" });
    EXPECT_TRUE(summary.first());
}

// Faults far below one unit of input ask the thread's scope: each kind gives its first case and,
// when the scope ends, one count; without a scope (or on another thread) every case is logged.
TEST(RepeatScope, CountsEachKindOfFaultOnItsThreadUntilTheScopeEnds)
{
    testlog::LogCapture log;
    const auto fault = [](const char* rest) { return RepeatScope::first(Fw::LogWarning, rest); };
    EXPECT_TRUE(fault("{} more a"));
    EXPECT_TRUE(fault("{} more a"));
    {
        RepeatScope scope;
        EXPECT_TRUE(fault("{} more a"));
        EXPECT_TRUE(fault("{} more b"));
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(fault("{} more a"));
            EXPECT_FALSE(fault("{} more b"));
        }
        bool elsewhere = false;
        std::thread([&] { elsewhere = fault("{} more a"); }).join();
        EXPECT_TRUE(elsewhere);
        {
            // An inner scope counts for itself and leaves the outer one's counts alone.
            RepeatScope inner;
            EXPECT_TRUE(fault("{} more a"));
            EXPECT_FALSE(fault("{} more a"));
        }
        EXPECT_EQ(log.take(), std::vector<std::string>{ "1 more a" });
        EXPECT_FALSE(fault("{} more a"));
    }
    EXPECT_EQ(log.take(), (std::vector<std::string>{ "4 more a", "3 more b" }));
    EXPECT_TRUE(fault("{} more a"));
}

} // namespace
