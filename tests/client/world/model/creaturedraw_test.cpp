// Creatures recorded into the draw pools and read back from the screen: the outfit in the middle
// of a step, and the health bar above it.
#include <gtest/gtest.h>

#include "client/world/creaturedrawfixture.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/mapposinfo.h"
#include "client/world/model/player.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/lua/luabinder.h"

namespace {

const Position HOME{ 100, 100, 7 };

class CreatureDraw : public CreatureDrawFixture
{
protected:
    void SetUp() override
    {
        CreatureDrawFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (int x = 98; x <= 102; ++x)
            groundAt(Position(x, 100, 7));
    }

    static Picture drawn(DrawPoolType pool, const std::function<void()>& record)
    {
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.preDraw(pool, record, nullptr, Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
        return Picture::read(WIDTH, HEIGHT);
    }

    // A person whose four colours are pure red: every masked part keeps only its red.
    CreaturePtr redPerson(const Position& pos)
    {
        auto creature = newCreature(5);
        Outfit outfit = creature->getOutfit();
        outfit.head = outfit.body = outfit.legs = outfit.feet = 94;
        creature->setOutfit(outfit, false);
        g_map.addCreature(creature);
        g_map.addThing(creature, pos);
        creature->setSpeed(220);
        poll();
        return creature;
    }

    static MapPosInfo wholeScreen()
    {
        MapPosInfo info;
        info.rect = Rect(0, 0, WIDTH, HEIGHT);
        info.srcRect = info.rect;
        info.camera = HOME;
        info.awareRange = { 8, 6, 9, 7 };
        return info;
    }
};

TEST_F(CreatureDraw, MidStepTheOutfitIsDrawnBetweenTheTiles)
{
    const CreaturePtr creature = redPerson(Position(99, 100, 7));
    creature->allowAppearWalk();
    g_map.removeThing(creature);
    g_map.addThing(creature, HOME); // one step east, 700 ms long
    advance(350);
    ASSERT_EQ(creature->getWalkOffset(), Point(-16, 0));

    // The tile at HOME draws it at DEST; the body (10..21, 12..21 of the sprite) lies 16 pixels
    // back towards the tile it came from.
    const Picture picture = drawn(DrawPoolType::FOREGROUND, [&] { creature->draw(DEST); });
    const Rgba bodyRed{ 200, 0, 0, 255 };
    EXPECT_TRUE(picture.at(DEST.x - 16 + 12, DEST.y + 16).near(bodyRed, 2, false)) << picture.at(DEST.x - 16 + 12, DEST.y + 16);
    EXPECT_TRUE(picture.at(DEST.x - 16 + 21, DEST.y + 16).near(bodyRed, 2, false));
    EXPECT_TRUE(picture.at(DEST.x - 16 + 23, DEST.y + 16).near(BLACK, 0, false)) << picture.at(DEST.x - 16 + 23, DEST.y + 16);
    EXPECT_TRUE(picture.at(DEST.x + 12, DEST.y + 16).near(BLACK, 0, false)); // not where it stands still

    advance(350);
    const Picture after = drawn(DrawPoolType::FOREGROUND, [&] { creature->draw(DEST); });
    EXPECT_TRUE(after.at(DEST.x + 12, DEST.y + 16).near(bodyRed, 2, false)) << after.at(DEST.x + 12, DEST.y + 16);
}

TEST_F(CreatureDraw, AWholeOutfitShaderPaintsTheOutfitInPlace)
{
    // Paints every covered texel of what it is given in pure blue.
    g_shaders.createFragmentShaderFromCode("silhouette", R"(
        varying mediump vec2 v_TexCoord;
        uniform sampler2D u_Tex0;
        void main() { float a = texture2D(u_Tex0, v_TexCoord).a; gl_FragColor = vec4(0.0, 0.0, a, a); }
    )",
        true);
    const CreaturePtr creature = redPerson(HOME);
    creature->setShader("silhouette");
    ASSERT_NE(creature->getShaderId(), 0);

    const Picture picture = drawn(DrawPoolType::FOREGROUND, [&] { creature->draw(DEST); });
    const Rgba blue{ 0, 0, 255, 255 };
    EXPECT_TRUE(picture.at(DEST.x + 12, DEST.y + 16).near(blue, 2, false)) << picture.at(DEST.x + 12, DEST.y + 16);
    EXPECT_TRUE(picture.at(DEST.x + 16, DEST.y + 7).near(blue, 2, false)) << picture.at(DEST.x + 16, DEST.y + 7);
    EXPECT_TRUE(picture.at(DEST.x + 25, DEST.y + 16).near(BLACK, 0, false)) << picture.at(DEST.x + 25, DEST.y + 16);
    EXPECT_TRUE(picture.at(DEST.x + 12, DEST.y - 2).near(BLACK, 0, false));
}

TEST_F(CreatureDraw, HealthBarFillFollowsThePercent)
{
    const struct
    {
        uint8_t percent;
        bool covered;
        int fillWidth;
        Rgba fill;
    } cases[] = {
        { 100, false, 29, { 0, 188, 0, 255 } },
        { 50, false, 14, { 161, 161, 0, 255 } },
        { 10, false, 2, { 191, 10, 10, 255 } },
        { 50, true, 14, { 96, 96, 96, 255 } },
    };
    const CreaturePtr creature = redPerson(HOME);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.percent));
        creature->setHealthPercent(c.percent);
        creature->setCovered(c.covered);
        const Picture picture = drawn(DrawPoolType::CREATURE_INFORMATION,
            [&] { creature->drawOverlayInfo(wholeScreen(), DEST, Creature::DrawBars); });

        // The bar's background spans 31 x 4 pixels from (x - 15.5, y) with x = 116 and y = 98 above
        // DEST; the fill is two rows high, one pixel inside it.
        Picture expected(WIDTH, HEIGHT, BLACK);
        expected.fill(Rect(101, 99, c.fillWidth, 2), c.fill);
        EXPECT_PICTURE(picture, expected, 2, false);
    }

    // The local player's mana bar starts on the health bar's bottom row.
    const auto player = newCreature<LocalPlayer>(6);
    g_map.addThing(player, HOME);
    player->setHealthPercent(100);
    player->setMana(50, 100);
    const Picture bars = drawn(DrawPoolType::CREATURE_INFORMATION,
        [&] { player->drawOverlayInfo(wholeScreen(), DEST, Creature::DrawBars | Creature::DrawManaBar); });
    Picture expected(WIDTH, HEIGHT, BLACK);
    expected.fill(Rect(101, 99, 29, 2), { 0, 188, 0, 255 });
    expected.fill(Rect(101, 102, 14, 2), { 0, 0, 255, 255 });
    EXPECT_PICTURE(bars, expected, 2, false);

    // Outside the aware range or dead: nothing.
    creature->setHealthPercent(0);
    const Picture nothing = drawn(DrawPoolType::CREATURE_INFORMATION,
        [&] { creature->drawOverlayInfo(wholeScreen(), DEST, Creature::DrawBars); });
    EXPECT_PICTURE(nothing, Picture(WIDTH, HEIGHT, BLACK), 0, false);
}

}
