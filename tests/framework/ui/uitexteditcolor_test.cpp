// Coloured text in a text edit: runs moved to the displayed text, the coordinate buffers per
// colour, text-event regions from the glyph quads; and the edit's bounds on bad input.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "framework/core/coordsbuffer.h"
#include "framework/ui/uitexteditfixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Runs = std::vector<std::pair<int32_t, uint64_t>>; // start, packed colour

const Color RED("#ff0000");
const Color GREEN("#00ff00");
// The edit's own colour, so a run outside the braces can be told from a marked one.
const Color TEXT("#0000ff");

class ColorTextEdit : public TestTextEdit
{
public:
    struct Region
    {
        Rect rect;
        std::string text;
        bool operator==(const Region&) const = default;
    };

    // A run stores its start and reaches to the start of the next one. Colours are packed to match
    // Runs.
    Runs drawnRuns() const
    {
        Runs result;
        for (const auto& [start, color] : m_drawTextColorRuns)
            result.emplace_back(start, color.rgba());
        return result;
    }
    // The left edge of each quad of the plain buffer and of each colour buffer.
    std::vector<int> plainLefts() const { return lefts(*m_textCoordsBuffer); }
    // Keeps the order of the edit's buffer list, which the ElementsAre check relies on.
    std::vector<std::pair<uint64_t, std::vector<int>>> colorLefts() const
    {
        std::vector<std::pair<uint64_t, std::vector<int>>> result;
        for (const auto& entry : m_colorCoordsBuffers)
            result.emplace_back(entry.color.rgba(), lefts(*entry.coords));
        return result;
    }
    std::vector<Region> regions() const
    {
        std::vector<Region> result;
        for (const auto& region : m_textEventRegions)
            result.push_back({ region.rect, region.text });
        return result;
    }
    int underlineVertices() const { return m_textUnderlineCoords ? m_textUnderlineCoords->getVertexCount() : 0; }

private:
    static std::vector<int> lefts(const CoordsBuffer& coords)
    {
        std::vector<int> result;
        const auto& vertices = coords.getVertexArray();
        // A quad is two triangles, six vertices of x and y, so twelve floats, the first being its
        // left edge. The bound is written as i + 12 because subtracting from the size of an empty
        // array would wrap around.
        for (size_t i = 0; i + 12 <= vertices.size(); i += 12)
            result.push_back(static_cast<int>(vertices[i]));
        return result;
    }
};

std::ostream& operator<<(std::ostream& out, const ColorTextEdit::Region& region)
{
    return out << "{" << region.rect.left() << "," << region.rect.top() << "," << region.rect.right() << ","
               << region.rect.bottom() << " " << region.text << "}";
}

} // namespace

class UITextEditColor : public TextEditFixture
{
protected:
    void SetUp() override
    {
        TextEditFixture::SetUp();
        // Needs TestTextEdit as a declared base, so the fixture's SetUp() has to run first.
        g_lua.declareClass<ColorTextEdit, TestTextEdit>();
    }

    // Unlike makeEdit(), leaves the text unset, so a test can choose wrapping or hiding before it
    // sets any.
    std::shared_ptr<ColorTextEdit> colorEdit(const Size& size = Size(200, 40))
    {
        auto edit = std::make_shared<ColorTextEdit>();
        edit->useFont(font);
        edit->setColor(TEXT);
        edit->setRect(Rect(0, 0, size.width(), size.height()));
        poll();
        return edit;
    }
};

TEST_F(UITextEditColor, RunsFollowTheDisplayedText)
{
    struct Case
    {
        const char* name;
        const char* markup;
        bool hidden;
        bool wrap;
        const char* displayed;
        Runs runs;
    };
    // Run starts are positions in the displayed text, breaks included. In the wrapped case "defg"
    // moves from 4 to 5, past one inserted break, and "h" from 8 to 10, past two. In the line
    // breaks case the break at 5 lies outside the braces and so starts a run of its own.
    const Case cases[] = {
        { "one line", "a{bc, #ff0000}d", false, false, "abcd", { { 0, TEXT.rgba() }, { 1, RED.rgba() }, { 3, TEXT.rgba() } } },
        { "hidden", "{ab, #ff0000}{cd, #00ff00}", true, false, "****", { { 0, RED.rgba() }, { 2, GREEN.rgba() } } },
        { "line breaks", "ab\n{cd, #ff0000}\n{e, #00ff00}", false, false, "ab\ncd\ne",
            { { 0, TEXT.rgba() }, { 3, RED.rgba() }, { 5, TEXT.rgba() }, { 6, GREEN.rgba() } } },
        // Wrapping puts a line break after the space and after "defg": later runs move on.
        { "wrapped", "abc {defg, #ff0000}h", false, true, "abc \ndefg\nh",
            { { 0, TEXT.rgba() }, { 5, RED.rgba() }, { 10, TEXT.rgba() } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four glyphs fit: the fourth covers 30 to 38, a fifth would reach 48.
        auto edit = colorEdit(Size(45, 40));
        edit->setMultiline(true);
        edit->setTextWrap(c.wrap);
        edit->setTextHidden(c.hidden);
        edit->setColoredText(c.markup);
        EXPECT_EQ(edit->getDisplayedText(), c.displayed);
        EXPECT_EQ(edit->drawnRuns(), c.runs);
    }
}

TEST_F(UITextEditColor, QuadsGoToTheBufferOfTheirColour)
{
    auto edit = colorEdit();
    // The red stretches share one buffer although an "a" lies between them. The unmarked letters
    // go to a colour buffer too, under TEXT, which leaves the plain one empty.
    edit->setColoredText("a{bc, #ff0000}a{d, #ff0000}");
    EXPECT_THAT(edit->plainLefts(), IsEmpty());
    EXPECT_THAT(edit->colorLefts(), ElementsAre(std::make_pair(TEXT.rgba(), std::vector<int>{ 0, 30 }), std::make_pair(RED.rgba(), std::vector<int>{ 10, 20, 40 })));

    // Scrolled to the cursor at the end: the buffers hold only what the padding shows.
    auto narrow = colorEdit(Size(30, 20));
    narrow->setColoredText("ab{cdef, #ff0000}");
    narrow->setCursorPos(-1);
    ASSERT_GT(narrow->getTextVirtualOffset().x, 0);
    int quads = 0;
    for (const auto& [color, lefts] : narrow->colorLefts()) {
        for (int left : lefts)
            EXPECT_TRUE(left >= 0 && left < 30) << left;
        quads += static_cast<int>(lefts.size());
    }
    // Six glyphs need 60 pixels and 30 are shown, so three remain, counted over both colours.
    EXPECT_EQ(quads, 3);

    // A typed text is plain again.
    edit->setCursorPos(-1);
    edit->appendText("x");
    EXPECT_THAT(edit->colorLefts(), IsEmpty());
    EXPECT_EQ(edit->plainLefts(), (std::vector<int>{ 0, 10, 20, 30, 40, 50 }));
}

TEST_F(UITextEditColor, TextEventRegionsComeFromTheGlyphQuads)
{
    using Region = ColorTextEdit::Region;
    auto edit = colorEdit();
    // The \x01 byte appears neither in the text nor in the region, and the region it opens gets no
    // dashes.
    edit->setColoredText("see [text-event]go[/text-event] {[text-event]\x01up[/text-event], #ff0000}");
    EXPECT_EQ(edit->getText(), "see go up");
    // A region is as wide as its glyphs without the pixel between them: "go" starts at 4 * 10 = 40
    // and ends at 40 + 2 * 9 - 1 = 57.
    EXPECT_THAT(edit->regions(), ElementsAre(Region{ Rect::fromEdges(40, 0, 57, 11), "go" }, Region{ Rect::fromEdges(70, 0, 87, 11), "up" }));
    EXPECT_EQ(edit->underlineVertices(), 5 * 6) << "dashes under go only";

    // Scrolling moves the regions with the glyphs; a region scrolled out is gone.
    auto narrow = colorEdit(Size(40, 20));
    narrow->setColoredText("[text-event]ab[/text-event]cdefgh");
    narrow->setCursorPos(-1);
    // Eight glyphs take 80 pixels, 40 more than the edit shows; "ab" ends well before that offset.
    ASSERT_EQ(narrow->getTextVirtualOffset().x, 40);
    EXPECT_THAT(narrow->regions(), IsEmpty());
    narrow->setCursorPos(0);
    EXPECT_THAT(narrow->regions(), ElementsAre(Region{ Rect::fromEdges(0, 0, 17, 11), "ab" }));

    // Hidden and wrapped (the stars hide the spaces, so the line breaks after four): the
    // regions cover the stars, one per line.
    auto wrapped = colorEdit(Size(45, 40));
    wrapped->setMultiline(true);
    wrapped->setTextWrap(true);
    wrapped->setTextHidden(true);
    wrapped->setColoredText("ab [text-event]cd ef[/text-event]");
    EXPECT_EQ(wrapped->getDisplayedText(), "****\n****");
    // The event covers bytes 3 to 7. Byte 3 is the last star of the first line, at 30; the other
    // four fill the second line, 4 * 9 = 36 pixels wide. Both regions carry the whole event text.
    EXPECT_THAT(wrapped->regions(), ElementsAre(Region{ Rect::fromEdges(30, 0, 38, 11), "cd ef" }, Region{ Rect::fromEdges(0, 12, 35, 23), "cd ef" }));

    // Plain text drops the records and their regions.
    edit->setText("plain");
    EXPECT_THAT(edit->regions(), IsEmpty());
    EXPECT_EQ(edit->underlineVertices(), 0);
}

TEST_F(UITextEditColor, BadInputStaysBounded)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool wrap;
    };
    // The text has to come back byte for byte, and the cursor counts bytes rather than characters.
    const Case cases[] = {
        { "invalid UTF-8", "\xff\xfe\xc3(\xe2\x82\x80\xed\xa0\x80", false },
        { "a long line", std::string(100'000, 'x'), false },
        { "a long line wrapped", std::string(100'000, 'x'), true },
        { "a long line of spaces wrapped", std::string(100'000, ' '), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto edit = colorEdit(Size(100, 40));
        edit->setMultiline(true);
        edit->setTextWrap(c.wrap);
        edit->setText(c.text);
        edit->setCursorPos(-1);
        EXPECT_EQ(edit->getText(), c.text);
        EXPECT_EQ(edit->getCursorPos(), static_cast<int>(c.text.size()));
        const Rect padding = edit->getPaddingRect();
        int drawn = 0;
        for (const auto& [dest, src] : edit->getGlyphQuads()) {
            // Glyphs outside the padding keep their entry in the list, with an invalid rectangle.
            if (!dest.isValid())
                continue;
            ++drawn;
            ASSERT_TRUE(padding.contains(dest.topLeft()) && padding.contains(dest.bottomRight())) << dest.left() << "," << dest.top();
        }
        // Ten columns of 10 pixels, and four rows because 40 / 12 leaves a partly visible fourth.
        EXPECT_LE(drawn, 10 * 4) << "no more glyphs than the padding holds";
        EXPECT_EQ(edit->getTextPos(Point(1000, 1000)), static_cast<int>(c.text.size()));
        edit->moveCursorVertically(true);
        EXPECT_LE(edit->getCursorPos(), static_cast<int>(c.text.size()));
    }

    // The edit draws unscaled: no font scale changes its layout.
    for (const float scale : { 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.0f, -3.0f }) {
        SCOPED_TRACE(scale);
        auto edit = colorEdit(Size(100, 20));
        edit->setText("abc");
        edit->setFontScale(scale);
        EXPECT_EQ(edit->getSize(), Size(100, 20));
        // This constructor takes a width and height, unlike fromEdges() above: the third glyph
        // stays at 20, 9 by 12.
        EXPECT_EQ(edit->getGlyphQuads().at(2).first, Rect(20, 0, 9, 12));
    }

    // Glyphs larger than the edit are cut to its padding.
    auto huge = colorEdit(Size(100, 20));
    // useFont() just assigns the member, so it has to come before the text that is laid out with
    // it.
    huge->useFont(fonttest::gridFont(5000, 5000));
    huge->setText("ab");
    EXPECT_EQ(huge->getGlyphQuads().at(0).first, Rect(0, 0, 100, 20));
    // The second glyph would start at 5000, past the right edge, so nothing of it is left.
    EXPECT_FALSE(huge->getGlyphQuads().at(1).first.isValid());
}
