// Widget drawing, recorded into the foreground UI pool and read back from the pool: which
// children are drawn, with which visible rectangle, clip, opacity and transform, and the
// rectangles of the background and the border.
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/graphics/gltestsupport.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uitestwidget.h"

// Wires the fields that drawing reads directly (so that these tests do not lean on the tree
// and property code) and notes what the pool state is when the widget draws itself.
class DrawWidget : public TestWidget
{
public:
    // Everything here is a copy taken at the moment the widget drew itself, so a test can read it
    // after the frame has ended and the pool state has moved on.
    struct Seen
    {
        std::string label;
        Rect visibleRect;
        Rect clipRect;
        float opacity;
        Matrix3 transform;
        DrawPoolType pane;
    };

    void setOpacityValue(float opacity) { m_opacity = opacity; }
    void setRotationValue(float degrees) { m_rotation = degrees; }
    void setDisplayValue(DisplayType display) { m_displayType = display; }
    void setOverflowValue(OverflowType overflow) { m_overflowType = overflow; }
    // The rectangle is relative to the widget's top left corner: edges 2 to 5 on a widget placed
    // at (10, 10) fill 12 to 15. The order is one of the DrawOrder values.
    void setBackground(const Color& color, const Rect& rect, uint8_t order)
    {
        m_backgroundColor = color;
        m_backgroundRect = rect;
        m_backgroundDrawOrder = order;
    }
    // Both arguments list their sides as top, right, bottom, left, so widths { 0, 3, 0, 1 } mean
    // three pixels on the right and one on the left.
    void setBorder(const Sides<int32_t>& widths, const Sides<Color>& colors, uint8_t order)
    {
        m_borderWidth = widths;
        m_borderColor = colors;
        m_borderDrawOrder = order;
    }

    void draw(const Rect& visibleRect, DrawPoolType drawPane) override
    {
        // drawSelf is not given the visible rectangle, so it is kept here first; the base draw is
        // what leads to drawSelf, and storing it afterwards would record the rectangle of an
        // earlier draw.
        m_visibleRect = visibleRect;
        UIWidget::draw(visibleRect, drawPane);
    }
    // The note is written before the base class records anything, so it holds the state the widget
    // inherited from its parent's drawing. When a test calls drawSelf directly, the visible
    // rectangle in the note is only whatever the last draw left, or the default one.
    void drawSelf(DrawPoolType drawPane) override
    {
        const DrawPool* pool = g_drawPool.getCurrentPool();
        // The pointer is dereferenced without a check, so it has to be set before the first draw;
        // the fixture's widget() does that.
        seen->push_back({ label, m_visibleRect, pool->getClipRect(), pool->getOpacity(), pool->getTransformMatrix(), drawPane });
        UIWidget::drawSelf(drawPane);
    }

    std::string label;
    // Not owned. All widgets of a test point to the same vector, which makes the order of its
    // entries the drawing order of the whole tree.
    std::vector<Seen>* seen{ nullptr };

private:
    Rect m_visibleRect;
};
using DrawWidgetPtr = std::shared_ptr<DrawWidget>;

namespace {

// The pool that record() opens, and also the pane most tests pass to draw; the two must agree for
// a widget to record its background and border.
constexpr DrawPoolType UI = DrawPoolType::FOREGROUND;
const Rect WINDOW(0, 0, 256, 192);

// One filled rectangle as read back from the pool. The colour is kept in packed form so that the
// defaulted comparison covers both fields exactly.
struct Fill
{
    Rect rect;
    uint64_t rgba;
    bool operator==(const Fill&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fill& fill)
{
    // The stream is set back to decimal at the end, since std::hex sticks and would change the
    // numbers printed after this one in a failure message.
    return out << fill.rect << " #" << std::hex << fill.rgba << std::dec;
}

class UIWidgetDrawTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // The base class is declared before the class that names it as its parent.
        g_lua.declareClass<TestWidget, UIWidget>();
        g_lua.declareClass<DrawWidget, TestWidget>();
        REQUIRE_GL_CONTEXT();
        startPainterAndPools();
        // Set only once the painter and pools have started. GoogleTest runs TearDown even when
        // SetUp ends early, and the flag then keeps it from stopping what was not started.
        m_poolsReady = true;
    }

    void TearDown() override
    {
        if (m_poolsReady) {
            stopPainterAndPools();
        }
        // The switch lives in the global g_ui, so a test that turns the boxes on would otherwise
        // pass them to the next test.
        g_ui.setDebugBoxesDrawing(false);
        // Widgets are released while m_made still holds them, and only then are the references
        // dropped, all before the base fixture takes its own state down.
        for (const auto& made : m_made)
            made->release();
        m_made.clear();
        UIFixture::TearDown();
    }

    // Builds a widget that reports to this fixture. m_made shares ownership until TearDown, so a
    // widget made inside a loop outlives its iteration, and the label is the only key by which a
    // test finds its notes.
    DrawWidgetPtr widget(const std::string& label, const Rect& rect)
    {
        auto made = std::make_shared<DrawWidget>();
        m_made.push_back(made);
        made->label = label;
        made->setRectDirectly(rect);
        made->seen = &seen;
        return made;
    }

    // Records one UI frame; `inspect` runs while the frame's lists can still be read.
    static void record(const std::function<void()>& draw, const std::function<void()>& inspect = {})
    {
        // Both callbacks run inside one preDraw call, where the current pool is the one being
        // filled; fills() depends on that. The check on inspect is needed because calling an empty
        // std::function throws.
        g_drawPool.preDraw(UI, [&] {
            draw();
            if (inspect)
                inspect();
        });
    }

    // The filled rectangles recorded so far into one draw-order list, in order.
    static std::vector<Fill> fills(DrawOrder order)
    {
        // Works for recordings made of whole rectangles only, at twelve floats each. Several
        // rectangles batched into one draw object come out as separate fills that share the
        // object's colour, so the result does not depend on how the pool batched them.
        std::vector<Fill> result;
        for (const DrawObject& object : g_drawPool.getCurrentPool()->getObjects(order)) {
            if (!object.coords)
                continue;
            const auto& v = object.coords->getVertexArray();
            // Two triangles per rectangle: the first and the last point are opposite corners.
            for (size_t i = 0; i + 12 <= v.size(); i += 12) {
                // The vertices hold the exclusive right and bottom edges, while a Rect counts its
                // last pixel as inside, hence the two subtractions. A 10 × 10 rectangle at (10,
                // 10) has opposite corners (10, 10) and (20, 20) and comes back as edges 10, 10,
                // 19, 19.
                result.push_back({ Rect::fromEdges(static_cast<int>(v[i]), static_cast<int>(v[i + 1]), static_cast<int>(v[i + 10]) - 1,
                                       static_cast<int>(v[i + 11]) - 1),
                    object.state.color.rgba() });
            }
        }
        return result;
    }

    std::vector<std::string> drawnLabels() const
    {
        std::vector<std::string> labels;
        for (const auto& s : seen)
            labels.push_back(s.label);
        return labels;
    }

    // Returns the first note with that label, so labels should be unique within what has been
    // drawn since the notes were last cleared. The reference points into `seen` and is valid only
    // until the next draw or clear. A missing label throws, which fails the test with the name of
    // the widget.
    const DrawWidget::Seen& seenOf(const std::string& label) const
    {
        for (const auto& s : seen)
            if (s.label == label)
                return s;
        throw std::runtime_error("not drawn: " + label);
    }

    // Notes pile up over several record() calls; a test that draws more than once and compares
    // labels has to clear them itself.
    std::vector<DrawWidget::Seen> seen;
    bool m_poolsReady{ false };
    std::vector<DrawWidgetPtr> m_made;
};

// The packed values have alpha in the top byte, then blue, green and red, so 0xff0000ff is opaque
// red. The four sides get different colours to let a test tell which side a fill belongs to.
const Color SIDE_RED(0xff0000ffu);
const Color SIDE_GREEN(0xff00ff00u);
const Color BLUE(0xffff0000u);
const Color YELLOW(0xff00ffffu);
const Color GREY(0xff808080u);

} // namespace

// The widget covers 10 to 19 both ways. With sides two pixels wide, the top is rows 10 to 11 and
// the right side columns 18 to 19, each running the full length of its edge. The background and
// border use different orders, so each list must hold its own part alone, and the pool must be
// back at the first order for whatever draws next.
TEST_F(UIWidgetDrawTest, BackgroundAndBorderFillTheirRectanglesUnderTheirOwnDrawOrders)
{
    const auto w = widget("w", Rect(10, 10, 10, 10));
    w->setBackground(GREY, Rect::fromEdges(2, 2, 5, 5), SECOND);
    w->setBorder({ 2, 2, 2, 2 }, { SIDE_RED, SIDE_GREEN, BLUE, YELLOW }, THIRD);
    record([&] { w->drawSelf(UI); },
        [&] {
            EXPECT_EQ(fills(FIRST), std::vector<Fill>{});
            EXPECT_EQ(fills(SECOND), (std::vector<Fill>{ { Rect::fromEdges(12, 12, 15, 15), GREY.rgba() } }));
            // Top, right, bottom, left: each later side covers the corners it shares.
            EXPECT_EQ(fills(THIRD), (std::vector<Fill>{ { Rect::fromEdges(10, 10, 19, 11), SIDE_RED.rgba() }, { Rect::fromEdges(18, 10, 19, 19), SIDE_GREEN.rgba() }, { Rect::fromEdges(10, 18, 19, 19), BLUE.rgba() }, { Rect::fromEdges(10, 10, 11, 19), YELLOW.rgba() } }));
            EXPECT_EQ(g_drawPool.getDrawOrder(), FIRST);
        });
}

// Size and position of the background rectangle count separately. Edges 3, 4, 2, 3 give a size of
// 0 × 0, so the widget's own 10 × 10 is used, but the offset (3, 4) still applies and the fill
// starts at (13, 14). A valid size is taken as it is, even where it reaches past the widget.
TEST_F(UIWidgetDrawTest, BackgroundAreaAndVisibility)
{
    struct Case
    {
        const char* name;
        Color color;
        Rect backgroundRect;
        std::vector<Fill> expected;
    };
    // Alpha 1 of 255, the smallest value above fully transparent; only alpha 0 leaves the
    // background out.
    const Color faint(0x01ffffffu);
    const Case cases[] = {
        { "no background rect: the whole widget", GREY, Rect(), { { Rect(10, 10, 10, 10), GREY.rgba() } } },
        { "an invalid rect still moves the area", GREY, Rect::fromEdges(3, 4, 2, 3), { { Rect(13, 14, 10, 10), GREY.rgba() } } },
        { "a larger rect overflows the widget", GREY, Rect(-1, -1, 30, 2), { { Rect(9, 9, 30, 2), GREY.rgba() } } },
        { "transparent", Color::alpha, Rect(), {} },
        { "the faintest alpha is drawn", faint, Rect(), { { Rect(10, 10, 10, 10), faint.rgba() } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = widget("w", Rect(10, 10, 10, 10));
        w->setBackground(c.color, c.backgroundRect, FIRST);
        record([&] { w->drawSelf(UI); }, [&] { EXPECT_EQ(fills(FIRST), c.expected); });
    }
}

// In the outline each side gives up one corner to its neighbour: top is 10 to 17, right starts at
// column 18, bottom starts at column 12 and left at row 12. Four pieces of 16 pixels make 64,
// exactly the 100 pixels of the widget less its 6 × 6 inside. The third case is 4 wide with sides
// of 2 and 2, which leaves no inside, so the four full sides are expected again.
TEST_F(UIWidgetDrawTest, AUniformOpaqueBorderIsOneOutlineOverTheSameRing)
{
    struct Case
    {
        const char* name;
        Color color;
        Rect rect;
        std::vector<Fill> expected;
    };
    // Alpha 0x80 is about half, enough to make a doubly covered corner visibly different.
    const Color translucent(0x80ff0000u);
    const Case cases[] = {
        // Sides that do not overlap: the same pixels as four overlapping sides of one opaque colour.
        { "opaque", SIDE_RED, Rect(10, 10, 10, 10),
            { { Rect::fromEdges(10, 10, 17, 11), SIDE_RED.rgba() }, { Rect::fromEdges(18, 10, 19, 17), SIDE_RED.rgba() },
                { Rect::fromEdges(12, 18, 19, 19), SIDE_RED.rgba() }, { Rect::fromEdges(10, 12, 11, 19), SIDE_RED.rgba() } } },
        // Overlapping corners would blend twice, so a translucent border keeps its four sides.
        { "translucent", translucent, Rect(10, 10, 10, 10),
            { { Rect::fromEdges(10, 10, 19, 11), translucent.rgba() }, { Rect::fromEdges(18, 10, 19, 19), translucent.rgba() },
                { Rect::fromEdges(10, 18, 19, 19), translucent.rgba() }, { Rect::fromEdges(10, 10, 11, 19), translucent.rgba() } } },
        // Too small for an outline: the sides meet in the middle.
        { "narrower than both sides", SIDE_RED, Rect(10, 10, 4, 10),
            { { Rect::fromEdges(10, 10, 13, 11), SIDE_RED.rgba() }, { Rect::fromEdges(12, 10, 13, 19), SIDE_RED.rgba() },
                { Rect::fromEdges(10, 18, 13, 19), SIDE_RED.rgba() }, { Rect::fromEdges(10, 10, 11, 19), SIDE_RED.rgba() } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = widget("w", c.rect);
        w->setBorder({ 2, 2, 2, 2 }, { c.color, c.color, c.color, c.color }, FIRST);
        record([&] { w->drawSelf(UI); }, [&] { EXPECT_EQ(fills(FIRST), c.expected); });
    }
}

TEST_F(UIWidgetDrawTest, BorderSidesOfNoWidthAreLeftOut)
{
    const auto w = widget("w", Rect(0, 0, 10, 10));
    // On a widget covering 0 to 9, three pixels on the right are columns 7 to 9 and one on the
    // left is column 0. The sides left out must not even leave empty fills, as the whole list is
    // compared.
    w->setBorder({ 0, 3, 0, 1 }, { SIDE_RED, SIDE_GREEN, BLUE, YELLOW }, FIRST);
    record([&] { w->drawSelf(UI); },
        [&] {
            EXPECT_EQ(fills(FIRST),
                (std::vector<Fill>{ { Rect::fromEdges(7, 0, 9, 9), SIDE_GREEN.rgba() }, { Rect::fromEdges(0, 0, 0, 9), YELLOW.rgba() } }));
        });
}

// The foreground pool is open while the widgets are told to draw for the light pane. Backgrounds
// and debug boxes are switched on so that there would be something to find, and every draw order
// is searched, while the notes show that the walk still reached the child with the same pane.
TEST_F(UIWidgetDrawTest, OtherPanesRecordNothingButStillVisitTheChildren)
{
    const auto root = widget("root", WINDOW);
    const auto child = widget("child", Rect(10, 10, 20, 20));
    root->attach(child);
    root->setBackground(GREY, Rect(), FIRST);
    child->setBackground(SIDE_RED, Rect(), FIRST);
    g_ui.setDebugBoxesDrawing(true);
    record([&] { root->draw(WINDOW, DrawPoolType::LIGHT); },
        [&] {
            for (int order = FIRST; order < LAST_DRAW_ORDER; ++order)
                EXPECT_EQ(fills(static_cast<DrawOrder>(order)), std::vector<Fill>{});
        });
    EXPECT_EQ(drawnLabels(), (std::vector<std::string>{ "root", "child" }));
    EXPECT_EQ(seenOf("child").pane, DrawPoolType::LIGHT);
}

// Opacities are not multiplied: `half` at 0.5 under 0.3 draws at 0.3, not 0.15, and `full` cannot
// raise it again. `light` comes after the whole faded branch, so its 0.8 shows that the branch's
// 0.3 was undone first.
TEST_F(UIWidgetDrawTest, TheLowestOpacityOnThePathWinsAndIsRestoredAfterEachChild)
{
    // root ─ faded (0.3) ─ half (0.5) ─ full (1.0)
    //      └ light (0.8)
    const auto root = widget("root", WINDOW);
    const auto faded = widget("faded", Rect(0, 0, 100, 100));
    const auto half = widget("half", Rect(0, 0, 50, 50));
    const auto full = widget("full", Rect(0, 0, 20, 20));
    const auto light = widget("light", Rect(100, 100, 20, 20));
    root->attach(faded);
    faded->attach(half);
    half->attach(full);
    root->attach(light);
    faded->setOpacityValue(0.3f);
    half->setOpacityValue(0.5f);
    light->setOpacityValue(0.8f);

    // Read after the root has returned but within the frame, to see that the drawing left the
    // pool's opacity as it found it.
    record([&] { root->draw(WINDOW, UI); }, [&] { EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f); });
    EXPECT_EQ(drawnLabels(), (std::vector<std::string>{ "root", "faded", "half", "full", "light" }));
    EXPECT_FLOAT_EQ(seenOf("root").opacity, 1.f);
    EXPECT_FLOAT_EQ(seenOf("faded").opacity, 0.3f);
    EXPECT_FLOAT_EQ(seenOf("half").opacity, 0.3f);
    EXPECT_FLOAT_EQ(seenOf("full").opacity, 0.3f);
    EXPECT_FLOAT_EQ(seenOf("light").opacity, 0.8f);
}

TEST_F(UIWidgetDrawTest, ChildrenThatCannotBeSeenAreSkipped)
{
    struct Case
    {
        const char* name;
        // Applied after both children are attached and just before drawing, so a case can change
        // the parent as well as the child.
        std::function<void(DrawWidget& parent, DrawWidget& child)> setUp;
        bool drawn;
        Rect childVisibleRect;
    };
    // The parent sits at (100, 50) with size 50 × 50 and is given itself as its visible rectangle.
    const Rect parentRect(100, 50, 50, 50);
    // The opacity bound is exclusive: 0.003 is skipped and 0.0031 drawn. In the partly outside
    // case the child covers 140 to 159 by 40 to 59 and the parent 100 to 149 by 50 to 99, which
    // leaves 140 to 149 by 50 to 59. With visible overflow a child that shares nothing with the
    // parent is still drawn, and is handed the parent's whole visible rectangle instead of an
    // empty one.
    const Case cases[] = {
        { "ordinary child", [](DrawWidget&, DrawWidget&) {}, true, Rect(110, 60, 10, 10) },
        { "not explicitly visible", [](DrawWidget&, DrawWidget& c) { c.setFlag(UIWidget::FlagExplicitlyVisible, false); }, false, {} },
        { "hidden state alone does not count", [](DrawWidget&, DrawWidget& c) { c.setStates(Fw::HiddenState); }, true,
            Rect(110, 60, 10, 10) },
        { "opacity 0.003", [](DrawWidget&, DrawWidget& c) { c.setOpacityValue(0.003f); }, false, {} },
        { "opacity 0.0031", [](DrawWidget&, DrawWidget& c) { c.setOpacityValue(0.0031f); }, true, Rect(110, 60, 10, 10) },
        { "display none", [](DrawWidget&, DrawWidget& c) { c.setDisplayValue(DisplayType::None); }, false, {} },
        { "empty rectangle", [](DrawWidget&, DrawWidget& c) { c.setRectDirectly(Rect(110, 60, 0, 10)); }, false, {} },
        { "partly outside: cut to the parent's visible rectangle", [](DrawWidget&, DrawWidget& c) { c.setRectDirectly(Rect(140, 40, 20, 20)); },
            true, Rect::fromEdges(140, 50, 149, 59) },
        { "wholly outside an ordinary parent", [](DrawWidget&, DrawWidget& c) { c.setRectDirectly(Rect(0, 0, 10, 10)); }, false, {} },
        { "wholly outside a parent with visible overflow",
            [](DrawWidget& p, DrawWidget& c) {
                p.setOverflowValue(OverflowType::Visible);
                c.setRectDirectly(Rect(0, 0, 10, 10));
            },
            true, Rect(100, 50, 50, 50) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The labels repeat in each case, and seenOf would otherwise return the note of an earlier
        // one.
        seen.clear();
        const auto parent = widget("parent", parentRect);
        const auto child = widget("child", Rect(110, 60, 10, 10));
        // A later sibling that is always drawable: it shows that skipping a child moves on to the
        // next and does not end the walk.
        const auto next = widget("next", Rect(120, 60, 10, 10));
        parent->attach(child);
        parent->attach(next);
        c.setUp(*parent, *child);
        record([&] { parent->draw(parentRect, UI); });
        const std::vector<std::string> expected = c.drawn ? std::vector<std::string>{ "parent", "child", "next" } : std::vector<std::string>{ "parent", "next" };
        EXPECT_EQ(drawnLabels(), expected);
        // The rectangle can be read only for a drawn child, since seenOf throws for one without a
        // note.
        if (c.drawn) {
            EXPECT_EQ(seenOf("child").visibleRect, c.childVisibleRect);
        }
    }
}

TEST_F(UIWidgetDrawTest, RotationTurnsTheWidgetAndItsChildrenAboutItsCentre)
{
    const auto root = widget("root", WINDOW);
    // Odd sizes put the centre on a whole pixel: 11 × 21 from (0, 0) has its middle at (5, 10),
    // the fixed point the checks below rely on.
    const auto turned = widget("turned", Rect(0, 0, 11, 21));
    const auto inside = widget("inside", Rect(2, 2, 5, 5));
    const auto after = widget("after", Rect(50, 50, 5, 5));
    root->attach(turned);
    turned->attach(inside);
    root->attach(after);
    turned->setRotationValue(90.f);
    record([&] { root->draw(WINDOW, UI); });

    // Row vectors: a point (x, y) becomes (x, y, 1) × M.
    const auto apply = [](const Matrix3& m, float x, float y) {
        // The third row of the matrix holds the translation. For a quarter turn about (5, 10), the
        // point (15, 10) comes out as (5, 20).
        return std::pair{ x * m(0, 0) + y * m(1, 0) + m(2, 0), x * m(0, 1) + y * m(1, 1) + m(2, 1) };
    };
    for (const char* label : { "turned", "inside" }) {
        SCOPED_TRACE(label);
        // `inside` has no rotation of its own, so the same numbers for it mean that it was drawn
        // under its parent's transform, about the parent's centre and not its own.
        const Matrix3& m = seenOf(label).transform;
        // The centre (5, 10) stays; a point 10 to its right ends up 10 below it.
        const auto [cx, cy] = apply(m, 5, 10);
        EXPECT_NEAR(cx, 5.f, 1e-4);
        EXPECT_NEAR(cy, 10.f, 1e-4);
        const auto [rx, ry] = apply(m, 15, 10);
        EXPECT_NEAR(rx, 5.f, 1e-4);
        EXPECT_NEAR(ry, 20.f, 1e-4);
        // The clip rectangle is not turned.
        EXPECT_EQ(seenOf(label).clipRect, seenOf("root").clipRect);
    }
    // A sibling drawn after the turned branch must see the root's matrix again; equal hashes stand
    // for equal matrices here.
    EXPECT_EQ(seenOf("after").transform.hash(), seenOf("root").transform.hash());
}

// No widget here has a background or border, so any object with coordinates in the first order
// comes from a debug box. Three widgets are drawn but two colours are expected: the root, on which
// draw is called directly, gets no box.
TEST_F(UIWidgetDrawTest, DebugBoxesOutlineEachDrawnChildYellowWhenFocused)
{
    const auto root = widget("root", WINDOW);
    const auto focused = widget("focused", Rect(10, 10, 20, 20));
    const auto other = widget("other", Rect(40, 10, 20, 20));
    root->attach(focused);
    root->attach(other);
    focused->setStates(Fw::FocusState);

    const auto colours = [] {
        std::vector<uint64_t> result;
        for (const DrawObject& object : g_drawPool.getCurrentPool()->getObjects(FIRST))
            if (object.coords)
                result.push_back(object.state.color.rgba());
        return result;
    };
    record([&] { root->draw(WINDOW, UI); }, [&] { EXPECT_TRUE(colours().empty()); });
    g_ui.setDebugBoxesDrawing(true);
    record([&] { root->draw(WINDOW, UI); },
        [&] { EXPECT_EQ(colours(), (std::vector<uint64_t>{ Color::yellow.rgba(), Color::green.rgba() })); });
}

// ---- This one leans on the clipping flag reader and the padding rectangle of the property
// and geometry code, and holds once that code is in place.

TEST_F(UIWidgetDrawTest, ClippingWidgetClipsItselfToTheVisibleRectangleAndItsChildrenToItsPadding)
{
    // `clipper` covers 10 to 59, and a padding of 5 on every side leaves 40 × 40 at (15, 15) for
    // its child's clip. The child is larger than its parent, so its visible rectangle is cut to
    // the parent's. `plain` is drawn after the clipping branch and so shows whether the clip was
    // put back between siblings.
    const auto root = widget("root", WINDOW);
    const auto clipper = widget("clipper", Rect(10, 10, 50, 50));
    const auto child = widget("child", Rect(0, 0, 100, 100));
    const auto plain = widget("plain", Rect(100, 100, 10, 10));
    const auto plainChild = widget("plainChild", Rect(100, 100, 5, 5));
    root->attach(clipper);
    clipper->attach(child);
    root->attach(plain);
    plain->attach(plainChild);
    clipper->setClipping(true);
    clipper->setPaddingTop(5);
    clipper->setPaddingRight(5);
    clipper->setPaddingBottom(5);
    clipper->setPaddingLeft(5);

    const Rect outerClip(0, 0, 200, 150);
    record(
        [&] {
            // A clip other than the pool's default is set first, so the last check can tell a
            // restored rectangle from one that was merely reset.
            g_drawPool.setClipRect(outerClip);
            root->draw(WINDOW, UI);
        },
        [&] { EXPECT_EQ(g_drawPool.getClipRect(), outerClip); });
    EXPECT_EQ(seenOf("clipper").clipRect, Rect(10, 10, 50, 50));
    EXPECT_EQ(seenOf("child").clipRect, Rect(15, 15, 40, 40));
    // Children get the clipping widget's visible rectangle, not its padding.
    EXPECT_EQ(seenOf("child").visibleRect, Rect(10, 10, 50, 50));
    EXPECT_EQ(seenOf("plain").clipRect, outerClip);
    EXPECT_EQ(seenOf("plainChild").clipRect, outerClip);
}

// Siblings that draw only a background and a border inside their own rectangle are recorded
// layer by layer when they provably do not overlap: all backgrounds, then all borders. Wherever
// one could reach another, each is recorded whole, in order, as one by one.
TEST_F(UIWidgetDrawTest, PlainSiblingsApartAreRecordedLayerByLayer)
{
    // `parent` is the index of an earlier box in the same case, or -1 for the root. The parent
    // must come first in the list, because the lookup sees only the boxes made so far.
    struct Box
    {
        Rect rect;
        int leftBorder{ 2 };
        Point backgroundOffset{};
        int parent{ -1 };
    };
    struct Case
    {
        const char* name;
        std::vector<Box> boxes;
        // b<i> is box i's background, r<i> its left border, in recording order.
        std::string expected;
    };
    // Whether boxes count as apart depends on what they draw, not just on their rectangles. A left
    // border of 14 on a box at 0 reaches column 13, into the neighbour starting at 12; a
    // background moved by 5 ends at column 14 and does the same. In the taller box case the third
    // box starts below the first, yet columns 20 to 24 of rows 20 to 29 still belong to the
    // second.
    const Case cases[] = {
        { "a row and the start of the next", { { Rect(0, 0, 10, 10) }, { Rect(20, 0, 10, 10) }, { Rect(40, 0, 10, 10) }, { Rect(0, 20, 10, 10) } },
            "b0 b1 b2 b3 r0 r1 r2 r3" },
        { "a column", { { Rect(0, 0, 10, 10) }, { Rect(0, 11, 10, 10) }, { Rect(0, 22, 10, 10) } }, "b0 b1 b2 r0 r1 r2" },
        { "overlapping", { { Rect(0, 0, 10, 10) }, { Rect(5, 5, 10, 10) } }, "b0 r0 b1 r1" },
        { "reaching into a taller box earlier in the row", { { Rect(0, 0, 10, 10) }, { Rect(20, 0, 10, 30) }, { Rect(15, 20, 10, 10) } },
            "b0 r0 b1 r1 b2 r2" },
        { "a border wider than its box", { { Rect(0, 0, 10, 10), 14 }, { Rect(12, 0, 10, 10) } }, "b0 r0 b1 r1" },
        { "a background moved out of its box", { { Rect(0, 0, 10, 10), 2, Point(5, 0) }, { Rect(12, 0, 10, 10) } }, "b0 r0 b1 r1" },
        // A box with children is recorded in its place; the runs before and after it stay apart.
        { "a nesting box between runs",
            { { Rect(0, 0, 10, 10) }, { Rect(20, 0, 10, 10) }, { Rect(40, 0, 30, 30) }, { Rect(45, 5, 10, 10), 2, {}, 2 }, { Rect(0, 40, 10, 10) },
                { Rect(20, 40, 10, 10) } },
            "b0 b1 r0 r1 b2 r2 b3 r3 b4 b5 r4 r5" },
    };
    // One colour for each box, six being the longest case; a case with more boxes needs more
    // colours. The backgrounds are told apart by colour, the red borders by their rectangles.
    const Color colours[] = { GREY, BLUE, SIDE_GREEN, YELLOW, Color(0xff202020u), Color(0xff404040u) };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr root = make("root");
        root->setRect(WINDOW);
        std::vector<UIWidgetPtr> boxes;
        for (const Box& box : c.boxes) {
            const UIWidgetPtr widget = make();
            (box.parent < 0 ? root : boxes[box.parent])->addChild(widget);
            widget->setRect(box.rect);
            // The size is read before the widget is added to the list, so box i gets colour i,
            // which the expected fills below rely on.
            widget->setBackgroundColor(colours[boxes.size()]);
            widget->setBackgroundOffset(box.backgroundOffset);
            widget->setBorderWidthLeft(box.leftBorder);
            widget->setBorderColorLeft(SIDE_RED);
            boxes.push_back(widget);
        }
        std::vector<Fill> expected;
        // Each entry takes three characters, a letter, one digit and a space, so a case can name
        // boxes 0 to 9 only. The last entry has no space after it, which is why the loop asks for
        // just two characters: "b0 r0" is read at 0 and 3.
        for (size_t at = 0; at + 1 < c.expected.size(); at += 3) {
            const size_t i = static_cast<size_t>(c.expected[at + 1] - '0');
            const Box& box = c.boxes[i];
            if (c.expected[at] == 'b')
                expected.push_back({ box.rect.translated(box.backgroundOffset.x, box.backgroundOffset.y), colours[i].rgba() });
            else
                expected.push_back({ Rect::fromEdges(box.rect.left(), box.rect.top(), box.rect.left() + box.leftBorder - 1, box.rect.bottom()), SIDE_RED.rgba() });
        }
        record([&] { root->draw(WINDOW, UI); }, [&] { EXPECT_EQ(fills(FIRST), expected); });
        // These trees are not in m_made, so TearDown does not release them and each case destroys
        // its own.
        root->destroy();
    }
}

// One run of boxes apart costs one draw object per layer. Where background and border are both
// opaque and blend plainly, the border colour fills each box and the background its inside:
// the same pixels in two rectangles instead of a background and a four-sided ring.
TEST_F(UIWidgetDrawTest, AGridOfPlainBoxesTakesOneDrawObjectPerLayer)
{
    const Color translucent(0x80808080u);
    struct Case
    {
        const char* name;
        Color background;
        float opacity;
        // Whether the border colour may be laid under the whole box. A background that lets
        // anything through, by its own alpha or by the pool's opacity, would show that colour
        // inside the box, so those cases expect the plain background and a ring.
        bool solid;
    };
    const Case cases[] = {
        { "opaque", GREY, 1.0f, true },
        { "a translucent background", translucent, 1.0f, false },
        { "under a lowered opacity", GREY, 0.5f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr root = make("root");
        root->setRect(WINDOW);
        std::vector<Rect> rects;
        for (int i = 0; i < 12; ++i) {
            const UIWidgetPtr widget = make();
            root->addChild(widget);
            // Four columns and three rows at a step of 20 with boxes of 18, so two pixels separate
            // neighbours and all twelve form one run. Box 5, for example, lies at (20, 20).
            rects.push_back(Rect((i % 4) * 20, (i / 4) * 20, 18, 18));
            widget->setRect(rects.back());
            widget->setBackgroundColor(c.background);
            widget->setBorderWidth(2);
            widget->setBorderColor(SIDE_RED);
        }
        record(
            [&] {
                // Lowered on the pool, not on a widget, so the boxes themselves are identical to
                // those of the opaque case.
                g_drawPool.setOpacity(c.opacity);
                root->draw(WINDOW, UI);
            },
            [&] {
                const auto& objects = g_drawPool.getCurrentPool()->getObjects(FIRST);
                // Two objects for twelve boxes, one per layer. A failed ASSERT returns from this
                // lambda only, so the tree is still destroyed below.
                ASSERT_EQ(objects.size(), 2u);
                const std::vector<Fill> recorded = fills(FIRST);
                std::vector<Fill> expected;
                // In the solid form a box covering 0 to 17 is filled red as a whole and then grey
                // from 2 to 15. All twelve red fills come before the first grey one, which is what
                // lets each colour stay in a single object.
                if (c.solid) {
                    for (const Rect& rect : rects)
                        expected.push_back({ rect, SIDE_RED.rgba() });
                    for (const Rect& rect : rects)
                        expected.push_back({ Rect::fromEdges(rect.left() + 2, rect.top() + 2, rect.right() - 2, rect.bottom() - 2), c.background.rgba() });
                    EXPECT_EQ(recorded, expected);
                } else {
                    for (const Rect& rect : rects)
                        expected.push_back({ rect, c.background.rgba() });
                    // Then twelve rings of four sides each.
                    ASSERT_EQ(recorded.size(), 12u + 12u * 4u);
                    EXPECT_EQ(std::vector<Fill>(recorded.begin(), recorded.begin() + 12), expected);
                    // Index 12 is the first fill after the twelve backgrounds, so its colour shows
                    // where the border layer begins.
                    EXPECT_EQ(recorded[12].rgba, SIDE_RED.rgba());
                }
            });
        root->destroy();
    }
}

// A run of boxes of mixed draw orders: each box lands in its own order, layer by layer, and the
// pool is left at the first order, though the run sets an order only where it changes.
TEST_F(UIWidgetDrawTest, PlainBoxesOfMixedDrawOrdersKeepTheirOrders)
{
    const Color translucent(0x80808080u);
    const UIWidgetPtr root = make("root");
    root->setRect(WINDOW);
    // The order changes once, between the first and the second box, while the remaining boxes
    // share theirs. That one run thus covers both a change of order and a stretch without one.
    const DrawOrder orders[] = { FIRST, SECOND, SECOND, SECOND };
    std::vector<Rect> rects;
    for (int i = 0; i < 4; ++i) {
        const UIWidgetPtr widget = make();
        root->addChild(widget);
        rects.push_back(Rect(i * 20, 0, 18, 18));
        widget->setRect(rects.back());
        widget->setBackgroundDrawOrder(orders[i]);
        widget->setBorderDrawOrder(orders[i]);
        // The third box draws a see-through background alone, through the box's own drawing.
        widget->setBackgroundColor(i == 2 ? translucent : GREY);
        // Without a border the third box has a single layer to record.
        widget->setBorderWidth(i == 2 ? 0 : 2);
        widget->setBorderColor(SIDE_RED);
    }
    // The part within a two-pixel border: box 1 covers columns 20 to 37, its inside 22 to 35.
    const auto inside = [&rects](int i) { return Rect::fromEdges(rects[i].left() + 2, rects[i].top() + 2, rects[i].right() - 2, rects[i].bottom() - 2); };
    record([&] { root->draw(WINDOW, UI); },
        [&] {
            EXPECT_EQ(fills(FIRST), (std::vector<Fill>{ { rects[0], SIDE_RED.rgba() }, { inside(0), GREY.rgba() } }));
            // The translucent background of box 2 belongs to the first layer, so it stands between
            // the red fills of boxes 1 and 3. The insides of those two follow as the second layer,
            // with nothing from box 2.
            EXPECT_EQ(fills(SECOND),
                (std::vector<Fill>{ { rects[1], SIDE_RED.rgba() }, { rects[2], translucent.rgba() }, { rects[3], SIDE_RED.rgba() }, { inside(1), GREY.rgba() }, { inside(3), GREY.rgba() } }));
            EXPECT_EQ(g_drawPool.getDrawOrder(), FIRST);
        });
    root->destroy();
}
