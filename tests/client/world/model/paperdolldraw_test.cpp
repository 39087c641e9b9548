// Which patterns of a paperdoll's type are drawn, and where, for each combination of its flags.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/data/thingtexturesupport.h"
#include "client/world/model/paperdoll.h"
#include "framework/graphics/gltestsupport.h"

namespace {

constexpr int Y_PATTERNS = 3;
const Point DOLL_DEST(100, 80);

class PaperdollDrawTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skip or failure in the base set-up does not end this function, so it must return by
        // itself before using graphics state that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));
        MemorySprites::get().install();
        // Pattern Y n fills rows 8n to 8n + 7; Z 0 in red, Z 1 in blue.
        std::vector<uint32_t> ids;
        for (int z = 0; z < 2; ++z) {
            for (int y = 0; y < Y_PATTERNS; ++y) {
                // Ids run from 1 to 3 for Z 0 and from 4 to 6 for Z 1; pattern Y 1 in blue is 1 +
                // 1 + 3 = 5. The push order, with Y running fastest, decides which sprite the type
                // uses for which pattern.
                const uint32_t id = 1 + y + Y_PATTERNS * z;
                MemorySprites::get().images[id] = spriteWith(32, { { Rect(0, 8 * y, 32, 8), z == 0 ? RED : BLUE } });
                ids.push_back(id);
            }
        }
        m_type = ThingTypeTestAccess::make({ .category = ThingCategoryCreature, .patternY = Y_PATTERNS, .patternZ = 2 }, ids);
    }

    void TearDown() override
    {
        MemorySprites::get().uninstall();
        GlTest::TearDown();
    }

    static void record(const std::function<void()>& draw)
    {
        // The callback's drawing is collected by preDraw and reaches the screen with draw(), so
        // the picture may be read only after both.
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, draw, nullptr, Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
    }

    // Owns the type. The paperdolls get a bare pointer to it, so it has to outlive them.
    std::shared_ptr<ThingType> m_type;
};

// One expected stripe of 8 rows: y is the pattern Y, and mountPattern picks blue (Z 1) over red (Z
// 0).
struct Band
{
    int y;
    bool mountPattern;
};

TEST_F(PaperdollDrawTest, PatternsFollowAddonsMountAndLayer)
{
    // In each row, "at" is the top left corner of the whole sprite, not of its first band, and an
    // empty band list expects a black screen.
    const struct
    {
        std::string name;
        std::function<void(Paperdoll&)> setup;
        bool mounted;
        bool onTop;
        Point at;
        std::vector<Band> bands;
    } cases[] = {
        { "plain", [](Paperdoll&) {}, false, true, DOLL_DEST, { { 0, false } } },
        { "addons with the base", [](Paperdoll& p) { p.setAddons(3); }, false, true, DOLL_DEST,
            { { 0, false }, { 1, false }, { 2, false } } },
        { "second addon alone",
            [](Paperdoll& p) {
                // Addon bit 1 stands for pattern Y 1 and bit 2 for pattern Y 2. Without the base
                // just band 2 is left, on screen rows 80 + 16 = 96 to 103.
                p.setOnlyAddon(true);
                p.setAddon(2);
            },
            false, true, DOLL_DEST, { { 2, false } } },
        { "mounted, hidden on mounts", [](Paperdoll& p) { p.setShowOnMount(false); }, true, true, DOLL_DEST, {} },
        // The base is drawn with Z 0 first, then again with the mount pattern over it.
        { "mounted with the mount pattern", [](Paperdoll& p) { p.setUseMountPattern(true); }, true, true, DOLL_DEST,
            { { 0, true } } },
        { "mount pattern unused on foot", [](Paperdoll& p) { p.setUseMountPattern(true); }, false, true, DOLL_DEST,
            { { 0, false } } },
        { "mounted, mount offsets",
            [](Paperdoll& p) {
                p.setOffset(20, 20);
                // Offsets are subtracted, so 10, -4 moves the doll to x 90, y 84. The doll's own
                // 20, 20 plays no part while mounted.
                p.setMountOffset(10, -4);
            },
            true, true, Point(DOLL_DEST.x - 10, DOLL_DEST.y + 4), { { 0, false } } },
        { "on foot, own offsets",
            [](Paperdoll& p) {
                // On foot the roles swap: 10, 5 gives x 90, y 75, and the mount offset is left
                // out.
                p.setOffset(10, 5);
                p.setMountOffset(30, 30);
            },
            false, true, Point(DOLL_DEST.x - 10, DOLL_DEST.y - 5), { { 0, false } } },
        { "other layer", [](Paperdoll&) {}, false, false, DOLL_DEST, {} },
        { "below the outfit",
            [](Paperdoll& p) { p.setDirOffset(Lmc::North, 0, 0, false); }, false, false, DOLL_DEST, { { 0, false } } },
        { "mount table decides while mounted",
            [](Paperdoll& p) { p.setMountOnTopByDir(Lmc::North, false); }, true, true, DOLL_DEST, {} },
        { "kept off the interface", [](Paperdoll& p) { p.setCanDrawOnUI(false); }, false, true, DOLL_DEST, {} },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case that draws nothing would be compared with the picture of the case
        // before it.
        clearScreen();
        Paperdoll paperdoll;
        paperdoll.setThingType(m_type.get());
        c.setup(paperdoll);
        // No direction is set on the doll, so the entries for North decide. It appears in the pass
        // whose onTop equals that entry: "other layer" asks for false against the default true and
        // gets nothing, "below the outfit" sets the entry to false and is drawn.
        record([&] { paperdoll.draw(DOLL_DEST, 0, c.mounted, c.onTop, true, Color::white); });

        Picture expected = blackScreen();
        for (const auto& band : c.bands)
            expected.fill(Rect(c.at.x, c.at.y + 8 * band.y, 32, 8), Rgba::of(band.mountPattern ? Color::blue : Color::red));
        EXPECT_PICTURE(screen(), expected, 1, false);
    }
}

TEST_F(PaperdollDrawTest, WithoutItsThingTypeNothingIsDrawn)
{
    Paperdoll paperdoll;
    // Setting the id alone does not fetch a type, so draw has to accept a null type and leave the
    // screen black.
    paperdoll.setThingId(1);
    record([&] { paperdoll.draw(DOLL_DEST, 0, false, true, true, Color::white); });
    EXPECT_PICTURE(screen(), blackScreen(), 0, false);
}

} // namespace
