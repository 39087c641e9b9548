/*
 * Checks one ThingType at a time in memory, without reading a game file. Tests set fields through
 * ThingTypeTestAccess and compare what the public getters then answer: attribute codes against
 * flag bits, phase counts against the installed animators, prices against shop data. One helper
 * makes an animator by feeding it a stream, the other turns a one-bit mask into its bit number so
 * that a failure prints a readable value. Each type is local to a test or a loop pass, so nothing
 * carries over between cases.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client/data/animationblock.h"
#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypetestaccess.h"

namespace {

// The animator gets its phases by reading a written block, so the same count goes into the block
// and into read(). Each phase lasts 100 to 100, since these tests look at phase counts and not at
// timing.
std::unique_ptr<SpriteAnimator> animatorWithPhases(int count)
{
    AnimationBlock block;
    block.durations.assign(count, { 100, 100 });
    auto animator = std::make_unique<SpriteAnimator>();
    animator->read(count, block.stream());
    return animator;
}

int bitOf(uint64_t mask)
{
    // mask & (mask - 1) clears the lowest set bit, so a remainder means several bits: 6 & 5 is 4.
    // Zero has to be caught here too, because the loop below would never see a 1 and would shift
    // past the width of the type.
    if (mask == 0 || (mask & (mask - 1)) != 0)
        return -1;
    int bit = 0;
    while ((mask >> bit) != 1)
        ++bit;
    return bit;
}

TEST(ThingTypeModel, AttributeCodesMapToTheirFlagBits)
{
    struct Case
    {
        int code;
        int bit; // -1: no bit
    };
    // Samples on both sides of each jump in the mapping: code 8 keeps its number, 9 to 36 sit one
    // bit higher, 37 leaps to 43, and 39 to 43 sit one bit lower.
    const Case cases[] = {
        { 0, 0 },
        { 1, 1 },
        { 8, 8 },
        { 9, 10 },
        { 10, 11 },
        { 15, 16 },
        { 21, 22 },
        { 30, 31 },
        { 31, 32 },
        { 36, 37 },
        { 37, 43 },
        { 38, -1 },
        { 39, 38 },
        { 40, 39 },
        { 41, 40 },
        { 42, 41 },
        { 43, 42 },
        { 44, 45 },
        { 45, -1 },
        { 100, -1 },
        { 250, -1 },
        { 251, 44 },
        { 252, 48 },
        { 253, -1 },
        { 254, 9 },
        { 255, -1 },
    };
    for (const auto& c : cases) {
        const uint64_t mask = ThingType::flagOfAttr(static_cast<uint8_t>(c.code));
        if (c.bit < 0)
            EXPECT_EQ(mask, 0u) << "code " << c.code;
        else
            EXPECT_EQ(bitOf(mask), c.bit) << "code " << c.code;
    }

    // Every code from 0 to 36 has a bit of its own: no two codes share one.
    uint64_t seen = 0;
    // seen gathers the masks of the codes already visited, so a shared bit shows up at the second
    // code that uses it.
    for (int code = 0; code <= 36; ++code) {
        const uint64_t mask = ThingType::flagOfAttr(static_cast<uint8_t>(code));
        EXPECT_EQ(seen & mask, 0u) << "code " << code;
        seen |= mask;
    }
}

TEST(ThingTypeModel, HasAttributeTestsTheMappedBitOnly)
{
    ThingType type;
    // With all 64 bits on, a false answer can come only from a code that maps to no bit.
    ThingTypeTestAccess::setFlags(type, ~uint64_t{ 0 });
    for (const int code : { 38, 253, 255, 200 })
        EXPECT_FALSE(type.hasAttribute(static_cast<uint8_t>(code))) << "code " << code << " maps to no bit";
    EXPECT_TRUE(type.hasAttribute(ThingAttrChargeable));

    // A single bit is left on, so a lookup that used the code itself as the bit number would give
    // the wrong answer here.
    ThingTypeTestAccess::setFlags(type, uint64_t{ 1 } << ThingFlagChargeable);
    EXPECT_TRUE(type.hasAttribute(ThingAttrChargeable));
    EXPECT_TRUE(type.isChargeable());
    EXPECT_FALSE(type.hasAttribute(ThingAttrWritableOnce)) << "code 9 is bit 10, not bit 9";

    ThingTypeTestAccess::setFlags(type, uint64_t{ 1 } << ThingFlagFloorChange);
    EXPECT_TRUE(type.hasAttribute(ThingAttrFloorChange));
    EXPECT_TRUE(type.hasFloorChange());
}

TEST(ThingTypeModel, AFreshTypeIsEmpty)
{
    const ThingType type;
    EXPECT_TRUE(type.isNull());
    EXPECT_EQ(type.getCategory(), ThingInvalidCategory);
    EXPECT_EQ(type.getSize(), Size(-1, -1));
    EXPECT_EQ(type.getDisplacement(), Point(0, 0));
    EXPECT_EQ(type.getFlags(), 0u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(type.getLight(), (Light{ 0, 215 }));
    EXPECT_FLOAT_EQ(type.getOpacity(), 1.0f);
    EXPECT_FALSE(type.isOpaque());
    EXPECT_FALSE(type.isLoading());
    EXPECT_EQ(type.getAnimationPhases(), 0);
    EXPECT_EQ(type.getIdleAnimationPhases(), 0);
    EXPECT_EQ(type.getAnimator(), nullptr);
    EXPECT_EQ(type.getMeanPrice(), 0);
    EXPECT_TRUE(type.getSprites().empty());
    EXPECT_TRUE(type.getNpcSaleData().empty());
    EXPECT_EQ(type.getLayers() + type.getNumPatternX() + type.getNumPatternY() + type.getNumPatternZ() + type.getRealSize(), 0);
    for (int bit = 0; bit < 64; ++bit)
        EXPECT_FALSE(type.hasFlag(static_cast<ThingFlag>(bit))) << bit;
}

// A moving animator replaces the total phase count. Without an idle animator, the idle count is
// what remains of the total: 8 phases with 3 moving leave 5, and 8 with 9 moving stop at 0.
TEST(ThingTypeModel, PhaseCountsFollowTheAnimators)
{
    struct Case
    {
        int totalPhases;
        int movingPhases; // 0: none
        int idlePhases;   // 0: none
        int expectedAll;
        int expectedIdle;
    };
    const Case cases[] = {
        { 8, 3, 0, 3, 5 },
        { 8, 9, 0, 9, 0 }, // never below zero
        { 8, 3, 4, 3, 4 }, // an idle animator answers for itself
        { 6, 0, 0, 6, 0 },
        { 6, 0, 2, 6, 2 },
    };
    for (const auto& c : cases) {
        ThingType type;
        ThingTypeTestAccess::setAnimationPhases(type, static_cast<uint8_t>(c.totalPhases));
        if (c.movingPhases)
            ThingTypeTestAccess::setMovingAnimator(type, animatorWithPhases(c.movingPhases));
        if (c.idlePhases)
            ThingTypeTestAccess::setIdleAnimator(type, animatorWithPhases(c.idlePhases));
        EXPECT_EQ(type.getAnimationPhases(), c.expectedAll) << c.totalPhases << "/" << c.movingPhases << "/" << c.idlePhases;
        EXPECT_EQ(type.getIdleAnimationPhases(), c.expectedIdle) << c.totalPhases << "/" << c.movingPhases << "/" << c.idlePhases;
    }
}

TEST(ThingTypeModel, SetPathableTogglesOnlyTheNotPathableBit)
{
    ThingType type;
    // These include bit 0 and bits above 31, so that a change made with too narrow a mask would
    // lose some of them.
    const uint64_t others = (uint64_t{ 1 } << ThingFlagGround) | (uint64_t{ 1 } << ThingFlagTopEffect) | (uint64_t{ 1 } << ThingFlagImbueable);
    ThingTypeTestAccess::setFlags(type, others);

    type.setPathable(false);
    EXPECT_TRUE(type.isNotPathable());
    EXPECT_EQ(type.getFlags(), others | (uint64_t{ 1 } << 16));
    type.setPathable(false);
    EXPECT_EQ(type.getFlags(), others | (uint64_t{ 1 } << 16)) << "setting it twice changes nothing";

    type.setPathable(true);
    EXPECT_FALSE(type.isNotPathable());
    EXPECT_EQ(type.getFlags(), others);
}

// Certain ids have a set price whatever the shops ask: 3043 gives 10000 although its buy prices
// are 5 and 7. For other ids the division drops the fraction, so 10 and 15 give 25 / 2 = 12, and
// an empty list gives 0 without dividing.
TEST(ThingTypeModel, MeanPriceOfCoinsIsFixedAndOfOthersTheMeanBuyPrice)
{
    const auto npc = [](uint32_t buy) {
        NPCData data;
        data.buyPrice = buy;
        data.salePrice = 99999; // never counted
        return data;
    };
    struct Case
    {
        uint16_t id;
        std::vector<uint32_t> buyPrices;
        int expected;
    };
    const std::vector<Case> cases = {
        { 3043, { 5, 7 }, 10000 },
        { 3031, {}, 1 },
        { 3035, { 1 }, 100 },
        { 100, {}, 0 },
        { 100, { 10, 15 }, 12 },
        { 100, { 7 }, 7 },
        // The sum is a signed 32-bit value: past 2^31 it turns negative before the division.
        { 100, { 0x80000000u, 0 }, -1073741824 },
    };
    for (const auto& c : cases) {
        ThingType type;
        ThingTypeTestAccess::setId(type, c.id);
        std::vector<NPCData> data;
        for (const uint32_t price : c.buyPrices)
            data.push_back(npc(price));
        ThingTypeTestAccess::setNpcData(type, data);
        EXPECT_EQ(type.getMeanPrice(), c.expected) << "id " << c.id;
    }
}

} // namespace
