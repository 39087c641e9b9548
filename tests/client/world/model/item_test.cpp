/*
 * Checks how an item derives what it reports from its type, count, position, the tile at its
 * position, the client version and the clock. Typically a test picks or installs an item type,
 * makes an item with Item::create, changes one input and compares sprite patterns or getters with
 * a table of worked cases. Frame time and game features are global, so the tests that depend on
 * them set them first. The later tests turn to storage: rarely set fields in a block made on first
 * write, clones that must not share it, and the reuse of released item blocks, watched on separate
 * threads.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "client/world/model/item.h"
#include "client/world/model/itemblockcache.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"
#include "framework/core/clock.h"

namespace {

// The three pattern indices as one value, so that a single EXPECT_EQ compares them together and a
// failure shows the whole triple. The tables below fill it by position, in the order x, y, z.
struct Patterns
{
    int x, y, z;
    bool operator==(const Patterns&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup because it shares the namespace of
// Patterns; without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Patterns& p)
{
    return out << p.x << "/" << p.y << "/" << p.z;
}

Patterns patternsOf(const ItemPtr& item)
{
    return { item->getPatternX(), item->getPatternY(), item->getPatternZ() };
}

class ItemTest : public WorldFixture
{
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        initWorldForTests();
    }

    // The map is global and the hangable cases leave tiles on it. It is emptied while the world
    // fixture is still up, so the base teardown has to come last.
    void TearDown() override
    {
        g_map.clean();
        WorldFixture::TearDown();
    }
};

// An id that names no item type falls back to 0 instead of failing. The type list is the limit:
// its size is the first id refused and size - 1 the last one taken. The two odd cases agree with
// an id cut to 16 bits: 0x10000 + SWORD leaves SWORD, and -1 becomes 65535, which lies past the
// list and so gives 0.
TEST_F(ItemTest, IdsOutsideTheItemTypesGiveId0)
{
    const int types = static_cast<int>(g_things.getThingTypes(ThingCategoryItem).size());
    const struct
    {
        int id;
        uint32_t expected;
    } cases[] = { { SWORD, SWORD }, { 0, 0 }, { types, 0 }, { types - 1, uint32_t(types - 1) }, { 0x10000 + SWORD, SWORD }, { -1, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(Item::create(c.id)->getId(), c.expected) << c.id;
    // An item with id 0 still returns a type object, the null one, so callers can ask it without
    // checking the pointer. The fallback is also silent: no error may have been logged.
    EXPECT_EQ(Item::create(0)->getThingType()->isNull(), true);
    EXPECT_TRUE(errors().empty());
}

// The coin sprites form a 4 x 2 set read by count. Counts 1 to 4 take column count - 1 of row 0,
// so 4 gives x 3. Row 1 works in steps from 5, 10, 25 and 50: 24 still shows column 1 and 25 moves
// to column 2. Count 0 looks like 1, and 100 stays on the last sprite.
TEST_F(ItemTest, CountPicksOneOfEightCoinSprites)
{
    const auto coins = Item::create(COINS);
    const struct
    {
        int count;
        Patterns patterns;
    } cases[] = {
        { 0, { 0, 0, 0 } },
        { 1, { 0, 0, 0 } },
        { 4, { 3, 0, 0 } },
        { 5, { 0, 1, 0 } },
        { 9, { 0, 1, 0 } },
        { 10, { 1, 1, 0 } },
        { 24, { 1, 1, 0 } },
        { 25, { 2, 1, 0 } },
        { 49, { 2, 1, 0 } },
        { 50, { 3, 1, 0 } },
        { 100, { 3, 1, 0 } },
    };
    for (const auto& c : cases) {
        coins->setCount(c.count);
        EXPECT_EQ(patternsOf(coins), c.patterns) << c.count;
        EXPECT_EQ(coins->getCount(), c.count);
    }
    // The count survives moves; only stackables report it.
    coins->setCount(30);
    // By position alone a 4 x 2 type would give 101 % 4 = 1 and 203 % 2 = 1. The patterns must
    // stay at column 2 of row 1, the sprite for 30.
    coins->setPosition(Position(101, 203, 7));
    EXPECT_EQ(patternsOf(coins), (Patterns{ 2, 1, 0 }));
    const auto sword = Item::create(SWORD);
    // The number is stored even though a sword does not stack. getCount answers 1 for it, while
    // getCountOrSubType gives back the raw 30.
    sword->setCount(30);
    EXPECT_EQ(sword->getCount(), 1);
    EXPECT_EQ(sword->getCountOrSubType(), 30);
}

// Each pattern is the coordinate modulo the number of patterns on that axis. With 3 x 2 x 2
// patterns, (7, 5, 7) gives 7 % 3 = 1, 5 % 2 = 1 and 7 % 2 = 1. The invalid position follows the
// same rule: 65535 is a multiple of 3, so x is 0, while y and z are odd and give 1.
TEST_F(ItemTest, OtherItemsTakeTheirPatternsFromThePosition)
{
    installThingType(ThingCategoryItem, 140, { .patternX = 3, .patternY = 2, .patternZ = 2 });
    installThingType(ThingCategoryItem, 141, { .patternX = 2, .patternY = 2 }, { ThingFlagStackable });

    const auto item = Item::create(140);
    // Not yet on the map: the invalid position (65535, 65535, 255) counts as it is.
    item->setCount(1);
    EXPECT_EQ(patternsOf(item), (Patterns{ 0, 1, 1 }));
    item->setPosition(Position(7, 5, 7));
    EXPECT_EQ(patternsOf(item), (Patterns{ 1, 1, 1 }));
    item->setPosition(Position(9, 4, 6));
    EXPECT_EQ(patternsOf(item), (Patterns{ 0, 0, 0 }));

    // A stackable whose sprites are not the 4 x 2 count set follows its position too.
    const auto stack = Item::create(141);
    // By the count rule 10 would pick (1, 1). The expected y of 0 comes from 6 % 2, which shows
    // that the position decided.
    stack->setCount(10);
    stack->setPosition(Position(5, 6, 7));
    EXPECT_EQ(patternsOf(stack), (Patterns{ 1, 0, 0 }));
}

// A fluid number n picks column n % patternX and row (n / patternX) % patternY. With 4 x 2
// patterns, 6 gives column 2 of row 1, and 9 gives column 1 and row 2 % 2 = 0; the splash with
// three rows keeps 9 in row 2. Feature 47 turns on the translation, which changes only the sprite:
// getSubType still returns the number that was set.
TEST_F(ItemTest, FluidsPickTheirSpriteAndNewFluidNumbersAreTranslated)
{
    installThingType(ThingCategoryItem, 140, { .patternX = 4, .patternY = 2 }, { ThingFlagFluidContainer });
    installThingType(ThingCategoryItem, 141, { .patternX = 4, .patternY = 3 }, { ThingFlagSplash });

    const struct
    {
        const char* what;
        uint16_t id;
        bool newFluids;
        int fluid;
        Patterns patterns;
    } cases[] = {
        { "plain fluid 2", 140, false, 2, { 2, 0, 0 } },
        { "plain fluid 6 wraps its rows", 140, false, 6, { 2, 1, 0 } },
        { "plain fluid 9 wraps to row 0", 140, false, 9, { 1, 0, 0 } },
        { "new fluid 2 draws as 7", 140, true, 2, { 3, 1, 0 } },
        { "new fluid 19 draws as 10", 140, true, 19, { 2, 0, 0 } },
        { "new fluid 21 is unknown", 140, true, 21, { 0, 0, 0 } },
        { "a splash is a fluid too", 141, false, 9, { 1, 2, 0 } },
    };
    for (const auto& c : cases) {
        // Set for each case, on or off, so that no case inherits the numbering of the one before
        // it. The last case leaves the feature off.
        g_game.setFeature(47, c.newFluids);
        const auto item = Item::create(c.id);
        item->setPosition(Position(3, 3, 7));
        item->setCount(c.fluid);
        EXPECT_EQ(patternsOf(item), c.patterns) << c.what;
        EXPECT_EQ(item->getSubType(), c.fluid) << c.what;
    }
}

// A hangable asks the tile at its own position for a hook: 1 for a south hook, 2 for an east hook,
// 0 without one. The x coordinate plays no part: the first case stands at x 10, where 10 % 3 would
// give 1, yet 0 is expected. A type with a single pattern stays at 0 even on a hook, since it has
// no other sprite to show.
TEST_F(ItemTest, HangablesFaceTheWallTheyHangOn)
{
    installThingType(ThingCategoryItem, 140, { .patternX = 3 }, { ThingFlagHangable });
    installThingType(ThingCategoryItem, 141, { .patternX = 1 }, { ThingFlagHangable });
    installThingType(ThingCategoryItem, 142, {}, { ThingFlagHookSouth, ThingFlagOnBottom });
    installThingType(ThingCategoryItem, 143, {}, { ThingFlagHookEast, ThingFlagOnBottom });

    const struct
    {
        const char* what;
        uint16_t hangable;
        int wall; // 0 for a tile without a hook, -1 for no tile
        int x;
    } cases[] = {
        { "no tile", 140, -1, 0 },
        { "no hook", 140, 0, 0 },
        { "south hook", 140, 142, 1 },
        { "east hook", 140, 143, 2 },
        { "one pattern only", 141, 143, 0 },
    };
    // Each case gets a column of its own, so a wall added for one case cannot act as the hook of
    // the next.
    int column = 10;
    for (const auto& c : cases) {
        const Position pos(column++, 10, 7);
        if (c.wall >= 0) {
            g_map.addThing(Item::create(100), pos);
            if (c.wall > 0)
                g_map.addThing(Item::create(c.wall), pos);
        }
        // The hangable only receives the position and is not added to the tile; that is enough for
        // it to find the wall.
        const auto item = Item::create(c.hangable);
        item->setPosition(pos);
        EXPECT_EQ(item->getPatternX(), c.x) << c.what;
    }
}

// For an item that is neither stackable nor a fluid the stored 5 is not reported. The answer is 1
// up to version 862 and 0 from 863 on, and it is worked out when asked: the same sword changes its
// answer without being touched.
TEST_F(ItemTest, SubTypeOfOtherItemsDependsOnTheClientVersion)
{
    const auto sword = Item::create(SWORD);
    sword->setCount(5);
    g_game.setClientVersion(862);
    EXPECT_EQ(sword->getSubType(), 1);
    g_game.setClientVersion(863);
    EXPECT_EQ(sword->getSubType(), 0);
}

// A duration is either a fixed number of seconds or an end time on the frame clock. The clock is
// set in microseconds while T0 and the end time are in milliseconds, hence the factor 1000.
TEST_F(ItemTest, DurationCountsDownOnlyWhileItsClockRuns)
{
    g_clock.setFrameMicros(T0 * 1000);
    const auto item = Item::create(SWORD);
    EXPECT_EQ(item->getDurationTime(), 0u);
    item->setDurationTime(42);
    EXPECT_EQ(item->getDurationTime(), 42u);

    // The remaining time is cut down to whole seconds: 1500 ms give 1, and 1 ms gives 0. Past the
    // end it stays 0; a plain unsigned subtraction would wrap to a huge value there.
    item->setDurationEndTime(T0 + 1500);
    EXPECT_EQ(item->getDurationTime(), 1u);
    g_clock.setFrameMicros((T0 + 1499) * 1000);
    EXPECT_EQ(item->getDurationTime(), 0u);
    g_clock.setFrameMicros((T0 + 10'000) * 1000);
    EXPECT_EQ(item->getDurationTime(), 0u);

    // A fixed duration replaces the end time. If the old clock were still in force, the answer
    // here would remain 0.
    item->setDurationTime(7);
    EXPECT_EQ(item->getDurationTime(), 7u);
}

// Four phases of 500 ms make a cycle of 2000 ms, so the phase is time / 500 modulo 4: at 2600 ms
// that is 5 % 4 = 1. The cases sit on both sides of the borders at 500 and 2000.
TEST_F(ItemTest, AnimationRunsWithTheClockUnlessStopped)
{
    installThingType(ThingCategoryItem, 140, { .phases = 4 });
    const auto item = Item::create(140);
    const struct
    {
        int64_t at;
        int phase;
    } cases[] = { { 0, 0 }, { 499, 0 }, { 500, 1 }, { 1999, 3 }, { 2000, 0 }, { 2600, 1 } };
    for (const auto& c : cases) {
        g_clock.setFrameMicros((T0 + c.at) * 1000);
        EXPECT_EQ(item->getCurrentAnimationPhase(), c.phase) << c.at;
    }
    // The clock still stands at 2600 ms, where a running animation would show phase 1, so 0 can
    // only come from the stop.
    item->setAnimate(false);
    EXPECT_EQ(item->getCurrentAnimationPhase(), 0);
    EXPECT_EQ(Item::create(SWORD)->getCurrentAnimationPhase(), 0);
    EXPECT_EQ(Item::create(0)->getCurrentAnimationPhase(), 0);
}

// The values set here differ from the defaults, so a field that the clone leaves out shows up as a
// mismatch rather than passing by chance.
TEST_F(ItemTest, CloneCopiesEveryField)
{
    const auto item = Item::create(COINS);
    item->setPosition(Position(100, 200, 7));
    item->setCount(30);
    item->setTier(3);
    item->setCharges(12);
    item->setTooltip("shiny");
    item->setColor(Color(0xFF0000FFu));
    item->setMarked("red");
    item->setDurationTime(99);

    const auto copy = item->clone();
    // Compares the pointers. It is an ASSERT because the checks that follow would mean nothing if
    // clone returned the item itself.
    ASSERT_NE(copy, item);
    EXPECT_EQ(copy->getId(), COINS);
    EXPECT_EQ(copy->getPosition(), Position(100, 200, 7));
    EXPECT_EQ(copy->getCountOrSubType(), 30);
    EXPECT_EQ(patternsOf(copy), patternsOf(item));
    EXPECT_EQ(copy->getTier(), 3);
    EXPECT_EQ(copy->getCharges(), 12u);
    EXPECT_EQ(copy->getTooltip(), "shiny");
    EXPECT_EQ(copy->getColor().rgba(), item->getColor().rgba());
    EXPECT_TRUE(copy->isMarked());
    EXPECT_EQ(copy->getDurationTime(), 99u);

    // The copy is an object of its own.
    copy->setCount(1);
    EXPECT_EQ(item->getCountOrSubType(), 30);
}

// Everything an item answers about its rarely set fields, which share one block made on the first
// write: a field written alone must leave every other one at its default.
struct RareView
{
    uint32_t charges{ 0 };
    uint32_t duration{ 0 };
    bool clockRunning{ false };
    int64_t durationEnd{ 0 };
    // Kept as the packed number instead of a Color, so that the defaulted comparison and the
    // hexadecimal output work on it directly.
    uint64_t color{ Color::white.rgba() };
    std::string tooltip;
    bool marked{ false };
    bool highlighted{ false };
    float scale{ 1.0f };
    // Not a field of its own: it is canDraw asked with the item's current colour, so writing the
    // colour can change it too.
    bool drawable{ true };
    bool operator==(const RareView&) const = default;
};

// The switch back to std::dec matters because std::hex sticks to the stream and would otherwise
// turn later integers hexadecimal.
std::ostream& operator<<(std::ostream& out, const RareView& v)
{
    return out << "charges " << v.charges << ", duration " << v.duration << (v.clockRunning ? " running to " : " stopped at ")
               << v.durationEnd << ", colour " << std::hex << v.color << std::dec << ", tooltip '" << v.tooltip << "', marked "
               << v.marked << ", highlighted " << v.highlighted << ", scale " << v.scale << ", drawable " << v.drawable;
}

// The braces fill RareView by position, so the getters must follow the order of its members. Two
// swapped values of compatible types would compile and be compared with the wrong default.
RareView rareViewOf(const ItemPtr& item)
{
    return { item->getCharges(), item->getDurationTime(), item->isDurationClockRunning(), item->getDurationEndTime(),
        item->getColor().rgba(), item->getTooltip(), item->isMarked(), item->isHighlighted(), item->getScaleFactor(),
        item->canDraw(item->getColor()) };
}

// Each case pairs a write on a new item with the same change on a default RareView. Since whole
// views are compared, a write that disturbs another field fails as well as one that does not
// arrive.
TEST_F(ItemTest, EachRareFieldWrittenAloneLeavesTheOthersAtTheirDefaults)
{
    setClock(T0);
    const RareView defaults;
    EXPECT_EQ(rareViewOf(Item::create(SWORD)), defaults);

    const struct
    {
        const char* field;
        void (*write)(Item&);
        void (*expect)(RareView&);
    } cases[] = {
        { "charges", [](Item& i) { i.setCharges(5); }, [](RareView& v) { v.charges = 5; } },
        { "stopped duration", [](Item& i) { i.setDurationTime(42); }, [](RareView& v) { v.duration = 42; } },
        { "running duration", [](Item& i) { i.setDurationEndTime(T0 + 3000); },
            [](RareView& v) {
                // One end time shows in three members: 3000 ms left read as 3 seconds, the clock
                // counts as running, and the end time itself comes back.
                v.duration = 3;
                v.clockRunning = true;
                v.durationEnd = T0 + 3000;
            } },
        { "colour", [](Item& i) { i.setColor(Color::red); }, [](RareView& v) { v.color = Color::red.rgba(); } },
        { "invisible colour", [](Item& i) { i.setColor(Color::alpha); },
            [](RareView& v) {
                // The second change is a consequence of the first: an item with this colour
                // reports that it cannot be drawn.
                v.color = Color::alpha.rgba();
                v.drawable = false;
            } },
        { "tooltip", [](Item& i) { i.setTooltip("shiny"); }, [](RareView& v) { v.tooltip = "shiny"; } },
        { "mark", [](Item& i) { i.setMarked("red"); }, [](RareView& v) { v.marked = true; } },
        { "highlight", [](Item& i) { i.setHighlight("#00ff00"); }, [](RareView& v) { v.highlighted = true; } },
        { "scale", [](Item& i) { i.setScaleFactor(0.5f, 0); }, [](RareView& v) { v.scale = 0.5f; } },
    };
    for (const auto& c : cases) {
        // A new item per case, so the block it makes has seen no earlier write.
        const ItemPtr item = Item::create(SWORD);
        c.write(*item);
        RareView expected;
        c.expect(expected);
        EXPECT_EQ(rareViewOf(item), expected) << c.field;
    }

    // Written back to the defaults once the block exists.
    const ItemPtr reset = Item::create(SWORD);
    reset->setTooltip("x");
    reset->setMarked("red");
    reset->setTooltip("");
    // Writing white as the marked colour is what removes the mark; a mere reset of the tooltip
    // would leave marked at true.
    reset->setMarkedColor(Color::white);
    EXPECT_EQ(rareViewOf(reset), defaults);
}

TEST_F(ItemTest, ACloneHasRareFieldsOfItsOwn)
{
    setClock(T0);
    const ItemPtr item = Item::create(SWORD);
    item->setCharges(12);
    item->setDurationEndTime(T0 + 9000);
    item->setColor(Color::red);
    item->setTooltip("shiny");
    item->setMarked("red");
    item->setHighlight("#00ff00");
    item->setScaleFactor(2.0f, 0);
    // Taken before the clone exists, so it serves both as the expected copy and as the reference
    // after the copy has been changed.
    const RareView original = rareViewOf(item);

    const ItemPtr copy = item->clone();
    EXPECT_EQ(rareViewOf(copy), original);

    // Changing either one leaves the other as it was.
    copy->setCharges(1);
    copy->setDurationTime(4);
    copy->setColor(Color::blue);
    copy->setTooltip("dull");
    copy->setMarkedColor(Color::white);
    copy->setHighlight("white");
    copy->setScaleFactor(1.0f, 0);
    EXPECT_EQ(rareViewOf(item), original);
    // The opposite direction: clearing the original's tooltip must not reach the copy.
    item->setTooltip("");
    EXPECT_EQ(copy->getTooltip(), "dull");

    // An item without rare fields: its clone's first write is its own.
    const ItemPtr plain = Item::create(SWORD);
    const ItemPtr plainCopy = plain->clone();
    plainCopy->setTooltip("mine");
    plainCopy->setMarked("red");
    EXPECT_EQ(rareViewOf(plain), RareView{});
    EXPECT_EQ(plainCopy->getTooltip(), "mine");
}

// The patterns use a modulo that stays in range below zero. For -1 and 3 rows the result is 2: the
// % of C++ would give -1, and a cast to unsigned 32 bits would give 4294967295 % 3 = 0. Likewise
// -6 with 4 columns gives 2.
TEST_F(ItemTest, PositionPatternsWrapLikeAModuloForEveryCount)
{
    // Counts that are powers of two and one that is not, with coordinates below 0 and far out.
    installThingType(ThingCategoryItem, 142, { .patternX = 4, .patternY = 3, .patternZ = 2 });
    const struct
    {
        Position position;
        Patterns expected;
    } cases[] = {
        { Position(0, 0, 0), { 0, 0, 0 } },
        { Position(5, 5, 7), { 1, 2, 1 } },
        { Position(-1, -1, 7), { 3, 2, 1 } },
        { Position(-6, -4, 6), { 2, 2, 0 } },
        { Position(65535, 65536, 255), { 3, 1, 1 } },
    };
    const auto item = Item::create(142);
    for (const auto& c : cases) {
        item->setPosition(c.position);
        EXPECT_EQ(patternsOf(item), c.expected) << c.position.x << "," << c.position.y << "," << int{ c.position.z };
    }
}

// Items without a flag that chooses their patterns take a shorter way to their position's: it
// gives what the full choice gives a stackable whose sprites are not the count set.
TEST_F(ItemTest, PlainItemsTakeThePositionPatternsTheFullChoiceGives)
{
    // A 4 x 2 shape must stay out of this list, because a stackable of that shape would follow its
    // count. The shape of zeros checks that both ways cope with a pattern number of 0, where a
    // plain modulo would divide by zero.
    const ThingShape shapes[] = { { .patternX = 4, .patternY = 3, .patternZ = 2 }, { .patternX = 1, .patternY = 1, .patternZ = 1 },
        { .patternX = 2, .patternY = 4, .patternZ = 3 }, { .patternX = 0, .patternY = 0, .patternZ = 0 } };
    const Position positions[] = { Position(0, 0, 0), Position(5, 5, 7), Position(-1, -7, 7), Position(65535, 65534, 255) };
    for (const ThingShape& shape : shapes) {
        // Both types are installed again for every shape, and the items are made afterwards so
        // that they start out with the new shape.
        installThingType(ThingCategoryItem, 143, shape, { ThingFlagGround });
        installThingType(ThingCategoryItem, 144, shape, { ThingFlagStackable });
        const auto plain = Item::create(143);
        const auto stackable = Item::create(144);
        stackable->setCount(3);
        for (const Position& position : positions) {
            SCOPED_TRACE(testing::Message() << shape.patternX << "x" << shape.patternY << "x" << shape.patternZ << " at " << position.x
                                            << "," << position.y << "," << int{ position.z });
            plain->setPosition(position);
            stackable->setPosition(position);
            EXPECT_EQ(patternsOf(plain), patternsOf(stackable));
        }
    }
}

// The null type behind id 0 answers type questions with false, 0 or an empty list, and logs
// nothing. The potion is the counter-check that the same question can be answered with true.
TEST_F(ItemTest, TypeQuestionsWithoutATypeAnswerZero)
{
    const auto none = Item::create(0);
    EXPECT_FALSE(none->isFluidContainer());
    EXPECT_FALSE(none->hasWearOut());
    EXPECT_FALSE(none->hasExpire());
    EXPECT_EQ(none->getClothSlot(), 0);
    EXPECT_EQ(none->getWeaponType(), 0u);
    EXPECT_TRUE(none->getRestrictVocation().empty());
    EXPECT_EQ(none->getExactSize(), 0);

    const auto potion = Item::create(116);
    EXPECT_TRUE(potion->isFluidContainer());
    EXPECT_TRUE(errors().empty());
}

} // namespace

// Items reuse the blocks of released items, per thread: a block comes back only after its item is
// gone, whichever thread released it, and a thread's blocks go when it ends (the leak check sees it).
TEST_F(ItemTest, ReleasedItemsLendTheirBlocksToNewOnes)
{
    // Runs on a thread of its own, so the number of kept blocks is not mixed with what the main
    // thread has released. The join lets the checks finish before the test returns.
    std::thread([] {
        std::vector<ItemPtr> first;
        for (int i = 0; i < 4; ++i)
            first.push_back(Item::create(COINS));
        // Only the address is used later, for comparison; the item itself is gone after pop_back
        // and must not be read through this pointer.
        const Item* released = first.back().get();
        const size_t keptBefore = ItemBlockCache::kept();
        first.pop_back();
        EXPECT_EQ(ItemBlockCache::kept(), keptBefore + 1);

        const ItemPtr next = Item::create(SWORD);
        EXPECT_EQ(next.get(), released) << "the released block is taken first";
        EXPECT_EQ(ItemBlockCache::kept(), keptBefore);
        EXPECT_EQ(next->getId(), SWORD);
        // Those still held are untouched by the reuse.
        for (const ItemPtr& held : first) {
            EXPECT_EQ(held->getId(), COINS);
            EXPECT_NE(held.get(), next.get());
        }

        // Released on another thread: that thread keeps the block until it ends.
        std::thread([moved = std::move(first)]() mutable {
            // Three items are left of the four. Releasing them adds three blocks to this inner
            // thread's list, and the outer thread's count below stays as it was although it
            // created them.
            const size_t kept = ItemBlockCache::kept();
            moved.clear();
            EXPECT_EQ(ItemBlockCache::kept(), kept + 3);
        }).join();
        EXPECT_EQ(ItemBlockCache::kept(), keptBefore);
    }).join();
}

// Thread-local objects end in the reverse order of their making: one made before the thread's
// block list releases its item after the list is gone, as statics do on the main thread.
TEST_F(ItemTest, ItemsReleasedAfterTheThreadsBlockListEndedGoToTheHeap)
{
    // Its destructor is the actual test: it runs when the thread ends, after the block list, and
    // must cope both with releasing an item and with creating one at that moment.
    struct LateHolder
    {
        ItemPtr item;
        ~LateHolder()
        {
            item.reset();
            // A new item at that point still gets a block of its own.
            const ItemPtr another = Item::create(SWORD);
            EXPECT_EQ(another->getId(), SWORD);
        }
    };
    std::thread([] {
        // This has to stay the first statement. Its construction happens here, and an item
        // released earlier on this thread would make the block list first and so reverse the order
        // in which the two end.
        static thread_local LateHolder holder;
        holder.item = Item::create(COINS);
        Item::create(SWORD).reset(); // makes the thread's block list, after the holder
        // One block is kept, the sword's. The coins are still held, and their block is released
        // only in the destructor. The join returns after thread-local objects are destroyed, so
        // failures there still count for this test.
        EXPECT_EQ(ItemBlockCache::kept(), 1u);
    }).join();
}
