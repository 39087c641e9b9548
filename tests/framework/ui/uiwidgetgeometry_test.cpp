/*
 * Checks how a UIWidget stores and derives its rectangles, hands its children to a layout, answers
 * anchor requests without an anchor layout, and reads CSS lengths. The tests share one fixture,
 * whose node and child helpers build widgets, whose poll runs queued tasks and whose errors
 * returns the logged messages. Changing a rectangle marks geometry events as pending until the
 * next poll, so tests that look at that flag or at owner counts depend on when poll is called.
 * Table-driven tests name their row through SCOPED_TRACE, so a failure points at its case.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/exception.h"
#include "framework/ui/csslength.h"
#include "framework/ui/uilayout.h"
#include "uitestwidget.h"

namespace {

// Notes which children a layout receives and loses, and whether its updates were held back then.
class RecordingLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // The hold state is read during the call itself, because setLayout has released the hold again
    // by the time a test can look.
    void addWidget(const UIWidgetPtr& widget) override { calls.push_back("add " + widget->getId() + held()); }
    void removeWidget(const UIWidgetPtr& widget) override { calls.push_back("remove " + widget->getId() + held()); }

    std::vector<std::string> calls;

private:
    std::string held() const { return isUpdateDisabled() ? " (held)" : ""; }
};

using GeometryTest = WidgetTest;

TEST_F(GeometryTest, SetRectClampsToTheSizeBoundsKeepingTheTopLeft)
{
    struct Case
    {
        const char* name;
        Size minSize;
        Size maxSize;
        Rect input;
        Rect expected;
        // Expected both as the return value of setRect and as the state of the pending flag: an
        // unchanged rectangle must not queue events.
        bool changed;
    };
    // A bound of -1 means unset. Edges are inclusive, so a width is right - left + 1:
    // fromEdges(10, 10, 4, 2) is -5 wide and -7 high. In the sixth row -8 by -8 is lifted to 0 by
    // 0, which equals the default Rect(), hence no change. In the last row a width of 10 would put
    // the right edge at INT_MAX + 4, so it stops at INT_MAX and the widget ends up 6 wide.
    const Case cases[] = {
        { "no bounds keep a negative extent", { -1, -1 }, { -1, -1 }, Rect::fromEdges(10, 10, 4, 2), Rect::fromEdges(10, 10, 4, 2), true },
        { "minimum width only", { 10, -1 }, { -1, -1 }, Rect(3, 4, 5, 5), Rect(3, 4, 10, 5), true },
        { "maximum height only", { -1, -1 }, { -1, 8 }, Rect(0, 0, 20, 20), Rect(0, 0, 20, 8), true },
        { "a maximum below the minimum wins", { 10, 10 }, { 5, 5 }, Rect(1, 1, 7, 7), Rect(1, 1, 5, 5), true },
        { "any bound lifts a negative extent to zero", { -1, -1 }, { 100, -1 }, Rect::fromEdges(7, 7, 2, 2), Rect(7, 7, 0, 0), true },
        { "the clamped rectangle equals the current one", { -1, -1 }, { 100, -1 }, Rect::fromEdges(0, 0, -9, -9), Rect(), false },
        { "the right edge stops at the largest coordinate", { 10, -1 }, { -1, -1 }, Rect(INT_MAX - 5, 0, 2, 2), Rect::fromEdges(INT_MAX - 5, 0, INT_MAX, 1), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto widget = node();
        widget->setMinSizeDirectly(c.minSize);
        widget->setMaxSize(c.maxSize);
        // Setting a bound may already resize the widget and queue events. Running them first means
        // that the flag checked below can only come from setRect.
        poll();
        EXPECT_EQ(widget->setRect(c.input), c.changed);
        EXPECT_EQ(widget->getRect(), c.expected);
        EXPECT_EQ(widget->hasFlag(UIWidget::FlagGeometryEventsPending), c.changed);
    }
}

TEST_F(GeometryTest, GeometryEventsAreQueuedOncePerBatch)
{
    auto widget = node("w", Rect(0, 0, 100, 10));
    // The same rectangle again is no change, so the count taken below starts with no task queued.
    EXPECT_FALSE(widget->setRect(Rect(0, 0, 100, 10)));
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagGeometryEventsPending));

    // The queued task holds the widget: its owners count the tasks.
    lua_gc(L(), LUA_GCCOLLECT, 0);
    // Lua may still hold collectable references to the widget, which would distort the count. The
    // collection before this line makes it a stable baseline.
    const long owners = widget.use_count();
    widget->resize(100, 20);
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagGeometryEventsPending));
    EXPECT_EQ(widget.use_count(), owners + 1);
    widget->resize(100, 30);
    EXPECT_EQ(widget.use_count(), owners + 1) << "one task for the whole batch";
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 100, 30));

    poll();
    lua_gc(L(), LUA_GCCOLLECT, 0); // event calls leave Lua copies of the widget
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagGeometryEventsPending));
    EXPECT_EQ(widget.use_count(), owners);
    // Running the batch must also rearm the queueing, or later changes would never be reported.
    widget->resize(50, 30);
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagGeometryEventsPending));
}

TEST_F(GeometryTest, SizeBoundSettersApplyAtOnce)
{
    auto widget = node("w", Rect(5, 5, 20, 20));
    widget->setMinWidth(30);
    EXPECT_EQ(widget->getRect(), Rect(5, 5, 30, 20));
    widget->setMaxHeight(12);
    EXPECT_EQ(widget->getRect(), Rect(5, 5, 30, 12));
    // The minimum raises 30 by 12 to 40 by 40, then the maximum height of 12 cuts it to 40 by 12.
    // The stored minimum height stays 40 even though the maximum overrides it.
    widget->setMinSize({ 40, 40 });
    EXPECT_EQ(widget->getRect(), Rect(5, 5, 40, 12));
    EXPECT_EQ(widget->getMinHeight(), 40);
}

TEST_F(GeometryTest, BindRectToParentMovesIntoThePaddingRect)
{
    struct Case
    {
        const char* name;
        int padding;
        Rect input;
        Rect expected;
    };
    // Without padding the bounds run from 0 to 99. A widget 20 wide at x = 90 ends at 109 and
    // moves back by 10 to 80. With padding 10 the bounds run from 10 to 89, so y = 85 becomes 70
    // and x = 0 becomes 10. When the widget doesn't fit, the top-left corner wins and its size is
    // kept.
    const Case cases[] = {
        { "above and left of the bounds", 0, Rect(-10, -10, 50, 50), Rect(0, 0, 50, 50) },
        { "larger than the bounds", 0, Rect(30, 40, 200, 200), Rect(0, 0, 200, 200) },
        { "beyond the right and bottom edges", 0, Rect(90, 95, 20, 20), Rect(80, 80, 20, 20) },
        { "already inside", 0, Rect(10, 10, 20, 20), Rect(10, 10, 20, 20) },
        { "inside the padding", 10, Rect(0, 85, 20, 20), Rect(10, 70, 20, 20) },
        { "an empty rectangle stays", 0, Rect::fromEdges(-50, -50, -60, -60), Rect::fromEdges(-50, -50, -60, -60) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = node("parent", Rect(0, 0, 100, 100));
        parent->setPaddingTop(c.padding);
        parent->setPaddingRight(c.padding);
        parent->setPaddingBottom(c.padding);
        parent->setPaddingLeft(c.padding);
        auto widget = child(parent, "w", c.input);
        widget->bindRectToParent();
        EXPECT_EQ(widget->getRect(), c.expected);
    }

    // Without a parent there are no bounds, so even a negative position is left as it is.
    auto orphan = node("orphan", Rect(-10, -10, 5, 5));
    orphan->bindRectToParent();
    EXPECT_EQ(orphan->getRect(), Rect(-10, -10, 5, 5));
}

TEST_F(GeometryTest, MarginsAndPaddingsShapeTheDerivedRectangles)
{
    auto widget = node("w", Rect(10, 20, 100, 50));
    widget->setMarginTopAuto();
    widget->setMarginLeftAuto();
    widget->setMarginTop(1);
    widget->setMarginRight(2);
    widget->setMarginBottom(3);
    EXPECT_FALSE(widget->isMarginTopAuto());
    EXPECT_TRUE(widget->isMarginLeftAuto()) << "only the margin that is set loses its auto mark";
    widget->setMarginLeft(4);
    widget->setPaddingTop(5);
    widget->setPaddingRight(6);
    widget->setPaddingBottom(7);
    widget->setPaddingLeft(8);

    // The widget's edges are 10, 20, 109 and 69. Margins push them outward (10 - 4 = 6, 69 + 3 =
    // 72), paddings pull them inward (10 + 8 = 18, 69 - 7 = 62).
    EXPECT_EQ(widget->getMarginRect(), Rect::fromEdges(6, 19, 111, 72));
    EXPECT_EQ(widget->getPaddingRect(), Rect::fromEdges(18, 25, 103, 62));
    // The bottom-left corner of the margin rectangle counts as inside, as edges are inclusive. The
    // next point lies one pixel left of the padding rectangle.
    EXPECT_TRUE(widget->containsMarginPoint({ 6, 72 }));
    EXPECT_FALSE(widget->containsPaddingPoint({ 17, 30 }));
    EXPECT_FALSE(widget->isMarginLeftAuto());
}

TEST_F(GeometryTest, ChildrenRectUnitesVisibleChildrenAndCoversThePaddingRect)
{
    auto parent = node("parent", Rect(0, 0, 100, 100));
    parent->setPaddingLeft(10);
    EXPECT_EQ(parent->getChildrenRect(), Rect::fromEdges(10, 0, 99, 99)) << "without children: the padding rect";

    auto wide = child(parent, "wide", Rect(20, 30, 200, 10));
    wide->setMarginBottom(5);
    auto low = child(parent, "low", Rect(50, 150, 10, 10));
    // Far outside on purpose: if the hidden child or the empty one below were counted, the left
    // and top edges would turn strongly negative.
    auto hidden = child(parent, "hidden", Rect(-500, -500, 10, 10));
    hidden->setFlag(UIWidget::FlagExplicitlyVisible, false);
    child(parent, "empty", Rect::fromEdges(-400, -400, -410, -300));

    EXPECT_EQ(parent->getChildrenRect(), Rect::fromEdges(20, 30, 219, 159));
    // A lower union keeps its top-left and grows to the padding rect's height.
    low->setRectDirectly(Rect(50, 40, 10, 10));
    // The union now spans 20, 30 to 219, 49 and is only 20 high, while the padding rectangle is
    // 100 high. The width of 200 already exceeds the padding rectangle's 90 and stays.
    EXPECT_EQ(parent->getChildrenRect(), Rect(20, 30, 200, 100));
}

TEST_F(GeometryTest, CenterRoundsTowardZero)
{
    // The centre is half the sum of the opposite edges: (-3 + 0) / 2 gives -1, where rounding down
    // would give -2.
    const std::pair<Rect, Point> cases[] = {
        { Rect::fromEdges(-3, 0, 0, 1), { -1, 0 } },
        { Rect::fromEdges(0, 0, 9, 9), { 4, 4 } },
        { Rect::fromEdges(-9, -9, 0, 0), { -4, -4 } },
    };
    for (const auto& [rect, center] : cases)
        EXPECT_EQ(node("w", rect)->getCenter(), center);
}

TEST_F(GeometryTest, SetLayoutHandsTheChildrenOver)
{
    auto parent = node("parent");
    child(parent, "a");
    child(parent, "b");

    // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
    // exception and checks its type.
    EXPECT_THROW(
        {
            try {
                parent->setLayout(nullptr);
            } catch (const stdext::exception& e) {
                EXPECT_STREQ(e.what(), "attempt to set a nil layout to a widget");
                throw;
            }
        },
        stdext::exception);

    auto first = std::make_shared<RecordingLayout>(nullptr);
    parent->setLayout(first);
    EXPECT_EQ(first->getParentWidget(), parent);
    // Children added before the layout existed are passed on in their order, with updates held so
    // that the layout doesn't run for each one.
    EXPECT_EQ(first->calls, (std::vector<std::string>{ "add a (held)", "add b (held)" }));

    auto second = std::make_shared<RecordingLayout>(nullptr);
    parent->setLayout(second);
    // The old layout is told to give up each child, also while held. Afterwards it must have
    // neither a parent widget nor a hold left over.
    EXPECT_EQ(first->calls, (std::vector<std::string>{ "add a (held)", "add b (held)", "remove a (held)", "remove b (held)" }));
    EXPECT_EQ(second->calls, (std::vector<std::string>{ "add a (held)", "add b (held)" }));
    EXPECT_EQ(first->getParentWidget(), nullptr);
    EXPECT_FALSE(first->isUpdateDisabled());
    EXPECT_FALSE(second->isUpdateDisabled());
    EXPECT_EQ(parent->getLayout(), second);

    // Setting the same layout again must not leave it without its widget.
    parent->setLayout(second);
    EXPECT_EQ(second->getParentWidget(), parent);
    EXPECT_EQ(parent->getLayout(), second);
}

TEST_F(GeometryTest, AnchorsWithoutAnAnchorLayoutLogOneErrorPerRequest)
{
    auto parent = node("parent");
    parent->setLayout(std::make_shared<RecordingLayout>(nullptr));
    auto widget = child(parent, "button");
    const std::string message = "cannot add anchors to widget 'button': the parent doesn't use anchors layout";

    widget->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    widget->removeAnchor(Fw::AnchorLeft);
    widget->fill("parent");
    widget->centerIn("parent");
    widget->breakAnchors();
    // Five calls, four messages: the comparison is exact, so a call that began to log once per
    // edge would fail here.
    EXPECT_EQ(errors(), std::vector<std::string>(4, message));
    EXPECT_FALSE(widget->hasAnchoredLayout());
    EXPECT_FALSE(widget->isAnchored());
    EXPECT_TRUE(widget->getAnchors().empty());
    EXPECT_EQ(widget->getAnchorType(Fw::AnchorTop), Fw::AnchorNone);

    poll();
    // Drops the four errors from above, so that the final check sees only what the destroyed
    // widget logs.
    logs.clear();
    widget->setFlag(UIWidget::FlagDestroyed, true);
    widget->fill("parent");
    widget->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    EXPECT_TRUE(errors().empty()) << "a destroyed widget ignores anchor requests";
}

TEST_F(GeometryTest, CssLengthsParse)
{
    struct Case
    {
        const char* text;
        bool valid;
        CssLength::Unit unit;
        float value;
    };
    // Surrounding spaces and letter case don't matter, and a bare number counts as pixels. A space
    // inside the number is an error, and so is "infpx", although common float parsers accept
    // "inf". The unit and value of the invalid rows are not compared.
    const Case cases[] = {
        { "auto", true, CssLength::Auto, 0 },
        { " Fit-Content ", true, CssLength::FitContent, 0 },
        { "12px", true, CssLength::Px, 12 },
        { "12.5PX", true, CssLength::Px, 12.5f },
        { "3em", true, CssLength::Em, 3 },
        { "50%", true, CssLength::Percent, 50 },
        { "100", true, CssLength::Px, 100 },
        { "+4px", true, CssLength::Px, 4 },
        { "-3px", true, CssLength::Px, -3 },
        { "px", false, CssLength::Auto, 0 },
        { "", false, CssLength::Auto, 0 },
        { "abc", false, CssLength::Auto, 0 },
        { "12pt", false, CssLength::Auto, 0 },
        { "1 2px", false, CssLength::Auto, 0 },
        { "infpx", false, CssLength::Auto, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CssLength length;
        // A value that no row expects, so that any write by a failed parse shows up.
        length.value = -77;
        EXPECT_EQ(parseCssLength(c.text, length), c.valid);
        if (c.valid) {
            EXPECT_EQ(length.unit, c.unit);
            EXPECT_FLOAT_EQ(length.value, c.value);
            EXPECT_TRUE(length.isSet);
        } else {
            EXPECT_FLOAT_EQ(length.value, -77) << "a rejected text leaves the length alone";
        }
    }
    CssLength size;
    // The same text is a valid length in the table above, so the sign check belongs to
    // parseCssSize alone.
    EXPECT_FALSE(parseCssSize("-3px", size)) << "sizes are not negative";
}

TEST_F(GeometryTest, CssWidthAndHeightSizeOrdinaryWidgets)
{
    auto parent = node("parent", Rect(0, 0, 200, 80));
    parent->setPaddingLeft(20);
    auto widget = child(parent, "w", Rect(5, 5, 10, 10));

    struct Case
    {
        const char* width;
        const char* height;
        Size expected;
    };
    // Percentages refer to the parent's padding rectangle, 180 by 80: 50% gives 90 and 25% gives
    // 20. One em is 16 pixels here. The rows share one widget and their order matters: "auto" and
    // "fit-content" keep the 32 by 24 of the row before.
    const Case cases[] = {
        { "100", "20", { 100, 20 } },
        { "50%", "25%", { 90, 20 } },
        { "2em", "1.5em", { 32, 24 } },
        { "auto", "fit-content", { 32, 24 } },
        { "64PX ", " 8px", { 64, 8 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        widget->setWidth(c.width);
        widget->setHeight(c.height);
        EXPECT_EQ(widget->getSize(), c.expected);
        EXPECT_EQ(widget->getPosition(), Point(5, 5));
    }
    EXPECT_TRUE(errors().empty());

    widget->setWidth("wide");
    widget->setHeight("-4");
    // Rejected texts leave the size and the stored length of the last valid row in place, and each
    // logs one error.
    EXPECT_EQ(widget->getSize(), Size(64, 8));
    EXPECT_EQ(widget->getCssWidth().unit, CssLength::Px);
    EXPECT_EQ(errors(), (std::vector<std::string>{ "invalid CSS length 'wide'", "invalid CSS length '-4'" }));

    // A pixel width follows the size the bounds allow.
    widget->setMaxWidth(50);
    widget->setWidth("80px");
    EXPECT_EQ(widget->getWidth(), 50);
    // The stored length is the clamped 50, not the requested 80, so it agrees with the actual
    // width.
    EXPECT_FLOAT_EQ(widget->getCssWidth().value, 50);
}

}
