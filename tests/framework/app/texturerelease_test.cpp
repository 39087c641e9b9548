#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"

// The game's texture release runs from the logic tick every 2000 ms of the application clock.
TEST(TextureReleaseStep, PollRunsItEveryTwoSecondsOfTheClock)
{
    std::vector<int64_t> runs;
    g_app.setTextureReleaseStep([&runs](int64_t now) { runs.push_back(now); });

    // Well below the Lua collection interval, which this test has no state for.
    const int64_t start = 100'000;
    for (const int64_t at : { start, start + 1, start + 1999, start + 2000, start + 3999, start + 4100 }) {
        g_clock.setFrameMicros(at * 1000);
        g_app.poll();
    }
    g_app.setTextureReleaseStep(nullptr);

    EXPECT_THAT(runs, ::testing::ElementsAre(start, start + 2000, start + 4100));
}
