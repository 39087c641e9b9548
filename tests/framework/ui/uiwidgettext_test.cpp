// Widget text: the change event, layout with a font of known metrics (wrapping, overflow cut,
// automatic size), the cached glyph quads, the text style and TrueType fonts.
#include <gmock/gmock.h>

#include <limits>
#include <utility>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/ui/uifixture.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

using ::testing::HasSubstr;

namespace {

class TextWidget : public UIWidget
{
public:
    using UIWidget::drawText;
    using UIWidget::parseTextStyle;

    // The geometry setters belong elsewhere; these place the widget directly.
    void place(const Rect& rect) { m_rect = rect; }
    void setPaddings(int top, int right, int bottom, int left) { m_padding = { top, right, bottom, left }; }
    void useFont(const BitmapFontPtr& font) { m_font = font; }
    void setTextColor(const Color& color) { m_color = color; }
    float fontScale() const { return m_fontScale; }
    uint16_t overflowLength() const { return m_textOverflowLength; }
    // Vertex count and first vertex of the text quads built by the last draw.
    int quadVertices() const { return m_textCoordsBuffer ? m_textCoordsBuffer->getVertexCount() : 0; }
    std::pair<float, float> firstVertex() const
    {
        const auto& v = m_textCoordsBuffer->getVertexArray();
        return { v.at(0), v.at(1) };
    }
    void forgetQuads() const { m_textCoordsBuffer->clear(); }
};

ZTMLNodePtr textStyle(const StyleProperties& properties) { return makeStyleNode("Style", properties, "/ui/styles/test.ztui"); }

} // namespace

class UIWidgetText : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<TextWidget, UIWidget>();
    }

    void TearDown() override
    {
        g_fonts.clearFonts();
        UIFixture::TearDown();
    }

    // A widget whose text changes are counted in Lua ("changes", "last" = "new|old").
    std::shared_ptr<TextWidget> watched(const BitmapFontPtr& font = fonttest::gridFont(10, 12))
    {
        auto widget = std::make_shared<TextWidget>();
        widget->useFont(font);
        expose("w", widget);
        run("changes = 0; w.onTextChange = function(self, text, old) changes = changes + 1; last = text .. '|' .. old end");
        return widget;
    }
};

TEST_F(UIWidgetText, SetTextFiresOnTextChangeOncePerChange)
{
    auto widget = watched();
    widget->setText("hello");
    EXPECT_EQ(global("changes"), "1");
    EXPECT_EQ(global("last"), "hello|");

    widget->setText("hello");
    EXPECT_EQ(global("changes"), "1") << "the same text is silent";

    widget->setText("quiet", true);
    EXPECT_EQ(global("changes"), "1");
    EXPECT_EQ(widget->getText(), "quiet");

    widget->clearText();
    EXPECT_EQ(global("changes"), "2");
    EXPECT_EQ(global("last"), "|quiet");
}

TEST_F(UIWidgetText, OnlyUpperCaseRewritesTheCurrentText)
{
    auto widget = watched();
    widget->setText("ok");
    widget->parseTextStyle(textStyle({ { "text-only-upper-case", "true" } }));
    EXPECT_EQ(widget->getText(), "OK");
    EXPECT_EQ(global("last"), "OK|ok");
    widget->setText("a-z \xe9");
    EXPECT_EQ(widget->getText(), "A-Z \xe9") << "bytes outside ASCII stay";
}

TEST_F(UIWidgetText, WithoutAFontNothingIsLaidOutOrDrawn)
{
    auto widget = watched(nullptr);
    widget->place(Rect(0, 0, 100, 20));
    widget->setTextWrap(true);
    widget->setText("some words here");
    EXPECT_EQ(widget->getDrawText(), "some words here");
    EXPECT_EQ(widget->getTextSize(), Size(0, 0));
    EXPECT_EQ(widget->getFont(), "");
    widget->drawText(Rect(0, 0, 100, 20));
    EXPECT_EQ(widget->quadVertices(), 0);
    widget->setStroke(2, Color::red);
    EXPECT_EQ(widget->getFont(), "");
}

TEST_F(UIWidgetText, LayoutCutsWrapsAndMeasures)
{
    struct Case
    {
        std::string text;
        int width; // widget width, 0 = no wrap
        uint16_t overflowLength;
        std::string overflowText;
        std::string drawn;
        Size size;
    };
    const std::vector<Case> cases{
        { "abc", 0, 0, "...", "abc", Size(30, 12) },
        { "abcdefghijkl", 0, 10, "...", "abcdefg...", Size(100, 12) },
        { "abcdefghijkl", 0, 12, "...", "abcdefghijkl", Size(120, 12) },
        { "abcdefghijkl", 0, 4, "~", "abc~", Size(40, 12) },
        // An overflow text longer than the length leaves only itself.
        { "abcdefghijkl", 0, 2, "...", "...", Size(30, 12) },
        // The font's wrapping keeps the space at the end of a line.
        { "aaa bbb ccc", 45, 0, "...", "aaa \nbbb \nccc", Size(40, 36) },
        { "aaa bbb ccc", 75, 0, "...", "aaa bbb \nccc", Size(80, 24) },
        { "aaa bbb ccc", 95, 9, "...", "aaa bb...", Size(90, 12) },
        { "aaa bbb ccc", 75, 9, "...", "aaa \nbb...", Size(50, 24) },
    };
    for (const auto& c : cases) {
        auto widget = watched();
        widget->place(Rect(0, 0, c.width > 0 ? c.width : 500, 40));
        widget->setTextWrap(c.width > 0);
        widget->setTextOverflowCharacter(c.overflowText);
        widget->setTextOverflowLength(c.overflowLength);
        widget->setText(c.text);
        EXPECT_EQ(widget->getDrawText(), c.drawn) << c.text << " width " << c.width << " overflow " << c.overflowLength;
        EXPECT_EQ(widget->getTextSize(), c.size) << c.text << " width " << c.width << " overflow " << c.overflowLength;
        EXPECT_EQ(widget->getText(), c.text) << "the text itself is kept whole";
    }
}

TEST_F(UIWidgetText, TextOffsetNarrowsTheWrapWidth)
{
    auto widget = watched();
    widget->place(Rect(0, 0, 75, 40));
    widget->setTextWrap(true);
    widget->setText("aaa bbb");
    EXPECT_EQ(widget->getDrawText(), "aaa bbb");
    widget->setTextOffset(Point(10, 0));
    EXPECT_EQ(widget->getDrawText(), "aaa \nbbb");
}

TEST_F(UIWidgetText, GlyphQuadsAreCachedPerScreenRectAndScaled)
{
    auto widget = watched();
    widget->place(Rect(0, 0, 200, 40));
    widget->setTextAlign(Fw::AlignTopLeft);
    widget->setText("ab");

    const Rect rect(10, 20, 200, 40);
    widget->drawText(rect);
    EXPECT_EQ(widget->quadVertices(), 12);
    EXPECT_EQ(widget->firstVertex(), std::make_pair(10.f, 20.f));

    // The same rectangle reuses the quads: emptied from outside, they stay empty.
    widget->forgetQuads();
    widget->drawText(rect);
    EXPECT_EQ(widget->quadVertices(), 0);
    widget->drawText(Rect(30, 40, 200, 40));
    EXPECT_EQ(widget->firstVertex(), std::make_pair(30.f, 40.f));

    // Scale 2: the pool doubles everything, so the quads are placed at half the coordinates,
    // the offset included.
    widget->setTextOffset(Point(4, 6));
    widget->setFontScale(2.0f);
    widget->drawText(rect);
    EXPECT_EQ(widget->firstVertex(), std::make_pair(7.f, 13.f));

    // An invisible colour builds nothing.
    widget->forgetQuads();
    widget->setFontScale(1.0f);
    widget->setTextColor(Color::alpha);
    widget->drawText(rect);
    EXPECT_EQ(widget->quadVertices(), 0);
}

// Another pass that shows the widget (a creature's information, drawn by the map pass on the logic
// thread while the UI pass draws on a worker) lays the text out for itself: the UI pass's cached
// quads stay as that pass left them.
TEST_F(UIWidgetText, AnotherPassLeavesTheUiPassQuadsAlone)
{
    auto widget = watched();
    widget->place(Rect(0, 0, 200, 40));
    widget->setTextAlign(Fw::AlignTopLeft);
    widget->setText("ab");
    const auto drawInInformationPass = [&widget](const Rect& rect) {
        DrawPoolManager::select(DrawPoolType::CREATURE_INFORMATION);
        widget->drawText(rect);
        DrawPoolManager::select(DrawPoolType::LAST);
    };

    drawInInformationPass(Rect(10, 20, 200, 40));
    EXPECT_EQ(widget->quadVertices(), 0);

    widget->drawText(Rect(30, 40, 200, 40));
    drawInInformationPass(Rect(10, 20, 200, 40));
    EXPECT_EQ(widget->quadVertices(), 12);
    EXPECT_EQ(widget->firstVertex(), std::make_pair(30.f, 40.f));
}

// A widget without a rectangle is sized to its text; auto-resize keeps it sized.
TEST_F(UIWidgetText, AutomaticSizeFollowsTheText)
{
    auto widget = watched();
    widget->setPaddings(1, 2, 3, 4);
    widget->setText("abc");
    EXPECT_EQ(widget->getSize(), Size(36, 16));

    widget->setTextAutoResize(true);
    widget->setFontScale(2.0f);
    widget->setText("abcd");
    EXPECT_EQ(widget->getSize(), Size(92, 32));

    widget->setTextAutoResize(false);
    widget->setText("a");
    EXPECT_EQ(widget->getSize(), Size(92, 32)) << "a valid rectangle stays without auto-resize";
    widget->resizeToText();
    EXPECT_EQ(widget->getSize(), Size(32, 32));
}

TEST_F(UIWidgetText, TextStyleProperties)
{
    auto widget = watched();
    widget->parseTextStyle(textStyle({ { "text", "hi" }, { "text-align", "topLeft" }, { "text-offset", "3 4" },
        { "text-wrap", "true" }, { "font-size", "20" }, { "text-overflow-length", "7" }, { "text-overflow-character", "~" } }));
    EXPECT_EQ(widget->getText(), "hi");
    EXPECT_EQ(global("last"), "hi|");
    EXPECT_EQ(widget->getTextAlign(), Fw::AlignTopLeft);
    EXPECT_EQ(widget->getTextOffset(), Point(3, 4));
    EXPECT_TRUE(widget->isTextWrap());
    EXPECT_FLOAT_EQ(widget->fontScale(), 2.0f);
    EXPECT_EQ(widget->overflowLength(), 7);

    // Sizes without digits or of zero leave the scale alone.
    widget->parseTextStyle(textStyle({ { "font-size", "0" }, { "font-size", "large" } }));
    EXPECT_FLOAT_EQ(widget->fontScale(), 2.0f);
    widget->parseTextStyle(textStyle({ { "font-scale", "1.5" } }));
    EXPECT_FLOAT_EQ(widget->fontScale(), 1.5f);

    for (const std::string value : { "-1", "65536", "7x" }) {
        try {
            widget->parseTextStyle(textStyle({ { "text-overflow-length", value } }));
            ADD_FAILURE() << value << " was accepted";
        } catch (const ZTMLException& e) {
            EXPECT_THAT(e.what(), HasSubstr("failed to cast node value '" + value + "' to type 'unsigned short'"));
        }
    }
    EXPECT_EQ(widget->overflowLength(), 7);
}

class UIWidgetTrueTypeText : public UIWidgetText
{
protected:
    void SetUp() override
    {
        UIWidgetText::SetUp();
        TTFLoader::init();
        m_files.copy(fonttest::DEJAVU_SANS, "data/fonts/ttf/DejaVuSans.ttf");
    }

    fonttest::TextureSizeLimit m_limit{ 8192 };
    fonttest::VirtualFiles m_files;
};

TEST_F(UIWidgetTrueTypeText, FontsAreNamedLoadedOnceAndRestroked)
{
    auto widget = watched();
    run("fonts = ''; w.onFontChange = function(self, font) fonts = fonts .. font .. ';' end");

    widget->setTTFFont("DejaVuSans.ttf", 14, 0, Color::black);
    EXPECT_EQ(widget->getFont(), "DejaVuSans_14");
    const BitmapFontPtr first = widget->getFontPtr();
    widget->setTTFFont("DejaVuSans.ttf", 14, 0, Color::black);
    EXPECT_EQ(widget->getFontPtr(), first) << "a font of that name is not made again";

    widget->setStroke(2, Color::black);
    EXPECT_EQ(widget->getFont(), "DejaVuSans_14_s2_000000ff");

    // Without a remembered file the stroke comes from the font's name.
    widget->setFont("DejaVuSans_14");
    EXPECT_EQ(widget->getFontPtr(), first);
    widget->setStroke(1, Color::red);
    EXPECT_EQ(widget->getFont(), "DejaVuSans_14_s1_ff0000ff");
    EXPECT_EQ(global("fonts"), "DejaVuSans_14;DejaVuSans_14;DejaVuSans_14_s2_000000ff;DejaVuSans_14;DejaVuSans_14_s1_ff0000ff;");

    widget->setTTFFont("NoSuchFont.ttf", 14, 0, Color::black);
    poll();
    EXPECT_THAT(logged(Fw::LogError), ::testing::Contains("Failed to load TTF font: NoSuchFont.ttf"));
    EXPECT_EQ(widget->getFont(), "DejaVuSans_14_s1_ff0000ff") << "the old font stays";
}

TEST_F(UIWidgetTrueTypeText, TrueTypeFontOfANodeWinsOverItsFont)
{
    for (const bool fontFirst : { true, false }) {
        auto widget = watched();
        StyleProperties properties{ { "ttf-font", "DejaVuSans" }, { "ttf-font-size", "16" }, { "stroke", "1 red" } };
        properties.insert(fontFirst ? properties.begin() : properties.end(), { "font", "grid" });
        widget->parseTextStyle(textStyle(properties));
        EXPECT_EQ(widget->getFont(), "DejaVuSans_16_s1_ff0000ff") << "font first: " << fontFirst;
    }
}

// Bytes that are not valid UTF-8, a line far wider than the widget and absurd font scales are
// laid out and drawn without overflow: sizes stay finite and quads stay in the rectangle.
TEST_F(UIWidgetText, BadInputStaysBounded)
{
    const Rect rect(0, 0, 200, 40);
    struct Case
    {
        const char* name;
        std::string text;
        bool wrap;
    };
    const Case cases[] = {
        { "invalid UTF-8", "\xff\xfe\xc3(\xe2\x82\x80\xed\xa0\x80", false },
        { "invalid UTF-8 wrapped", std::string(300, '\xc3'), true },
        { "a long line", std::string(100'000, 'x'), false },
        { "a long line wrapped", std::string(100'000, 'x'), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto widget = watched();
        widget->place(rect);
        widget->setTextAlign(Fw::AlignTopLeft);
        widget->setTextWrap(c.wrap);
        widget->setText(c.text);
        if (c.wrap) {
            // Nothing is dropped; no line is wider than the widget.
            std::string joined = widget->getDrawText();
            std::erase(joined, '\n');
            EXPECT_EQ(joined.size(), c.text.size());
            EXPECT_LE(widget->getTextSize().width(), rect.width());
        } else
            EXPECT_EQ(widget->getDrawText(), c.text);
        widget->drawText(rect);
        const auto [x, y] = widget->firstVertex();
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(0.f, 0.f));
        EXPECT_LE(widget->quadVertices(), 6 * 20 * 4) << "only what the rectangle shows";
    }

    // A scale that puts the text beyond the int range draws nothing; a huge one draws what the
    // rectangle, shrunk to a point, still holds.
    const std::pair<float, bool> scales[] = { { 1e30f, true }, { std::numeric_limits<float>::infinity(), true },
        { std::numeric_limits<float>::quiet_NaN(), false }, { 0.0f, false }, { 1e-30f, false }, { -3.0f, true } };
    for (const auto& [scale, drawn] : scales) {
        SCOPED_TRACE(scale);
        auto widget = watched();
        widget->setTextAutoResize(true);
        widget->setFontScale(scale);
        widget->setText("abc");
        const Size size = widget->getSize();
        EXPECT_TRUE(size.width() >= 30 && size.width() <= (1 << 24)) << size.width();
        EXPECT_TRUE(size.height() >= 12 && size.height() <= (1 << 24)) << size.height();
        widget->resizeToText();
        EXPECT_EQ(widget->getSize(), size);
        widget->drawText(widget->getRect());
        if (drawn)
            EXPECT_LE(widget->quadVertices(), 18);
        else
            EXPECT_EQ(widget->quadVertices(), 0);
    }
}
