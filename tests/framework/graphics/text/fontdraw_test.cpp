// Text on the screen under Xvfb: a bitmap font from the glyph-sheet fixture and a TrueType font
// from Debian's DejaVu, each compared with a picture built independently (the sheet's own pixels,
// FreeType's own glyph bitmaps); and the colours of stroked glyph textures.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"

namespace {

class FontDrawTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so it has
        // to be checked here before any further setup.
        if (IsSkipped() || HasFatalFailure())
            return;
        g_textures.clearCache();
        TTFLoader::init();
        m_files.write("fonts/dejavu-sans-12.ztfont", fonttest::fixture("dejavu-sans-12.ztfont"));
        m_files.write("fonts/dejavu-sans-12.png", fonttest::fixture("dejavu-sans-12.png"));
        // The tests load this font by its bare name "DejaVuSans"; the copy puts the system file
        // into the virtual folder for TrueType fonts.
        m_files.copy(fonttest::DEJAVU_SANS, "data/fonts/ttf/DejaVuSans.ttf");
    }

    void TearDown() override
    {
        // The cached textures are dropped first, before the base fixture takes down what it set
        // up.
        g_textures.clearCache();
        GlTest::TearDown();
    }

    // A pool that draws straight to the screen: a pool framebuffer would blend the glyph edges
    // a second time when it is drawn itself.
    static void drawFrame(const std::function<void()>& draw)
    {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, draw);
        g_drawPool.draw();
    }

    // White with the given coverage laid over what the picture holds, as the blending does.
    static void cover(Picture& picture, int x, int y, int alpha, const Rect& clip)
    {
        // The right and bottom edges belong to the clip rectangle, so a pixel exactly on them is
        // still drawn.
        if (alpha == 0 || x < clip.left() || x > clip.right() || y < clip.top() || y > clip.bottom())
            return;
        Rgba& p = picture.at(x, y);
        // White times alpha / 255 is alpha itself, which leaves only the lower colour to scale:
        // alpha 128 over 100 gives 128 + 100 * 127 / 255 = 177.
        const auto over = [alpha](uint8_t below) { return uint8_t(alpha + below * (255 - alpha) / 255); };
        p = { over(p.r), over(p.g), over(p.b), 255 };
    }

    static std::vector<uint8_t> readTexture(const Texture& texture)
    {
        std::vector<uint8_t> pixels(size_t(texture.getWidth()) * texture.getHeight() * 4);
        glBindTexture(GL_TEXTURE_2D, texture.getId());
        // Rows must be packed without padding to fit the buffer; with an alignment of 8, an odd
        // width would add 4 bytes to each row.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The bind above went past the painter, so the texture it believes to be bound is
        // restored; otherwise later drawing could use the wrong one.
        glBindTexture(GL_TEXTURE_2D, g_painter->getBoundTexture());
        return pixels;
    }

    fonttest::VirtualFiles m_files;
};

} // namespace

// Rebuilds the text from the sheet's alpha channel with plain cell arithmetic and takes only the
// advances from the font, so wrong texture coordinates or positions show up as differences.
TEST_F(FontDrawTest, BitmapFontShowsTheSheetsGlyphs)
{
    FontManager fonts;
    ASSERT_TRUE(fonts.importFont("/fonts/dejavu-sans-12"));
    const BitmapFontPtr font = fonts.getFont("dejavu-sans-12");
    const ImagePtr sheet = Image::load("/fonts/dejavu-sans-12.png");
    ASSERT_TRUE(sheet);

    const std::string text = "Vemrix {42}!";
    const Rect full(10, 20, 200, 40);
    // The last "W" is cut by the right and the bottom edge of its rectangle.
    const Rect clipped(30, 100, 20, 9);
    drawFrame([&] {
        font->drawText(text, full, Color::white, Fw::AlignTopLeft);
        font->drawText("WW", clipped, Color::white, Fw::AlignTopLeft);
    });

    Picture expected = blackScreen();
    const auto stamp = [&](std::string_view line, const Rect& rect) {
        int pen = 0;
        for (const char c : line) {
            const auto code = uint8_t(c);
            const int index = code - 32;
            // The sheet has 16 cells of 16 × 16 per row and starts at code 32: "V" is 86, index
            // 54, so column 6 of row 3, at pixel (96, 48).
            const int cellX = (index % 16) * 16, cellY = (index / 16) * 16;
            // The advance serves both as the width to copy and as the step to the next glyph,
            // which works because this font has no glyph spacing.
            const int width = font->getGlyphsAdvance()[code];
            if (c != ' ') {
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < width; ++x) {
                        const uint8_t* p = sheet->getPixelData() + (size_t(cellY + y) * sheet->getWidth() + cellX + x) * 4;
                        cover(expected, rect.left() + pen + x, rect.top() + y, p[3], rect);
                    }
            }
            pen += width;
        }
    };
    stamp(text, full);
    // "W" is 14 pixels wide, so the second one starts at column 14 and only 6 of its columns fit
    // into the 20. Of the 16 rows, 9 remain.
    stamp("WW", clipped);
    EXPECT_PICTURE(screen(), expected, 2, false);
}

TEST_F(FontDrawTest, TrueTypeTextMatchesFreeTypesGlyphs)
{
    const BitmapFontPtr font = TTFLoader::load("DejaVuSans", 16, 0, Color::black);
    ASSERT_TRUE(font);
    const std::string text = "Vemrix fonts: 1/2";
    const Rect rect(8, 30, 240, 30);
    drawFrame([&] { font->drawText(text, rect, Color::white, Fw::AlignTopLeft); });

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, fonttest::DEJAVU_SANS.c_str(), 0, &face), 0);
    // A width of 0 means the same as the height, so this asks for 16 × 16 pixels per em, the size
    // given to the loader above.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);
    // FreeType metrics are in 1/64 pixel, hence the shift by 6. The baseline lies one ascender
    // below the top of the line, moved by the font's own y offset.
    const int baseline = rect.top() + font->getYOffset() + int(face->size->metrics.ascender >> 6);
    Picture expected = blackScreen();
    int pen = rect.left();
    for (const char c : text) {
        // Each load overwrites the face's single glyph slot, so the bitmap and the advance have to
        // be used before the next character.
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(uint8_t(c)), FT_LOAD_RENDER), 0);
        const FT_GlyphSlot slot = face->glyph;
        // bitmap_top counts upwards from the baseline while screen rows count downwards, so it is
        // subtracted. bitmap_left can be negative and then reaches left of the pen.
        for (unsigned y = 0; y < slot->bitmap.rows; ++y)
            for (unsigned x = 0; x < slot->bitmap.width; ++x)
                cover(expected, pen + slot->bitmap_left + int(x), baseline - slot->bitmap_top + int(y),
                    slot->bitmap.buffer[y * unsigned(slot->bitmap.pitch) + x], rect);
        // Adding 32 rounds 1/64 units to the nearest pixel: an advance of 600 gives 9, one of 620
        // gives 10.
        pen += int((slot->advance.x + 32) >> 6);
    }
    // The face belongs to the library and has to go first; FT_Done_FreeType would free it too and
    // leave the pointer dangling.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_PICTURE(screen(), expected, 2, false);
}

TEST_F(FontDrawTest, StrokedGlyphTexturesHoldStrokeAndFillColours)
{
    // Uploads the font's texture, reads it back and sorts its visible pixels. A pixel that blends
    // stroke and fill counts only as notWhite, a half-transparent white one not at all.
    const auto colours = [this](const BitmapFontPtr& font) {
        font->getTexture()->create();
        std::vector<uint8_t> pixels = readTexture(*font->getTexture());
        struct Counts
        {
            int white{ 0 };    // opaque fill
            int red{ 0 };      // opaque stroke
            int notWhite{ 0 }; // any visible pixel that is not pure white
        } counts;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
            // The colour under alpha 0 never shows, so a transparent black pixel must not count as
            // notWhite.
            if (a == 0)
                continue;
            counts.white += r == 255 && g == 255 && b == 255 && a == 255;
            counts.red += r == 255 && g == 0 && b == 0 && a == 255;
            counts.notWhite += !(r == 255 && g == 255 && b == 255);
        }
        return counts;
    };

    const BitmapFontPtr plain = TTFLoader::load("DejaVuSans", 14, 0, Color::black);
    const BitmapFontPtr red = TTFLoader::load("DejaVuSans", 14, 2, Color::red);
    // The ff sits in a colour channel while the alpha is 0, so a stroke drawn without regard to
    // its alpha would turn up in notWhite.
    const BitmapFontPtr invisible = TTFLoader::load("DejaVuSans", 14, 2, Color(0x000000ffu));
    ASSERT_TRUE(plain && red && invisible);

    const auto plainCounts = colours(plain);
    EXPECT_GT(plainCounts.white, 100);
    // With no stroke, smooth edges may appear only in the alpha channel; the colour stays pure
    // white and the black passed to the loader is not seen.
    EXPECT_EQ(plainCounts.notWhite, 0);

    const auto redCounts = colours(red);
    EXPECT_GT(redCounts.red, 100);
    EXPECT_GT(redCounts.white, 100);

    // A stroke colour of alpha 0 leaves only the white fill.
    const auto invisibleCounts = colours(invisible);
    EXPECT_EQ(invisibleCounts.notWhite, 0);
    EXPECT_EQ(invisibleCounts.red, 0);
    EXPECT_GT(invisibleCounts.white, 100);
}
