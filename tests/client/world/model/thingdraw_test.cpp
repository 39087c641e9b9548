// Items, effects and missiles recorded into a draw pool and read back from the screen.
#include <functional>

#include <gtest/gtest.h>

#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/map.h"
#include "client/world/model/missile.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worlddrawvalues.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/gltestsupport.h"

namespace {

// Colours of the asset set's sprites.
const Rgba GOLD{ 240, 200, 40, 255 };
const Rgba ARROW_HEAD{ 200, 60, 40, 255 };

// Draws one thing per frame into the foreground pool and reads the pixels back. Sprite pixels are
// addressed relative to DEST, where the thing is drawn, and T0 is the clock time at which each
// test begins.
class ThingDraw : public WorldFixture
{
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        REQUIRE_GL_CONTEXT();
        initWorldForTests();
        startPainterAndPools();
        // Set only once the painter and pools are up. TearDown runs even when SetUp stopped early,
        // and this tells it whether there is anything to stop.
        m_started = true;
        // The pool gets the same size as the area read back, so frame and picture coordinates
        // agree.
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));
        g_map.setCentralPosition(Position(100, 100, 7));
        setClock(T0);
    }

    void TearDown() override
    {
        if (m_started) {
            stopPainterAndPools();
            g_shaders.clear();
        }
        g_map.clean();
        WorldFixture::TearDown();
    }

    // Records the drawing and shows the frame.
    static Picture drawn(const std::function<void()>& draw)
    {
        // Clears to opaque black, so a pixel that nothing was drawn on compares equal to BLACK.
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        // preDraw records what the callback draws and draw then puts the pool on the screen;
        // reading the picture before that would give just the cleared background.
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, draw, nullptr, Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
        return Picture::read(WIDTH, HEIGHT);
    }

    static Picture drawn(const ThingPtr& thing)
    {
        return drawn([&] { thing->draw(DEST); });
    }

    static Rgba at(const Picture& picture, int x, int y) { return picture.at(DEST.x + x, DEST.y + y); }
    // Allows a small difference per channel, as blending and reading back may round.
    static bool near(const Rgba& actual, const Rgba& expected) { return actual.near(expected, 2, false); }

    bool m_started{ false };
};

TEST_F(ThingDraw, CoinsShowAsManyCoinsAsTheCountPicks)
{
    // Sprite n of the coins holds n coins; the eighth coin lies at (23, 16).
    const auto coins = Item::create(113);
    // The pixel at (8, 22) belongs to a coin that is there in both pictures, while (23, 16) is
    // covered only when the larger pile is chosen.
    coins->setCount(1);
    const Picture one = drawn(coins);
    EXPECT_TRUE(near(at(one, 8, 22), GOLD)) << at(one, 8, 22);
    EXPECT_TRUE(near(at(one, 23, 16), BLACK)) << at(one, 23, 16);

    coins->setCount(50);
    const Picture many = drawn(coins);
    EXPECT_TRUE(near(at(many, 8, 22), GOLD)) << at(many, 8, 22);
    EXPECT_TRUE(near(at(many, 23, 16), GOLD)) << at(many, 23, 16);
}

TEST_F(ThingDraw, TheMarkedColourCoversTheHighlight)
{
    // When both are set, the red mark must win and no green may show. The plain row checks that
    // white leaves the sprite's own colour alone.
    const struct
    {
        const char* what;
        const char* marked;
        const char* highlight;
        bool reddish, greenish;
    } cases[] = {
        { "plain", "white", "white", false, false },
        { "marked", "red", "white", true, false },
        { "highlighted", "white", "green", false, true },
        { "both", "red", "green", true, false },
    };
    for (const auto& c : cases) {
        const auto sword = Item::create(120);
        sword->setMarked(c.marked);
        sword->setHighlight(c.highlight);
        const Rgba blade = at(drawn(sword), 16, 16);
        // The mark and highlight are translucent, with alpha 0.6 at T0, so the sprite shows
        // through and ranges are tested instead of exact colours.
        EXPECT_EQ(blade.r > 150 && blade.g < 120, c.reddish) << c.what << blade;
        EXPECT_EQ(blade.g > 100 && blade.r < 150, c.greenish) << c.what << blade;
        if (!c.reddish && !c.greenish) {
            EXPECT_TRUE(near(blade, SWORD_BLADE)) << c.what << blade;
        }
    }
}

TEST_F(ThingDraw, MissilesPointWhereTheyFlyAndMoveAlongThePath)
{
    const Position from(100, 100, 7);
    const auto east = Missile::create();
    east->setId(1);
    // The path is a single tile to the east. Its direction picks the sprite, whose head lies at x
    // 26 on the right-hand side.
    east->setPath(from, from.translated(1, 0));
    const Picture start = drawn(east);
    EXPECT_TRUE(near(at(start, 26, 16), ARROW_HEAD)) << at(start, 26, 16);

    // Half way through its 150 ms the arrow is half a tile further.
    setClock(T0 + 75);
    // 75 of 150 ms is half of a 32 pixel tile, so the head moves from x 26 to 26 + 16 = 42.
    const Picture halfWay = drawn(east);
    EXPECT_TRUE(near(at(halfWay, 26 + 16, 16), ARROW_HEAD)) << at(halfWay, 42, 16);
    // The shaft that began at x 6 now begins at 22.
    EXPECT_TRUE(near(at(halfWay, 18, 16), BLACK)) << at(halfWay, 18, 16);

    const auto north = Missile::create();
    north->setId(1);
    // This flight begins at the clock's present time, T0 + 75, so the arrow is drawn unshifted at
    // its starting tile with the head at the top.
    north->setPath(from, from.translated(0, -3));
    const Picture up = drawn(north);
    EXPECT_TRUE(near(at(up, 16, 6), ARROW_HEAD)) << at(up, 16, 6);
}

TEST_F(ThingDraw, AnEffectWaitsForItsStartDelay)
{
    const auto effect = Effect::create();
    effect->setId(1);
    effect->setPosition(Position(100, 100, 7));
    effect->setStartDelay(200);
    // The delay counts from the moment the effect appears, which is T0 here: at 199 ms nothing is
    // drawn, at 200 ms it is.
    effect->onAppear();

    setClock(T0 + 199);
    EXPECT_TRUE(near(at(drawn(effect), 16, 16), BLACK));
    setClock(T0 + 200);
    EXPECT_TRUE(near(at(drawn(effect), 16, 16), EFFECT_CORE)) << at(drawn(effect), 16, 16);

    effect->setCanDraw(false);
    EXPECT_TRUE(near(at(drawn(effect), 16, 16), BLACK));
}

} // namespace
