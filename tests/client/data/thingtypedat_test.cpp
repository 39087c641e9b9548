/*
 * Writes small dat files with chosen layouts, loads them through g_things and compares the
 * resulting types with the values written. The same layout has to go to useLayout, which prepares
 * the reader, and to DatFile, which writes the bytes; otherwise the two sides disagree about field
 * widths and optional blocks. Records get their ids in the order they are added, items from 100
 * and the other categories used here from 1. The tests go from attribute codes and payloads to
 * frame groups, sprite lists and animators, and end with records that the loader must refuse.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/data/spriteanimator.h"
#include "datfixture.h"

namespace {

using datwriter::DatFile;
using datwriter::FrameGroup;
using datwriter::Layout;
using datwriter::Record;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using ThingDatReading = DatFixture;

// Builds the expected flag word from bit numbers: bits({ 0, 2 }) is 5. The shifted 1 is 64 bits
// wide because numbers such as 44 and 48 would not fit in an int.
uint64_t bits(std::initializer_list<int> numbers)
{
    uint64_t mask = 0;
    for (int n : numbers)
        mask |= uint64_t{ 1 } << n;
    return mask;
}

// One item whose attribute list is the case's bytes; the frame group that follows shows whether
// the reader took exactly the payload the code carries.
TEST_F(ThingDatReading, AttributeCodesAreRemappedByClientVersion)
{
    // attributes writes the codes as a file of that version holds them, flags is the complete flag
    // word expected afterwards, and check looks at the values the payloads carried.
    struct Case
    {
        const char* what;
        uint16_t version;
        std::function<void(Record&)> attributes;
        uint64_t flags;
        std::function<void(const ThingType&)> check;
    };
    const auto none = [](const ThingType&) {};
    // Two steps lie between a written code and its bit: the version's numbering is first turned
    // into the common one, and that code is then mapped to a bit. For 1000, a written 17 becomes
    // 16, which is bit 17; for 750, a written 15 becomes 16 and ends at the same bit. Codes with a
    // payload are often followed by a plain flag, so a payload of the wrong length also disturbs
    // the flags.
    const Case cases[] = {
        { "1000: 35 is the default action", 1000, [](Record& r) { r.u16(35, 3); }, bits({ 44 }),
            [](const ThingType& t) { EXPECT_EQ(t.getDefaultAction(), 3); } },
        { "1000: 254 is usable", 1000, [](Record& r) { r.flag(254); }, bits({ 35 }), none },
        { "1000: 16 is the opacity code, no bit nor payload", 1000, [](Record& r) { r.flag(16).flag(2); }, bits({ 2 }), none },
        { "1000: codes above 16 move down one", 1000, [](Record& r) { r.flag(17).pair(22, 7, 9).flag(31); }, bits({ 17, 22, 31 }),
            [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{ 7, 9 })); } },
        { "1000: 15 stays", 1000, [](Record& r) { r.flag(15); }, bits({ 16 }), none },
        { "1000: 9 is writable once with its length", 1000, [](Record& r) { r.u16(9, 250); }, bits({ 10 }),
            [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 250); } },
        { "900: codes as they stand", 900, [](Record& r) { r.u16(8, 40).flag(16).flag(252); }, bits({ 8, 17, 48 }),
            [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 40); } },
        { "800: 8 is chargeable without payload", 800, [](Record& r) { r.flag(8).flag(1); }, bits({ 9, 1 }), none },
        { "800: 9 is writable with its length", 800, [](Record& r) { r.u16(9, 77); }, bits({ 8 }),
            [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 77); } },
        { "800: 7 stays, 22 is light", 800, [](Record& r) { r.flag(7).pair(22, 1, 2); }, bits({ 7, 22 }),
            [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{ 1, 2 })); } },
        { "760: 23 is floor change without payload", 760, [](Record& r) { r.flag(23).flag(3); }, bits({ 48, 3 }), none },
        { "760: 24 reads a displacement", 760, [](Record& r) { r.pair(24, 4, 6); }, bits({ 25 }),
            [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(4, 6)); } },
        { "750: 5 multi-use, 6 force-use", 750, [](Record& r) { r.flag(5).flag(6); }, bits({ 7, 6 }), none },
        { "750: 16 reads the light", 750, [](Record& r) { r.pair(16, 5, 200); }, bits({ 22 }),
            [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{ 5, 200 })); } },
        { "750: 0 stays ground, 1 becomes on-bottom", 750, [](Record& r) { r.u16(0, 150).flag(1); }, bits({ 0, 2 }),
            [](const ThingType& t) { EXPECT_EQ(t.getGroundSpeed(), 150); } },
        { "750: 7 and 15 move up one", 750, [](Record& r) { r.u16(7, 12).flag(15); }, bits({ 8, 17 }),
            [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 12); } },
        { "750: 20 is a displacement that reads nothing", 750, [](Record& r) { r.flag(20).flag(17); }, bits({ 25, 48 }),
            [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(8, 8)); } },
        { "750: 17..28 renumbered", 750,
            [](Record& r) { r.flag(18).u16(19, 4).u16(22, 99).flag(23).flag(24).flag(25).flag(26).flag(27).flag(28).pair(21, 3, 4); },
            bits({ 31, 26, 29, 21, 27, 18, 19, 20, 28, 22 }),
            [](const ThingType& t) {
                EXPECT_EQ(t.getElevation(), 4);
                EXPECT_EQ(t.getMinimapColor(), 99);
            } },
        { "below 740: 24 is a displacement that reads nothing", 0, [](Record& r) { r.flag(24).flag(5); }, bits({ 25, 5 }),
            [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(8, 8)); } },
        { "below 740: 23 stays translucent", 0, [](Record& r) { r.flag(23); }, bits({ 24 }), none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reader and writer are given the same version. Version 0 stands for the files below 740.
        useLayout({ .clientVersion = c.version });
        DatFile file({ .clientVersion = c.version });
        Record record;
        c.attributes(record);
        record.groups[0].sprites = { 4242 };
        file.add(DatFile::ITEM, std::move(record));
        // The last logged error is added to the failure text, as load itself only tells whether it
        // worked.
        ASSERT_TRUE(load(file)) << (errors().empty() ? "" : errors().back());
        const ThingTypePtr& type = g_things.getThingType(100, ThingCategoryItem);
        EXPECT_EQ(type->getFlags(), c.flags);
        EXPECT_THAT(type->getSprites(), ElementsAre(4242u));
        c.check(*type);
    }
}

// Values wider than their field are written on purpose, to show which bits survive. The
// displacement is the exception: it keeps all 16 bits, and a feature decides whether they are read
// as signed.
TEST_F(ThingDatReading, EveryPayloadLandsInItsField)
{
    useLayout({ .clientVersion = 900 });
    DatFile file({ .clientVersion = 900 });
    file.add(DatFile::ITEM)
        .u16(0, 0x0196)
        .pair(21, 0x1207, 0x01d7) // a byte field keeps the low 8 bits
        .pair(24, 0xfffe, 3)
        .u16(25, 16)
        .u16(28, 0x01c8)
        .u16(29, 1101)
        .u16(32, 0x0109)
        .market(33, 0x0203, 3031, 3035, "gold coin", 0x000a, 8)
        .u16(251, 2);
    // A second item, id 101, takes the text length of code 8 so that it can be checked apart from
    // the payloads above.
    file.add(DatFile::ITEM).u16(8, 512);
    // Carries the same displacement bytes as the item, to be looked at after the second load.
    file.add(DatFile::EFFECT).pair(24, 0xfffe, 3);

    writeFile("things.dat", file.build());
    // The name is given without its extension here and with it in the second load; both find the
    // same file.
    ASSERT_TRUE(g_things.loadDat("things"));
    const ThingTypePtr& item = g_things.getThingType(100, ThingCategoryItem);
    EXPECT_FALSE(item->isNull());
    EXPECT_EQ(item->getId(), 100);
    EXPECT_EQ(item->getCategory(), ThingCategoryItem);
    EXPECT_EQ(item->getGroundSpeed(), 0x0196);
    EXPECT_EQ(item->getLight(), (Light{ 0x07, 0xd7 }));
    EXPECT_EQ(item->getDisplacement(), Point(0xfffe, 3)) << "unsigned without feature 116";
    EXPECT_EQ(item->getElevation(), 16);
    EXPECT_EQ(item->getMinimapColor(), 0xc8);
    // 1101 is 0x44D, so 0x4D, or 77, remains.
    EXPECT_EQ(item->getLensHelp(), 1101 & 0xff);
    EXPECT_EQ(item->getClothSlot(), 0x09);
    const MarketData& market = item->getMarketData();
    EXPECT_EQ(market.category, 0x03);
    EXPECT_EQ(market.tradeAs, 3031);
    EXPECT_EQ(market.showAs, 3035);
    EXPECT_EQ(market.name, "gold coin");
    EXPECT_EQ(market.restrictVocation, 0x000a);
    EXPECT_EQ(market.requiredLevel, 8);
    EXPECT_EQ(item->getDefaultAction(), 2);
    // Codes 0, 21, 24, 25, 28, 29, 32, 33 and 251 in order. Apart from 0 and 251 they sit one bit
    // above their number.
    EXPECT_EQ(item->getFlags(), bits({ 0, 22, 25, 26, 29, 30, 33, 34, 44 }));

    EXPECT_EQ(g_things.getThingType(101, ThingCategoryItem)->getMaxTextLength(), 512);

    // The file stays as it is and only the feature changes between the loads: 0xfffe was 65534
    // before and is now 65534 - 65536 = -2.
    g_game.enableFeature(116);
    ASSERT_TRUE(g_things.loadDat("things.dat"));
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryEffect)->getDisplacement(), Point(-2, 3)) << "signed with feature 116";
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryEffect)->getCategory(), ThingCategoryEffect);
}

// Gives almost every dimension a value of its own, so that two fields read in the wrong order
// would show. The missile after the item also shows that the reader stopped exactly at the end of
// the item's animation block.
TEST_F(ThingDatReading, FrameGroupLayoutSpritesAndAnimation)
{
    const Layout layout{ .clientVersion = 1098, .spriteIds32 = true, .animationBlock = true };
    useLayout(layout);
    DatFile file(layout);
    FrameGroup group;
    group.width = 2;
    group.height = 1;
    group.exactSize = 64;
    group.layers = 2;
    group.patternX = 4;
    group.patternY = 2;
    group.patternZ = 1;
    group.phases = 3;
    // The flag is inverted in the file: 0 means asynchronous, as the isAsync check below expects.
    group.asyncFlag = 0;
    group.loopCount = 0x1ff; // low 8 bits, signed: -1
    group.startPhase = 2;
    // One pair of shortest and longest duration for each of the 3 phases. The longest time 0x10080
    // comes back as 0x80, because its bit 16 does not fit the stored field.
    group.durations = { { 100, 100 }, { 50, 0x10080 }, { 300, 300 } };
    // The ids start above 65535, so they survive only if they are written and read with 32 bits.
    group.firstSprite = 70000;
    file.add(DatFile::ITEM).groups = { group };
    FrameGroup still;
    still.phases = 1;
    file.add(DatFile::MISSILE).groups = { still };
    ASSERT_TRUE(load(file)) << (errors().empty() ? "" : errors().back());

    const ThingTypePtr& type = g_things.getThingType(100, ThingCategoryItem);
    EXPECT_EQ(type->getSize(), Size(2, 1));
    EXPECT_EQ(type->getRealSize(), 64);
    EXPECT_EQ(type->getLayers(), 2);
    EXPECT_EQ(type->getNumPatternX(), 4);
    EXPECT_EQ(type->getNumPatternY(), 2);
    EXPECT_EQ(type->getNumPatternZ(), 1);
    EXPECT_EQ(type->getAnimationPhases(), 3);
    EXPECT_EQ(type->getPhaseTextures().size(), 3u);
    // Width 2, layers 2, pattern x 4, pattern y 2 and 3 phases give 96 sprites, with ids 70000 to
    // 70095. Height and pattern z are 1 and are left out.
    std::vector<uint32_t> expected(2 * 2 * 4 * 2 * 3);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = 70000 + static_cast<uint32_t>(i);
    EXPECT_THAT(type->getSprites(), ElementsAreArray(expected));

    // An item's group has no type to choose by, so its animator takes the idle place and the
    // moving one stays empty.
    SpriteAnimator* animator = type->getIdleAnimator();
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(type->getMovingAnimator(), nullptr);
    EXPECT_EQ(animator->getPhaseCount(), 3);
    EXPECT_TRUE(animator->isAsync());
    EXPECT_EQ(animator->getMinDuration(), 50);
    ASSERT_EQ(animator->getDurations().size(), 3u);
    EXPECT_EQ(animator->getDurations()[1].max, 0x80);

    const ThingTypePtr& missile = g_things.getThingType(1, ThingCategoryMissile);
    EXPECT_EQ(missile->getRealSize(), 0) << "a 1 x 1 group states no exact size";
    EXPECT_EQ(missile->getIdleAnimator(), nullptr) << "one phase has no animation block";
    EXPECT_THAT(missile->getSprites(), ElementsAre(1u));
}

// Below 755 the file has no pattern z byte, and the reader must fill in 1 by itself. If it
// expected the byte, it would take the phase count for pattern z and misread everything after it.
TEST_F(ThingDatReading, OldFilesHaveNoPatternZAndSixteenBitSprites)
{
    const Layout layout{ .clientVersion = 750, .animationBlock = false };
    useLayout(layout);
    g_game.enableFeature(59); // the block follows only phases above 1: none here is read either way
    DatFile file(layout);
    FrameGroup group;
    group.patternX = 2;
    group.patternZ = 5; // not written below 755
    group.phases = 1;
    group.sprites = { 11, 12 };
    file.add(DatFile::ITEM).groups = { group };
    ASSERT_TRUE(load(file)) << (errors().empty() ? "" : errors().back());
    const ThingTypePtr& type = g_things.getThingType(100, ThingCategoryItem);
    EXPECT_EQ(type->getNumPatternZ(), 1);
    EXPECT_THAT(type->getSprites(), ElementsAre(11u, 12u));
}

// Creatures with typed frame groups: the animators by type, the phase sum, padding of smaller groups.
TEST_F(ThingDatReading, CreatureFrameGroups)
{
    const Layout layout{ .clientVersion = 1098, .animationBlock = true, .frameGroups = true };
    useLayout(layout);
    DatFile file(layout);

    FrameGroup idle;
    idle.type = 0;
    idle.phases = 2;
    idle.sprites = { 1, 2 };
    FrameGroup moving;
    // 2 x 2 tiles in 3 phases make 12 sprites, ids 10 to 21, beside an idle group that has a
    // single tile per phase.
    moving.type = 1;
    moving.width = 2;
    moving.height = 2;
    moving.exactSize = 40;
    moving.phases = 3;
    moving.firstSprite = 10;
    file.add(DatFile::CREATURE).groups = { idle, moving };

    // Both groups are 1 x 1 with 3 phases, so no padding is needed and the list holds 3 + 3 = 6
    // ids.
    FrameGroup other = moving;
    other.type = 2;
    other.width = 1;
    other.height = 1;
    FrameGroup equal = moving;
    equal.width = 1;
    equal.height = 1;
    file.add(DatFile::CREATURE).groups = { other, equal };
    // A creature without groups is still a valid type: it is not null, but has no sprites and no
    // phases.
    file.add(DatFile::CREATURE).groups = {};
    // Items never carry a frame-group count.
    file.add(DatFile::ITEM).groups[0].sprites = { 77 };
    ASSERT_TRUE(load(file)) << (errors().empty() ? "" : errors().back());

    const ThingTypePtr& padded = g_things.getThingType(1, ThingCategoryCreature);
    EXPECT_EQ(padded->getSize(), Size(2, 2));
    EXPECT_EQ(padded->getRealSize(), 40);
    EXPECT_EQ(padded->getAnimationPhases(), 3) << "the moving animator's phases";
    EXPECT_EQ(padded->getIdleAnimationPhases(), 2);
    ASSERT_NE(padded->getIdleAnimator(), nullptr);
    ASSERT_NE(padded->getMovingAnimator(), nullptr);
    // Texture slots cover the phases of both groups, 2 idle and 3 moving, while getAnimationPhases
    // counts the moving ones alone.
    EXPECT_EQ(padded->getPhaseTextures().size(), 5u);
    // The type takes the larger size, 2 x 2, so each idle phase grows from 1 id to 4, with id 0 in
    // the added places. Without this the moving group's sprites would not start where an index
    // computed from the common size expects them.
    std::vector<uint32_t> expected = { 1, 0, 0, 0, 2, 0, 0, 0 };
    for (uint32_t id = 10; id < 22; ++id)
        expected.push_back(id);
    EXPECT_THAT(padded->getSprites(), ElementsAreArray(expected));

    const ThingTypePtr& sameSize = g_things.getThingType(2, ThingCategoryCreature);
    EXPECT_EQ(sameSize->getIdleAnimator(), nullptr) << "a group of type 2 keeps no animator";
    EXPECT_NE(sameSize->getMovingAnimator(), nullptr);
    EXPECT_EQ(sameSize->getSize(), Size(1, 1));
    EXPECT_EQ(sameSize->getSprites().size(), 6u);

    const ThingTypePtr& empty = g_things.getThingType(3, ThingCategoryCreature);
    EXPECT_FALSE(empty->isNull());
    EXPECT_TRUE(empty->getSprites().empty());
    EXPECT_EQ(empty->getAnimationPhases(), 0);

    EXPECT_THAT(g_things.getThingType(100, ThingCategoryItem)->getSprites(), ElementsAre(77u));
}

// Groups of one size with other layers or patterns: the list is made to fit the layout that the
// drawing indexes with (the last group's), so that no index reaches past it.
TEST_F(ThingDatReading, EqualSizedGroupsWithOtherLayoutsFitTheLastGroupsLayout)
{
    const Layout layout{ .clientVersion = 1098, .frameGroups = true };
    useLayout(layout);
    DatFile file(layout);
    // One sprite in each of 2 phases, followed by a group with 2 layers x 4 patterns = 8 sprites
    // in 1 phase: the list is shorter than the last group's layout asks for.
    FrameGroup fewer;
    fewer.type = 0;
    fewer.layers = 1;
    fewer.phases = 2;
    fewer.sprites = { 1, 2 };
    FrameGroup more;
    more.type = 1;
    more.layers = 2;
    more.patternX = 4;
    more.phases = 1;
    more.firstSprite = 10;
    file.add(DatFile::CREATURE).groups = { fewer, more };
    // The reverse order: 2 x 4 x 3 = 24 sprites come first, and the last group has a single sprite
    // per phase, so the list is too long.
    FrameGroup wide = fewer;
    wide.layers = 2;
    wide.patternX = 4;
    wide.phases = 3;
    // The copied ids have to go first, so that the writer numbers the sprites from firstSprite on.
    wide.sprites.clear();
    wide.firstSprite = 100;
    FrameGroup narrow = fewer;
    narrow.phases = 1;
    narrow.sprites = { 7 };
    file.add(DatFile::CREATURE).groups = { wide, narrow };
    ASSERT_TRUE(load(file)) << (errors().empty() ? "" : errors().back());

    // The size that drawing can index in the grown type. The 3 is its phase total, 2 from the
    // first group and 1 from the second, so the result is 2 x 4 x 3 = 24.
    const auto layoutSize = [](const ThingType& t) {
        return size_t(t.getLayers()) * t.getNumPatternX() * t.getNumPatternY() * t.getNumPatternZ() * t.getWidth() * t.getHeight() * 3;
    };
    const ThingTypePtr& grown = g_things.getThingType(1, ThingCategoryCreature);
    ASSERT_EQ(grown->getSprites().size(), layoutSize(*grown));
    EXPECT_THAT(std::vector<uint32_t>(grown->getSprites().begin(), grown->getSprites().begin() + 10),
        ElementsAre(1u, 2u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u));
    // The 10 ids read stay at the front in file order, and the 14 places up to 24 are filled with
    // 0.
    EXPECT_THAT(std::vector<uint32_t>(grown->getSprites().begin() + 10, grown->getSprites().end()), ::testing::Each(0u));

    const ThingTypePtr& cut = g_things.getThingType(2, ThingCategoryCreature);
    // The last layout has 1 sprite per phase and there are 3 + 1 phases, so 4 of the 25 ids
    // remain. They all come from the first group; the second group's own id 7 falls away.
    ASSERT_EQ(cut->getSprites().size(), 4u);
    EXPECT_THAT(cut->getSprites(), ElementsAre(100u, 101u, 102u, 103u));
}

// Each case breaks one rule and must end in a failed load, one error with the common prefix, and
// no dat marked as loaded.
TEST_F(ThingDatReading, CorruptRecordsFailWithTheirMessage)
{
    struct Case
    {
        const char* what;
        Layout layout;
        std::function<void(DatFile&)> build;
        const char* message;
    };
    const Case cases[] = {
        { "255 codes without the end code", {}, [](DatFile& f) { f.add(DatFile::ITEM).raw(std::string(255, '\x02')); },
            "corrupt data (id: 100, category: 0, count: 255, lastAttr: 2)" },
        { "the count names the record's category and id", {},
            [](DatFile& f) {
                // The valid item and effect before the broken record make sure that the message
                // names the record being read, effect 2, and not the first one.
                f.add(DatFile::ITEM);
                f.add(DatFile::EFFECT);
                std::string codes(255, '\x01');
                // The last code is written as 17 and reported as 16: the message shows the code
                // after its renumbering for the client version.
                codes.back() = '\x11';
                f.add(DatFile::EFFECT).raw(codes);
            },
            "corrupt data (id: 2, category: 2, count: 255, lastAttr: 16)" },
        { "one group of more than 4096 sprites", {},
            [](DatFile& f) {
                FrameGroup g;
                g.width = 2;
                g.height = 2;
                g.layers = 2;
                g.patternX = 4;
                g.patternY = 4;
                g.patternZ = 4;
                g.phases = 9; // 4608 sprites
                // One id is written where the counts promise 4608, so the limit has to be applied
                // before the ids are read; reading first would run into the end of the file.
                g.sprites = { 1 };
                f.add(DatFile::ITEM).groups = { g };
            },
            "a thing type has more than 4096 sprites" },
        { "groups that add up past 4096", { .frameGroups = true },
            [](DatFile& f) {
                // 64 x 32 is 2048 sprites, so two groups reach exactly 4096, which is allowed, and
                // the third goes past it. No group is too large by itself, which leaves the
                // running sum to catch it.
                FrameGroup g;
                g.layers = 64;
                g.patternX = 32;
                f.add(DatFile::CREATURE).groups = { g, g, g };
            },
            "a thing type has more than 4096 sprites" },
        { "padding past 4096", { .frameGroups = true },
            [](DatFile& f) {
                // Written out, the small group has 2 x 200 = 400 sprites. Padding it to the other
                // group's 4 x 4 tiles would make 6400, so the limit must hold for the padded size
                // as well as for the ids in the file.
                FrameGroup small;
                small.layers = 2;
                small.phases = 200;
                FrameGroup big;
                big.width = 4;
                big.height = 4;
                big.layers = 2;
                f.add(DatFile::CREATURE).groups = { small, big };
            },
            "a thing type has more than 4096 sprites" },
        { "more than 255 phases in all", { .frameGroups = true },
            [](DatFile& f) {
                FrameGroup g;
                // Either group fits in 255 phases, but 400 together do not. With one sprite per
                // phase the total stays far below the sprite limit, so that check cannot answer
                // first.
                g.phases = 200;
                f.add(DatFile::CREATURE).groups = { g, g };
            },
            "a thing type has more than 255 animation phases" },
        { "a market name past the string limit", {},
            [](DatFile& f) { f.add(DatFile::ITEM).market(33, 1, 2, 3, std::string(9000, 'x'), 0, 0); }, "" },
        { "counts that the file cannot hold", {},
            [](DatFile& f) {
                f.add(DatFile::ITEM);
                // The header promises 65535 missiles that were never written. The loader must
                // refuse the counts by comparing them with the file size.
                f.setCount(DatFile::MISSILE, 65535);
            },
            "exceed the file size" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useLayout(c.layout);
        DatFile file(c.layout);
        c.build(file);
        // Messages of the previous case must go, because exactly one error is expected from each
        // load.
        errors().clear();
        EXPECT_FALSE(load(file));
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Failed to read dat '/things.dat': "));
        EXPECT_THAT(errors()[0], HasSubstr(c.message));
        // This must hold even when good records came before the broken one: a failed load is not
        // kept in part as a loaded dat.
        EXPECT_FALSE(g_things.isDatLoaded());
    }
}

}
