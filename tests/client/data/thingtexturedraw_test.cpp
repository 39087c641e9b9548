// Drawing a thing type's frame into a draw pool: where it lands, its colour and masks, shaders
// that need a framebuffer, one-shot parameters and the light it gives.
#include <gtest/gtest.h>

#include <limits>

#include "client/data/thingtexturesupport.h"
#include "client/world/views/lightview.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/gltestsupport.h"

namespace {

// Green wherever the texture has a visible pixel.
constexpr const char* ALPHA_TO_GREEN = R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, texture2D(u_Tex0, v_TexCoord).a); }
)";

class ThingTextureDrawTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));
        MemorySprites::get().install();
    }

    void TearDown() override
    {
        MemorySprites::get().uninstall();
        GlTest::TearDown();
    }

    static void record(const std::function<void()>& draw)
    {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, draw, nullptr, Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
    }

    static MemorySprites& sprites() { return MemorySprites::get(); }

    // A 2x2 item: red top-left tile, blue bottom-right tile, the other two missing.
    static std::shared_ptr<ThingType> twoColourThing()
    {
        sprites().images[1] = opaqueSprite(32, RED);
        sprites().images[2] = opaqueSprite(32, BLUE);
        return ThingTypeTestAccess::make({ .width = 2, .height = 2 }, { 2, 0, 0, 1 });
    }
};

} // namespace

TEST_F(ThingTextureDrawTest, FrameIsDrawnUpAndLeftOfTheDestinationByItsDisplacement)
{
    auto type = twoColourThing();
    ThingTypeTestAccess::setDisplacement(*type, Point(8, 4));
    ThingTypeTestAccess::setLight(*type, Light{ 5, 100 });
    LightView light;
    light.setEnabled(true);

    // The destination is the top-left corner of the bottom-right tile, before the displacement.
    record([&] { type->draw(Point(100, 80), 0, 0, 0, 0, 0, Color::white, true, &light); });

    Picture expected = blackScreen();
    expected.fill(Rect(100 - 32 - 8, 80 - 32 - 4, 32, 32), Rgba::of(Color::red));
    expected.fill(Rect(100 - 8, 80 - 4, 32, 32), Rgba::of(Color::blue));
    EXPECT_PICTURE(screen(), expected, 1, false);

    ASSERT_EQ(light.getSources().size(), 1u);
    EXPECT_EQ(light.getSources()[0].center, Point((2 * 60 + 64 - 1) / 2, (2 * 44 + 64 - 1) / 2));
    EXPECT_EQ(light.getSources()[0].light, (Light{ 5, 100 }));
    EXPECT_FLOAT_EQ(light.getSources()[0].intensityFactor, 1.0f);
}

TEST_F(ThingTextureDrawTest, OnlyTheLightIsAddedWhenNotDrawnOrWhenTheFrameIsEmpty)
{
    auto type = twoColourThing();
    ThingTypeTestAccess::setLight(*type, Light{ 3, 10 });
    sprites().images[9] = spriteWith(32, {});
    auto empty = ThingTypeTestAccess::make({}, { 9 });
    ThingTypeTestAccess::setLight(*empty, Light{ 4, 20 });
    LightView light;
    light.setEnabled(true);

    record([&] {
        type->draw(Point(100, 80), 0, 0, 0, 0, 0, Color::white, false, &light);
        empty->draw(Point(10, 10), 0, 0, 0, 0, 0, Color::white, true, &light);
    });

    EXPECT_PICTURE(screen(), blackScreen(), 0, false);
    ASSERT_EQ(light.getSources().size(), 2u);
    EXPECT_EQ(light.getSources()[0].light, (Light{ 3, 10 }));
    EXPECT_EQ(light.getSources()[1].light, (Light{ 4, 20 }));
}

TEST_F(ThingTextureDrawTest, MaskFramesAreWhereTheTemplateHasItsColourAndTakeTheDrawColour)
{
    // A 1x1 creature with a template layer: a red patch and a green patch.
    sprites().images[1] = spriteWith(32, { { Rect(0, 0, 32, 4), 0xFF808080u } });
    sprites().images[2] = spriteWith(32, { { Rect(2, 10, 6, 6), RED }, { Rect(20, 20, 4, 8), GREEN } });
    auto creature = ThingTypeTestAccess::make({ .category = ThingCategoryCreature, .layers = 2 }, { 1, 2 });

    // Layer 1 is the red mask, layer 2 the green one; a mask is white, so it shows the colour given.
    record([&] {
        creature->draw(Point(40, 40), 0, 0, 0, 0, 0, Color::white);
        creature->draw(Point(40, 40), 1, 0, 0, 0, 0, Color::yellow);
        creature->draw(Point(120, 40), 2, 0, 0, 0, 0, Color::white);
    });

    Picture expected = blackScreen();
    expected.fill(Rect(40, 40, 32, 4), { 128, 128, 128, 255 });
    expected.fill(Rect(42, 50, 6, 6), Rgba::of(Color::yellow));
    expected.fill(Rect(140, 60, 4, 8), Rgba::of(Color::white));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(ThingTextureDrawTest, TranslucentTypeDrawsWithItsOpacityAsAlpha)
{
    sprites().images[1] = opaqueSprite(32, RED);
    auto type = ThingTypeTestAccess::make({}, { 1 });
    type->setOpacity(0.5f);
    Color halfRed = Color::red;
    halfRed.setAlpha(127);

    // The same as a rectangle of the colour with alpha 0.5 beside it, whatever the pool's blending.
    record([&] {
        type->draw(Point(10, 10), 0, 0, 0, 0, 0, Color::white);
        g_drawPool.addFilledRect(Rect(60, 10, 32, 32), halfRed);
    });

    const Picture picture = screen();
    const Rgba reference = picture.at(70, 20);
    EXPECT_LT(reference.r, 200);
    Picture expected = blackScreen();
    expected.fill(Rect(10, 10, 32, 32), reference);
    expected.fill(Rect(60, 10, 32, 32), reference);
    EXPECT_PICTURE(picture, expected, 1, false);
}

TEST_F(ThingTextureDrawTest, ThingWithoutTextureDoesNotPassItsOneShotParametersOn)
{
    sprites().images[1] = opaqueSprite(32, RED);
    auto pending = ThingTypeTestAccess::make({}, { 1 });
    sprites().busyId = 1;

    record([&] {
        g_drawPool.setOpacity(0.1f, true);
        pending->draw(Point(10, 10), 0, 0, 0, 0, 0, Color::white);
        g_drawPool.addFilledRect(Rect(60, 10, 20, 20), Color::green);
    });

    Picture expected = blackScreen();
    expected.fill(Rect(60, 10, 20, 20), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(ThingTextureDrawTest, ShaderThatNeedsAFramebufferDrawsTheThingAloneAndIsResetAfterwards)
{
    g_shaders.createFragmentShaderFromCode("alpha-to-green", ALPHA_TO_GREEN, true);
    const auto shader = g_shaders.getShader("alpha-to-green");
    ASSERT_TRUE(shader);
    ASSERT_TRUE(shader->useFrameBuffer());

    // A 1x1 thing whose only pixels are a patch: the framebuffer square is 64 pixels around it,
    // the shader turns what the thing covers green and leaves the rest of the square clear.
    sprites().images[1] = spriteWith(32, { { Rect(4, 6, 10, 8), RED } });
    auto type = ThingTypeTestAccess::make({}, { 1 });

    record([&] {
        g_drawPool.setShaderProgram(shader);
        type->draw(Point(100, 60), 0, 0, 0, 0, 0, Color::white);
        g_drawPool.addFilledRect(Rect(10, 10, 20, 20), Color::red);
    });

    Picture expected = blackScreen();
    expected.fill(Rect(104, 66, 10, 8), Rgba::of(Color::green));
    expected.fill(Rect(10, 10, 20, 20), Rgba::of(Color::red));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

// A frame scope keeps a type's texture for its own frame only: between two frames the texture is
// released and rebuilt from other sprites, and the second frame draws the new one. A scope made
// while another is alive leaves the outer one working.
TEST_F(ThingTextureDrawTest, FrameScopeKeepsTheTextureOfItsFrameOnly)
{
    sprites().images[1] = opaqueSprite(32, RED);
    auto type = ThingTypeTestAccess::make({}, { 1 });
    const auto drawFrame = [&] {
        const ThingType::DrawFrameScope scope;
        type->draw(Point(40, 40), 0, 0, 0, 0, 0, Color::white);
        {
            const ThingType::DrawFrameScope inner;
            type->draw(Point(100, 40), 0, 0, 0, 0, 0, Color::white);
        }
        type->draw(Point(160, 40), 0, 0, 0, 0, 0, Color::white);
    };
    const auto expected = [](const Color& color) {
        Picture picture = blackScreen();
        for (int x : { 40, 100, 160 })
            picture.fill(Rect(x, 40, 32, 32), Rgba::of(color));
        return picture;
    };

    record(drawFrame);
    EXPECT_PICTURE(screen(), expected(Color::red), 1, false);

    ASSERT_TRUE(type->releaseUnusedTexture(std::numeric_limits<int64_t>::max(), 0));
    sprites().images[1] = opaqueSprite(32, BLUE);
    record(drawFrame);
    EXPECT_PICTURE(screen(), expected(Color::blue), 1, false);
}
