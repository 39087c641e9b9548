// Coloured text and text events: the markup, the runs through wrapping and drawing, setColor's
// recolouring, and the text-event regions with their underline, hit tests and click event.
#include <gmock/gmock.h>

#include <utility>

#include "framework/core/coordsbuffer.h"
#include "framework/core/exception.h"
#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/textwrapoptions.h"
#include "framework/ui/uifixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Runs = std::vector<std::pair<int32_t, uint64_t>>; // start, packed colour

class ColoredWidget : public UIWidget
{
public:
    using UIWidget::drawText;

    struct Event
    {
        std::string text;
        int32_t start;
        int32_t end;
        bool noUnderline;
        bool operator==(const Event&) const = default;
    };
    struct Region
    {
        Rect rect;
        std::string text;
        bool operator==(const Region&) const = default;
    };

    // The geometry setters belong elsewhere; these place the widget directly.
    void place(const Rect& rect) { m_rect = rect; }
    void setPaddings(int top, int right, int bottom, int left) { m_padding = { top, right, bottom, left }; }
    void useFont(const BitmapFontPtr& font) { m_font = font; }
    void hyphenateCutWords() { m_textHyphens = TextWrapOptions::HYPHENS_AUTO; }

    static Runs packed(const TextColorRuns& runs)
    {
        Runs result;
        for (const auto& [start, color] : runs)
            result.emplace_back(start, color.rgba());
        return result;
    }
    Runs runs() const { return packed(m_textColorRuns); }
    Runs drawnRuns() const { return packed(m_drawTextColorRuns); }
    uint64_t defaultTextColor() const { return m_defaultTextColor.rgba(); }
    std::vector<Event> events() const
    {
        std::vector<Event> result;
        for (const auto& record : m_textEvents)
            result.push_back({ record.text, record.start, record.end, record.noUnderline });
        return result;
    }
    std::vector<Region> regions() const
    {
        std::vector<Region> result;
        for (const auto& region : m_textEventRegions)
            result.push_back({ region.rect, region.text });
        return result;
    }
    std::vector<float> underline() const { return m_textUnderlineCoords ? m_textUnderlineCoords->getVertexArray() : std::vector<float>{}; }

    // Colour and left edge of each glyph quad of the coloured buffers of the last draw.
    std::vector<std::pair<uint64_t, std::vector<float>>> colorQuads() const
    {
        std::vector<std::pair<uint64_t, std::vector<float>>> result;
        for (const auto& entry : m_colorCoordsBuffers)
            result.emplace_back(entry.color.rgba(), quadCorners(*entry.coords));
        return result;
    }
    std::vector<float> plainQuads() const { return m_textCoordsBuffer ? quadCorners(*m_textCoordsBuffer) : std::vector<float>{}; }

private:
    // The x and y of the first vertex of each quad (six vertices, twelve floats a quad).
    static std::vector<float> quadCorners(const CoordsBuffer& coords)
    {
        std::vector<float> corners;
        const auto& vertices = coords.getVertexArray();
        for (size_t i = 0; i + 1 < vertices.size(); i += 12) {
            corners.push_back(vertices[i]);
            corners.push_back(vertices[i + 1]);
        }
        return corners;
    }
};

std::ostream& operator<<(std::ostream& out, const ColoredWidget::Event& event)
{
    return out << "{" << event.text << ", " << event.start << ", " << event.end << (event.noUnderline ? ", no underline}" : "}");
}

std::ostream& operator<<(std::ostream& out, const ColoredWidget::Region& region)
{
    return out << "{" << region.rect.left() << "," << region.rect.top() << "," << region.rect.right() << ","
               << region.rect.bottom() << " " << region.text << "}";
}

} // namespace

class UIWidgetColoredText : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<ColoredWidget, UIWidget>();
    }

    // Glyphs 10 pixels apart, 9 wide and 12 high; text laid out from the top left.
    static std::shared_ptr<ColoredWidget> widget(const Rect& rect = Rect(0, 0, 200, 40))
    {
        auto widget = std::make_shared<ColoredWidget>();
        widget->useFont(fonttest::gridFont(10, 12));
        widget->place(rect);
        widget->setTextAlign(Fw::AlignTopLeft);
        return widget;
    }
};

TEST_F(UIWidgetColoredText, MarkupBecomesRunsAndRecords)
{
    const uint64_t yellow = Color::yellow.rgba(); // the widget colour: unmarked text
    const uint64_t red = Color::red.rgba();
    const uint64_t white = Color::white.rgba();
    struct Case
    {
        std::string markup;
        std::string plain;
        Runs runs;
        std::vector<ColoredWidget::Event> events;
    };
    const std::vector<Case> cases{
        { "a{b, red}c", "abc", { { 0, yellow }, { 1, red }, { 2, yellow } }, {} },
        { "{x,#00ff00}", "x", { { 0, Color::green.rgba() } }, {} },
        { "{[text-event]go[/text-event], red}", "go", { { 0, red } }, { { "go", 0, 2, false } } },
        // The colour follows the last comma; the spaces after it are skipped.
        { "{a, b,   red}", "a, b", { { 0, red } }, {} },
        { "{a, b}{c, red}", "ac", { { 0, Color("b").rgba() }, { 1, red } }, {} },
        // A colour the reader does not know is what the reader makes of it.
        { "{a, nosuchcolour}", "a", { { 0, white } }, {} },
        // Markup that is not closed, or lacks a text or a colour, stays as written.
        { "{abc, red", "{abc, red", { { 0, yellow } }, {} },
        { "x{a,}{,b}", "x{a,}{,b}", { { 0, yellow } }, {} },
        { "[text-event]go", "[text-event]go", { { 0, yellow } }, {} },
        { "[text-event]a\nb[/text-event]", "[text-event]a\nb[/text-event]", { { 0, yellow } }, {} },
        { "[text-event]a\n[text-event]b[/text-event]", "[text-event]a\nb", { { 0, yellow } }, { { "b", 14, 15, false } } },
        // Records count from the plain text, whatever piece they come from.
        { "see [text-event]this[/text-event] and {[text-event]that[/text-event], red}!", "see this and that!",
            { { 0, yellow }, { 13, red }, { 17, yellow } }, { { "this", 4, 8, false }, { "that", 13, 17, false } } },
        { "[text-event]a[/text-event][text-event]\x01"
          "bc[/text-event]",
            "abc", { { 0, yellow } }, { { "a", 0, 1, false }, { "bc", 1, 3, true } } },
        { "", "", {}, {} },
    };
    for (const auto& c : cases) {
        auto w = widget();
        w->setColor(Color::yellow);
        w->setColoredText(c.markup);
        EXPECT_EQ(w->getText(), c.plain) << c.markup;
        EXPECT_EQ(w->runs(), c.runs) << c.markup;
        EXPECT_THAT(w->events(), ElementsAreArray(c.events)) << c.markup;
        EXPECT_EQ(w->defaultTextColor(), yellow);
    }
}

TEST_F(UIWidgetColoredText, TextChangeEventsUpperCaseAndABadColour)
{
    auto w = widget();
    expose("w", w);
    run("changes = 0; w.onTextChange = function(self, text, old) changes = changes + 1; last = text .. '|' .. old end");

    w->setColoredText("{ok, red}");
    EXPECT_EQ(global("last"), "ok|");
    w->setColoredText("{ok, red}");
    EXPECT_EQ(global("changes"), "2") << "a coloured text is set again even when it reads the same";
    w->setColoredText("{no, red}", true);
    EXPECT_EQ(global("changes"), "2");

    // Setting the same plain text still drops the colours.
    w->setText("no");
    EXPECT_EQ(global("changes"), "3");
    EXPECT_THAT(w->runs(), IsEmpty());
    w->setText("no");
    EXPECT_EQ(global("changes"), "3");

    w->setFlag(UIWidget::FlagTextProperty, true);
    w->setColoredText("a{b, red}");
    EXPECT_EQ(w->getText(), "AB");

    // A colour the reader rejects with an error fails the call and changes nothing.
    EXPECT_THROW(w->setColoredText("x{y, #zz0000}"), stdext::exception);
    EXPECT_EQ(w->getText(), "AB");
    EXPECT_EQ(w->runs(), (Runs{ { 0, Color::white.rgba() }, { 1, Color::red.rgba() } }));
}

TEST_F(UIWidgetColoredText, RunsFollowWrappingIntoTheColourBuffers)
{
    auto w = widget(Rect(0, 0, 45, 40));
    w->setTextWrap(true);
    w->setColoredText("aaa {bbb, red} ccc");
    ASSERT_EQ(w->getDrawText(), "aaa \nbbb \nccc");
    const uint64_t white = Color::white.rgba();
    const uint64_t red = Color::red.rgba();
    EXPECT_EQ(w->runs(), (Runs{ { 0, white }, { 4, red }, { 7, white } }));
    EXPECT_EQ(w->drawnRuns(), (Runs{ { 0, white }, { 4, red }, { 8, white } }));

    w->drawText(Rect(0, 0, 45, 40));
    // One buffer per colour, in the order met; each glyph where the one-colour text has it.
    EXPECT_THAT(w->colorQuads(), ElementsAre(std::make_pair(white, std::vector<float>{ 0, 0, 10, 0, 20, 0, 30, 0, 30, 12, 0, 24, 10, 24, 20, 24 }), std::make_pair(red, std::vector<float>{ 0, 12, 10, 12, 20, 12 })));
    EXPECT_THAT(w->plainQuads(), IsEmpty()) << "the one-colour buffer is not drawn";

    // Back to one colour: the plain buffer carries the text again.
    w->setText("aaa bbb ccc");
    w->drawText(Rect(0, 0, 45, 40));
    EXPECT_THAT(w->colorQuads(), IsEmpty());
    EXPECT_EQ(w->plainQuads().size(), 22u);
}

TEST_F(UIWidgetColoredText, SetColorRecoloursOnlyTheDefaultRuns)
{
    auto w = widget();
    w->setColoredText("a{b, red}c{d, #00ff00}");
    const Rect rect(0, 0, 200, 40);
    w->drawText(rect);
    const uint64_t white = Color::white.rgba();
    const uint64_t red = Color::red.rgba();
    const uint64_t green = Color::green.rgba();
    const uint64_t blue = Color::blue.rgba();
    ASSERT_THAT(w->colorQuads(), ElementsAre(std::pair(white, std::vector<float>{ 0, 0, 20, 0 }), std::pair(red, std::vector<float>{ 10, 0 }), std::pair(green, std::vector<float>{ 30, 0 })));

    w->setColor(Color::blue);
    EXPECT_EQ(w->runs(), (Runs{ { 0, blue }, { 1, red }, { 2, blue }, { 3, green } }));
    EXPECT_EQ(w->drawnRuns(), w->runs());
    EXPECT_EQ(w->getColor().rgba(), blue);

    // The same rectangle is built again, in the new colours.
    w->drawText(rect);
    EXPECT_THAT(w->colorQuads(), ElementsAre(std::pair(blue, std::vector<float>{ 0, 0, 20, 0 }), std::pair(red, std::vector<float>{ 10, 0 }), std::pair(green, std::vector<float>{ 30, 0 })));

    // Runs of one colour draw from one buffer, however they got it.
    w->setColor(Color::green);
    w->drawText(rect);
    EXPECT_THAT(w->colorQuads(), ElementsAre(std::pair(green, std::vector<float>{ 0, 0, 20, 0, 30, 0 }), std::pair(red, std::vector<float>{ 10, 0 })));

    // A plain text has no runs to recolour.
    w->setText("plain");
    w->setColor(Color::red);
    EXPECT_THAT(w->runs(), IsEmpty());
}

TEST_F(UIWidgetColoredText, RegionsCoverTheMarkedGlyphs)
{
    struct Case
    {
        const char* name;
        Rect rect;
        Fw::AlignmentFlag align;
        int padding; // on every side
        Rect region;
    };
    // "go here now": "here" is glyphs 3 to 6; 110 × 12 pixels of text.
    const std::vector<Case> cases{
        { "top left", Rect(10, 20, 200, 30), Fw::AlignTopLeft, 0, Rect::fromEdges(40, 20, 75, 31) },
        { "centre", Rect(10, 20, 200, 30), Fw::AlignCenter, 0, Rect::fromEdges(85, 29, 120, 40) },
        { "bottom right with padding", Rect(10, 20, 200, 30), Fw::AlignBottomRight, 3, Rect::fromEdges(127, 35, 162, 46) },
        // The last "e" lies past the right edge: it adds nothing.
        { "cut by the widget", Rect(10, 20, 60, 30), Fw::AlignTopLeft, 0, Rect::fromEdges(40, 20, 66, 31) },
    };
    for (const auto& c : cases) {
        auto w = widget(c.rect);
        w->setPaddings(c.padding, c.padding, c.padding, c.padding);
        w->setTextAlign(c.align);
        w->setEventListener(EVENT_TEXT_CLICK);
        w->setText("go [text-event]here[/text-event] now");
        EXPECT_EQ(w->getText(), "go here now") << c.name;
        w->drawText(c.rect);
        EXPECT_THAT(w->regions(), ElementsAre(ColoredWidget::Region{ c.region, "here" })) << c.name;

        // Hits count the edges of a region and nothing beside it.
        EXPECT_EQ(w->getTextByPos(c.region.topLeft()), "here") << c.name;
        EXPECT_EQ(w->getTextByPos(c.region.bottomRight()), "here") << c.name;
        EXPECT_EQ(w->getTextByPos(Point(c.region.right() + 1, c.region.bottom())), "") << c.name;
        EXPECT_EQ(w->getTextByPos(Point(c.region.left(), c.region.top() - 1)), "") << c.name;
    }
}

TEST_F(UIWidgetColoredText, UnderlineIsDashedUnlessMarkedOff)
{
    auto w = widget(Rect(10, 20, 200, 30));
    w->setEventListener(EVENT_TEXT_HOVER);
    w->setText("[text-event]ab[/text-event] [text-event]\x01"
               "cd[/text-event]");
    w->drawText(w->getRect());
    ASSERT_THAT(w->regions(), ElementsAre(ColoredWidget::Region{ Rect::fromEdges(10, 20, 27, 31), "ab" }, ColoredWidget::Region{ Rect::fromEdges(40, 20, 57, 31), "cd" }));

    // Dashes from x = 10, 14, ..., 26 (all within 10..27), each a 2 × 2 quad from (x, 30) to
    // (x + 2, 32); "cd" has none.
    const std::vector<float> underline = w->underline();
    ASSERT_EQ(underline.size(), 5u * 12);
    for (int dash = 0; dash < 5; ++dash) {
        const auto x = static_cast<float>(10 + 4 * dash);
        const std::vector<float> quad(underline.begin() + dash * 12, underline.begin() + (dash + 1) * 12);
        EXPECT_EQ(quad, (std::vector<float>{ x, 30, x + 2, 30, x, 32, x, 32, x + 2, 30, x + 2, 32 })) << "dash " << dash;
    }
}

TEST_F(UIWidgetColoredText, WrappedEventsGetARegionPerLine)
{
    auto w = widget(Rect(0, 0, 45, 60));
    w->setTextWrap(true);
    w->setEventListener(EVENT_TEXT_CLICK);
    w->setColoredText("[text-event]aaa bbb[/text-event] {[text-event]ccc[/text-event], red}");
    ASSERT_EQ(w->getDrawText(), "aaa \nbbb \nccc");
    w->drawText(w->getRect());
    // The first line keeps its trailing space; the line feed wrapping put in splits the record.
    EXPECT_THAT(w->regions(), ElementsAre(ColoredWidget::Region{ Rect::fromEdges(0, 0, 35, 11), "aaa bbb" }, ColoredWidget::Region{ Rect::fromEdges(0, 12, 26, 23), "aaa bbb" }, ColoredWidget::Region{ Rect::fromEdges(0, 24, 26, 35), "ccc" }));
    EXPECT_EQ(w->getTextByPos(Point(5, 15)), "aaa bbb");
    EXPECT_EQ(w->getTextByPos(Point(30, 15)), "") << "past the second line's region";

    // A hyphen that wrapping puts after the marked part of a word is not marked.
    auto cut = widget(Rect(0, 0, 45, 60));
    cut->hyphenateCutWords();
    cut->setTextWrap(true);
    cut->setEventListener(EVENT_TEXT_CLICK);
    cut->setText("[text-event]abcd[/text-event]ef");
    ASSERT_EQ(cut->getDrawText(), "abcd-\nef");
    cut->drawText(cut->getRect());
    EXPECT_THAT(cut->regions(), ElementsAre(ColoredWidget::Region{ Rect::fromEdges(0, 0, 35, 11), "abcd" }));
}

TEST_F(UIWidgetColoredText, ListenersDecideWhenMarkupIsReadAndRegionsKept)
{
    auto w = widget();
    // Without a listener the markup of a plain text is shown as it is.
    w->setText("[text-event]x[/text-event]");
    EXPECT_EQ(w->getText(), "[text-event]x[/text-event]");
    w->setEventListener(EVENT_TEXT_CLICK);
    EXPECT_EQ(w->getText(), "[text-event]x[/text-event]") << "read at the next layout, not at once";
    w->updateText();
    EXPECT_EQ(w->getText(), "x");
    EXPECT_THAT(w->events(), ElementsAre(ColoredWidget::Event{ "x", 0, 1, false }));

    // A coloured text has its records already: turning a listener on builds the regions at once.
    auto c = widget(Rect(0, 0, 100, 12));
    c->setColoredText("[text-event]go[/text-event]!");
    EXPECT_THAT(c->regions(), IsEmpty());
    c->setEventListener(EVENT_TEXT_HOVER);
    EXPECT_THAT(c->regions(), ElementsAre(ColoredWidget::Region{ Rect::fromEdges(0, 0, 17, 11), "go" }));
    EXPECT_TRUE(c->hasEventListener(EVENT_TEXT_HOVER));

    // A bit already set makes the whole call do nothing.
    c->setEventListener(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER);
    EXPECT_FALSE(c->hasEventListener(EVENT_TEXT_CLICK));

    c->removeEventListener(EVENT_TEXT_HOVER);
    EXPECT_THAT(c->regions(), IsEmpty());
    EXPECT_THAT(c->underline(), IsEmpty());
    EXPECT_EQ(c->getTextByPos(Point(5, 5)), "");
}

TEST_F(UIWidgetColoredText, ClickOnARegionFiresOnTextClickFirst)
{
    auto w = widget(Rect(0, 0, 100, 12));
    expose("w", w);
    run("clicks = 0; texts = '';"
        "w.onTextClick = function(self, text, pos) texts = texts .. text .. '@' .. pos.x .. ',' .. pos.y .. ';' end;"
        "w.onClick = function(self, pos) clicks = clicks + 1; return texts ~= '' end");
    w->setEventListener(EVENT_TEXT_CLICK);
    w->setText("[text-event]go[/text-event] [text-event]on[/text-event]");
    w->drawText(w->getRect());

    EXPECT_TRUE(w->onClick(Point(35, 5)));
    EXPECT_EQ(global("texts"), "on@35,5;");
    w->onClick(Point(25, 5));
    EXPECT_EQ(global("texts"), "on@35,5;") << "between the regions";
    EXPECT_EQ(global("clicks"), "2");

    // Only the click listener reads the regions on a click.
    w->removeEventListener(EVENT_TEXT_CLICK);
    w->setEventListener(EVENT_TEXT_HOVER);
    ASSERT_EQ(w->getTextByPos(Point(5, 5)), "go");
    w->onClick(Point(5, 5));
    EXPECT_EQ(global("texts"), "on@35,5;");
    EXPECT_EQ(global("clicks"), "3");
}

// Chat and typed texts reach the markup readers: inputs that make a backtracking reader (or one
// that rescans the rest of the text per match) take quadratic time must read in one pass.
TEST_F(UIWidgetColoredText, AdversarialMarkupReadsInOnePass)
{
    const auto repeat = [](std::string_view piece, size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const uint64_t red = Color::red.rgba();

    struct Case
    {
        const char* name;
        std::string markup;
        std::string text;
        Runs runs; // empty: one run of the default colour
        size_t events;
    };
    const std::string braces = repeat("{", 50'000);
    const std::string openings = repeat("[text-event]", 50'000);
    const Case cases[] = {
        { "unclosed braces", braces, braces, {}, 0 },
        { "empty braces", repeat("{}", 50'000), repeat("{}", 50'000), {}, 0 },
        { "braces without a comma", repeat("{ab}", 50'000), repeat("{ab}", 50'000), {}, 0 },
        { "one span after many braces", braces + "x, red}", repeat("{", 49'999) + "x", { { 0, red } }, 0 },
        { "unclosed text events", openings, openings, {}, 0 },
        { "openings broken by lines", repeat("[text-event]\n", 50'000) + "[/text-event]", repeat("[text-event]\n", 50'000) + "[/text-event]", {}, 0 },
        { "one event after many openings", openings + "x[/text-event]", repeat("[text-event]", 49'999) + "x", {}, 1 },
        { "many events", repeat("[text-event]a[/text-event]", 100'000), repeat("a", 100'000), {}, 100'000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = widget();
        w->setColoredText(c.markup);
        EXPECT_EQ(w->getText(), c.text);
        const Runs expected = c.runs.empty() ? Runs{ { 0, w->defaultTextColor() } } : c.runs;
        EXPECT_EQ(w->runs(), expected);
        EXPECT_EQ(w->events().size(), c.events);
    }
}
