// Cached texts: when they lay out again, when they rebuild their glyph quads, and that what they
// record draws the same picture as BitmapFont::drawText, also once the font sits in the atlas.
#include <gtest/gtest.h>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/graphics/text/fontmanager.h"

using fonttest::gridFont;

namespace {

std::vector<float> firstVertex(const CachedText& text)
{
    const auto& v = text.getCoordsBuffer()->getVertexArray();
    return v.size() >= 2 ? std::vector<float>{ v[0], v[1] } : std::vector<float>{};
}

} // namespace

TEST(CachedText, LaysOutOnlyWhenTextFontOrAlignmentChange)
{
    CachedText text;
    EXPECT_EQ(text.getAlign(), Fw::AlignCenter);
    text.setText("ab");
    EXPECT_EQ(text.getTextSize(), Size(-1, -1)) << "no font, no layout";
    text.draw(Rect(0, 0, 100, 100), Color::white);
    EXPECT_EQ(text.getCoordsBuffer()->getVertexCount(), 0);

    text.setFont(gridFont(10, 12));
    EXPECT_EQ(text.getTextSize(), Size(20, 12));

    // Centred in 100 × 100 at the origin: the first glyph starts at (40, 44).
    const Rect rect(0, 0, 100, 100);
    text.draw(rect, Color::white);
    EXPECT_EQ(firstVertex(text), (std::vector<float>{ 40, 44 }));

    // The same rectangle again reuses the quads: a buffer emptied from outside stays empty.
    text.getCoordsBuffer()->clear();
    text.draw(rect, Color::white);
    EXPECT_EQ(text.getCoordsBuffer()->getVertexCount(), 0);

    // Setting the same text, font or alignment changes nothing either.
    text.setText("ab");
    text.setAlign(Fw::AlignCenter);
    text.setFont(text.getFont());
    text.draw(rect, Color::white);
    EXPECT_EQ(text.getCoordsBuffer()->getVertexCount(), 0);

    // Another alignment lays out again and refills at the same rectangle.
    text.setAlign(Fw::AlignTopLeft);
    text.draw(rect, Color::white);
    EXPECT_EQ(text.getCoordsBuffer()->getVertexCount(), 12);
    EXPECT_EQ(firstVertex(text), (std::vector<float>{ 0, 0 }));

    // Another rectangle refills too.
    text.draw(Rect(5, 7, 100, 100), Color::white);
    EXPECT_EQ(firstVertex(text), (std::vector<float>{ 5, 7 }));

    text.setText("abc\nd");
    EXPECT_EQ(text.getTextSize(), Size(30, 24));
    // A rectangle that shows nothing leaves no stale quads behind.
    text.draw(Rect(), Color::white);
    EXPECT_EQ(text.getCoordsBuffer()->getVertexCount(), 0);
}

TEST(CachedText, CopiesOwnTheirQuads)
{
    CachedText original;
    original.setFont(gridFont(10, 12));
    original.setText("abc");
    original.draw(Rect(0, 0, 50, 50), Color::white);
    CachedText copy(original);
    EXPECT_NE(copy.getCoordsBuffer(), original.getCoordsBuffer());
    EXPECT_EQ(copy.getCoordsBuffer()->getVertexArray(), original.getCoordsBuffer()->getVertexArray());
    copy.setText("x");
    copy.draw(Rect(0, 0, 50, 50), Color::white);
    EXPECT_EQ(original.getCoordsBuffer()->getVertexCount(), 18);
    EXPECT_EQ(copy.getCoordsBuffer()->getVertexCount(), 6);
}

namespace {

class CachedTextDrawTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The pools with a foreground atlas, as the application sets them up.
        g_drawPool.terminate();
        m_atlas = std::make_shared<TextureAtlas>(1, 1024, true);
        g_drawPool.init(nullptr, m_atlas);
        g_textures.clearCache();
        m_files.write("fonts/dejavu-sans-12.ztfont", fonttest::fixture("dejavu-sans-12.ztfont"));
        m_files.write("fonts/dejavu-sans-12.png", fonttest::fixture("dejavu-sans-12.png"));
    }

    void TearDown() override
    {
        g_textures.clearCache();
        GlTest::TearDown();
        m_atlas.reset();
    }

    static Picture drawFrame(const std::function<void()>& draw)
    {
        clearScreen();
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, draw);
        g_drawPool.draw();
        return screen();
    }

    TextureAtlasPtr m_atlas;
    fonttest::VirtualFiles m_files;
};

} // namespace

TEST_F(CachedTextDrawTest, DrawsLikeTheFontAndFollowsTheTextureIntoTheAtlas)
{
    FontManager fonts;
    ASSERT_TRUE(fonts.importFont("/fonts/dejavu-sans-12"));
    const BitmapFontPtr font = fonts.getFont("dejavu-sans-12");
    const TexturePtr texture = font->getTexture();
    ASSERT_TRUE(texture->canCacheInAtlas());
    // Another texture takes the atlas corner, so that the font's region has an offset.
    const auto other = std::make_shared<Texture>(std::make_shared<Image>(Size(32, 32)));
    other->create();
    other->allowAtlasCache();
    m_atlas->addTexture(other);

    const Rect rect(20, 30, 150, 60);
    CachedText text;
    text.setFont(font);
    text.setText("Cached {text}");

    // The first frame draws the texture itself and places it into the atlas.
    ASSERT_EQ(texture->getAtlas(1), nullptr);
    const Picture first = drawFrame([&] { text.draw(rect, Color::yellow); });
    const std::vector<float> direct = text.getCoordsBuffer()->getTextureCoordArray();
    const AtlasRegion* region = texture->getAtlas(1);
    ASSERT_TRUE(region && region->isEnabled());
    ASSERT_TRUE(region->x != 0 || region->y != 0) << "another texture was placed first";

    // The next one points the texture coordinates into the atlas layer, at the same rectangle.
    const Picture second = drawFrame([&] { text.draw(rect, Color::yellow); });

    const Picture reference = drawFrame([&] { font->drawText("Cached {text}", rect, Color::yellow, Fw::AlignCenter); });
    ASSERT_GT(reference.countDifferences(blackScreen(), 0, false), 50) << "the text shows";
    EXPECT_PICTURE(first, reference, 1, false);
    EXPECT_PICTURE(second, reference, 1, false);
    const std::vector<float>& shifted = text.getCoordsBuffer()->getTextureCoordArray();
    ASSERT_EQ(shifted.size(), direct.size());
    for (size_t i = 0; i < shifted.size(); i += 2) {
        EXPECT_EQ(shifted[i], direct[i] + region->x);
        EXPECT_EQ(shifted[i + 1], direct[i + 1] + region->y);
    }
}
