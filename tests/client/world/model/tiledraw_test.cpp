// A tile recorded into a draw pool and read back from the screen: the fill square, the lift of
// elevated items and the draw order of effects.
#include <functional>

#include <gtest/gtest.h>

#include "client/world/model/mapposinfo.h"
#include "client/world/tiletestsupport.h"
#include "client/world/worlddrawvalues.h"
#include "client/world/worldtestvalues.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/gltestsupport.h"

namespace {

using namespace tiletest;

// Colours of the asset set's sprites.
const Rgba SWORD_HANDLE{ 120, 80, 40, 255 };

class TileDraw : public TileFixture
{
protected:
    void SetUp() override
    {
        TileFixture::SetUp();
        if (HasFatalFailure())
            return;
        REQUIRE_GL_CONTEXT();
        startPainterAndPools();
        m_started = true;
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));
    }

    void TearDown() override
    {
        if (m_started) {
            stopPainterAndPools();
            g_shaders.clear();
        }
        TileFixture::TearDown();
    }

    // Records the tiles in order at the same screen point and shows the frame.
    static Picture drawn(const std::vector<TilePtr>& tiles)
    {
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        const MapPosInfo mapRect;
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                for (const TilePtr& tile : tiles)
                    tile->draw(mapRect, DEST, 1);
            },
            nullptr, Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
        return Picture::read(WIDTH, HEIGHT);
    }

    static bool near(const Rgba& actual, const Rgba& expected) { return actual.near(expected, 2, false); }

    bool m_started{ false };
};

TEST_F(TileDraw, AFillColourShowsOnlyTheSquare)
{
    const TilePtr tile = tileAt(HERE, { item(GROUND), item(SWORD) });
    tile->setFill(Color::red);
    Picture expected(WIDTH, HEIGHT, { 0, 0, 0, 255 });
    expected.fill(Rect(DEST.x, DEST.y, 32, 32), Rgba::of(Color::red));
    EXPECT_PICTURE(drawn({ tile }), expected, 1, false);
    EXPECT_EQ(tile->getLastDrawDest(), DEST);

    tile->setFill(Color::alpha);
    const Picture stack = drawn({ tile });
    EXPECT_FALSE(near(stack.at(DEST.x + 1, DEST.y + 1), Rgba::of(Color::red)));
    EXPECT_TRUE(near(stack.at(DEST.x + 16, DEST.y + 16), SWORD_BLADE));
}

TEST_F(TileDraw, ElevatedItemsLiftWhatLiesOnThemUpToTheSetupLimit)
{
    // Two tables of elevation 8 under a sword: its handle (7..11, 21..25) moves up and left by 16.
    const TilePtr tile = tileAt(HERE, { item(GROUND), item(TABLE), item(TABLE), item(SWORD) });
    const Picture lifted = drawn({ tile });
    EXPECT_TRUE(near(lifted.at(DEST.x + 9 - 16, DEST.y + 23 - 16), SWORD_HANDLE)) << lifted.at(DEST.x - 7, DEST.y + 7);
    EXPECT_FALSE(near(lifted.at(DEST.x + 9 - 12, DEST.y + 23 - 12), SWORD_HANDLE));

    useTileSetup(10, 12);
    const Picture limited = drawn({ tile });
    EXPECT_TRUE(near(limited.at(DEST.x + 9 - 12, DEST.y + 23 - 12), SWORD_HANDLE)) << limited.at(DEST.x - 3, DEST.y + 11);
}

TEST_F(TileDraw, EffectsCanBeDrawnAboveEverythingElse)
{
    // Two tiles drawn at the same point: the later one's sword covers the earlier one's effect,
    // unless effects are drawn on top.
    const TilePtr withEffect = tileAt(HERE);
    withEffect->addThing(effect(1), -1);
    const TilePtr withSword = tileAt(HERE.translated(1, 0), { item(SWORD) });
    const Point core(DEST.x + 16, DEST.y + 16);

    EXPECT_TRUE(near(drawn({ withEffect }).at(core.x, core.y), EFFECT_CORE));
    EXPECT_TRUE(near(drawn({ withEffect, withSword }).at(core.x, core.y), SWORD_BLADE));
    g_app.setDrawEffectOnTop(true);
    EXPECT_TRUE(near(drawn({ withEffect, withSword }).at(core.x, core.y), EFFECT_CORE));
}

} // namespace
