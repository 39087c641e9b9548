/*
 * Checks a missile's life from the path it is given to its removal from the map's floor list. The
 * tests set the frame clock by hand and poll the dispatcher, so expiry can be pinned to a single
 * millisecond without waiting. Missiles are handed to the global map, which is emptied after each
 * test.
 */
#include <memory>

#include <gtest/gtest.h>

#include "client/data/thingtypemanager.h"
#include "client/world/model/map.h"
#include "client/world/model/missile.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"

namespace {

void runDispatcherUntil(int64_t millis)
{
    // The clock takes microseconds and must be set before the poll, which decides by it which
    // events are due.
    g_clock.setFrameMicros(millis * 1000);
    g_dispatcher.poll();
}

class MissileTest : public WorldFixture
{
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        initWorldForTests();
    }

    void TearDown() override
    {
        // The map is emptied while the fixture's world is still up, before the base class takes it
        // down.
        g_map.clean();
        WorldFixture::TearDown();
    }

    // A missile of the sample set flying from `from` to `to`, handed to the map.
    static MissilePtr shoot(const Position& from, const Position& to)
    {
        auto missile = Missile::create();
        missile->setId(1);
        missile->setPath(from, to);
        g_map.addThing(missile, from);
        return missile;
    }
};

TEST_F(MissileTest, FlightTimeDirectionAndDistanceFollowThePath)
{
    const Position from(100, 100, 7);
    const struct
    {
        const char* what;
        int dx, dy;
        // Milliseconds, matching 150 times the square root of the path length in tiles, cut to a
        // whole number: 3 by 4 has length 5, and 150 * 2.236 gives 335.
        int duration;
        // Path length with the fraction dropped, so the diagonal of 2.83 tiles counts as 2.
        int distance;
        // Column 0 to 2 runs west to east and row 0 to 2 north to south. A steep path snaps to the
        // straight direction: -1, 3 gives 1, 2, plain south.
        int patternX, patternY;
        // Pixels, at 32 to a tile.
        int deltaX, deltaY;
    } cases[] = {
        { "one tile east", 1, 0, 150, 1, 2, 1, 32, 0 },
        { "one tile north", 0, -1, 150, 1, 1, 0, 0, -32 },
        { "two tiles west", -2, 0, 212, 2, 0, 1, -64, 0 },
        { "3 by 4 south-east", 3, 4, 335, 5, 2, 2, 96, 128 },
        { "diagonal north-west", -2, -2, 252, 2, 0, 0, -64, -64 },
        { "steep south-west", -1, 3, 266, 3, 1, 2, -32, 96 },
    };
    for (const auto& c : cases) {
        // Winds the clock back to the same start for each case; the previous missile has already
        // expired, so the count of 1 below is exact.
        runDispatcherUntil(T0);
        const auto missile = shoot(from, from.translated(c.dx, c.dy));
        EXPECT_EQ(static_cast<int>(missile->getDuration()), c.duration) << c.what;
        EXPECT_EQ(missile->getDistance(), c.distance) << c.what;
        EXPECT_EQ(missile->getPatternX(), c.patternX) << c.what;
        EXPECT_EQ(missile->getPatternY(), c.patternY) << c.what;
        EXPECT_EQ(missile->getDelta(), Point(c.deltaX, c.deltaY)) << c.what;
        EXPECT_EQ(missile->getPosition(), from) << c.what;

        // One millisecond early the missile must still be listed; at the full duration it must be
        // gone.
        runDispatcherUntil(T0 + c.duration - 1);
        EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u) << c.what;
        runDispatcherUntil(T0 + c.duration);
        EXPECT_TRUE(g_map.getFloorMissiles(7).empty()) << c.what;
    }
}

TEST_F(MissileTest, AZeroLengthPathLeavesAtTheNextPass)
{
    runDispatcherUntil(T0);
    const Position at(100, 100, 7);
    const auto missile = shoot(at, at);
    EXPECT_EQ(missile->getDuration(), 0.0f);
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    // The clock has not moved: a duration of zero still waits for a dispatcher pass instead of
    // ending inside addThing.
    g_dispatcher.poll();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

TEST_F(MissileTest, IdsOutsideTheMissileTypesBecome0)
{
    const auto missile = Missile::create();
    const uint32_t types = static_cast<uint32_t>(g_things.getThingTypes(ThingCategoryMissile).size());
    const struct
    {
        uint32_t id;
        uint32_t expected;
    } cases[] = { { 1, 1 }, { types, 0 }, { 1, 1 }, { 0, 0 }, { 1, 1 }, { 0x10001, 0 } };
    for (const auto& c : cases) {
        missile->setId(c.id);
        EXPECT_EQ(missile->getId(), c.expected) << c.id;
    }
    // The last case leaves the id at 0, which cannot be drawn.
    EXPECT_FALSE(missile->canDraw());
}

} // namespace
