// The painter's state cache and draw calls on a real (software) OpenGL context.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/graphics/drawing/coordsshapes.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/gltestsupport.h"

namespace {

// Sets state on the global painter and checks the effect from outside, either by asking OpenGL for
// its values or by reading the screen back. The painter remembers what it last set, and several
// tests change OpenGL directly to see whether a call reaches it or is skipped. Clip rectangle and
// composition mode are each set first and then applied by an update call before drawing. Expected
// pictures start from a black screen and are compared with a small tolerance for rounding.
class PainterTest : public GlTest
{
protected:
    void fill(const Rect& rect, const Color& color)
    {
        CoordsBuffer buffer;
        coords::addRect(buffer, rect);
        g_painter->setColor(color);
        g_painter->drawCoords(buffer);
    }
};

// Only for names that return at most four values, such as the scissor box and the viewport (x, y,
// width, height); a longer answer would run past the array.
std::array<GLint, 4> integers4(GLenum name)
{
    std::array<GLint, 4> values{};
    glGetIntegerv(name, values.data());
    return values;
}

// Only for names that return a single value.
GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Turns a blend result into a byte as the colour buffer does: results beyond 0 to 1 are clamped,
// then rounded to the nearest step, so 0.5 gives 127.5 and hence 128.
int channel(float value)
{
    return static_cast<int>(std::lround(std::clamp(value, 0.f, 1.f) * 255.f));
}

} // namespace

TEST_F(PainterTest, BuiltInProgramsAreLinked)
{
    EXPECT_TRUE(g_painter->getTexturedProgram()->isLinked());
    EXPECT_TRUE(g_painter->getSolidProgram()->isLinked());
    EXPECT_TRUE(g_painter->getReplaceColorProgram()->isLinked());
    EXPECT_TRUE(g_painter->getLineProgram()->isLinked());
    EXPECT_TRUE(messages().empty()) << messages().front();
}

TEST_F(PainterTest, ClipRectangleBecomesABottomUpScissorBox)
{
    g_painter->setResolution(Size(800, 600));
    g_painter->setClipRect(Rect(10, 20, 100, 50));
    g_painter->updateClipRect();
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // The painter counts y from the top and OpenGL from the bottom, so the box starts at 600 - (20
    // + 50) = 530.
    EXPECT_EQ(integers4(GL_SCISSOR_BOX), (std::array<GLint, 4>{ 10, 530, 100, 50 }));

    // An invalid rectangle turns clipping off, and the box goes back to the whole resolution.
    g_painter->setClipRect(Rect());
    g_painter->updateClipRect();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(integers4(GL_SCISSOR_BOX), (std::array<GLint, 4>{ 0, 0, 800, 600 }));
}

TEST_F(PainterTest, ClipRectangleClipsDrawing)
{
    g_painter->setClipRect(Rect(20, 10, 30, 40));
    g_painter->updateClipRect();
    // The fill covers the whole screen, so the edges of what stays red come from the clipping
    // alone.
    fill(Rect(0, 0, WIDTH, HEIGHT), Color::red);
    Picture expected = blackScreen();
    expected.fill(Rect(20, 10, 30, 40), Rgba::of(Color::red));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(PainterTest, SetResolutionWithTheCurrentSizeLeavesViewportAndProjection)
{
    const uint64_t projection = g_painter->getProjectionMatrix().hash();
    // An odd viewport set past the painter serves as a marker: it survives only if setResolution
    // makes no viewport call. The size is the current one, so the projection passed along is
    // ignored as well.
    glViewport(1, 2, 3, 4);
    g_painter->setResolution(Size(WIDTH, HEIGHT), transforms::scale(3.f));
    EXPECT_EQ(integers4(GL_VIEWPORT), (std::array<GLint, 4>{ 1, 2, 3, 4 }));
    EXPECT_EQ(g_painter->getProjectionMatrix().hash(), projection);

    // An identity projection stands for the orthographic one of the new size.
    g_painter->setResolution(Size(100, 50));
    EXPECT_EQ(integers4(GL_VIEWPORT), (std::array<GLint, 4>{ 0, 0, 100, 50 }));
    EXPECT_EQ(g_painter->getProjectionMatrix().hash(), makeOrthoProjection(Size(100, 50)).hash());
    // A projection other than identity is taken as it is, without an orthographic one being mixed
    // in.
    g_painter->setResolution(Size(120, 60), transforms::scale(3.f));
    EXPECT_EQ(g_painter->getProjectionMatrix().hash(), transforms::scale(3.f).hash());
}

TEST_F(PainterTest, SolidAndTexturedDrawCalls)
{
    fill(Rect(10, 20, 30, 15), Color::green);
    Picture expected = blackScreen();
    expected.fill(Rect(10, 20, 30, 15), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 1, false);
    GLint enabled = 0;
    glGetVertexAttribiv(PainterShaderProgram::TEXCOORD_ATTR, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    // A solid draw has no texture coordinates, yet the attribute array has to be enabled
    // afterwards, as textured draws rely on it.
    EXPECT_EQ(enabled, GL_TRUE);

    // Texture coordinates without a bound texture: nothing is drawn.
    g_painter->bindTexture(nullptr);
    CoordsBuffer textured;
    textured.addTexturedRect(Rect(100, 100, 20, 20), Rect(0, 0, 4, 4));
    g_painter->setColor(Color::red);
    g_painter->drawCoords(textured);
    EXPECT_PICTURE(screen(), expected, 1, false);

    // A buffer without vertices must leave the screen as it was.
    CoordsBuffer empty;
    g_painter->drawCoords(empty);
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(PainterTest, OpacityAndTransform)
{
    g_painter->setOpacity(0.5f);
    g_painter->setTransformMatrix(transforms::translation(50, 5));
    fill(Rect(0, 0, 10, 10), Color::white);
    Picture expected = blackScreen();
    // White at half opacity over black gives 127.5, so 128, and the translation moves the square
    // from (0, 0) to (50, 5).
    expected.fill(Rect(50, 5, 10, 10), { 128, 128, 128, 255 });
    EXPECT_PICTURE(screen(), expected, 2, false);
}

TEST_F(PainterTest, CompositionModesBlendAsTheirFunctions)
{
    struct Case
    {
        CompositionMode mode;
        // Result channel from source colour, source alpha and destination.
        float (*blend)(float src, float srcAlpha, float dst);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        { CompositionMode::NORMAL, [](float s, float a, float d) { return s * a + d * (1 - a); } },
        { CompositionMode::MULTIPLY, [](float s, float a, float d) { return s * d + d * (1 - a); } },
        { CompositionMode::ADD, [](float s, float, float d) { return s * (1 - s) + d * (1 - s); } },
        { CompositionMode::REPLACE, [](float s, float, float) { return s; } },
        // The back buffer's alpha stays 1 while alpha writing is off.
        { CompositionMode::DESTINATION_BLENDING, [](float, float, float d) { return d; } },
        { CompositionMode::LIGHT, [](float s, float, float d) { return d * s; } },
    };
    const Color destination(0xff40c080u);
    const Color source(0x80ff4020u);
    for (const Case& c : cases) {
        clearScreen();
        // The previous round left another mode behind, and the background has to be laid down with
        // the normal one.
        g_painter->setCompositionMode(CompositionMode::NORMAL);
        g_painter->updateBlendFunc();
        fill(Rect(0, 0, 20, 20), destination);
        g_painter->setCompositionMode(c.mode);
        g_painter->updateBlendFunc();
        fill(Rect(0, 0, 20, 20), source);

        const Rgba got = screen().at(10, 10);
        const float a = source.aF();
        // Worked for red, with source 32, alpha 128 and destination 128: NORMAL gives 32 × 128 /
        // 255 + 128 × 127 / 255, about 80; ADD gives (32 + 128) × 223 / 255, about 140; LIGHT
        // gives 128 × 32 / 255, about 16.
        const Rgba want{ static_cast<uint8_t>(channel(c.blend(source.rF(), a, destination.rF()))),
            static_cast<uint8_t>(channel(c.blend(source.gF(), a, destination.gF()))),
            static_cast<uint8_t>(channel(c.blend(source.bF(), a, destination.bF()))), 255 };
        EXPECT_TRUE(got.near(want, 2, false)) << "mode " << int(c.mode) << " got " << got << " want " << want;
    }
}

TEST_F(PainterTest, ResetStateCallsOpenGLOnlyForValuesThatChanged)
{
    // Changed behind the painter's back: a reset that finds its defaults leaves it so.
    glBlendFunc(GL_ONE, GL_ONE);
    g_painter->resetState();
    // The painter's mode was the default already, so the reset made no blend call and the foreign
    // value is still there.
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);

    g_painter->setCompositionMode(CompositionMode::MULTIPLY);
    g_painter->setClipRect(Rect(1, 1, 5, 5));
    g_painter->updateClipRect();
    g_painter->setAlphaWriting(true);
    g_painter->setColor(Color::red);
    g_painter->setOpacity(0.3f);
    g_painter->setTransformMatrix(transforms::translation(3, 3));
    g_painter->resetState();
    // This time the mode really went from MULTIPLY back to NORMAL, so the reset writes the blend
    // function and replaces the GL_ONE from above.
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // The fourth entry is the alpha channel, for which writing is off by default.
    EXPECT_FALSE(mask[3]);
    EXPECT_EQ(g_painter->getColor().rgba(), Color::white.rgba());
    EXPECT_FLOAT_EQ(g_painter->getOpacity(), 1.f);
    EXPECT_EQ(g_painter->getTransformMatrix().hash(), transforms::identityHash());
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
}

TEST_F(PainterTest, DrawLineUsesTheLineProgramAndTheColour)
{
    // The half pixels put the line through the centres of row 50.
    const float vertices[] = { 10.5f, 50.5f, 200.5f, 50.5f };
    g_painter->setColor(Color::green);
    g_painter->drawLine(vertices, 2, 3);
    const Picture picture = screen();
    // Only a lower bound, as the exact strength of a line's pixels depends on how it is
    // rasterised. Row 80 lies well away from the line and has to stay black.
    EXPECT_GT(picture.at(100, 50).g, 100);
    EXPECT_EQ(picture.at(100, 50).r, 0);
    EXPECT_EQ(picture.at(100, 80).g, 0);
    // Line smoothing and the texture coordinate array are global state, so drawLine has to leave
    // them as the other draw calls expect.
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
    GLint enabled = 0;
    glGetVertexAttribiv(PainterShaderProgram::TEXCOORD_ATTR, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
}
