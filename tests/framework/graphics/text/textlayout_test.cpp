// Glyph positions, text box sizes, glyph quads and alignment names of bitmap fonts, on a
// synthetic font whose every glyph has the same known size.
#include <gtest/gtest.h>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/alignment.h"
#include "framework/graphics/text/bitmapfont.h"

using fonttest::gridFont;

namespace {

struct Quad
{
    Rect dest;
    Rect src;
};

// Reads the quads back from the two triangles per glyph that the buffer holds.
std::vector<Quad> quadsOf(const CoordsBuffer& coords)
{
    const auto& v = coords.getVertexArray();
    const auto& t = coords.getTextureCoordArray();
    std::vector<Quad> quads;
    for (size_t i = 0; i + 12 <= v.size(); i += 12) {
        float minX = v[i], minY = v[i + 1], maxX = v[i], maxY = v[i + 1];
        float minU = 0, minV = 0, maxU = -1, maxV = -1;
        const bool textured = i + 12 <= t.size();
        if (textured) {
            minU = maxU = t[i];
            minV = maxV = t[i + 1];
        }
        for (size_t k = 0; k < 12; k += 2) {
            minX = std::min(minX, v[i + k]);
            maxX = std::max(maxX, v[i + k]);
            minY = std::min(minY, v[i + k + 1]);
            maxY = std::max(maxY, v[i + k + 1]);
            if (textured) {
                minU = std::min(minU, t[i + k]);
                maxU = std::max(maxU, t[i + k]);
                minV = std::min(minV, t[i + k + 1]);
                maxV = std::max(maxV, t[i + k + 1]);
            }
        }
        // Vertices lie on pixel edges: a rectangle's right edge is its last pixel + 1.
        quads.push_back({ Rect(int(minX), int(minY), int(maxX - minX), int(maxY - minY)),
            textured ? Rect(int(minU), int(minV), int(maxU - minU), int(maxV - minV)) : Rect() });
    }
    return quads;
}

std::vector<Quad> layOut(const BitmapFont& font, std::string_view text, Fw::AlignmentFlag align, const Rect& screen)
{
    std::vector<Point> positions;
    Size box;
    font.calculateGlyphsPositions(text, align, positions, &box);
    CoordsBuffer coords;
    font.fillTextCoords(coords, text, box, align, screen, positions);
    return quadsOf(coords);
}

} // namespace

TEST(TextLayout, EmptyTextHasOneLineOfHeight)
{
    const auto font = gridFont(10, 12, Size(1, 3), 2);
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("", Fw::AlignTopLeft, positions, &box);
    EXPECT_EQ(box, Size(0, 14));
    EXPECT_TRUE(positions.empty());
}

TEST(TextLayout, SpacingSeparatesGlyphsButDoesNotTrailALine)
{
    // Advance 10 and spacing (1, 3): "abc" is 10 + 1 + 10 + 1 + 10 wide, with no spacing
    // before the "\n" or after the last glyph; "\n" adds 3 + 12 to the height.
    const auto font = gridFont(10, 12, Size(1, 3), 2);
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("abc\nab", Fw::AlignTopLeft, positions, &box);
    EXPECT_EQ(box, Size(32, 2 + 12 + 15));
    ASSERT_GE(positions.size(), 6u);
    EXPECT_EQ(positions[0], Point(0, 0));
    EXPECT_EQ(positions[2], Point(22, 0));
    EXPECT_EQ(positions[4], Point(0, 15));
    EXPECT_EQ(positions[5], Point(11, 15));
    font->calculateGlyphsPositions("abc", Fw::AlignTopLeft, positions, &box);
    EXPECT_EQ(box.width(), 32);

    // Control bytes take no room and keep whatever their entry held.
    positions.assign(4, Point(-7, -7));
    font->calculateGlyphsPositions("a\tb", Fw::AlignTopLeft, positions, &box);
    EXPECT_EQ(positions[1], Point(-7, -7));
    EXPECT_EQ(positions[2], Point(11, 0));
    EXPECT_EQ(positions.size(), 4u) << "the positions vector never shrinks";
    EXPECT_EQ(box.width(), 21);
}

TEST(TextLayout, LinesAreShiftedByTheWidestLine)
{
    const auto font = gridFont(10, 12);
    struct Case
    {
        Fw::AlignmentFlag align;
        int secondLineX;
    };
    // "abcd" is 40 wide, "a" 10: right alignment moves the short line by 30, centring by 15.
    for (const Case& c : { Case{ Fw::AlignTopLeft, 0 }, Case{ Fw::AlignTopRight, 30 }, Case{ Fw::AlignTopCenter, 15 },
             Case{ Fw::AlignRight | Fw::AlignHorizontalCenter, 30 } }) {
        std::vector<Point> positions;
        font->calculateGlyphsPositions("abcd\na", c.align, positions, nullptr);
        EXPECT_EQ(positions[0].x, 0) << c.align;
        EXPECT_EQ(positions[5], Point(c.secondLineX, 12)) << c.align;
    }

    // Centring a width difference of 15 truncates toward zero.
    std::vector<Point> positions;
    font->calculateGlyphsPositions("abcd\nab\nabcde", Fw::AlignTopCenter, positions, nullptr);
    EXPECT_EQ(positions[0].x, 5);
    EXPECT_EQ(positions[5].x, 15);
    EXPECT_EQ(positions[8].x, 0);
}

TEST(TextLayout, QuadsAreShiftedInsideTheScreenRectangle)
{
    const auto font = gridFont(10, 12);
    // A 20 × 12 text inside a 100 × 50 rectangle at (200, 300).
    struct Case
    {
        Fw::AlignmentFlag align;
        Point firstGlyph;
    };
    for (const Case& c : {
             Case{ Fw::AlignTopLeft, { 200, 300 } },
             Case{ Fw::AlignBottomRight, { 280, 338 } },
             Case{ Fw::AlignCenter, { 240, 319 } },
             Case{ Fw::AlignBottom | Fw::AlignVerticalCenter | Fw::AlignLeft, { 200, 338 } },
         }) {
        const auto quads = layOut(*font, "ab", c.align, Rect(200, 300, 100, 50));
        ASSERT_EQ(quads.size(), 2u);
        EXPECT_EQ(quads[0].dest, Rect(c.firstGlyph.x, c.firstGlyph.y, 9, 12)) << c.align;
        EXPECT_EQ(quads[1].dest, Rect(c.firstGlyph.x + 10, c.firstGlyph.y, 9, 12)) << c.align;
        EXPECT_EQ(quads[0].src, Rect(('a' % 16) * 16, ('a' / 16) * 16, 9, 12));
    }
}

TEST(TextLayout, ClippedGlyphsLoseTheSamePixelsOfTheirSource)
{
    const auto font = gridFont(10, 12);
    const Rect aCell(('a' % 16) * 16, ('a' / 16) * 16, 9, 12);

    // A 20 × 12 text centred in a 10 × 6 rectangle starts 5 left of it and 3 above it.
    auto quads = layOut(*font, "aa", Fw::AlignCenter, Rect(100, 100, 10, 6));
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].dest, Rect(100, 100, 4, 6));
    EXPECT_EQ(quads[0].src, Rect(aCell.left() + 5, aCell.top() + 3, 4, 6));
    EXPECT_EQ(quads[1].dest, Rect(105, 100, 5, 6));
    EXPECT_EQ(quads[1].src, Rect(aCell.left(), aCell.top() + 3, 5, 6));

    // Glyphs wholly outside the rectangle, and glyphs of no size, give no quad.
    quads = layOut(*font, "aaaa", Fw::AlignTopLeft, Rect(0, 0, 15, 20));
    EXPECT_EQ(quads.size(), 2u);
    font->setGlyphSize('b', Size(0, 12));
    EXPECT_EQ(layOut(*font, "abab", Fw::AlignTopLeft, Rect(0, 0, 100, 20)).size(), 2u);

    // Nothing at all for an invalid rectangle or a font without texture.
    EXPECT_TRUE(layOut(*font, "aa", Fw::AlignTopLeft, Rect()).empty());
    font->setTexture(nullptr);
    EXPECT_TRUE(layOut(*font, "aa", Fw::AlignTopLeft, Rect(0, 0, 100, 20)).empty());
}

TEST(TextLayout, GlyphOffsetsMoveTheQuads)
{
    const auto font = gridFont(10, 12);
    font->setGlyphOffset('a', Point(2, -3));
    const auto quads = layOut(*font, "ab", Fw::AlignTopLeft, Rect(50, 50, 100, 100));
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].dest, Rect(52, 50, 9, 9)) << "the top 3 rows are above the rectangle";
    EXPECT_EQ(quads[1].dest, Rect(60, 50, 9, 12));
}

TEST(TextLayout, FillingEmptiesTheBufferFirstAndSkipsTextureCoordsOfInvalidSources)
{
    const auto font = gridFont(10, 12);
    font->setGlyphTextureCoords('b', Rect());
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("ab", Fw::AlignTopLeft, positions, &box);
    CoordsBuffer coords;
    coords.addTexturedRect(Rect(0, 0, 5, 5), Rect(0, 0, 5, 5));
    font->fillTextCoords(coords, "ab", box, Fw::AlignTopLeft, Rect(0, 0, 100, 100), positions);
    EXPECT_EQ(coords.getVertexCount(), 12);
    EXPECT_EQ(coords.getTextureCoordArray().size(), 12u);
}

TEST(Alignment, NamesIgnoreCaseAndWhiteSpace)
{
    const std::pair<const char*, int> cases[] = {
        { " Top  Left ", 5 },
        { "TOPRIGHT", 6 },
        { "bottom\tleft", 9 },
        { "BottomRight", 10 },
        { "left", 33 },
        { "right", 34 },
        { "top", 20 },
        { "bottom", 24 },
        { "Center", 48 },
        { "centre", 0 },
        { "", 0 },
        { "top-left", 0 },
        { "middle", 0 },
    };
    for (const auto& [name, flags] : cases)
        EXPECT_EQ(int(Fw::translateAlignment(name)), flags) << '"' << name << '"';
}
