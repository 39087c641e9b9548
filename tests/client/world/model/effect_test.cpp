/*
 * Checks how long a magic effect plays, when it leaves its tile, and which ids, positions and
 * sprite patterns it accepts. The fixture installs effect types with known phases, and some also
 * get an animator. A test sets the animation feature, gives the effect its id and puts it on a
 * tile, which starts its play time. Time moves only when a test sets the clock, and polling the
 * dispatcher then runs the removals that have come due, so the limits can be checked to the
 * millisecond.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appearances.pb.h"
#include "client/data/animationblock.h"
#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypetestaccess.h"
#include "client/session/game.h"
#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"

namespace {

// The ids of the types installed in SetUp. The number 33 itself matters: it has the same ten
// phases as 34 but plays four times as long.
constexpr uint16_t SLOW_EFFECT = 33;
constexpr uint16_t PLAIN_EFFECT = 34;
constexpr uint16_t ANIMATED_EFFECT = 35;
constexpr uint16_t ENDLESS_EFFECT = 38;

// Phases of 100 to 200, 100 to 300 and 50 to 150 ms, played twice: 1300 ms.
std::unique_ptr<SpriteAnimator> twiceRunAnimator()
{
    AnimationBlock block;
    // The expected time takes the upper limit of each phase: 200 + 300 + 150 = 650 ms, twice.
    block.loopCount = 2;
    block.durations = { { 100, 200 }, { 100, 300 }, { 50, 150 } };
    auto animator = std::make_unique<SpriteAnimator>();
    // The phase count is passed apart from the stream and has to match the number of durations
    // above.
    animator->read(3, block.stream());
    return animator;
}

// Phases of at most 200 and 300 ms that repeat for ever, as appearances may describe them.
std::unique_ptr<SpriteAnimator> endlessAnimator()
{
    lumecast::protobuf::appearances::SpriteAnimation animation;
    animation.set_loop_type(lumecast::protobuf::appearances::ANIMATION_LOOP_TYPE_INFINITE);
    // Only the upper limits differ. One pass at those limits is 200 + 300 = 500 ms, which is when
    // the endless effect is expected to go.
    for (const uint32_t max : { 200u, 300u }) {
        auto* phase = animation.add_sprite_phase();
        phase->set_duration_min(100);
        phase->set_duration_max(max);
    }
    auto animator = std::make_unique<SpriteAnimator>();
    animator->readAnimation(animation);
    return animator;
}

class EffectTest : public WorldFixture
{
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the world is used.
        if (HasFatalFailure())
            return;
        initWorldForTests();
        // Without an animator a frame lasts 75 ms, so ten phases give 750 ms, and 3000 ms for the
        // slow effect.
        installThingType(ThingCategoryEffect, SLOW_EFFECT, { .phases = 10 });
        installThingType(ThingCategoryEffect, PLAIN_EFFECT, { .phases = 10 });
        const auto animated = installThingType(ThingCategoryEffect, ANIMATED_EFFECT, { .phases = 3 });
        ThingTypeTestAccess::setIdleAnimator(*animated, twiceRunAnimator());
        const auto endless = installThingType(ThingCategoryEffect, ENDLESS_EFFECT, { .phases = 2 });
        ThingTypeTestAccess::setIdleAnimator(*endless, endlessAnimator());
        setClock(T0);
    }

    void TearDown() override
    {
        // The map is emptied while the world is still set up, so no tile or effect of one test is
        // left for the next.
        g_map.clean();
        WorldFixture::TearDown();
    }

    static EffectPtr effect(uint16_t id)
    {
        auto effect = Effect::create();
        // The id comes before any position, because an effect without an id does not take one.
        effect->setId(id);
        return effect;
    }

    // A ground at the position, so that the map keeps effects there whatever its settings.
    static TilePtr groundAt(const Position& pos)
    {
        g_map.addThing(Item::create(100), pos);
        return g_map.getTile(pos);
    }

    // Runs what is due at that time.
    static void runUntil(int64_t millis)
    {
        // The clock is set before polling: the dispatcher has to see the new time to find the
        // removals due.
        setClock(millis);
        g_dispatcher.poll();
    }
};

TEST_F(EffectTest, PlayTimeFollowsTheFrameTicksOrTheAnimator)
{
    // The flag switches the animation feature. The last row turns it on for a type that has no
    // animator, where the duration must still come from the frames and not be zero or endless.
    const struct
    {
        const char* what;
        uint16_t id;
        bool animationBlock;
        int duration;
    } cases[] = {
        { "ten frames of 75 ms", PLAIN_EFFECT, false, 750 },
        { "effect 33 plays four times slower", SLOW_EFFECT, false, 3000 },
        { "three sample frames", 1, false, 225 },
        { "the animator's longest phases, for each loop", ANIMATED_EFFECT, true, 1300 },
        { "without an animator the frame ticks still count", PLAIN_EFFECT, true, 750 },
    };
    int column = 100;
    for (const auto& c : cases) {
        // A tile refuses an effect that already plays there.
        const Position pos(column++, 100, 7);
        groundAt(pos);
        // The feature is set before the effect reaches the map, so that it appears under the
        // setting of its case.
        g_game.setFeature(featureNumber(GameFeature::AnimationBlock), c.animationBlock);
        const auto e = effect(c.id);
        g_map.addThing(e, pos);
        EXPECT_EQ(e->getDuration(), c.duration) << c.what;
    }
}

TEST_F(EffectTest, EffectsLeaveTheirTileWhenPlayed)
{
    const struct
    {
        const char* what;
        uint16_t id;
        bool animationBlock;
        int64_t playTime;
    } cases[] = {
        { "frame ticks", PLAIN_EFFECT, false, 750 },
        { "animator", ANIMATED_EFFECT, true, 1300 },
        // An effect that a server sends with the animation feature on must not stay forever.
        { "animation feature on, no animator", PLAIN_EFFECT, true, 750 },
        { "an endless animation plays once", ENDLESS_EFFECT, true, 500 },
    };
    int64_t start = T0;
    for (const auto& c : cases) {
        // The cases share one tile, and it refuses an effect that already plays there. A gap of
        // 100000 ms is far longer than the longest play time, 1300 ms, so the cases do not
        // overlap.
        start += 100'000;
        setClock(start);
        g_game.setFeature(featureNumber(GameFeature::AnimationBlock), c.animationBlock);
        const Position pos(100, 100, 7);
        const auto tile = groundAt(pos);
        const auto e = effect(c.id);
        g_map.addThing(e, pos);
        // Without this check an effect that was never accepted would pass the final test for an
        // empty tile.
        ASSERT_EQ(tile->getEffects().size(), 1u) << c.what;

        // Both sides of the limit are checked: an effect of 750 ms is still there after 749 ms and
        // gone at 750.
        runUntil(start + c.playTime - 1);
        EXPECT_EQ(tile->getEffects().size(), 1u) << c.what;
        runUntil(start + c.playTime);
        EXPECT_TRUE(tile->getEffects().empty()) << c.what;
    }
}

TEST_F(EffectTest, PermanentEffectsStay)
{
    const Position pos(100, 100, 7);
    const auto tile = groundAt(pos);
    const auto e = effect(PLAIN_EFFECT);
    // Set before the effect goes on the map, where its play time would otherwise begin to count.
    e->setPermanent(true);
    g_map.addThing(e, pos);
    // One hour, against the 750 ms this type normally plays.
    runUntil(T0 + 3'600'000);
    EXPECT_EQ(tile->getEffects(), std::vector<EffectPtr>{ e });
}

TEST_F(EffectTest, IdsOutsideTheEffectTypesAreIgnored)
{
    const auto e = effect(2);
    // The number of types is the first id past the end, so 0 and this value test both edges of the
    // range. A refused id leaves the earlier one in place and logs no error.
    const uint32_t types = static_cast<uint32_t>(g_things.getThingTypes(ThingCategoryEffect).size());
    for (const uint32_t id : { 0u, types, 0x10002u })
        e->setId(id);
    EXPECT_EQ(e->getId(), 2u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(EffectTest, PositionPicksPatternsOrWarnsWithoutSprites)
{
    installThingType(ThingCategoryEffect, 36, { .patternX = 3, .patternY = 2 });
    installThingType(ThingCategoryEffect, 37, { .patternX = 0, .patternY = 2 });

    const auto e = effect(36);
    // The expected patterns equal the remainders of the position: 7 % 3 = 1 and 5 % 2 = 1.
    e->setPosition(Position(7, 5, 7));
    EXPECT_EQ(e->getPatternX(), 1);
    EXPECT_EQ(e->getPatternY(), 1);

    const auto bare = effect(37);
    // With zero x patterns there is no remainder to take. The position is still stored, the
    // pattern stays 0 and a single warning names the effect.
    bare->setPosition(Position(7, 5, 7));
    EXPECT_EQ(bare->getPosition(), Position(7, 5, 7));
    EXPECT_EQ(bare->getPatternX(), 0);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "Failed to send magic effect 37. No sprites declared.");

    // Without an id the position is not taken.
    const auto none = Effect::create();
    none->setPosition(Position(7, 5, 7));
    EXPECT_EQ(none->getPosition(), Position());
}

TEST_F(EffectTest, NothingIsDrawnForAPatternTheTypeDoesNotHave)
{
    // With three x patterns the legacy pattern formula yields -1 for every third column.
    installThingType(ThingCategoryEffect, 36, { .patternX = 3 });
    // The pattern depends on the distance from this centre, here two columns.
    g_map.setCentralPosition(Position(100, 100, 7));
    const auto e = effect(36);
    e->setPosition(Position(102, 100, 7));
    // Called by hand because this effect is never put on the map.
    e->onAppear();
    e->draw(Point(0, 0));
    // The second draw meets the same bad pattern and must not add another warning, or the log
    // would fill up with every frame.
    e->draw(Point(0, 0));
    ASSERT_EQ(warnings().size(), 1u) << "reported once";
    EXPECT_EQ(warnings()[0], "Effect 36 has no x pattern -1 of 3");
}

} // namespace
