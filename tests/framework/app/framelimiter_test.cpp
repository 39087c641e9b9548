#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app/graphicalapplication.h"
#include "framework/core/framelimiter.h"

TEST(FrameLimiter, SleepLeavesOneMillisecondOfTheBudget)
{
    struct Case
    {
        uint16_t limit;
        int64_t lastFrame;
        int64_t now;
        int32_t expected;
    };
    const Case cases[] = {
        { 60, 0, 5000, 10666 },         // 16666 us budget, 5000 used, 1000 kept
        { 1000, 0, 0, 0 },              // the whole budget is the millisecond kept
        { 30, 100000, 150000, -17667 }, // over budget: no sleep
        { 1, 0, 0, 999000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameLimiter::sleepMicros(c.limit, c.lastFrame, c.now), c.expected) << "limit " << c.limit;
}

TEST(FrameLimiter, TargetWinsOverMaximumAndResetGivesItBack)
{
    FrameLimiter limiter;
    EXPECT_EQ(limiter.getTargetFps(), 60);
    EXPECT_EQ(limiter.getMaxFps(), 0);
    limiter.setMaxFps(144);
    limiter.setTargetFps(30);
    EXPECT_EQ(limiter.getTargetFps(), 30);
    limiter.resetTargetFps();
    EXPECT_EQ(limiter.getTargetFps(), 0);
    EXPECT_EQ(limiter.getMaxFps(), 144);
}

// Counts frames until a second is completed; the paced loop cannot exceed its limit.
TEST(FrameLimiter, CountsFramesOfACompletedSecond)
{
    FrameLimiter unpaced;
    unpaced.setTargetFps(0);
    int frames = 0;
    while (!unpaced.checkFrame())
        ++frames;
    // The counter is 16 bits wide, as the scripts read it.
    EXPECT_EQ(unpaced.getFps(), static_cast<uint16_t>(frames + 1));

    FrameLimiter paced;
    paced.setTargetFps(50);
    while (!paced.checkFrame()) { }
    EXPECT_GT(paced.getFps(), 0);
    // 19 ms slept per frame at least: never more than 1000 / 19 frames in a second.
    EXPECT_LE(paced.getFps(), 53);
}

// The main loop sets the logic loop's target while the logic loop paces by it, and Lua reads
// the counts meanwhile: the thread sanitizer run checks that this is no data race.
TEST(FrameLimiter, LimitsChangeWhileAnotherThreadPaces)
{
    FrameLimiter limiter;
    limiter.setTargetFps(0);
    std::atomic<bool> stop{ false };
    std::atomic<int> frames{ 0 };
    std::thread pacer([&] {
        while (!stop) {
            limiter.checkFrame();
            ++frames;
        }
    });
    // Unpaced (0) or nearly so (1000 fps sleeps nothing but the kept millisecond).
    for (int i = 0; i < 2000 || frames < 100; ++i) {
        limiter.setTargetFps(i % 2 == 0 ? 1000 : 0);
        limiter.setMaxFps(static_cast<uint16_t>(i));
        // What Lua's g_app.getProcessingFps does meanwhile.
        [[maybe_unused]] const uint16_t fps = limiter.getFps();
    }
    limiter.setTargetFps(0);
    stop = true;
    pacer.join();
    EXPECT_GE(frames.load(), 100);
    EXPECT_EQ(limiter.getTargetFps(), 0);
}

TEST(GraphicalApplicationFps, GettersReturnTheWholeRate)
{
    GraphicalApplication app;
    app.setMaxFps(300);
    EXPECT_EQ(app.getMaxFps(), 300);
    app.setTargetFps(0);
    EXPECT_EQ(app.getTargetFps(), 0);
    app.setTargetFps(260);
    EXPECT_EQ(app.getTargetFps(), 260);
}
