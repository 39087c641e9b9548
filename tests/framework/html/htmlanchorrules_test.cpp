// The anchor layout's rules for widgets of an HTML document: margin collapsing, the one-pixel
// step, inline lines, automatic margins and CSS offsets. The placement and size passes are
// switched off, so every anchor, size and margin is the test's own.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <string>

#include "framework/ui/uihtmllayouthooks.h"
#include "htmllayoutfixture.h"

namespace {

class HtmlAnchorRulesTest : public HtmlLayoutFixture
{
protected:
    void SetUp() override
    {
        HtmlLayoutFixture::SetUp();
        setHtmlLayoutHooks(UIHtmlLayoutHooks{});
    }

    void TearDown() override
    {
        HtmlLayoutFixture::TearDown();
        HtmlLayout::install();
    }

    // A block parent at (0, 0) of 200 × 200; text aligned left unless a case says otherwise.
    UIWidgetPtr makeParent()
    {
        auto parent = htmlWidget(DisplayType::Block, nullptr, "parent");
        parent->setRect(Rect(0, 0, 200, 200));
        parent->setTextAlign(Fw::AlignLeft);
        return parent;
    }
};

// A sibling built for one case: its display, rectangle and margins (top, right, bottom, left).
struct Box
{
    DisplayType display;
    Rect rect;
    int margins[4]{};
};

using Widgets = std::map<std::string, UIWidgetPtr>;

TEST_F(HtmlAnchorRulesTest, PlacesByTheCssFlowRules)
{
    using D = DisplayType;
    using E = Fw::AnchorEdge;
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, Box>> boxes; // in child order
        std::function<void(UIWidget& parent, Widgets&)> setup;
        std::string checked;
        Rect expected;
    };
    const auto anchor = [](Widgets& w, const char* id, E edge, const char* hooked, E hookedEdge) {
        w[id]->addAnchor(edge, hooked, hookedEdge);
    };
    // "a" at the parent's top left, "b" below it.
    const auto stacked = [anchor](UIWidget&, Widgets& w) {
        anchor(w, "a", E::AnchorTop, "parent", E::AnchorTop);
        anchor(w, "a", E::AnchorLeft, "parent", E::AnchorLeft);
        anchor(w, "b", E::AnchorTop, "a", E::AnchorBottom);
        anchor(w, "b", E::AnchorLeft, "parent", E::AnchorLeft);
    };
    // "a" at the parent's top left, "b" to its right on the same line.
    const auto inRow = [anchor](UIWidget&, Widgets& w) {
        anchor(w, "a", E::AnchorTop, "parent", E::AnchorTop);
        anchor(w, "a", E::AnchorLeft, "parent", E::AnchorLeft);
        anchor(w, "b", E::AnchorTop, "a", E::AnchorTop);
        anchor(w, "b", E::AnchorLeft, "a", E::AnchorRight);
    };
    // "a" starts a line centred in the parent, "b" follows it.
    const auto centredLine = [anchor](UIWidget& p, Widgets& w) {
        p.setTextAlign(Fw::AlignCenter);
        anchor(w, "a", E::AnchorHorizontalCenter, "parent", E::AnchorHorizontalCenter);
        if (w.contains("b"))
            anchor(w, "b", E::AnchorLeft, "a", E::AnchorRight);
    };
    const Rect tall(0, 0, 50, 10);
    const Case cases[] = {
        // a ends on row 9.
        { "block siblings start on the next pixel", { { "a", { D::Block, tall } }, { "b", { D::Block, tall } } }, stacked, "b", Rect(0, 10, 50, 10) },
        { "positive margins collapse to the larger",
            { { "a", { D::Block, tall, { 0, 0, 10, 0 } } }, { "b", { D::Block, tall, { 20, 0, 0, 0 } } } }, stacked, "b", Rect(0, 30, 50, 10) },
        { "a negative margin is added", { { "a", { D::Block, tall, { 0, 0, -5, 0 } } }, { "b", { D::Block, tall, { 20, 0, 0, 0 } } } },
            stacked, "b", Rect(0, 25, 50, 10) },
        { "no collapse below an inline-block",
            { { "a", { D::InlineBlock, tall, { 0, 0, 30, 0 } } }, { "b", { D::Block, tall, { 20, 0, 0, 0 } } } }, stacked, "b",
            Rect(0, 30, 50, 10) },
        { "a relative sibling's shift is taken back",
            { { "a", { D::Block, tall } }, { "b", { D::Block, tall } } },
            [stacked](UIWidget& p, Widgets& w) {
                w["a"]->setPositionType(PositionType::Relative);
                w["a"]->setCssOffset("top", "10px");
                stacked(p, w);
            },
            "b", Rect(0, 10, 50, 10) },
        { "a relative widget moves by its offsets",
            { { "a", { D::Block, tall } }, { "b", { D::Block, tall } } },
            [stacked](UIWidget& p, Widgets& w) {
                w["b"]->setPositionType(PositionType::Relative);
                w["b"]->setCssOffset("top", "7px");
                w["b"]->setCssOffset("left", "3px");
                stacked(p, w);
            },
            "b", Rect(3, 17, 50, 10) },
        // a sits on rows 50..59; b hangs above it by its bottom edge.
        { "an inline widget's bottom margin is not kept above a sibling",
            { { "a", { D::Block, tall, { 50, 0, 0, 0 } } }, { "b", { D::Inline, tall, { 0, 0, 7, 0 } } } },
            [anchor](UIWidget&, Widgets& w) {
                anchor(w, "a", E::AnchorTop, "parent", E::AnchorTop);
                anchor(w, "b", E::AnchorBottom, "a", E::AnchorTop);
            },
            "b", Rect(0, 41, 50, 10) },
        { "a block's bottom margin collapses with the sibling's top margin",
            { { "a", { D::Block, tall, { 50, 0, 0, 0 } } }, { "b", { D::Block, tall, { 0, 0, 7, 0 } } } },
            [anchor](UIWidget&, Widgets& w) {
                anchor(w, "a", E::AnchorTop, "parent", E::AnchorTop);
                anchor(w, "b", E::AnchorBottom, "a", E::AnchorTop);
            },
            "b", Rect(0, -9, 50, 10) },
        { "a float's top subtracts the sibling's top margin",
            { { "a", { D::Block, tall, { 8, 0, 0, 0 } } }, { "b", { D::Block, tall, { 5, 0, 0, 0 } } } },
            [anchor](UIWidget&, Widgets& w) {
                w["b"]->setFloat(FloatType::Left);
                anchor(w, "a", E::AnchorTop, "parent", E::AnchorTop);
                anchor(w, "b", E::AnchorTop, "a", E::AnchorTop);
            },
            "b", Rect(0, 5, 50, 10) },
        // a ends on column 49; b adds its own left margin, a's right margin and the step.
        { "an inline sibling's right margin is kept",
            { { "a", { D::InlineBlock, tall, { 0, 4, 0, 0 } } }, { "b", { D::InlineBlock, Rect(0, 0, 30, 10), { 0, 0, 0, 3 } } } }, inRow,
            "b", Rect(57, 0, 30, 10) },
        { "the first of a line takes the line's largest top margin",
            { { "a", { D::InlineBlock, Rect(0, 0, 60, 10), { 2, 0, 0, 0 } } }, { "b", { D::InlineBlock, Rect(0, 0, 30, 10), { 6, 0, 0, 0 } } },
                { "c", { D::InlineBlock, Rect(0, 0, 30, 10), { 4, 0, 0, 0 } } } },
            inRow, "a", Rect(0, 6, 60, 10) },
        // 120 + 50 fit in 200, the third does not, so its margin of 9 is on the next line.
        { "the line ends where the parent's width does",
            { { "a", { D::InlineBlock, Rect(0, 0, 120, 10), { 2, 0, 0, 0 } } }, { "b", { D::InlineBlock, Rect(0, 0, 50, 10), { 6, 0, 0, 0 } } },
                { "c", { D::InlineBlock, Rect(0, 0, 50, 10), { 9, 0, 0, 0 } } } },
            inRow, "a", Rect(0, 6, 120, 10) },
        // a takes b's margin for the whole line; b does not add it again.
        { "only the first of a line carries the line's top margin",
            { { "a", { D::InlineBlock, tall } }, { "b", { D::InlineBlock, Rect(0, 0, 30, 10), { 6, 0, 0, 0 } } } }, inRow, "b",
            Rect(50, 6, 30, 10) },
        // b (30 high) is centred on a (10 high): a moves down to the middle of the line.
        { "a short inline widget sits in the middle of its line",
            { { "a", { D::Inline, tall } }, { "hidden", { D::InlineBlock, Rect(0, 0, 10, 80) } }, { "b", { D::Inline, Rect(0, 0, 30, 30) } } },
            [anchor](UIWidget&, Widgets& w) {
                w["hidden"]->setVisible(false);
                anchor(w, "a", E::AnchorTop, "parent", E::AnchorTop);
                anchor(w, "a", E::AnchorLeft, "parent", E::AnchorLeft);
                anchor(w, "b", E::AnchorVerticalCenter, "a", E::AnchorVerticalCenter);
                anchor(w, "b", E::AnchorLeft, "a", E::AnchorRight);
            },
            "a", Rect(0, 10, 50, 10) },
        // The line is 40 + 20 wide: centred in 200 it starts at 70.
        { "a centred line is centred as a whole",
            { { "a", { D::InlineBlock, Rect(0, 0, 40, 10) } }, { "b", { D::InlineBlock, Rect(0, 0, 20, 10) } } }, centredLine, "a",
            Rect(70, 0, 40, 10) },
        // a's paddings lie inside its 40 columns: the line is 40 + 20 wide and starts at 70.
        { "justify-items centre also centres the line",
            { { "a", { D::InlineBlock, Rect(0, 0, 40, 10) } }, { "b", { D::InlineBlock, Rect(0, 0, 20, 10) } } },
            [anchor](UIWidget& p, Widgets& w) {
                p.setJustifyItems(JustifyItemsType::Center);
                w["a"]->setPaddingLeft(10);
                w["a"]->setPaddingRight(10);
                anchor(w, "a", E::AnchorHorizontalCenter, "parent", E::AnchorHorizontalCenter);
                anchor(w, "b", E::AnchorLeft, "a", E::AnchorRight);
            },
            "a", Rect(70, 0, 40, 10) },
        // b ends 5 short of the right edge (199) at 194 and starts at 175; a ends 2 + 3 before
        // that.
        { "a right-aligned line ends at the right edge, margins included",
            { { "a", { D::InlineBlock, Rect(0, 0, 40, 10), { 0, 2, 0, 0 } } }, { "b", { D::InlineBlock, Rect(0, 0, 20, 10), { 0, 5, 0, 3 } } } },
            [anchor](UIWidget& p, Widgets& w) {
                p.setTextAlign(Fw::AlignRight);
                anchor(w, "a", E::AnchorRight, "parent", E::AnchorRight);
                anchor(w, "b", E::AnchorLeft, "a", E::AnchorRight);
            },
            "a", Rect(130, 0, 40, 10) },
        { "without centring only the widget is centred",
            { { "a", { D::InlineBlock, Rect(0, 0, 40, 10) } }, { "b", { D::InlineBlock, Rect(0, 0, 20, 10) } } },
            [anchor](UIWidget&, Widgets& w) {
                anchor(w, "a", E::AnchorHorizontalCenter, "parent", E::AnchorHorizontalCenter);
                anchor(w, "b", E::AnchorLeft, "a", E::AnchorRight);
            },
            "a", Rect(80, 0, 40, 10) },
        // Content box 10..189: 180 wide, 100 used, 80 free.
        { "automatic margins centre a block",
            { { "a", { D::Block, Rect(0, 0, 100, 10) } } },
            [anchor](UIWidget& p, Widgets& w) {
                p.setPaddingLeft(10);
                p.setPaddingRight(10);
                w["a"]->setMarginLeftAuto();
                w["a"]->setMarginRightAuto();
                anchor(w, "a", E::AnchorLeft, "parent", E::AnchorLeft);
                anchor(w, "a", E::AnchorRight, "parent", E::AnchorRight);
            },
            "a", Rect(50, 0, 100, 10) },
        { "an automatic left margin pushes a block right, past a fixed right margin",
            { { "a", { D::Block, Rect(0, 0, 100, 10), { 0, 20, 0, 0 } } } },
            [anchor](UIWidget& p, Widgets& w) {
                p.setPaddingLeft(10);
                p.setPaddingRight(10);
                w["a"]->setMarginLeftAuto();
                anchor(w, "a", E::AnchorLeft, "parent", E::AnchorLeft);
            },
            "a", Rect(70, 0, 100, 10) },
        { "a relative block keeps its shift with automatic margins",
            { { "a", { D::Block, Rect(0, 0, 100, 10) } } },
            [anchor](UIWidget&, Widgets& w) {
                w["a"]->setMarginLeftAuto();
                w["a"]->setMarginRightAuto();
                w["a"]->setPositionType(PositionType::Relative);
                w["a"]->setCssOffset("right", "5px");
                anchor(w, "a", E::AnchorLeft, "parent", E::AnchorLeft);
            },
            "a", Rect(45, 0, 100, 10) },
        { "automatic margins of a float are not applied",
            { { "a", { D::Block, Rect(0, 0, 100, 10) } } },
            [anchor](UIWidget&, Widgets& w) {
                w["a"]->setMarginLeftAuto();
                w["a"]->setFloat(FloatType::Left);
                anchor(w, "a", E::AnchorLeft, "parent", E::AnchorLeft);
            },
            "a", Rect(0, 0, 100, 10) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parent = makeParent();
        Widgets widgets;
        for (const auto& [id, box] : c.boxes) {
            const auto w = htmlWidget(box.display, parent, id);
            w->setRect(box.rect);
            w->setMarginTop(box.margins[0]);
            w->setMarginRight(box.margins[1]);
            w->setMarginBottom(box.margins[2]);
            w->setMarginLeft(box.margins[3]);
            widgets[id] = w;
        }
        c.setup(*parent, widgets);
        poll();
        EXPECT_EQ(widgets[c.checked]->getRect(), c.expected);
    }
}

// Anchors of an absolute widget hook the positioning parent's padding edge, where the size pass
// put its offsets as margins; a plain widget with the same anchors is placed as before.
TEST_F(HtmlAnchorRulesTest, AbsoluteWidgetsHookThePositioningParent)
{
    const auto outer = htmlWidget(DisplayType::Block, nullptr, "outer");
    outer->setRect(Rect(100, 100, 300, 300));
    outer->setPositionType(PositionType::Relative);
    for (const auto side : { &UIWidget::setPaddingTop, &UIWidget::setPaddingRight, &UIWidget::setPaddingBottom, &UIWidget::setPaddingLeft })
        (outer.get()->*side)(8);
    const auto inner = htmlWidget(DisplayType::Block, outer, "inner");
    inner->setRect(Rect(150, 150, 100, 100));

    const auto abs = htmlWidget(DisplayType::Block, inner, "abs");
    abs->setRect(Rect(0, 0, 20, 20));
    abs->setPositionType(PositionType::Absolute);
    abs->setCssOffset("left", "10px");
    abs->setCssOffset("bottom", "5px");
    abs->setMarginLeft(10);
    abs->setMarginBottom(5);
    abs->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    abs->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);

    // Without the offsets the widget stays with its own parent.
    const auto unset = htmlWidget(DisplayType::Block, inner, "unset");
    unset->setRect(Rect(0, 0, 20, 20));
    unset->setPositionType(PositionType::Absolute);
    unset->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    unset->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    poll();

    // outer spans 100..399: its padding edge is the rectangle itself.
    EXPECT_EQ(abs->getRect(), Rect::fromEdges(110, 375, 129, 394));
    EXPECT_EQ(unset->getRect(), Rect(150, 150, 20, 20));
}

// Widgets outside HTML keep the plain edge rules: no collapse and no one-pixel step.
TEST_F(HtmlAnchorRulesTest, PlainWidgetsKeepThePlainRules)
{
    const auto parent = make("plain");
    parent->setRect(Rect(0, 0, 200, 200));
    parent->setLayout(std::make_shared<UIAnchorLayout>(parent));
    const auto a = make("a");
    const auto b = make("b");
    parent->addChild(a);
    parent->addChild(b);
    a->setRect(Rect(0, 0, 50, 10));
    b->setRect(Rect(0, 0, 50, 10));
    a->setMarginBottom(10);
    b->setMarginTop(20);
    a->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    b->addAnchor(Fw::AnchorTop, "a", Fw::AnchorBottom);
    b->addAnchor(Fw::AnchorLeft, "a", Fw::AnchorRight);
    poll();
    EXPECT_EQ(b->getRect(), Rect(49, 29, 50, 10));
    parent->destroy();
}

} // namespace
