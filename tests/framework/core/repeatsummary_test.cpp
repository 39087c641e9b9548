#include <gtest/gtest.h>

#include <string>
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

} // namespace
