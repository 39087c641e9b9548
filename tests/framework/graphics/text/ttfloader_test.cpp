// TrueType and OpenType fonts from Debian's font packages, rasterised through FreeType: names,
// file lookup, metrics checked against FreeType's own advances, strokes and bad input.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/ttfloader.h"

namespace {

// Gives each test DejaVu Sans at a place where a bare font name is looked up, and a log to check
// messages in. There is no teardown for the loader, so init() is also called while FreeType is
// already running.
class TTFLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTFLoader::init();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a loader
        // that did not start.
        ASSERT_TRUE(TTFLoader::isInitialized());
        m_files.copy(fonttest::DEJAVU_SANS, "data/fonts/ttf/DejaVuSans.ttf");
    }

    // Every glyph lies inside the line: nothing is cut at the top or the bottom.
    static void expectGlyphsInsideTheLine(const BitmapFont& font)
    {
        for (int code = 32; code < 256; ++code) {
            // Glyphs without rows, such as the space, have nothing that could be cut.
            const int rows = font.getGlyphsSize()[code].height();
            if (rows <= 0 || code == '\n')
                continue;
            EXPECT_GE(font.getGlyphsOffset()[code].y, 0) << font.getName() << " code " << code;
            // The offset counts down from the top of the line, and offset plus rows is one past
            // the last row, so equality is allowed: 14 rows at offset 3 just fill a line of 17.
            EXPECT_LE(font.getGlyphsOffset()[code].y + rows, font.getGlyphHeight()) << font.getName() << " code " << code;
        }
    }

    // The atlas is 16 cells wide, so 8192 leaves 512 pixels for a cell. Size 512 with a stroke of
    // 40 outgrows that, which the test of bad requests relies on.
    fonttest::TextureSizeLimit m_limit{ 8192 };
    fonttest::VirtualFiles m_files;
    // Capturing starts before SetUp runs, so tests clear the log before they look for the message
    // of one particular load.
    fonttest::LogCapture m_log;
};

// Hinted advances of FreeType's own loading, rounded to whole pixels.
std::vector<int> freetypeAdvances(const std::string& path, int size)
{
    // A library instance of its own keeps these reference values independent of the loader's
    // state.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // A code that FreeType gives no advance for stays at -1, so a failed lookup shows up as a
    // mismatch instead of passing for a width of 0.
    std::vector<int> advances(256, -1);
    if (FT_Init_FreeType(&library) != 0)
        return advances;
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) == 0) {
        for (int code = 32; code < 256; ++code) {
            FT_Fixed advance = 0;
            // The advance is 16.16 fixed point, and adding 0x8000, one half, before the shift
            // rounds to the nearest pixel: 9.5 is 0x98000, which becomes 0xA0000 and so 10. A
            // character that the font lacks has index 0 and yields the advance of the
            // missing-glyph shape.
            if (FT_Get_Advance(face, FT_Get_Char_Index(face, FT_ULong(code)), FT_LOAD_DEFAULT, &advance) == 0)
                advances[code] = int((advance + 0x8000) >> 16);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return advances;
}

} // namespace

TEST(TTFFontName, BuiltFromFileSizeAndStroke)
{
    struct Case
    {
        std::string file;
        int size;
        int stroke;
        Color color;
        std::string name;
    };
    // The directory goes, with either kind of slash, and then only the last extension, so
    // "Sans.Bold" keeps its dot and the one in "fonts.d" does not count. Stroke and colour are
    // added only for a stroke above 0. The colour is spelled with red first, while the number
    // given to Color has red in its lowest byte: 0x00ff00ff is written ff00ff00.
    const Case cases[] = {
        { "fonts/Sans.ttf", 14, 0, Color::black, "Sans_14" },
        { "fonts/Sans.ttf", 14, 1, Color::black, "Sans_14_s1_000000ff" },
        { "Sans", 9, 2, Color::white, "Sans_9_s2_ffffffff" },
        { "C:\\fonts\\Mono.otf", 12, -1, Color::red, "Mono_12" },
        { "/data/fonts/ttf/Sans.Bold.ttf", 10, 3, Color(0x00ff00ffu), "Sans.Bold_10_s3_ff00ff00" },
        { "fonts.d/Sans", 11, 0, Color::black, "Sans_11" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTFLoader::fontName(c.file, c.size, c.stroke, c.color), c.name) << c.file;
}

TEST_F(TTFLoaderTest, AdvancesAreFreeTypesAndLinesHoldEveryGlyph)
{
    const BitmapFontPtr font = TTFLoader::load("DejaVuSans", 14, 0, Color::black);
    ASSERT_TRUE(font) << m_log.last();
    EXPECT_EQ(font->getName(), "DejaVuSans_14");
    EXPECT_EQ(font->getFirstGlyph(), 32);
    EXPECT_EQ(font->getGlyphSpacing(), Size(0, 0));
    ASSERT_TRUE(font->getTexture());
    EXPECT_TRUE(font->getTexture()->isSmooth());

    const std::vector<int> expected = freetypeAdvances(fonttest::DEJAVU_SANS, 14);
    for (int code = 33; code < 256; ++code) {
        // Code 127 has a fixed advance of 1 instead of the font's own, checked below.
        if (code == 127)
            continue;
        EXPECT_EQ(font->getGlyphsAdvance()[code], expected[code]) << "code " << code;
    }
    EXPECT_EQ(font->getGlyphsAdvance()[' '], expected[' ']);
    EXPECT_EQ(font->getGlyphsSize()[' '], Size(0, 0));
    EXPECT_EQ(font->getGlyphsAdvance()[127], 1);
    EXPECT_EQ(font->getGlyphsSize()[127].width(), 1);
    EXPECT_EQ(font->getGlyphsSize()['\n'], Size(1, font->getGlyphHeight()));
    EXPECT_GT(font->getGlyphsAdvance()['W'], font->getGlyphsAdvance()['i']);
    EXPECT_GE(font->getGlyphHeight(), 14);
    expectGlyphsInsideTheLine(*font);

    // Sources lie in their own cells of a 16 × 16 grid, inside the texture.
    const Size atlas = font->getTexture()->getSize();
    // The cell size is derived from this width, so the checks below mean nothing if it does not
    // divide evenly.
    ASSERT_EQ(atlas.width() % 16, 0);
    const int cellWidth = atlas.width() / 16;
    const int cellHeight = atlas.height() / 16;
    for (int code = 33; code < 256; ++code) {
        const Rect& src = font->getGlyphsTextureCoords()[code];
        // Code 127 is drawn 1 pixel wide from whatever glyph the font has for it.
        if (!src.isValid() || code == 127)
            continue;
        // The low four bits of the code pick the column and the high four the row: "A", code 65,
        // is in column 1 of row 4.
        EXPECT_EQ(src.left(), (code % 16) * cellWidth) << code;
        EXPECT_EQ(src.top(), (code / 16) * cellHeight) << code;
        // Two columns stay free in each cell, since smooth sampling at a glyph's edge can reach
        // the pixels beside it.
        EXPECT_LE(src.width() + 2, cellWidth) << code;
        // Equal source and glyph sizes mean that the text is drawn without scaling.
        EXPECT_EQ(src.size(), font->getGlyphsSize()[code]) << code;
    }

    // Layout in the real font: the width of a word is its advances added up.
    Size box;
    std::vector<Point> positions;
    font->calculateGlyphsPositions("Wave", Fw::AlignTopLeft, positions, &box);
    // The plain sum holds because the glyph spacing is 0 and no kerning is applied.
    EXPECT_EQ(box.width(), expected['W'] + expected['a'] + expected['v'] + expected['e']);
    EXPECT_EQ(box.height(), font->getYOffset() + font->getGlyphHeight());
}

TEST_F(TTFLoaderTest, StrokeWidensEveryAdvanceAndRaisesGlyphsAboveTheAscender)
{
    const BitmapFontPtr plain = TTFLoader::load("DejaVuSans.ttf", 14, 0, Color::black);
    const BitmapFontPtr stroked = TTFLoader::load("DejaVuSans.ttf", 14, 2, Color::black);
    ASSERT_TRUE(plain && stroked);
    EXPECT_EQ(stroked->getName(), "DejaVuSans_14_s2_000000ff");
    for (int code = 32; code < 256; ++code) {
        if (code == 127)
            continue;
        // The advance grows by the stroke once, not once per side, and the space widens as well
        // although it has no bitmap.
        EXPECT_EQ(stroked->getGlyphsAdvance()[code], plain->getGlyphsAdvance()[code] + 2) << "code " << code;
    }
    // The outline grows the bitmaps by the stroke on each side.
    EXPECT_EQ(stroked->getGlyphsSize()['H'].width(), plain->getGlyphsSize()['H'].width() + 4);
    EXPECT_EQ(stroked->getGlyphsSize()['H'].height(), plain->getGlyphsSize()['H'].height() + 4);
    expectGlyphsInsideTheLine(*stroked);

    // A wide stroke makes the accented capitals rise above the ascender: everything moves down
    // by the same amount and the line grows with it.
    const BitmapFontPtr wide = TTFLoader::load("DejaVuSans.ttf", 14, 6, Color::black);
    ASSERT_TRUE(wide);
    EXPECT_GT(wide->getYOffset(), 0);
    EXPECT_GT(wide->getGlyphHeight(), plain->getGlyphHeight());
    expectGlyphsInsideTheLine(*wide);
}

TEST_F(TTFLoaderTest, OpenTypeFileAtAnAbsolutePath)
{
    m_files.copy(fonttest::NIMBUS_SANS_OTF, "otf/NimbusSans-Regular.otf");
    const BitmapFontPtr font = TTFLoader::load("/otf/NimbusSans-Regular.otf", 16, 0, Color::black);
    ASSERT_TRUE(font) << m_log.last();
    EXPECT_EQ(font->getName(), "NimbusSans-Regular_16");
    const std::vector<int> expected = freetypeAdvances(fonttest::NIMBUS_SANS_OTF, 16);
    // The cast to uint8_t keeps the index from going negative for bytes above 127 where char is
    // signed.
    for (const char c : std::string("AWiom.,0"))
        EXPECT_EQ(font->getGlyphsAdvance()[uint8_t(c)], expected[uint8_t(c)]) << c;
    expectGlyphsInsideTheLine(*font);

    // An absolute name is its only candidate.
    m_log.clear();
    // The file does exist, but under /otf/; the loader must not go looking for it in other
    // directories.
    EXPECT_FALSE(TTFLoader::load("/NimbusSans-Regular.otf", 16, 0, Color::black));
    EXPECT_TRUE(m_log.contains("TTF font file not found: /NimbusSans-Regular.otf (searched in /data/fonts/ and other locations)"));
}

TEST_F(TTFLoaderTest, LookupTriesDataFontsAtTheRootThenBesideTheScript)
{
    // Relative paths follow the running script: the second candidate is then another file.
    m_files.copy(fonttest::NIMBUS_SANS_OTF, "module/data/fonts/ttf/Sans.ttf");
    // While this provider is set, relative paths start in "module", so the Nimbus copy can be
    // found only through the relative candidate.
    g_resources.setSourcePathProvider([] { return std::string("module"); });
    const BitmapFontPtr beside = TTFLoader::load("Sans", 16, 0, Color::black);
    // The root file is added only after the first load. The second load then uses the same name
    // and size and must still give the other font, which shows both the order of lookup and that
    // the earlier result is not reused.
    m_files.copy(fonttest::DEJAVU_SANS, "data/fonts/ttf/Sans.ttf");
    const BitmapFontPtr root = TTFLoader::load("Sans", 16, 0, Color::black);
    // Reset before the assertions, because a failing ASSERT returns at once and would leave the
    // provider set for later tests.
    g_resources.setSourcePathProvider(nullptr);

    ASSERT_TRUE(beside && root);
    const auto nimbus = freetypeAdvances(fonttest::NIMBUS_SANS_OTF, 16);
    const auto dejavu = freetypeAdvances(fonttest::DEJAVU_SANS, 16);
    // If both fonts had the same advance for "W", the two checks below could not tell them apart.
    ASSERT_NE(nimbus['W'], dejavu['W']);
    EXPECT_EQ(beside->getGlyphsAdvance()['W'], nimbus['W']);
    EXPECT_EQ(root->getGlyphsAdvance()['W'], dejavu['W']);
}

TEST_F(TTFLoaderTest, BadFilesAndBadRequestsGiveNoFont)
{
    m_files.write("data/fonts/ttf/Text.ttf", "Font\n  name: not a font\n");
    m_files.write("data/fonts/ttf/Empty.TTF", "");
    struct Case
    {
        std::string file;
        int size;
        int stroke;
        std::string message;
    };
    // Sizes 0 and 513 and stroke 65 lie just outside their limits. In the last case size and
    // stroke are each allowed, and only the atlas they need together is too large.
    const Case cases[] = {
        { "Text", 12, 0, "Failed to load TTF font: Text" },
        { "Empty.TTF", 12, 0, "Failed to read TTF file: Empty.TTF" },
        { "Nowhere", 12, 0, "TTF font file not found: Nowhere (searched in /data/fonts/ and other locations)" },
        { "DejaVuSans", 0, 0, "Invalid TTF font size 0 for DejaVuSans: it must be 1 to 512" },
        { "DejaVuSans", 513, 0, "Invalid TTF font size 513 for DejaVuSans: it must be 1 to 512" },
        { "DejaVuSans", 12, 65, "Invalid TTF stroke width 65 for DejaVuSans: it must be at most 64" },
        { "DejaVuSans", 512, 40, "TTF font DejaVuSans at size 512 needs a glyph atlas of" },
    };
    for (const Case& c : cases) {
        // Without this, a message left by an earlier case could satisfy the check.
        m_log.clear();
        EXPECT_EQ(TTFLoader::load(c.file, c.size, c.stroke, Color::black), nullptr) << c.message;
        EXPECT_TRUE(m_log.contains(c.message)) << c.message << " / " << m_log.last();
    }
}

TEST_F(TTFLoaderTest, LoadingBeforeStartUpFails)
{
    // SetUp has already put the font file in place, so the stopped library is the only reason for
    // the load to fail.
    TTFLoader::terminate();
    EXPECT_FALSE(TTFLoader::isInitialized());
    EXPECT_EQ(TTFLoader::load("DejaVuSans", 12, 0, Color::black), nullptr);
    EXPECT_TRUE(m_log.contains("FreeType library not initialized. Call TTFLoader::init() first"));
    TTFLoader::init();
    EXPECT_NE(TTFLoader::load("DejaVuSans", 12, 0, Color::black), nullptr);
}
