// The font registry: ztfont documents over a real virtual file system, the choice between the
// two loaders, the default fonts and what a bad document leaves behind.
#include <gtest/gtest.h>

#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/pngcraft.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"

namespace {

// Builds a ztfont document. The lines in extra continue the Font node, so each needs its own
// two-space indent and line end. A texture name without a leading slash is looked up beside the
// document: "small.png" in fonts/ becomes "/fonts/small.png".
std::string ztfont(const std::string& name, const std::string& texture, const std::string& extra = "",
    const std::string& glyphSize = "16 16", const std::string& height = "16")
{
    return "Font\n  name: " + name + "\n  texture: " + texture + "\n  glyph-size: " + glyphSize + "\n  height: " + height + "\n" + extra;
}

// An 8 × 8 image of four 4 × 4 cells for the codes A to D: A's rightmost opaque pixel is in its
// third column, B is empty, C has one in its first column, D only in its last row.
std::string smallSheet()
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0);
    // Sets only the alpha byte, the fourth of each pixel: (2, 2) is pixel 18, byte 75. The colour
    // stays black, so widths measured from this sheet depend on alpha alone.
    const auto opaque = [&](int x, int y) { rgba[size_t(y * 8 + x) * 4 + 3] = 255; };
    opaque(0, 1);
    opaque(2, 2);
    opaque(0, 5);
    // In D's cell, which starts at (4, 4), this is column 3 of row 3. A glyph height of 3
    // therefore leaves it out.
    opaque(7, 7);
    return pngcraft::still(8, 8, rgba);
}

// Imports fonts from documents written into a virtual file system and checks the registry and the
// log. It derives from the plain gtest base, not from GlTest, so its checks read tables and sizes
// instead of the screen.
class FontManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before and after each test, so that a texture cached under a path by one test is
        // not found by another that uses the same path.
        g_textures.clearCache();
        m_files.write("fonts/dejavu-sans-12.ztfont", fonttest::fixture("dejavu-sans-12.ztfont"));
        m_files.write("fonts/dejavu-sans-12.png", fonttest::fixture("dejavu-sans-12.png"));
        m_files.write("fonts/small.png", smallSheet());
        TTFLoader::init();
    }

    void TearDown() override { g_textures.clearCache(); }

    fonttest::TextureSizeLimit m_limit{ 4096 };
    fonttest::VirtualFiles m_files;
    fonttest::LogCapture m_log;
    // Declared last and so destroyed first, while the file system and the log capture still exist.
    FontManager m_fonts;
};

} // namespace

TEST_F(FontManagerTest, GlyphSheetWidthsComeFromTheImage)
{
    ASSERT_TRUE(m_fonts.importFont("/fonts/dejavu-sans-12")) << m_log.last();
    ASSERT_TRUE(m_fonts.fontExists("dejavu-sans-12"));
    const BitmapFontPtr font = m_fonts.getFont("dejavu-sans-12");
    EXPECT_EQ(font->getGlyphHeight(), 16);
    EXPECT_EQ(font->getFirstGlyph(), 32);
    EXPECT_EQ(font->getYOffset(), 0);
    EXPECT_EQ(font->getGlyphSpacing(), Size(0, 0));
    ASSERT_TRUE(font->getTexture());
    // 256 × 96 pixels hold 16 × 6 cells of 16 × 16, which covers the codes 32 to 127.
    EXPECT_EQ(font->getTexture()->getSize(), Size(256, 96));
    EXPECT_FALSE(font->getTexture()->isSmooth());

    // Rightmost opaque columns as ImageMagick reports them for the fixture.
    const std::pair<char, int> widths[] = { { 'A', 11 }, { 'i', 5 }, { 'W', 14 }, { 'm', 13 }, { '.', 5 }, { 'j', 5 } };
    for (const auto& [c, width] : widths) {
        const auto code = uint8_t(c);
        EXPECT_EQ(font->getGlyphsSize()[code], Size(width, 16)) << c;
        EXPECT_EQ(font->getGlyphsAdvance()[code], width) << c;
        const int index = code - 32;
        // "A" is code 65, index 33, so column 1 of row 2: its rectangle starts at (16, 32) and is
        // 11 wide, not the full cell.
        EXPECT_EQ(font->getGlyphsTextureCoords()[code], Rect((index % 16) * 16, (index / 16) * 16, width, 16)) << c;
    }
    // The width comes from the document. An empty cell measured from the image would keep the full
    // 16.
    EXPECT_EQ(font->getGlyphsSize()[' '], Size(4, 16)) << "space-width";
    EXPECT_EQ(font->getGlyphsAdvance()[' '], 4);
    EXPECT_EQ(font->getGlyphsSize()[127].width(), 1);
    EXPECT_EQ(font->getGlyphsSize()['\n'], Size(1, 16));
    // The newline has a size but must not move the pen; like code 31 it lies below the first
    // glyph.
    EXPECT_EQ(font->getGlyphsAdvance()['\n'], 0);
    EXPECT_EQ(font->getGlyphsAdvance()[31], 0);

    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("Wim", Fw::AlignTopLeft, positions, &box);
    // Without spacing the box is as wide as the sum of the advances, 32, and one line high.
    EXPECT_EQ(box, Size(14 + 5 + 13, 16));
}

// The 8 × 8 image holds two 4 × 4 cells per row and starts at code 65, so "E" is index 4, in a
// third row at y = 8, just past the image. The height of 3 is less than the cell height, which
// leaves one row of every cell out of the scan.
TEST_F(FontManagerTest, WidthScanStopsAtTheHeightAndAtTheImage)
{
    // Codes E and on lie below the 8 × 8 image: they keep the cell width and nothing is read
    // outside the image.
    m_files.write("fonts/small.ztfont", ztfont("small", "small.png", "  first-glyph: 65\n", "4 4", "3"));
    // The full file name works as well as the name without an extension that most of these tests
    // pass.
    ASSERT_TRUE(m_fonts.importFont("fonts/small.ztfont"));
    const BitmapFontPtr font = m_fonts.getFont("small");
    const auto& sizes = font->getGlyphsSize();
    // The rightmost opaque pixel is in column 2, counted from 0, so the width is 3.
    EXPECT_EQ(sizes['A'], Size(3, 3));
    EXPECT_EQ(sizes['B'], Size(4, 3)) << "an empty cell keeps the cell width";
    EXPECT_EQ(sizes['C'], Size(1, 3));
    EXPECT_EQ(sizes['D'], Size(4, 3)) << "the row below the height does not count";
    EXPECT_EQ(sizes['Z'], Size(4, 3));
    EXPECT_EQ(font->getGlyphsTextureCoords()['C'], Rect(0, 4, 1, 3));
    // "D" is index 3, column 1 of row 1. Cells are placed by the cell size of 4, not by the height
    // of 3, so y is 4.
    EXPECT_EQ(font->getGlyphsTextureCoords()['D'], Rect(4, 4, 4, 3));
    EXPECT_EQ(font->getGlyphsAdvance()['B'], 4);
    EXPECT_EQ(font->getGlyphsAdvance()['@'], 0) << "below the first glyph";
}

TEST_F(FontManagerTest, FixedGlyphWidthAndOptionalKeys)
{
    m_files.write("fonts/fixed.ztfont",
        ztfont("fixed", "small", "  fixed-glyph-width: 2\n  space-width: 3\n  y-offset: 5\n  spacing: 1 2\n"
                                 "  first-glyph: 65\n",
            "4 4", "4"));
    // The document names its texture "small" without an extension, and small.png is still found.
    ASSERT_TRUE(m_fonts.importFont("fonts/fixed"));
    const BitmapFontPtr font = m_fonts.getFont("fixed");
    // A fixed width replaces the scan, which would give 3 for "A" and 4 for the empty "B".
    EXPECT_EQ(font->getGlyphsSize()['A'], Size(2, 4));
    EXPECT_EQ(font->getGlyphsSize()['B'], Size(2, 4));
    // The fixed width narrows the rectangle but not the grid: "B" still starts at x = 4, one whole
    // cell to the right.
    EXPECT_EQ(font->getGlyphsTextureCoords()['B'], Rect(4, 0, 2, 4));
    // The space lies below the first glyph 65 and still gets its width from the document.
    EXPECT_EQ(font->getGlyphsSize()[' '].width(), 3);
    EXPECT_EQ(font->getYOffset(), 5);
    EXPECT_EQ(font->getGlyphSpacing(), Size(1, 2));
    EXPECT_EQ(font->getFirstGlyph(), 65);
}

// Follows the defaults through a series of imports. The order matters: the first font becomes the
// default, the next one the widget default, and later fonts replace them only when their document
// asks for it.
TEST_F(FontManagerTest, DefaultAndWidgetDefaultFonts)
{
    for (const char* name : { "first", "second", "third", "fourth", "fifth" })
        m_files.write(std::string("fonts/") + name + ".ztfont", ztfont(name, "small.png", "", "4 4", "4"));
    m_files.write("fonts/boss.ztfont", ztfont("boss", "small.png", "  default: true\n  widget-default: true\n", "4 4", "4"));
    m_files.write("fonts/widget.ztfont", ztfont("widget", "small.png", "  widget-default: true\n", "4 4", "4"));

    // getFont falls back to the default font, so it returns null only while there is none; the
    // message is logged in both cases.
    EXPECT_EQ(m_fonts.getFont("anything"), nullptr) << "no font, no default";
    EXPECT_TRUE(m_log.contains("Font 'anything' not found"));

    ASSERT_TRUE(m_fonts.importFont("fonts/first"));
    EXPECT_EQ(m_fonts.getDefaultFont()->getName(), "first");
    EXPECT_EQ(m_fonts.getDefaultWidgetFont(), nullptr);
    ASSERT_TRUE(m_fonts.importFont("fonts/second"));
    ASSERT_TRUE(m_fonts.importFont("fonts/third"));
    EXPECT_EQ(m_fonts.getDefaultFont()->getName(), "first");
    // The third font changed nothing, since both places were already taken.
    EXPECT_EQ(m_fonts.getDefaultWidgetFont()->getName(), "second");

    // "default" wins and ends the decision: its "widget-default" is not looked at.
    ASSERT_TRUE(m_fonts.importFont("fonts/boss"));
    EXPECT_EQ(m_fonts.getDefaultFont()->getName(), "boss");
    EXPECT_EQ(m_fonts.getDefaultWidgetFont()->getName(), "second");
    ASSERT_TRUE(m_fonts.importFont("fonts/widget"));
    // This document sets only "widget-default", so it replaces the widget font; without "default"
    // it leaves "boss" as the default.
    EXPECT_EQ(m_fonts.getDefaultWidgetFont()->getName(), "widget");

    // The log already holds a "not found" message from the start of the test; clearing it ties the
    // next check to this lookup.
    m_log.clear();
    EXPECT_EQ(m_fonts.getFont("missing"), m_fonts.getDefaultFont());
    EXPECT_TRUE(m_log.contains("Font 'missing' not found"));

    // Clearing also resets both defaults, which would otherwise keep their fonts alive and
    // reachable.
    m_fonts.clearFonts();
    EXPECT_TRUE(m_fonts.getFonts().empty());
    EXPECT_EQ(m_fonts.getDefaultFont(), nullptr);
    EXPECT_EQ(m_fonts.getDefaultWidgetFont(), nullptr);
}

TEST_F(FontManagerTest, ReimportReplacesTheRegisteredFontButNotTheDefaults)
{
    // The documents a and c share the font name "same" and differ in height, 4 against 2, which
    // tells afterwards whose font is registered. The registry goes by the name in the document,
    // not by the file name.
    m_files.write("fonts/a.ztfont", ztfont("same", "small.png", "", "4 4", "4"));
    m_files.write("fonts/b.ztfont", ztfont("other", "small.png", "", "4 4", "4"));
    m_files.write("fonts/c.ztfont", ztfont("same", "small.png", "", "4 4", "2"));
    ASSERT_TRUE(m_fonts.importFont("fonts/a"));
    ASSERT_TRUE(m_fonts.importFont("fonts/b"));
    // Holding the old font keeps its address in use, so the new object cannot take it and the last
    // comparison is conclusive.
    const BitmapFontPtr old = m_fonts.getFont("same");
    ASSERT_TRUE(m_fonts.importFont("fonts/c"));

    ASSERT_EQ(m_fonts.getFonts().size(), 2u);
    // The old entry was removed and the new one appended, so "other" has moved to the front.
    EXPECT_EQ(m_fonts.getFonts()[0]->getName(), "other");
    EXPECT_EQ(m_fonts.getFont("same")->getGlyphHeight(), 2);
    EXPECT_EQ(m_fonts.getDefaultFont(), old) << "the defaults keep the old object";
}

// Every bad document uses the name of a font that is already registered, so a loader that
// registered or removed anything before it had checked the whole document would be noticed.
TEST_F(FontManagerTest, BadDocumentsFailClearlyAndKeepTheEarlierFont)
{
    m_files.write("fonts/good.ztfont", ztfont("victim", "small.png", "", "4 4", "4"));
    ASSERT_TRUE(m_fonts.importFont("fonts/good"));
    const BitmapFontPtr earlier = m_fonts.getFont("victim");

    struct Case
    {
        const char* what;
        std::string document;
        std::string message;
    };
    // The range cases fail only at the first cell with an offset. A height of 2147483647 still
    // fits at y = 0 but not in the second row at y = 4; the same width fits for glyph 32 at x = 0
    // but not for glyph 33 at x = 4.
    const Case cases[] = {
        { "zero cell width", ztfont("victim", "small.png", "", "0 4", "4"), "glyph-size 0 4 must be positive" },
        { "negative cell height", ztfont("victim", "small.png", "", "4 -4", "4"), "glyph-size 4 -4 must be positive" },
        { "image narrower than a cell", ztfont("victim", "small.png", "", "9 4", "4"),
            "texture '/fonts/small.png' of 8x8 is smaller than one glyph cell of 9x4" },
        { "image lower than a cell", ztfont("victim", "small.png", "", "4 9", "4"),
            "texture '/fonts/small.png' of 8x8 is smaller than one glyph cell of 4x9" },
        { "glyphs of no width", ztfont("victim", "small.png", "  fixed-glyph-width: 0\n", "4 4", "4"),
            "fixed-glyph-width 0 must be positive" },
        { "first glyph past the table", ztfont("victim", "small.png", "  first-glyph: 256\n", "4 4", "4"),
            "first-glyph 256 must be 0 to 255" },
        { "negative first glyph", ztfont("victim", "small.png", "  first-glyph: -1\n", "4 4", "4"),
            "first-glyph -1 must be 0 to 255" },
        { "height that is no number", ztfont("victim", "small.png", "", "4 4", "tall"),
            "failed to cast node value 'tall' to type 'int'" },
        { "height past the coordinate range", ztfont("victim", "small.png", "", "4 4", "2147483647"),
            "x2147483647 at 0,4 lies outside the coordinate range" },
        { "fixed width past the coordinate range", ztfont("victim", "small.png", "  fixed-glyph-width: 2147483647\n", "4 4", "4"),
            "glyph 33 of 2147483647x4 at 4,0 lies outside the coordinate range" },
        { "no height", "Font\n  name: victim\n  texture: small.png\n  glyph-size: 4 4\n",
            "child node with tag 'height' not found" },
        { "no Font node", "Typeface\n  name: victim\n", "child node with tag 'Font' not found" },
    };
    for (const Case& c : cases) {
        // Without clearing, a message from an earlier case could satisfy the checks of this one.
        // The same file is overwritten in each round.
        m_log.clear();
        m_files.write("fonts/bad.ztfont", c.document);
        EXPECT_FALSE(m_fonts.importFont("fonts/bad")) << c.what;
        // Fatal, because back() on an empty list of lines is undefined.
        ASSERT_FALSE(m_log.lines().empty()) << c.what;
        EXPECT_TRUE(m_log.lines().back().starts_with("Unable to load font from file 'fonts/bad.ztfont': ")) << c.what;
        EXPECT_TRUE(m_log.contains(c.message)) << c.what << ": " << m_log.lines().back();
        // Compares the pointers: the registered object itself must survive, not just a font of
        // that name.
        EXPECT_EQ(m_fonts.getFont("victim"), earlier) << c.what;
        EXPECT_EQ(m_fonts.getFonts().size(), 1u) << c.what;
    }

    m_log.clear();
    EXPECT_FALSE(m_fonts.importFont("fonts/nowhere"));
    // The extension was added to the name before the file was looked up, so the message shows the
    // completed name.
    EXPECT_TRUE(m_log.contains("Unable to load font from file 'fonts/nowhere.ztfont'"));
}

// A texture that cannot be found does not fail the import, unlike the errors in the document
// above. The font is registered without a texture, and its glyphs take no room.
TEST_F(FontManagerTest, MissingTextureStillRegistersAnEmptyFont)
{
    m_files.write("fonts/blank.ztfont", ztfont("blank", "absent.png", "", "4 4", "4"));
    ASSERT_TRUE(m_fonts.importFont("fonts/blank"));
    const BitmapFontPtr font = m_fonts.getFont("blank");
    EXPECT_EQ(font->getTexture(), nullptr);
    EXPECT_EQ(font->getGlyphsAdvance()['A'], 0);
    Size box;
    std::vector<Point> positions;
    font->calculateGlyphsPositions("ABC", Fw::AlignTopLeft, positions, &box);
    // Three glyphs with an advance of 0 give no width, while the line keeps the height of 4 from
    // the document.
    EXPECT_EQ(box, Size(0, 4));
}

TEST_F(FontManagerTest, FileNameChoosesTheLoader)
{
    m_files.copy(fonttest::DEJAVU_SANS, "data/fonts/ttf/DejaVuSans.ttf");
    ASSERT_TRUE(m_fonts.importFont("DejaVuSans.ttf"));
    // The size is part of the registered name, and 12 is used when none is given. That lets the
    // same file at size 20 stand beside it instead of replacing it.
    EXPECT_TRUE(m_fonts.fontExists("DejaVuSans_12"));
    ASSERT_TRUE(m_fonts.importFontWithSize("DejaVuSans.ttf", 20));
    EXPECT_TRUE(m_fonts.fontExists("DejaVuSans_20"));
    // The first import took the default, and the second size does not displace it.
    EXPECT_EQ(m_fonts.getDefaultFont()->getName(), "DejaVuSans_12");

    // ".ztfont" anywhere makes a ztfont document, whatever else the name holds.
    m_files.write("fonts/serif.ttf.ztfont", ztfont("looks-like-ttf", "small.png", "", "4 4", "4"));
    EXPECT_TRUE(m_fonts.importFont("fonts/serif.ttf.ztfont"));
    EXPECT_TRUE(m_fonts.fontExists("looks-like-ttf"));

    // ".otf" without ".ztfont" goes to the TrueType loader, which does not find it.
    m_log.clear();
    EXPECT_FALSE(m_fonts.importFont("fonts/absent.otf"));
    // Two messages are expected: the loader names the cause, then the font manager reports that
    // the load failed.
    EXPECT_TRUE(m_log.contains("TTF font file not found: fonts/absent.otf"));
    EXPECT_TRUE(m_log.contains("Failed to load TTF font: fonts/absent.otf"));
}

// loadTTF returns the registered name on success and an empty string on failure. Each failing case
// must leave the font loaded at the start in place, as the same object.
TEST_F(FontManagerTest, FailedTrueTypeLoadsKeepTheRegisteredFonts)
{
    m_files.copy(fonttest::DEJAVU_SANS, "data/fonts/ttf/DejaVuSans.ttf");
    m_files.write("data/fonts/ttf/Broken.ttf", "this is no font at all");
    ASSERT_EQ(m_fonts.loadTTF("DejaVuSans", 14, 0, Color::black), "DejaVuSans_14");
    const BitmapFontPtr registered = m_fonts.getFont("DejaVuSans_14");

    struct Case
    {
        std::string file;
        int size;
        int stroke;
        std::string message;
    };
    // The first case has a file that exists but cannot be parsed; the others use the good font, so
    // only the size or the stroke width can be the cause.
    const Case cases[] = {
        { "Broken", 14, 0, "Failed to load TTF font: Broken" },
        { "DejaVuSans", 0, 0, "Invalid TTF font size 0 for DejaVuSans" },
        { "DejaVuSans", -3, 0, "Invalid TTF font size -3 for DejaVuSans" },
        { "DejaVuSans", 100000, 0, "Invalid TTF font size 100000 for DejaVuSans" },
        { "DejaVuSans", 14, 100000, "Invalid TTF stroke width 100000 for DejaVuSans" },
    };
    for (const Case& c : cases) {
        m_log.clear();
        EXPECT_EQ(m_fonts.loadTTF(c.file, c.size, c.stroke, Color::black), "") << c.message;
        EXPECT_TRUE(m_log.contains(c.message)) << c.message;
        EXPECT_TRUE(m_log.contains("Failed to load TTF font: " + c.file)) << c.message;
    }
    EXPECT_EQ(m_fonts.getFonts().size(), 1u);
    EXPECT_EQ(m_fonts.getFont("DejaVuSans_14"), registered);

    // Loading the same name again replaces the font.
    EXPECT_EQ(m_fonts.loadTTF("DejaVuSans.ttf", 14, 0, Color::black), "DejaVuSans_14");
    // registered still holds the old font, so a new object cannot have the same address by chance.
    EXPECT_NE(m_fonts.getFont("DejaVuSans_14"), registered);
    EXPECT_EQ(m_fonts.getFonts().size(), 1u);
}
