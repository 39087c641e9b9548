/*
 * Checks how protobuf appearance messages become client state: flags and attributes, sprite lists
 * and sizes, and animation phases. Tests build a message, mostly with the assets helpers, pass it
 * to ThingType::applyAppearanceFlags for flags alone, to ThingType::readAppearance for a whole
 * type or to SpriteAnimator::readAnimation for a single animation, and compare what the getters
 * answer. Features, sprite sheets and the clock are global: a feature or sheet has to be in place
 * before the message is read, the fixture resets features and sheets, and tests that depend on
 * time set the clock themselves. The last tests look at the generated schemas themselves, by
 * serializing, parsing back and asking the descriptors.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assetwriter.h"
#include "client/data/spriteanimator.h"
#include "client/data/spriteappearances.h"
#include "client/data/thingtype.h"
#include "client/session/game.h"
#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "sounds.pb.h"

namespace {

using assets::GroupSpec;
namespace pb = lumecast::protobuf::appearances;

// The one is widened to 64 bits before the shift because flag positions go past 31: bit(35) is
// 0x800000000, which a shift of a plain int could not produce.
uint64_t bit(int n) { return uint64_t{ 1 } << n; }

// Game features are process-wide: every test starts and ends with them off.
class AppearanceTest : public ::testing::Test
{
protected:
    // Clearing here as well as in TearDown keeps a feature left on by another suite in the same
    // process from changing what the first test reads.
    void SetUp() override { clearFeatures(); }
    // Unloading the sheets matters because a type takes its size from whichever loaded sheet holds
    // its first sprite; sheets left behind would give later types a size where they expect
    // Size(-1, -1).
    void TearDown() override
    {
        clearFeatures();
        g_spriteAppearances.unload();
    }
    // Covers the two features that tests here switch on. A test that enables another one has to
    // add it to this list, or the feature leaks into the tests that run after it.
    static void clearFeatures()
    {
        g_game.disableFeature(featureNumber(GameFeature::LegacyAssets));
        g_game.disableFeature(featureNumber(GameFeature::Proficiency));
    }

    // Goes through the full readAppearance path, with identity, flags and frame groups, on a new
    // type. A refused layout throws out of this helper, so the test for refusals calls
    // readAppearance itself inside a try block.
    static ThingTypePtr read(const pb::Appearance& appearance, ThingCategory category = ThingCategoryItem)
    {
        auto type = std::make_shared<ThingType>();
        type->readAppearance(appearance, category);
        return type;
    }
};

// ---- flags

struct BoolRow
{
    // Goes into the failure message only, to tell which row of the table broke.
    const char* name;
    // Pointer to the generated setter, so that one loop can drive each field in the table.
    void (pb::AppearanceFlags::*set)(bool);
    // Position of the expected flag, not a mask; bit() turns it into one.
    int bit;
};

// Separates two readings of an optional bool: most flags need the value true, while bottom and top
// need only be present in the message.
TEST_F(AppearanceTest, BoolFlagsCountWhenTrueOnlyExceptBottomAndTopWhichCountWhenPresent)
{
    // The positions are written as plain numbers rather than taken from the client's flag
    // constants, so renumbering a constant fails here.
    const BoolRow rows[] = {
        { "clip", &pb::AppearanceFlags::set_clip, 1 },
        { "container", &pb::AppearanceFlags::set_container, 4 },
        { "cumulative", &pb::AppearanceFlags::set_cumulative, 5 },
        { "forceuse", &pb::AppearanceFlags::set_forceuse, 6 },
        { "multiuse", &pb::AppearanceFlags::set_multiuse, 7 },
        { "liquidcontainer", &pb::AppearanceFlags::set_liquidcontainer, 11 },
        { "liquidpool", &pb::AppearanceFlags::set_liquidpool, 12 },
        { "unpass", &pb::AppearanceFlags::set_unpass, 13 },
        { "unmove", &pb::AppearanceFlags::set_unmove, 14 },
        { "unsight", &pb::AppearanceFlags::set_unsight, 15 },
        { "avoid", &pb::AppearanceFlags::set_avoid, 16 },
        { "take", &pb::AppearanceFlags::set_take, 17 },
        { "hang", &pb::AppearanceFlags::set_hang, 18 },
        { "rotate", &pb::AppearanceFlags::set_rotate, 21 },
        { "dont_hide", &pb::AppearanceFlags::set_dont_hide, 23 },
        { "translucent", &pb::AppearanceFlags::set_translucent, 24 },
        { "lying_object", &pb::AppearanceFlags::set_lying_object, 27 },
        { "animate_always", &pb::AppearanceFlags::set_animate_always, 28 },
        { "fullbank", &pb::AppearanceFlags::set_fullbank, 31 },
        { "ignore_look", &pb::AppearanceFlags::set_ignore_look, 32 },
        { "usable", &pb::AppearanceFlags::set_usable, 35 },
        { "wrap", &pb::AppearanceFlags::set_wrap, 36 },
        { "unwrap", &pb::AppearanceFlags::set_unwrap, 37 },
        { "wearout", &pb::AppearanceFlags::set_wearout, 38 },
        { "clockexpire", &pb::AppearanceFlags::set_clockexpire, 39 },
        { "expire", &pb::AppearanceFlags::set_expire, 40 },
        { "expirestop", &pb::AppearanceFlags::set_expirestop, 41 },
        { "show_off_socket", &pb::AppearanceFlags::set_show_off_socket, 42 },
        { "topeffect", &pb::AppearanceFlags::set_topeffect, 43 },
        { "deco_kit", &pb::AppearanceFlags::set_deco_kit, 45 },
        { "ammo", &pb::AppearanceFlags::set_ammo, 47 },
        { "dual_wielding", &pb::AppearanceFlags::set_dual_wielding, 49 },
    };
    for (const BoolRow& row : rows) {
        // The false case calls the setter too, which makes the field present with the value false.
        // That is not the same as leaving it out, and it must still give no flag.
        for (const bool value : { true, false }) {
            pb::AppearanceFlags flags;
            (flags.*row.set)(value);
            // A new type for each value, since applying flags never clears any: a type reused
            // after the true case would still hold the bit in the false case.
            ThingType type;
            type.applyAppearanceFlags(flags);
            // Compares the whole word, so a field that sets a second, unwanted bit fails as well
            // as one that sets the wrong bit.
            EXPECT_EQ(type.getFlags(), value ? bit(row.bit) : 0) << row.name << " = " << value;
        }
    }

    // Both fields are set together, and false must give the same word as true: bits 2 and 3, or
    // 12.
    for (const bool value : { true, false }) {
        pb::AppearanceFlags flags;
        flags.set_bottom(value);
        flags.set_top(value);
        ThingType type;
        type.applyAppearanceFlags(flags);
        EXPECT_EQ(type.getFlags(), bit(2) | bit(3)) << "bottom and top = " << value;
    }
}

TEST_F(AppearanceTest, ValueFlagsSetTheirBitAndAttribute)
{
    // One case: set fills an empty message, flags is the complete word expected afterwards, and
    // check looks at the stored attribute. A flags value of 0 means the field stores something
    // without raising a bit.
    struct Row
    {
        const char* name;
        std::function<void(pb::AppearanceFlags&)> set;
        uint64_t flags;
        // May be null for rows whose only effect is on the flags.
        std::function<void(const ThingType&)> check;
    };
    // Several inputs are too wide on purpose, to pin the narrowing. Colour 0x1D7 keeps its low
    // byte 0xD7, elevation 0x108 becomes 8, lens help 1100 becomes 76, and classification 0x10004
    // becomes 4.
    const Row rows[] = {
        { "bank", [](auto& f) { f.mutable_bank()->set_waypoints(150); }, bit(0),
            [](const ThingType& t) { EXPECT_EQ(t.getGroundSpeed(), 150); } },
        { "write", [](auto& f) { f.mutable_write()->set_max_text_length(500); }, bit(8),
            [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 500); } },
        { "write_once", [](auto& f) { f.mutable_write_once()->set_max_text_length_once(300); }, bit(10),
            [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 300); } },
        { "hook south", [](auto& f) { f.mutable_hook()->set_south(pb::HOOK_TYPE_SOUTH); }, bit(19), nullptr },
        { "hook east", [](auto& f) { f.mutable_hook()->set_east(pb::HOOK_TYPE_EAST); }, bit(20), nullptr },
        // The value decides the bit, not the member that carries it.
        { "hook south member with east value", [](auto& f) { f.mutable_hook()->set_south(pb::HOOK_TYPE_EAST); }, bit(20), nullptr },
        { "hook without members", [](auto& f) { f.mutable_hook(); }, 0, nullptr },
        { "light", [](auto& f) { f.mutable_light()->set_brightness(7); f.mutable_light()->set_color(0x1D7); }, bit(22),
            [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{ 7, 0xD7 })); } },
        { "shift", [](auto& f) { f.mutable_shift()->set_x(8); f.mutable_shift()->set_y(16); }, bit(25),
            [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(8, 16)); } },
        { "height", [](auto& f) { f.mutable_height()->set_elevation(0x108); }, bit(26),
            [](const ThingType& t) { EXPECT_EQ(t.getElevation(), 8); } },
        { "automap", [](auto& f) { f.mutable_automap()->set_color(0x1D2); }, bit(29),
            [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 0xD2); } },
        { "lenshelp", [](auto& f) { f.mutable_lenshelp()->set_id(1100); }, bit(30),
            [](const ThingType& t) { EXPECT_EQ(t.getLensHelp(), 1100 & 0xFF); } },
        { "clothes", [](auto& f) { f.mutable_clothes()->set_slot(8); }, bit(33),
            [](const ThingType& t) { EXPECT_EQ(t.getClothSlot(), 8); } },
        { "default_action", [](auto& f) { f.mutable_default_action()->set_action(pb::PLAYER_ACTION_USE); }, 0,
            [](const ThingType& t) { EXPECT_EQ(t.getDefaultAction(), PLAYER_ACTION_USE); } },
        { "cyclopediaitem", [](auto& f) { f.mutable_cyclopediaitem()->set_cyclopedia_type(7); }, 0,
            [](const ThingType& t) { EXPECT_EQ(t.getCyclopediaType(), 7u); } },
        { "upgradeclassification", [](auto& f) { f.mutable_upgradeclassification()->set_upgrade_classification(0x10004); }, 0,
            [](const ThingType& t) { EXPECT_EQ(t.getClassification(), 4); } },
        { "skillwheel_gem", [](auto& f) { f.mutable_skillwheel_gem()->set_gem_quality_id(3); f.mutable_skillwheel_gem()->set_vocation_id(4); },
            bit(50),
            [](const ThingType& t) {
                EXPECT_EQ(t.getSkillWheelGemQualityId(), 3u);
                EXPECT_EQ(t.getSkillWheelGemVocationId(), 4u);
            } },
        { "imbueable", [](auto& f) { f.mutable_imbueable()->set_slot_count(3); }, bit(52),
            [](const ThingType& t) { EXPECT_EQ(t.getImbueSlots(), 3u); } },
        { "proficiency without its feature", [](auto& f) { f.mutable_proficiency()->set_proficiency_id(9); }, 0,
            [](const ThingType& t) { EXPECT_EQ(t.getProficiencyId(), 0u); } },
        { "restrict_to_vocation",
            [](auto& f) {
                // Vocations are kept as a list of the raw enum numbers in message order, here 1
                // and 10. The market data packs its professions into a bit mask instead.
                f.add_restrict_to_vocation(pb::PLAYER_PROFESSION_KNIGHT);
                f.add_restrict_to_vocation(pb::PLAYER_PROFESSION_PROMOTED);
            },
            0, [](const ThingType& t) { EXPECT_THAT(t.getRestrictVocation(), ::testing::ElementsAre(1u, 10u)); } },
        { "minimum_level", [](auto& f) { f.set_minimum_level(80); }, 0,
            [](const ThingType& t) { EXPECT_EQ(t.getMinimumLevel(), 80u); } },
        { "npcsaledata",
            [](auto& f) {
                auto* npc = f.add_npcsaledata();
                npc->set_name("Rashid");
                npc->set_location("Svargrond");
                npc->set_sale_price(10);
                npc->set_buy_price(20);
                npc->set_currency_object_type_id(3043);
                npc->set_currency_quest_flag_display_name("gold");
                // A second entry with nothing but a name shows that entries are appended in order,
                // while bit 46 is the same for one or many.
                f.add_npcsaledata()->set_name("Yasir");
            },
            bit(46),
            [](const ThingType& t) {
                // The size is asserted before the indexing below. ASSERT_EQ leaves only this
                // lambda, so the rows after it still run.
                ASSERT_EQ(t.getNpcSaleData().size(), 2u);
                const NPCData& first = t.getNpcSaleData()[0];
                EXPECT_EQ(first.name, "Rashid");
                EXPECT_EQ(first.location, "Svargrond");
                EXPECT_EQ(first.salePrice, 10u);
                EXPECT_EQ(first.buyPrice, 20u);
                EXPECT_EQ(first.currencyObjectTypeId, 3043u);
                EXPECT_EQ(first.currencyQuestFlagDisplayName, "gold");
                EXPECT_EQ(t.getNpcSaleData()[1].name, "Yasir");
            } },
        // Fields the client does not read.
        { "ignored fields",
            [](auto& f) {
                // Each of these is set to something other than its default, so a client that began
                // to read one into the flags would no longer get the expected 0.
                f.set_no_movement_animation(true);
                f.set_corpse(true);
                f.set_player_corpse(true);
                f.set_reportable(true);
                f.set_reverse_addons_east(true);
                f.set_reverse_addons_west(true);
                f.set_reverse_addons_south(true);
                f.set_reverse_addons_north(true);
                f.set_hook_south(true);
                f.set_hook_east(true);
                f.mutable_transparencylevel()->set_level(3);
                f.mutable_changedtoexpire()->set_former_object_typeid(5);
            },
            0, nullptr },
    };
    for (const Row& row : rows) {
        // The check lambdas do not know which row they belong to; the trace adds the row name to
        // failures raised inside them.
        SCOPED_TRACE(row.name);
        pb::AppearanceFlags flags;
        row.set(flags);
        ThingType type;
        type.applyAppearanceFlags(flags);
        EXPECT_EQ(type.getFlags(), row.flags);
        // Calling an empty std::function throws std::bad_function_call, so rows without an
        // attribute check are skipped here.
        if (row.check)
            row.check(type);
    }
}

// Counterpart of the "proficiency without its feature" row above: the same message with id 9 gives
// no flag and id 0 there, bit 51 and id 9 here.
TEST_F(AppearanceTest, ProficiencyIsReadOnlyWithItsFeature)
{
    // Has to come before applyAppearanceFlags, which consults the feature while it reads the
    // message.
    g_game.enableFeature(featureNumber(GameFeature::Proficiency));
    pb::AppearanceFlags flags;
    flags.mutable_proficiency()->set_proficiency_id(9);
    ThingType type;
    type.applyAppearanceFlags(flags);
    EXPECT_EQ(type.getFlags(), bit(51));
    EXPECT_EQ(type.getProficiencyId(), 9u);
}

TEST_F(AppearanceTest, WeaponTypesBecomeMarketCategories)
{
    // The mapping is not one to one: bow, crossbow and throwing weapons all land in category 19,
    // so the weapon type cannot be recovered from the category.
    const std::pair<pb::WEAPON_TYPE, uint32_t> rows[] = {
        { pb::WEAPON_TYPE_NOWEAPON, 0 },
        { pb::WEAPON_TYPE_SWORD, 20 },
        { pb::WEAPON_TYPE_AXE, 17 },
        { pb::WEAPON_TYPE_CLUB, 18 },
        { pb::WEAPON_TYPE_FIST, 27 },
        { pb::WEAPON_TYPE_BOW, 19 },
        { pb::WEAPON_TYPE_CROSSBOW, 19 },
        { pb::WEAPON_TYPE_WAND_ROD, 21 },
        { pb::WEAPON_TYPE_THROW, 19 },
    };
    for (const auto& [weapon, category] : rows) {
        pb::AppearanceFlags flags;
        flags.set_weapon_type(weapon);
        ThingType type;
        type.applyAppearanceFlags(flags);
        EXPECT_EQ(type.getWeaponType(), category) << pb::WEAPON_TYPE_Name(weapon);
        // The weapon type is an attribute only and raises no flag.
        EXPECT_EQ(type.getFlags(), 0u);
    }
}

// Two sources for the market name: a normal read uses the name of the type itself, while with
// LegacyAssets on the market message supplies it, and only the first time.
TEST_F(AppearanceTest, MarketTakesProfessionBitsAndTheTypesNameOrWithLegacyAssetsTheFirstMarketName)
{
    pb::Appearance appearance = assets::appearance(3031);
    appearance.set_name("gold coin");
    auto* market = appearance.mutable_flags()->mutable_market();
    market->set_category(pb::ITEM_CATEGORY_VALUABLES);
    market->set_trade_as_object_id(3031);
    // Wider than 16 bits, to show that the object id is cut: 0x10020 is stored as 0x20.
    market->set_show_as_object_id(0x10020);
    market->set_name("coin of gold");
    market->add_restrict_to_profession(pb::PLAYER_PROFESSION_KNIGHT);
    market->add_restrict_to_profession(pb::PLAYER_PROFESSION_PALADIN);
    market->add_restrict_to_profession(pb::PLAYER_PROFESSION_PROMOTED);
    market->add_restrict_to_profession(pb::PLAYER_PROFESSION_NONE);
    market->set_minimum_level(20);

    const auto type = read(appearance);
    EXPECT_TRUE(type->isMarketable());
    const MarketData& data = type->getMarketData();
    EXPECT_EQ(data.category, 15);
    EXPECT_EQ(data.tradeAs, 3031);
    EXPECT_EQ(data.showAs, 0x20);
    // Each profession number n sets bit n - 1: knight 1 gives bit 0, paladin 2 gives bit 1 and
    // promoted 10 gives bit 9, together 0x203. The NONE entry adds no bit.
    EXPECT_EQ(data.restrictVocation, 0x203);
    EXPECT_EQ(data.requiredLevel, 20);
    // The market message says "coin of gold", but without LegacyAssets the name of the appearance
    // wins.
    EXPECT_EQ(data.name, "gold coin");

    // The flags overlay: the first market name sticks.
    g_game.enableFeature(featureNumber(GameFeature::LegacyAssets));
    // Flags are applied directly to a bare type, without readAppearance, so the type has no name
    // of its own to offer.
    ThingType legacy;
    legacy.applyAppearanceFlags(appearance.flags());
    EXPECT_EQ(legacy.getMarketData().name, "coin of gold");
    // market points into appearance, so this edit is seen by the next call that passes
    // appearance.flags(). The type already has a market name and must keep it.
    market->set_name("other name");
    legacy.applyAppearanceFlags(appearance.flags());
    EXPECT_EQ(legacy.getMarketData().name, "coin of gold");
    market->clear_name();
    // A new type is needed here, because legacy would still answer with its stored name.
    ThingType unnamed;
    unnamed.applyAppearanceFlags(appearance.flags());
    EXPECT_EQ(unnamed.getMarketData().name, "");
}

// Applying a message merges into the flags already there. The false usable does not clear bit 35,
// set beforehand, and clip adds bit 1 next to it.
TEST_F(AppearanceTest, FlagsAreOnlyEverAdded)
{
    ThingType type;
    type.setFlag(ThingFlagUsable);
    pb::AppearanceFlags flags;
    flags.set_usable(false);
    flags.set_clip(true);
    type.applyAppearanceFlags(flags);
    EXPECT_EQ(type.getFlags(), bit(35) | bit(1));
}

// ---- frame groups and sprites

TEST_F(AppearanceTest, ReadsIdentityPatternsAndSprites)
{
    // The group needs 2 x 3 x 1 patterns x 2 layers x 1 phase = 12 sprites, numbered from
    // firstSprite, which gives the ids 11 to 22 expected below.
    pb::Appearance appearance = assets::appearance(0x10005, { GroupSpec{ .patternX = 2, .patternY = 3, .patternZ = 1, .layers = 2, .phases = 1, .firstSprite = 11 } });
    appearance.set_name("torch");
    appearance.set_description("a burning torch");
    appearance.mutable_frame_group(0)->mutable_sprite_info()->set_is_opaque(true);

    const auto type = read(appearance, ThingCategoryEffect);
    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getId(), 5); // 16 bits kept
    EXPECT_EQ(type->getCategory(), ThingCategoryEffect);
    EXPECT_EQ(type->getName(), "torch");
    EXPECT_EQ(type->getDescription(), "a burning torch");
    EXPECT_EQ(type->getFlags(), 0u); // no flags message
    EXPECT_EQ(type->getNumPatternX(), 2);
    EXPECT_EQ(type->getNumPatternY(), 3);
    EXPECT_EQ(type->getNumPatternZ(), 1);
    EXPECT_EQ(type->getLayers(), 2);
    EXPECT_TRUE(type->isOpaque());
    EXPECT_EQ(type->getAnimationPhases(), 1);
    EXPECT_EQ(type->getPhaseTextures().size(), 1u);
    EXPECT_THAT(type->getSprites(), ::testing::ElementsAre(11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22));
    EXPECT_EQ(type->getIdleAnimator(), nullptr);
    EXPECT_EQ(type->getSize(), Size(-1, -1)); // no sheet holds its sprites
}

// Sizes are counted in tiles of 32 pixels: a 64 x 64 sheet gives Size(2, 2) and a 96 x 32 sheet
// gives Size(3, 1).
TEST_F(AppearanceTest, SizeComesFromTheSheetThatHoldsTheFirstSprite)
{
    // The expected sizes hold only if the four sheets below are the only ones loaded.
    g_spriteAppearances.unload();
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 36, 3, "a"));     // 64 x 64
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(37, 100, 12, "b"));  // 96 x 32
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(101, 200, 40, "c")); // no such layout
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 1000, 0, "d"));   // found later only

    // Sprite 5 lies in both "a" and "d" and takes the size of "a". Sprite 150 falls in the sheet
    // with the unknown layout and counts as one tile, 500 is only in "d", and 5000 is in no sheet,
    // so its size stays unset.
    const std::pair<uint32_t, Size> rows[] = {
        { 5, Size(2, 2) },
        { 37, Size(3, 1) },
        { 150, Size(1, 1) },
        { 500, Size(1, 1) },
        { 5000, Size(-1, -1) },
    };
    for (const auto& [sprite, size] : rows)
        EXPECT_EQ(read(assets::appearance(1, { GroupSpec{ .firstSprite = sprite } }))->getSize(), size) << sprite;

    // A group whose first sprite is 0 leaves the size of an earlier group.
    const auto type = read(assets::appearance(1, { GroupSpec{ .firstSprite = 5 }, GroupSpec{ .sprites = { 0 } } }));
    EXPECT_EQ(type->getSize(), Size(2, 2));
}

TEST_F(AppearanceTest, AnimatedGroupsGetTheirAnimatorAndAddTheirPhases)
{
    // The fixed group value decides which animator a group fills. Phases of both groups add up on
    // the type, 2 + 3 = 5, and with one pattern and one layer each phase has a single sprite.
    const auto outfit = read(assets::appearance(1,
                                 { GroupSpec{ .phases = 2, .fixed = pb::FIXED_FRAME_GROUP_OUTFIT_IDLE },
                                     GroupSpec{ .phases = 3, .fixed = pb::FIXED_FRAME_GROUP_OUTFIT_MOVING } }),
        ThingCategoryCreature);
    // Asserted rather than expected, because the animators are dereferenced just below.
    ASSERT_NE(outfit->getIdleAnimator(), nullptr);
    ASSERT_NE(outfit->getMovingAnimator(), nullptr);
    EXPECT_EQ(outfit->getIdleAnimator()->getPhaseCount(), 2);
    EXPECT_EQ(outfit->getMovingAnimator()->getPhaseCount(), 3);
    EXPECT_EQ(outfit->getPhaseTextures().size(), 5u);
    EXPECT_EQ(outfit->getSprites().size(), 5u);

    // A group that names no fixed kind fills the idle animator and leaves the moving one null.
    const auto item = read(assets::appearance(2, { GroupSpec{ .phases = 4 } }));
    ASSERT_NE(item->getIdleAnimator(), nullptr);
    EXPECT_EQ(item->getMovingAnimator(), nullptr);

    // One phase needs no animator.
    pb::Appearance still = assets::appearance(3);
    // The animation message is present here, so it is the phase count of one, not a missing
    // message, that leaves the animator out.
    still.mutable_frame_group(0)->mutable_sprite_info()->mutable_animation()->add_sprite_phase();
    EXPECT_EQ(read(still)->getIdleAnimator(), nullptr);
}

// A type has one pattern size and layer count for all its groups, so smaller groups are repeated
// up to the largest value in each dimension before the lists are joined.
TEST_F(AppearanceTest, GroupsOfDifferentShapesAreSpreadToTheLargestPattern)
{
    // Pattern X 1 and 4: the first group's only pattern repeats four times.
    const auto simple = read(assets::appearance(1, { GroupSpec{ .sprites = { 7 } }, GroupSpec{ .patternX = 4, .sprites = { 1, 2, 3, 4 } } }));
    EXPECT_EQ(simple->getNumPatternX(), 4);
    EXPECT_THAT(simple->getSprites(), ::testing::ElementsAre(7, 7, 7, 7, 1, 2, 3, 4));

    // Two layers and two phases against two X patterns: layers, then patterns, then phases.
    const auto mixed = read(assets::appearance(1,
        { GroupSpec{ .layers = 2, .phases = 2, .sprites = { 10, 11, 12, 13 } }, GroupSpec{ .patternX = 2, .sprites = { 20, 21 } } }));
    EXPECT_EQ(mixed->getNumPatternX(), 2);
    EXPECT_EQ(mixed->getLayers(), 2);
    // The layer runs fastest. Phase 0 of the first group is 10, 11, repeated for the second X
    // pattern, then phase 1 does the same with 12, 13. The second group has one layer, so each of
    // its patterns fills both layers: 20, 20, 21, 21.
    EXPECT_THAT(mixed->getSprites(), ::testing::ElementsAre(10, 11, 10, 11, 12, 13, 12, 13, 20, 20, 21, 21));

    // A group without sprite info has nothing to repeat: its frames stay empty.
    pb::Appearance withEmpty;
    withEmpty.add_frame_group();
    assets::addGroup(withEmpty, GroupSpec{ .patternX = 2, .sprites = { 20, 21 } });
    EXPECT_THAT(read(withEmpty)->getSprites(), ::testing::ElementsAre(0, 0, 20, 21));

    // Same shapes are only joined.
    const auto same = read(assets::appearance(1, { GroupSpec{ .patternX = 2, .sprites = { 1, 2 } }, GroupSpec{ .patternX = 2, .phases = 2, .sprites = { 3, 4, 5, 6 } } }));
    // The groups have 1 and 2 phases, but phases are not part of the shape, so nothing is repeated
    // and the list stays at 2 + 4 sprites.
    EXPECT_THAT(same->getSprites(), ::testing::ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(AppearanceTest, RefusesLayoutsTheSpriteListCannotServe)
{
    // The error text is compared word for word, so rewording a message in the reader means
    // changing it here too.
    struct Row
    {
        const char* name;
        pb::Appearance appearance;
        const char* error;
    };
    // The numbers sit just past the limits: 17 x 241 is 4097; two groups of 64 x 32 make exactly
    // 4096 and the third adds one more; 200 + 56 phases make 256 while their 256 sprites stay far
    // below the sprite limit.
    const Row rows[] = {
        { "4097 sprites", assets::appearance(1, { GroupSpec{ .patternX = 17, .patternY = 241 } }), "a thing type has more than 4096 sprites" },
        { "two groups past 4096", assets::appearance(1, { GroupSpec{ .patternX = 64, .patternY = 32 }, GroupSpec{ .patternX = 64, .patternY = 32 }, GroupSpec{} }),
            "a thing type has more than 4096 sprites" },
        // 64 + 64 sprites as read, 2 x 64 x 64 once spread.
        { "spread past 4096", assets::appearance(1, { GroupSpec{ .patternX = 64 }, GroupSpec{ .patternY = 64 } }), "a thing type has more than 4096 sprites" },
        { "short sprite list", assets::appearance(1, { GroupSpec{ .patternX = 4, .sprites = { 1, 2, 3 } } }),
            "appearance 1 lists 3 sprite ids where its frame group needs 4" },
        { "256 phases", assets::appearance(1, { GroupSpec{ .phases = 200 }, GroupSpec{ .phases = 56 } }),
            "a thing type has more than 255 animation phases" },
    };
    for (const Row& row : rows) {
        ThingType type;
        try {
            type.readAppearance(row.appearance, ThingCategoryItem);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining rows are still tried.
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), row.error) << row.name;
        }
    }

    // The limit itself is fine.
    EXPECT_EQ(read(assets::appearance(1, { GroupSpec{ .patternX = 16, .patternY = 16, .patternZ = 16 } }))->getSprites().size(), 4096u);
}

// ---- animation

TEST_F(AppearanceTest, AnimationDurationsBorrowTheFirstNonZeroPair)
{
    using Durations = std::vector<std::pair<uint32_t, uint32_t>>;
    // Each row pairs the durations sent with those stored. A pair counts as non-zero if either
    // half is, so { 0, 5 } is lent to others; the lender may come after the borrower, as in the
    // first row. With nothing to borrow, each phase gets { 1, 1 }. Values keep 16 bits: 0x10064
    // becomes 100.
    const std::pair<Durations, Durations> rows[] = {
        { { { 0, 0 }, { 150, 250 }, { 0, 0 } }, { { 150, 250 }, { 150, 250 }, { 150, 250 } } },
        { { { 0, 0 }, { 0, 0 } }, { { 1, 1 }, { 1, 1 } } },
        { { { 0, 5 }, { 0, 0 }, { 7, 7 } }, { { 0, 5 }, { 0, 5 }, { 7, 7 } } },
        { { { 0x10064, 0x100C8 }, { 300, 300 } }, { { 100, 200 }, { 300, 300 } } },
    };
    for (const auto& [in, out] : rows) {
        pb::SpriteAnimation animation;
        for (const auto& [min, max] : in) {
            auto* phase = animation.add_sprite_phase();
            phase->set_duration_min(min);
            phase->set_duration_max(max);
        }
        SpriteAnimator animator;
        animator.readAnimation(animation);
        // Guards the indexing below, which runs over the expected size.
        ASSERT_EQ(animator.getPhaseCount(), static_cast<int>(out.size()));
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(animator.getDurations()[i].min, out[i].first) << i;
            EXPECT_EQ(animator.getDurations()[i].max, out[i].second) << i;
        }
        // Reading an animation leaves this at 0 even when each phase has a positive minimum.
        EXPECT_EQ(animator.getMinDuration(), 0);
    }
}

// Minimum and maximum are equal, which leaves no room for a random duration. Loop type, loop
// count, synchronisation and start phase stay absent, so callers set just what they test.
pb::SpriteAnimation animationOf(int phases)
{
    pb::SpriteAnimation animation;
    for (int i = 0; i < phases; ++i) {
        auto* phase = animation.add_sprite_phase();
        phase->set_duration_min(100);
        phase->set_duration_max(100);
    }
    return animation;
}

TEST_F(AppearanceTest, AnimationTakesLoopTypeSynchronisationAndStartPhase)
{
    pb::SpriteAnimation animation = animationOf(3);
    SpriteAnimator plain;
    plain.readAnimation(animation);
    EXPECT_EQ(plain.getLoopType(), SpriteAnimator::Infinite); // absent
    // An absent synchronized field reads as false, which makes the animator asynchronous.
    EXPECT_TRUE(plain.isAsync());

    animation.set_loop_type(pb::ANIMATION_LOOP_TYPE_PINGPONG);
    animation.set_synchronized(true);
    SpriteAnimator pingPong;
    pingPong.readAnimation(animation);
    EXPECT_EQ(pingPong.getLoopType(), SpriteAnimator::PingPong);
    EXPECT_FALSE(pingPong.isAsync());

    // With the clock standing at the animator's last update, getPhase answers the start phase.
    g_clock.setFrameMicros(0);
    // The start phase keeps its low eight bits, so 0x102 is 2, and a value past the end is held to
    // the last phase: 9 becomes 2 with three phases.
    const std::pair<uint32_t, int> starts[] = { { 0, 0 }, { 2, 2 }, { 0x102, 2 }, { 9, 2 } };
    for (const auto& [start, phase] : starts) {
        animation.set_default_start_phase(start);
        SpriteAnimator animator;
        animator.readAnimation(animation);
        EXPECT_EQ(animator.getPhase(), phase) << start;
    }
    // 0xFF is -1: a random phase, always one of the three.
    animation.set_default_start_phase(0xFF);
    // Each round uses a new animator so that a start phase is drawn again. Only the range is
    // checked, which holds for any draw, so the test does not depend on luck.
    for (int i = 0; i < 50; ++i) {
        SpriteAnimator animator;
        animator.readAnimation(animation);
        EXPECT_THAT(animator.getPhase(), ::testing::AllOf(::testing::Ge(0), ::testing::Le(2)));
    }
}

TEST_F(AppearanceTest, LoopCountKeepsItsLowEightBitsSigned)
{
    // From the last of three phases, a ping-pong animation turns back to 1; an endless one
    // wraps to 0. A loop count of 0xFFFFFFFF is -1: ping-pong.
    const std::pair<uint32_t, int> rows[] = { { 0xFFFFFFFF, 1 }, { 0, 0 }, { 0x100, 0 } };
    // 0x100 has low eight bits of 0, so it must behave like a count of 0 and wrap, not like 256
    // loops.
    for (const auto& [loopCount, next] : rows) {
        pb::SpriteAnimation animation = animationOf(3);
        animation.set_default_start_phase(2);
        animation.set_loop_count(loopCount);
        // A new animator for each row, because from the second row on the clock already stands at
        // the time set below; one that had already been updated there would see no time pass.
        SpriteAnimator animator;
        animator.readAnimation(animation);
        // Moves the clock far enough for the start phase to run out, so getPhase has to choose the
        // next one.
        g_clock.setFrameMicros(1'000'000);
        EXPECT_EQ(animator.getPhase(), next) << loopCount;
    }
}

// ---- schemas

TEST_F(AppearanceTest, NegativeLoopTypeTravelsAsTenByteVarint)
{
    pb::SpriteAnimation animation;
    animation.set_loop_type(pb::ANIMATION_LOOP_TYPE_PINGPONG);
    const std::string bytes = assets::serialize(animation);
    // A negative enum value is sign-extended to 64 bits before encoding, and at seven bits a byte
    // that takes ten bytes; the tag takes the eleventh.
    EXPECT_EQ(bytes.size(), 11u); // tag + ten bytes
    pb::SpriteAnimation back;
    ASSERT_TRUE(back.ParseFromString(bytes));
    EXPECT_EQ(back.loop_type(), -1);
}

// A plain TEST, as the schema check reads neither features nor sheets and needs no fixture.
TEST(SoundsSchema, EnumerationsAndDefaultsAreThoseOfTheCatalogue)
{
    namespace snd = lumecast::protobuf::sounds;
    const auto* effects = snd::ESoundEffectType_descriptor();
    EXPECT_EQ(effects->value_count(), 335);
    EXPECT_EQ(effects->FindValueByNumber(1036)->name(), "SOUND_EFFECT_TYPE_SpellSalvation");
    // 1034 is a gap in the numbering, and the descriptor answers null for a number that has no
    // value.
    EXPECT_EQ(effects->FindValueByNumber(1034), nullptr);
    EXPECT_EQ(effects->FindValueByNumber(2644)->name(), "SOUND_EFFECT_TYPE_ApeDeath");
    EXPECT_EQ(effects->FindValueByNumber(10001)->name(), "SOUND_EFFECT_TYPE_GodspellKillAllMonsters");
    EXPECT_EQ(snd::ENumericSoundType_descriptor()->value_count(), 20);

    snd::Sounds sounds;
    auto* effect = sounds.add_numeric_sound_effect();
    effect->set_id(4);
    effect->set_numeric_sound_type(snd::NUMERIC_SOUND_TYPE_SPELL_GENERIC);
    // Only the minimum volume is set and the pitch is left out altogether, so the round trip below
    // covers both a filled and an absent submessage.
    effect->mutable_random_volume()->set_min_value(0.5f);
    snd::Sounds back;
    ASSERT_TRUE(back.ParseFromString(assets::serialize(sounds)));
    ASSERT_EQ(back.numeric_sound_effect_size(), 1);
    EXPECT_FALSE(back.numeric_sound_effect(0).has_random_pitch());
    // Reading an absent submessage is allowed: the accessor returns the default instance, so the
    // pitch range is 0 to 0 even though has_random_pitch() is false.
    EXPECT_EQ(back.numeric_sound_effect(0).random_pitch().min_value(), 0.0f);
    EXPECT_EQ(back.numeric_sound_effect(0).random_pitch().max_value(), 0.0f);
    EXPECT_EQ(back.numeric_sound_effect(0).random_volume().min_value(), 0.5f);
    EXPECT_EQ(back.numeric_sound_effect(0).numeric_sound_type(), snd::NUMERIC_SOUND_TYPE_SPELL_GENERIC);
}

} // namespace
