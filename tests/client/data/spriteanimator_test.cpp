/*
 * Drives SpriteAnimator with a clock set by hand, so each phase change happens at a known
 * millisecond. An AnimationBlock is turned into a stream that read() parses, place() then puts the
 * animator at a chosen phase and time, setMillis() moves g_clock, and getPhase() catches up with
 * it. The order matters, because getPhase() changes the stored phase and remaining time as it
 * reads the clock. The clock is global, so the fixture sets it back to 0 after each test.
 */
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "client/data/animationblock.h"
#include "client/data/spriteanimator.h"
#include "framework/core/clock.h"
#include "framework/core/exception.h"

// Gives the tests the animator's stored state. phase() reads it as it stands, whereas getPhase()
// first advances it to the current clock.
class SpriteAnimatorTestAccess
{
public:
    // Sets the three values that stepping works from: the phase, the milliseconds left in it, and
    // the time from which they are counted. The casts cut larger values, so the phase must fit 8
    // bits and the remaining time 16.
    static void place(SpriteAnimator& animator, int phase, int remaining, int64_t lastUpdate)
    {
        animator.m_phase = static_cast<uint8_t>(phase);
        animator.m_remaining = static_cast<uint16_t>(remaining);
        animator.m_lastUpdate = lastUpdate;
    }
    static int remaining(const SpriteAnimator& animator) { return animator.m_remaining; }
    static int phase(const SpriteAnimator& animator) { return animator.m_phase; }
    static int8_t loopCount(const SpriteAnimator& animator) { return animator.m_loopCount; }
    static int8_t startPhase(const SpriteAnimator& animator) { return animator.m_startPhase; }
};

namespace {

using Access = SpriteAnimatorTestAccess;

// The clock takes microseconds, while the animator's durations are in milliseconds.
void setMillis(int64_t millis) { g_clock.setFrameMicros(millis * 1000); }

class SpriteAnimatorTest : public ::testing::Test
{
protected:
    void TearDown() override { setMillis(0); }

    // Phases of fixed length (min = max).
    static SpriteAnimator make(std::vector<uint32_t> lengths, int32_t loopCount, bool async = true, int8_t startPhase = 0)
    {
        AnimationBlock block;
        // The flag is inverted in the file: 0 means asynchronous.
        block.asyncFlag = async ? 0 : 1;
        block.loopCount = loopCount;
        block.startPhase = startPhase;
        for (const uint32_t length : lengths)
            block.durations.emplace_back(length, length);
        SpriteAnimator animator;
        animator.read(static_cast<int>(lengths.size()), block.stream());
        return animator;
    }
};

TEST_F(SpriteAnimatorTest, ReadsTheFileBlock)
{
    AnimationBlock block;
    block.asyncFlag = 1;
    block.loopCount = 0x1FF; // only the low byte counts, as a signed value
    block.startPhase = 2;
    // Durations keep their low 16 bits, so 0x10000 + 50 reads as 50 and 0x20000 + 40 as 40. The
    // minimums are then 0, 50 and 30.
    block.durations = { { 0, 10 }, { 0x10000 + 50, 60 }, { 30, 0x20000 + 40 } };
    SpriteAnimator animator;
    animator.read(3, block.stream());

    EXPECT_FALSE(animator.isAsync());
    EXPECT_EQ(Access::loopCount(animator), -1);
    EXPECT_EQ(Access::startPhase(animator), 2);
    EXPECT_EQ(Access::phase(animator), 2);
    EXPECT_EQ(animator.getPhaseCount(), 3);
    EXPECT_EQ(animator.getLoopType(), SpriteAnimator::Counted);
    ASSERT_EQ(animator.getDurations().size(), 3u);
    EXPECT_EQ(animator.getDurations()[1].min, 50);
    EXPECT_EQ(animator.getDurations()[2].max, 40);
    // A minimum of 0 is replaced by the next phase's minimum, not kept as the smallest.
    EXPECT_EQ(animator.getMinDuration(), 30);
    EXPECT_FALSE(animator.isComplete());

    // Nothing but the flag differs from the first read, so the change in isAsync() comes from it
    // alone.
    block.asyncFlag = 0;
    SpriteAnimator async;
    async.read(3, block.stream());
    EXPECT_TRUE(async.isAsync());
}

TEST_F(SpriteAnimatorTest, ACutBlockThrowsTheStreamError)
{
    AnimationBlock block;
    block.durations = { { 100, 100 }, { 100, 100 } };
    SpriteAnimator animator;
    EXPECT_THROW(animator.read(2, block.stream(1)), stdext::exception);
    EXPECT_THROW(animator.read(3, block.stream()), stdext::exception) << "more phases than the block holds";
}

TEST_F(SpriteAnimatorTest, StartPhaseIsKeptWithinThePhases)
{
    // A start of -1 leaves the choice of phase to the animator, so it is repeated: a single round
    // could miss a phase outside the range.
    for (int round = 0; round < 50; ++round) {
        auto animator = make({ 100, 100, 100, 100 }, 0, true, -1);
        EXPECT_LT(Access::phase(animator), 4);
    }
    // A start past the end would index past the durations: it becomes the last phase.
    auto late = make({ 100, 100, 100 }, 0, true, 7);
    EXPECT_EQ(Access::phase(late), 2);
}

TEST_F(SpriteAnimatorTest, OvershootIsCarriedIntoTheNextPhase)
{
    auto animator = make({ 100, 200, 300 }, 0);
    const int64_t t = 10000;
    Access::place(animator, 0, 100, t);

    struct Step
    {
        int64_t at;
        int phase;
        int remaining;
    };
    // The steps build on each other. At T+350, 250 ms have passed since phase 1 began with 200, so
    // 50 ms are carried over and phase 2 has 300 - 50 = 250 left. Those run out exactly at T+600.
    const Step steps[] = {
        { t + 50, 0, 50 },
        { t + 50, 0, 50 }, // the same time changes nothing
        { t + 100, 1, 200 },
        { t + 350, 2, 250 },
        { t + 600, 0, 100 }, // endless: back to the first phase
    };
    for (const auto& step : steps) {
        setMillis(step.at);
        EXPECT_EQ(animator.getPhase(), step.phase) << "at T+" << step.at - t;
        EXPECT_EQ(Access::remaining(animator), step.remaining) << "at T+" << step.at - t;
    }
}

TEST_F(SpriteAnimatorTest, PhaseSequencesOfTheLoopKinds)
{
    struct Case
    {
        const char* what;
        int32_t loopCount;
        int startPhase;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "ping-pong turns at both ends", -1, 2, { 1, 0, 1, 2, 1 } },
        { "two loops end on the last phase", 2, 0, { 1, 2, 0, 1, 2, 2, 2 } },
        { "one loop", 1, 0, { 1, 2, 2 } },
        { "endless", 0, 1, { 2, 0, 1, 2, 0 } },
    };
    for (const auto& c : cases) {
        auto animator = make({ 100, 100, 100 }, c.loopCount);
        int64_t now = 5000;
        // The start phase is placed here and not passed to make(), so that each case begins with a
        // full 100 ms at a known time.
        Access::place(animator, c.startPhase, 100, now);
        std::vector<int> seen;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // One step is exactly one phase length, so each read moves on by one phase. Ping-pong
            // from phase 2 gives 1, 0, then turns to 1, 2 and turns again to 1.
            now += 100;
            setMillis(now);
            seen.push_back(animator.getPhase());
        }
        EXPECT_EQ(seen, c.expected) << c.what;
        // Of these cases, those with a positive loop count complete. Ping-pong and endless
        // animations keep running.
        EXPECT_EQ(animator.isComplete(), c.loopCount > 0) << c.what;
    }
}

// With one phase there is no neighbour on either side to turn to, so the animator stays at phase 0
// and reports itself complete.
TEST_F(SpriteAnimatorTest, ASinglePhasePingPongCompletesInsteadOfLeavingThePhases)
{
    auto animator = make({ 100 }, -1);
    Access::place(animator, 0, 100, 1000);
    setMillis(1100);
    EXPECT_EQ(animator.getPhase(), 0);
    EXPECT_TRUE(animator.isComplete());
}

TEST_F(SpriteAnimatorTest, ASynchronisedAnimatorThatFallsBehindFollowsTheClock)
{
    auto animator = make({ 100, 200, 300 }, 0, false);
    // Phase 0 ends at 1100; at 1400 even phase 1 would be over: the total of 600 decides,
    // 1400 mod 600 = 200 lies in phase 1 (100 to 300) with 100 left.
    Access::place(animator, 0, 100, 1000);
    setMillis(1400);
    EXPECT_EQ(animator.getPhase(), 1);
    EXPECT_EQ(Access::remaining(animator), 100);

    // The same overshoot with an async animator just moves on.
    auto async = make({ 100, 200, 300 }, 0, true);
    Access::place(async, 0, 100, 1000);
    setMillis(1400);
    EXPECT_EQ(async.getPhase(), 1);
    // The overshoot of 300 ms is longer than the 200 ms of phase 1. The remaining time stops at 0
    // instead of going negative, and the phase moves on by one, not two.
    EXPECT_EQ(Access::remaining(async), 0);
}

TEST_F(SpriteAnimatorTest, ResetFindsThePhaseOfTheClock)
{
    auto animator = make({ 100, 200, 300 }, 0);
    const struct
    {
        int64_t now;
        int phase;
        int remaining;
    } cases[] = { { 0, 0, 100 }, { 99, 0, 1 }, { 100, 1, 200 }, { 599, 2, 1 }, { 600 * 7 + 350, 2, 250 } };
    // reset() needs no place() before it, because the position follows from the clock modulo the
    // total of 600. For example 600 * 7 + 350 leaves 350, which is 50 ms into phase 2 with 250
    // left. A time on a boundary, such as 100, belongs to the later phase.
    for (const auto& c : cases) {
        setMillis(c.now);
        animator.reset();
        EXPECT_EQ(Access::phase(animator), c.phase) << c.now;
        EXPECT_EQ(Access::remaining(animator), c.remaining) << c.now;
    }
}

TEST_F(SpriteAnimatorTest, PhaseAtFollowsTheTimerAndRestartsIt)
{
    const auto animator = make({ 100, 100, 100 }, 0);
    const struct
    {
        int64_t elapsed;
        int phase;
        bool restarted;
    } cases[] = {
        { 0, 0, false },
        { 49, 0, false },
        { 50, 1, false },
        { 99, 1, false },
        { 100, 2, false },
        { 149, 2, false },
        { 150, 2, true },
        { 1000, 2, true },
    };
    for (const auto& c : cases) {
        const int64_t start = 20000;
        setMillis(start + c.elapsed);
        // Each case gets a fresh timer because getPhaseAt() may change it. At factor 2 the phases
        // last 50 ms each, so from 150 ms on the last phase is returned, the start moves to the
        // current time and the stopped flag is cleared.
        AnimationTimer timer{ start, true };
        EXPECT_EQ(animator.getPhaseAt(timer, 2.0f), c.phase) << c.elapsed;
        EXPECT_EQ(timer.start, c.restarted ? start + c.elapsed : start) << c.elapsed;
        EXPECT_EQ(timer.stopped, !c.restarted) << c.elapsed;
    }

    // Fractions are cut at each step: 100 / 3 gives 33, then 66, then 99.
    setMillis(20066);
    // With uncut thirds phase 1 would last until 66.67 ms and 66 ms would still lie in it. With
    // the cut it ends at 66, which gives phase 2.
    AnimationTimer timer{ 20000, false };
    EXPECT_EQ(animator.getPhaseAt(timer, 3.0f), 2);

    // A factor of zero stretches the first phase without end instead of overflowing.
    setMillis(5000000);
    AnimationTimer frozen{ 0, false };
    EXPECT_EQ(animator.getPhaseAt(frozen, 0.0f), 0);
    EXPECT_EQ(frozen.start, 0);
}

TEST_F(SpriteAnimatorTest, RandomDurationsStayWithinTheirBounds)
{
    AnimationBlock block;
    block.durations = { { 100, 200 }, { 100, 200 } };
    SpriteAnimator animator;
    animator.read(2, block.stream());
    std::set<int> seen;
    int64_t now = 1000;
    for (int round = 0; round < 200; ++round) {
        // Nothing is left of phase 0, so the 1 ms step below enters phase 1 with an overshoot of
        // 1. A drawn length of 100 to 200 therefore leaves 99 to 199.
        Access::place(animator, 0, 0, now);
        now += 1;
        setMillis(now);
        ASSERT_EQ(animator.getPhase(), 1);
        const int left = Access::remaining(animator);
        ASSERT_GE(left, 99);
        ASSERT_LE(left, 199);
        seen.insert(left);
    }
    EXPECT_GT(seen.size(), 1u) << "a range is drawn, not one end of it";
}

} // namespace
