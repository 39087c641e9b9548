// The flex layout: lines, growing and shrinking, gaps, alignment on both axes, reversed
// directions, order, containers sized by their content, nesting and degenerate input.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/gltestsupport.h"
#include "framework/ui/uifixture.h"
#include "support/csspx.h"

namespace {

// Tests build a container, add items, call layoutFlex() directly and compare the resulting
// rectangles, given as x, y, width and height.
class FlexLayoutTest : public UIFixture
{
protected:
    // Only boxes made by container() are recorded; widgets added below them are not listed
    // separately.
    void TearDown() override
    {
        // Parents and children hold each other until destroyed.
        for (const auto& root : m_roots)
            root->destroy();
        m_roots.clear();
        UIFixture::TearDown();
    }

    // A flex container at (0, 0) with a pixel width and height (0 or less: auto).
    UIWidgetPtr container(int width, int height, FlexDirection direction = FlexDirection::Row)
    {
        auto box = make();
        box->setDisplay(DisplayType::Flex);
        box->setFlexDirection(direction);
        // The rectangle gets the starting size in addition to the CSS size set below. With an auto
        // size it starts at 0 and the layout has to work out the rest.
        box->setRect(Rect(0, 0, std::max(width, 0), std::max(height, 0)));
        if (width > 0)
            box->setWidth(px(width));
        if (height > 0)
            box->setHeight(px(height));
        m_roots.push_back(box);
        return box;
    }

    // An item with a pixel basis and a pixel height (auto, so stretchable, when negative).
    static UIWidgetPtr item(const UIWidgetPtr& parent, float basis, int height = 20)
    {
        auto child = make();
        child->setFlexBasis({ FlexBasis::Px, basis });
        // A height of 0 still counts as a fixed pixel height; only a negative one leaves it auto.
        // In a column the basis is the height, so column tests pass -1 here.
        if (height >= 0)
            child->setHeight(px(height));
        parent->addChild(child);
        return child;
    }

    // The rectangles come in child order, not in the order the items appear on screen. Cases with
    // reversed directions or an order property depend on that.
    static std::vector<Rect> childRects(const UIWidgetPtr& parent)
    {
        std::vector<Rect> rects;
        for (const auto& child : parent->getChildren())
            rects.push_back(child->getRect());
        return rects;
    }

    std::vector<UIWidgetPtr> m_roots;
};

using Build = std::function<void(UIWidget& box, const std::vector<UIWidgetPtr>& items)>;

// One row test: an item is made for each basis, build adjusts them, and expected lists one
// rectangle per item in child order.
struct RowCase
{
    std::string name;
    std::vector<float> bases;
    // Runs after the items were added and before the layout, so it can change both the container
    // and its items.
    Build build;
    std::vector<Rect> expected;
    // The justify cases use 130 instead, which leaves 30 pixels free beside two items of 50.
    int width{ 300 };
};

} // namespace

// Rows of a 300 × 100 container (unless stated), items 20 pixels high.
TEST_F(FlexLayoutTest, RowsGrowShrinkWrapAndJustify)
{
    // Items shrink by default, with the factor multiplied by the basis. Bases 100 and 300 are 100
    // too wide for 300 and give up 25 and 75, ending at 75 and 225. With bases of 200 and factors
    // 1 and 3 the loss is also 25 and 75, ending at 175 and 125.
    const std::vector<RowCase> cases = {
        { "grow by factors", { 50, 50, 50 },
            [](UIWidget&, const auto& items) {
                // 150 of the 300 pixels are free and are shared 1 to 2: 50 + 50 = 100 and 50 + 100
                // = 150. The third item has no grow factor and stays at 50.
                items[0]->setFlexGrow(1);
                items[1]->setFlexGrow(2);
            },
            { Rect(0, 0, 100, 20), Rect(100, 0, 150, 20), Rect(250, 0, 50, 20) } },
        { "grow freezes at the maximum and hands on the rest", { 50, 50, 50 },
            [](UIWidget&, const auto& items) {
                items[0]->setFlexGrow(1);
                items[1]->setFlexGrow(2);
                // The plain share would make this item 100 wide. It stops at 60, and the 140
                // pixels still free all go to the second item, 50 + 140 = 190.
                items[0]->setMaxWidth(60);
            },
            { Rect(0, 0, 60, 20), Rect(60, 0, 190, 20), Rect(250, 0, 50, 20) } },
        { "shrink weighted by basis", { 100, 300 }, [](UIWidget&, const auto&) {}, { Rect(0, 0, 75, 20), Rect(75, 0, 225, 20) } },
        { "shrink weighted by factor", { 200, 200 }, [](UIWidget&, const auto& items) { items[1]->setFlexShrink(3); },
            { Rect(0, 0, 175, 20), Rect(175, 0, 125, 20) } },
        { "shrink freezes at the minimum and takes the rest elsewhere", { 200, 200 },
            [](UIWidget&, const auto& items) {
                items[1]->setFlexShrink(3);
                // Factor 3 alone would take this item down to 125. It stops at 150, giving up 50,
                // and the other item has to lose the remaining 50 as well.
                items[1]->setMinWidth(150);
            },
            { Rect(0, 0, 150, 20), Rect(150, 0, 150, 20) } },
        { "no shrinking without shrink factors", { 200, 200 },
            [](UIWidget&, const auto& items) {
                // The items keep their 400 pixels and run past the right edge of the container.
                items[0]->setFlexShrink(0);
                items[1]->setFlexShrink(0);
            },
            { Rect(0, 0, 200, 20), Rect(200, 0, 200, 20) } },
        { "column gap between items", { 50, 50, 50 }, [](UIWidget& box, const auto&) { box.setGap(7, 10); },
            { Rect(0, 0, 50, 20), Rect(60, 0, 50, 20), Rect(120, 0, 50, 20) } },
        { "wrap forgives half a pixel", { 100, 100, 100.4f }, [](UIWidget& box, const auto&) { box.setFlexWrap(FlexWrap::Wrap); },
            { Rect(0, 0, 100, 20), Rect(100, 0, 100, 20), Rect(200, 0, 100, 20) } },
        // Two lines of 20 share the 60 pixels left over (align-content stretch).
        { "wrap breaks beyond half a pixel", { 100, 100, 100.6f }, [](UIWidget& box, const auto&) { box.setFlexWrap(FlexWrap::Wrap); },
            { Rect(0, 0, 100, 20), Rect(100, 0, 100, 20), Rect(0, 50, 101, 20) } },
        { "wrap counts the gap before an item", { 100, 100, 90 },
            [](UIWidget& box, const auto&) {
                // 100 + 10 + 100 + 10 + 90 = 310 does not fit into 300, whereas the items alone
                // would with 290. The second line starts at 20 + 5 = 25, as align-content start
                // keeps the lines packed.
                box.setFlexWrap(FlexWrap::Wrap);
                box.setAlignContent(AlignContent::Start);
                box.setGap(5, 10);
            },
            { Rect(0, 0, 100, 20), Rect(110, 0, 100, 20), Rect(0, 25, 90, 20) } },
        { "justify end", { 50, 50 }, [](UIWidget& box, const auto&) { box.setJustifyContent(JustifyContent::End); },
            { Rect(30, 0, 50, 20), Rect(80, 0, 50, 20) }, 130 },
        { "justify centre", { 50, 50 }, [](UIWidget& box, const auto&) { box.setJustifyContent(JustifyContent::Center); },
            { Rect(15, 0, 50, 20), Rect(65, 0, 50, 20) }, 130 },
        { "justify space between", { 50, 50 }, [](UIWidget& box, const auto&) { box.setJustifyContent(JustifyContent::SpaceBetween); },
            { Rect(0, 0, 50, 20), Rect(80, 0, 50, 20) }, 130 },
        { "space between with one item starts", { 50 }, [](UIWidget& box, const auto&) { box.setJustifyContent(JustifyContent::SpaceBetween); },
            { Rect(0, 0, 50, 20) }, 130 },
        // 7.5 before, 15 between: positions round half away from zero.
        { "justify space around", { 50, 50 }, [](UIWidget& box, const auto&) { box.setJustifyContent(JustifyContent::SpaceAround); },
            { Rect(8, 0, 50, 20), Rect(73, 0, 50, 20) }, 130 },
        { "justify space evenly", { 50, 50 }, [](UIWidget& box, const auto&) { box.setJustifyContent(JustifyContent::SpaceEvenly); },
            { Rect(10, 0, 50, 20), Rect(70, 0, 50, 20) }, 130 },
        { "justify end with a gap", { 50, 50 },
            [](UIWidget& box, const auto&) {
                // The gap counts as used space: 130 - (50 + 10 + 50) leaves 20 in front of the
                // first item.
                box.setJustifyContent(JustifyContent::End);
                box.setColumnGap(10);
            },
            { Rect(20, 0, 50, 20), Rect(80, 0, 50, 20) }, 130 },
        { "row-reverse starts at the right end", { 50, 50 }, [](UIWidget& box, const auto&) { box.setFlexDirection(FlexDirection::RowReverse); },
            { Rect(250, 0, 50, 20), Rect(200, 0, 50, 20) } },
        { "row-reverse keeps each item's own margins", { 50, 50 },
            [](UIWidget& box, const auto& items) {
                // The first item fills 250 to 300. Its left margin of 5 stays on its left side,
                // now facing the second item, which therefore starts at 300 - 50 - 5 - 50 = 195.
                box.setFlexDirection(FlexDirection::RowReverse);
                items[0]->setMarginLeft(5);
            },
            { Rect(250, 0, 50, 20), Rect(195, 0, 50, 20) } },
        { "row-reverse with justify end starts at the left", { 50, 50 },
            [](UIWidget& box, const auto&) {
                // The end of a reversed row is its left edge, so the last item sits at 0 and the
                // first one next to it at 50.
                box.setFlexDirection(FlexDirection::RowReverse);
                box.setJustifyContent(JustifyContent::End);
            },
            { Rect(50, 0, 50, 20), Rect(0, 0, 50, 20) } },
        { "lower order first, ties in child order", { 10, 20, 30, 40 },
            [](UIWidget&, const auto& items) {
                // The placing order becomes second, fourth, third, first, with widths 20, 40, 30
                // and 10 and left edges 0, 20, 60 and 90. The expected rectangles are still listed
                // in child order.
                items[1]->setOrder(-1);
                items[3]->setOrder(-1);
                items[0]->setOrder(2);
            },
            { Rect(90, 0, 10, 20), Rect(0, 0, 20, 20), Rect(60, 0, 30, 20), Rect(20, 0, 40, 20) } },
        { "an automatic margin takes the free space", { 50, 50 }, [](UIWidget&, const auto& items) { items[1]->setMarginLeftAuto(); },
            { Rect(0, 0, 50, 20), Rect(250, 0, 50, 20) } },
        { "margins and paddings move the items", { 50, 50 },
            [](UIWidget& box, const auto& items) {
                // The first item starts at 10 + 3 = 13, the second at 13 + 50 + 5 = 68. The second
                // is moved down by its own top margin only, 4 + 6 = 10.
                box.setPaddingLeft(10);
                box.setPaddingTop(4);
                items[0]->setMarginLeft(3);
                items[0]->setMarginRight(5);
                items[1]->setMarginTop(6);
            },
            { Rect(13, 4, 50, 20), Rect(68, 10, 50, 20) } },
        { "percent basis of the inner size", { 0, 0 },
            [](UIWidget&, const auto& items) {
                // The bases of 0 in the table only create two items; here they become 25 and 50
                // percent of 300, which is 75 and 150.
                items[0]->setFlexBasis({ FlexBasis::Percent, 25 });
                items[1]->setFlexBasis({ FlexBasis::Percent, 50 });
            },
            { Rect(0, 0, 75, 20), Rect(75, 0, 150, 20) } },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new container for each case, so no property carries over into the next one.
        auto box = container(c.width, 100);
        std::vector<UIWidgetPtr> items;
        for (const float basis : c.bases)
            items.push_back(item(box, basis));
        c.build(*box, items);
        box->layoutFlex();
        // Compares the number of children as well as each rectangle, in child order.
        EXPECT_THAT(childRects(box), ::testing::ElementsAreArray(c.expected));
    }
}

TEST_F(FlexLayoutTest, ItemsAlignOnTheCrossAxis)
{
    struct Case
    {
        AlignItems items;
        // Auto leaves the choice to the container's align-items; the other values override it.
        AlignSelf self;
        int height; // negative: auto, so stretchable
        Rect expected;
    };
    // The margins take 15 of the 100 pixels, so a stretched item is 85 high and an end-aligned one
    // starts at 100 - 10 - 20 = 70. Stretching needs an auto height: with 20 pixels set, the item
    // keeps them. An empty item with an auto height that is not stretched ends up 0 high.
    const std::vector<Case> cases = {
        { AlignItems::Stretch, AlignSelf::Auto, 20, Rect(0, 5, 50, 20) },
        { AlignItems::Stretch, AlignSelf::Auto, -1, Rect(0, 5, 50, 85) },
        { AlignItems::Start, AlignSelf::Auto, -1, Rect(0, 5, 50, 0) },
        { AlignItems::End, AlignSelf::Auto, 20, Rect(0, 70, 50, 20) },
        // 5 + (100 - 20 - 15) / 2 = 37.5, rounded away from zero.
        { AlignItems::Center, AlignSelf::Auto, 20, Rect(0, 38, 50, 20) },
        { AlignItems::Baseline, AlignSelf::Auto, 20, Rect(0, 5, 50, 20) },
        { AlignItems::End, AlignSelf::Start, 20, Rect(0, 5, 50, 20) },
        { AlignItems::Start, AlignSelf::End, 20, Rect(0, 70, 50, 20) },
        { AlignItems::Start, AlignSelf::Center, 20, Rect(0, 38, 50, 20) },
        { AlignItems::Start, AlignSelf::Stretch, -1, Rect(0, 5, 50, 85) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "align-items " << int(c.items) << ", align-self " << int(c.self) << ", height " << c.height);
        auto box = container(300, 100);
        box->setAlignItems(c.items);
        auto child = item(box, 50, c.height);
        child->setAlignSelf(c.self);
        // Cross margins: 5 above, 10 below.
        child->setMarginTop(5);
        child->setMarginBottom(10);
        box->layoutFlex();
        EXPECT_EQ(child->getRect(), c.expected);
    }
}

TEST_F(FlexLayoutTest, LinesAlignOnTheCrossAxis)
{
    // Two lines of 20 in 100 pixels: 60 to place.
    struct Case
    {
        AlignContent align;
        FlexWrap wrap;
        int firstTop;
        int secondTop;
    };
    const std::vector<Case> cases = {
        { AlignContent::Stretch, FlexWrap::Wrap, 0, 50 },
        { AlignContent::Start, FlexWrap::Wrap, 0, 20 },
        { AlignContent::End, FlexWrap::Wrap, 60, 80 },
        { AlignContent::Center, FlexWrap::Wrap, 30, 50 },
        { AlignContent::SpaceBetween, FlexWrap::Wrap, 0, 80 },
        { AlignContent::SpaceAround, FlexWrap::Wrap, 15, 65 },
        { AlignContent::SpaceEvenly, FlexWrap::Wrap, 20, 60 },
        { AlignContent::Start, FlexWrap::WrapReverse, 20, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "align-content " << int(c.align) << ", wrap " << int(c.wrap));
        auto box = container(300, 100);
        box->setFlexWrap(c.wrap);
        box->setAlignContent(c.align);
        // Two items of 200 cannot share a row of 300, so each gets a line of its own. Without a
        // grow factor they stay 200 wide.
        auto first = item(box, 200);
        auto second = item(box, 200);
        box->layoutFlex();
        EXPECT_EQ(first->getRect(), Rect(0, c.firstTop, 200, 20));
        EXPECT_EQ(second->getRect(), Rect(0, c.secondTop, 200, 20));
    }
}

TEST_F(FlexLayoutTest, ColumnsStretchReverseAndSizeThemselves)
{
    // Stretch: the content width less the child's horizontal margins.
    {
        // 200 less paddings of 10 + 10 and margins of 5 + 15 leaves 160, and the left edge is at
        // 10 + 5 = 15.
        auto box = container(200, 300, FlexDirection::Column);
        box->setPaddingLeft(10);
        box->setPaddingRight(10);
        box->setPaddingTop(10);
        auto child = make();
        // There is no basis and no CSS size here. The height of 30 must survive as the size along
        // the column, while the width of 1 must give way to the stretched one.
        child->setRect(Rect(0, 0, 1, 30));
        child->setMarginLeft(5);
        child->setMarginRight(15);
        box->addChild(child);
        box->layoutFlex();
        EXPECT_EQ(child->getRect(), Rect(15, 10, 160, 30));
    }
    // Reversed columns start at the bottom.
    {
        // The first item ends at the bottom edge, 300 - 50 = 250, and the second sits directly
        // above it, 250 - 40 = 210.
        auto box = container(100, 300, FlexDirection::ColumnReverse);
        auto first = item(box, 50, -1);
        auto second = item(box, 40, -1);
        box->layoutFlex();
        EXPECT_EQ(first->getRect(), Rect(0, 250, 100, 50));
        EXPECT_EQ(second->getRect(), Rect(0, 210, 100, 40));
    }
    // An auto-height column takes the height of its items plus its paddings; a row with an
    // auto height the height of its tallest line.
    {
        // 5 + 30 + 4 + 40 + 5 = 84, and the second item starts at 5 + 30 + 4 = 39.
        auto column = container(100, 0, FlexDirection::Column);
        column->setPaddingTop(5);
        column->setPaddingBottom(5);
        column->setRowGap(4);
        item(column, 30, -1);
        item(column, 40, -1);
        column->layoutFlex();
        EXPECT_EQ(column->getHeight(), 84);
        EXPECT_EQ(childRects(column), (std::vector<Rect>{ Rect(0, 5, 100, 30), Rect(0, 39, 100, 40) }));

        // Both items fit on one line, so the taller one sets the height of the container.
        auto row = container(300, 0);
        item(row, 50, 20);
        item(row, 50, 35);
        row->layoutFlex();
        EXPECT_EQ(row->getHeight(), 35);
    }
}

TEST_F(FlexLayoutTest, SkippedChildrenKeepTheirPlaces)
{
    auto box = container(300, 100);
    auto hidden = item(box, 50);
    // A rectangle the layout would never produce here, so any write to it would show. The absolute
    // child gets another one for the same reason.
    hidden->setRect(Rect(7, 7, 5, 5));
    hidden->setDisplay(DisplayType::None);
    auto absolute = item(box, 50);
    absolute->setPositionType(PositionType::Absolute);
    absolute->setRect(Rect(9, 9, 5, 5));
    auto placed = item(box, 50);

    box->layoutFlex();

    EXPECT_EQ(hidden->getRect(), Rect(7, 7, 5, 5));
    EXPECT_EQ(absolute->getRect(), Rect(9, 9, 5, 5));
    // Placed at 0, so the two skipped children before it take up no room either.
    EXPECT_EQ(placed->getRect(), Rect(0, 0, 50, 20));
}

// Empty, tiny and absurd inputs still give rectangles without negative sizes, placed from the
// container's corner on: huge gaps and sizes push items to the end of int's range, never around.
TEST_F(FlexLayoutTest, DegenerateInputGivesEmptyOrFiniteRectangles)
{
    struct Case
    {
        std::string name;
        int width;
        int height;
        // Receives the container and both of its items after they were added and before the
        // layout.
        std::function<void(UIWidget& box, UIWidget& a, UIWidget& b)> build;
    };
    const std::vector<Case> cases = {
        { "zero-size container", 0, 0, [](UIWidget&, UIWidget&, UIWidget&) {} },
        { "zero-size wrapping container", 0, 0, [](UIWidget& box, UIWidget&, UIWidget&) { box.setFlexWrap(FlexWrap::Wrap); } },
        { "negative gaps and factors", 100, 50,
            [](UIWidget& box, UIWidget& a, UIWidget& b) {
                // The setters store 0 for negative gaps and factors, so this case lays out like
                // one with zeros.
                box.setGap(-50, -50);
                a.setFlexGrow(-3);
                b.setFlexShrink(-3);
            } },
        { "huge basis and factors", 100, 50,
            [](UIWidget&, UIWidget& a, UIWidget& b) {
                // Far outside the range of int. Converting such a float to int is undefined in
                // C++, so the size has to be limited before it becomes a rectangle.
                a.setFlexBasis({ FlexBasis::Px, 1e30f });
                a.setFlexGrow(INFINITY);
                b.setFlexShrink(3e38f);
                b.setFlexBasis({ FlexBasis::Px, NAN });
            } },
        { "huge gaps", 100, 50, [](UIWidget& box, UIWidget&, UIWidget&) { box.setGap(2'000'000'000, 2'000'000'000); } },
        { "space distribution with huge gaps", 100, 50,
            [](UIWidget& box, UIWidget&, UIWidget&) {
                // Two such gaps make 4,000,000,000, more than the 2,147,483,647 an int can hold,
                // so positions added up in plain int would overflow.
                box.setFlexWrap(FlexWrap::Wrap);
                box.setGap(2'000'000'000, 2'000'000'000);
                box.setJustifyContent(JustifyContent::SpaceEvenly);
                box.setAlignContent(AlignContent::SpaceAround);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = container(c.width, c.height);
        auto a = item(box, 60, -1);
        auto b = item(box, 60, -1);
        c.build(*box, *a, *b);
        box->layoutFlex();
        // Exact places are not checked. A sum that wrapped around would show up as a negative edge
        // or size.
        for (const auto& child : box->getChildren()) {
            const Rect& r = child->getRect();
            EXPECT_GE(r.width(), 0);
            EXPECT_GE(r.height(), 0);
            EXPECT_GE(r.left(), 0);
            EXPECT_GE(r.top(), 0);
        }
    }

    // Items squeezed into nothing get empty rectangles at their place.
    auto box = container(0, 40);
    // The width of the container is 0, so the item shrinks from 60 to 0 but keeps its fixed height
    // of 20.
    auto a = item(box, 60);
    box->layoutFlex();
    EXPECT_EQ(a->getRect(), Rect(0, 0, 0, 20));
}

// 33 containers, each holding the next and a marker. Sizes and places are already right, so
// only the markers move: the outer 32 place theirs, the innermost never gets to.
TEST_F(FlexLayoutTest, NestingBeyondThirtyTwoContainersIsSkippedWithAWarning)
{
    // One more than the 32 levels the layout goes down.
    constexpr int COUNT = 33;
    std::vector<UIWidgetPtr> boxes{ container(100, 100, FlexDirection::Column) };
    std::vector<UIWidgetPtr> markers;
    for (int i = 0; i < COUNT; ++i) {
        // A reference into the vector: the push_back at the end of the step may move the elements,
        // so box must not be used after it.
        const UIWidgetPtr& box = boxes.back();
        UIWidgetPtr inner;
        // The last box gets a marker but no further box, which makes it the innermost one.
        if (i + 1 < COUNT) {
            inner = make();
            inner->setDisplay(DisplayType::Flex);
            inner->setFlexDirection(FlexDirection::Column);
            // The inner box and the marker need 110 of the 100 pixels in the column. With
            // shrinking allowed, both would change size and the expected places would no longer
            // hold.
            inner->setFlexShrink(0);
            inner->setWidth("100px");
            inner->setHeight("100px");
            box->addChild(inner);
        }
        auto marker = item(box, 10, 10);
        // A fixed width keeps the column from stretching the marker to 100.
        marker->setWidth("10px");
        marker->setFlexShrink(0);
        // Far from any place the layout would choose, so a marker still at 500, 500 was not laid
        // out.
        marker->setRect(Rect(500, 500, 10, 10));
        markers.push_back(marker);
        if (inner)
            boxes.push_back(inner);
    }

    boxes.front()->layoutFlex();

    // All boxes lie at 0, 0, and each marker follows an inner box 100 high, so the same rectangle
    // is expected at all 32 levels.
    for (int i = 0; i + 1 < COUNT; ++i)
        EXPECT_EQ(markers[i]->getRect(), Rect(0, 100, 10, 10)) << "marker " << i;
    EXPECT_EQ(markers.back()->getRect(), Rect(500, 500, 10, 10));
    poll();
    const auto warnings = logged(Fw::LogWarning);
    // Each() accepts an empty list, so without this check a missing warning would go unnoticed.
    ASSERT_FALSE(warnings.empty());
    EXPECT_THAT(warnings, ::testing::Each(::testing::HasSubstr("LayoutFlex: maximum nesting depth (32) exceeded, skipping layout")));

    // The depth is back to 0: the innermost container lays itself out on its own.
    boxes.back()->layoutFlex();
    // This box has no inner box, so its marker goes to the top instead of down to 100.
    EXPECT_EQ(markers.back()->getRect(), Rect(0, 0, 10, 10));
}

// Sizes that depend on the surroundings are recomputed once an item got a new size; fixed
// sizes and hidden subtrees are left alone.
TEST_F(FlexLayoutTest, ResizedItemsMarkTheirDescendantsRelativeSizesForComputing)
{
    auto box = container(300, 100);
    auto resized = item(box, 120, -1);
    // The size before the layout: 80 wide, which makes the 50 percent below come out as 40.
    resized->setRect(Rect(0, 0, 80, 40));
    auto relative = make();
    resized->addChild(relative);
    // Set after the child was added, as the percentage needs a parent to resolve against.
    relative->setWidth("50%");
    relative->setHeight("10px");
    auto hidden = make();
    resized->addChild(hidden);
    hidden->setWidth("50%");
    // Hidden only after its width was computed, so it starts out just like its visible sibling.
    hidden->setDisplay(DisplayType::None);
    // Were the width marked already, the checks after the layout would prove nothing.
    ASSERT_FALSE(relative->getCssWidth().needsComputing);
    ASSERT_EQ(relative->getCssWidth().computed, 40);
    ASSERT_FALSE(hidden->getCssWidth().needsComputing);

    box->layoutFlex();

    EXPECT_EQ(resized->getRect(), Rect(0, 0, 120, 100));
    // The layout only marks the width and clears the old result. It does not yet put 60, half of
    // the new width, in its place.
    EXPECT_TRUE(relative->getCssWidth().needsComputing);
    EXPECT_EQ(relative->getCssWidth().computed, 0);
    // A pixel height does not depend on the parent and stays computed.
    EXPECT_FALSE(relative->getCssHeight().needsComputing);
    EXPECT_FALSE(hidden->getCssWidth().needsComputing);
}

TEST_F(FlexLayoutTest, NestedContainerLaysOutItsItemsInsideItsNewBox)
{
    auto outer = container(300, 100);
    auto spacer = item(outer, 100);
    auto inner = make();
    inner->setDisplay(DisplayType::Flex);
    // Growing from a basis of 0, the inner container takes the 200 pixels beside the spacer. Its
    // auto height is stretched to 100.
    inner->setFlexGrow(1);
    inner->setFlexBasis({ FlexBasis::Px, 0 });
    outer->addChild(inner);
    auto innerItem = item(inner, 30);
    inner->setJustifyContent(JustifyContent::End);

    outer->layoutFlex();

    EXPECT_EQ(spacer->getRect(), Rect(0, 0, 100, 20));
    EXPECT_EQ(inner->getRect(), Rect(100, 0, 200, 100));
    // Rectangles are not relative to the parent: the inner box ends at 100 + 200 = 300, and the
    // item aligned to its end starts at 300 - 30 = 270.
    EXPECT_EQ(innerItem->getRect(), Rect(270, 0, 30, 20));
    // Both containers must have cleared their running state once the outer call returns.
    EXPECT_FALSE(outer->isFlexRunning());
    EXPECT_FALSE(inner->isFlexRunning());
}

// A wrapping row that is itself a stretchable row item takes the height its lines need at the
// width the parent gave it, not the height it had at its width before; an auto-height parent then
// follows it, a parent with a height still stretches it.
TEST_F(FlexLayoutTest, NestedWrappingRowTakesTheHeightOfItsLinesAtItsNewWidth)
{
    struct Case
    {
        std::string name;
        int outerWidth;
        int outerHeight;  // 0: auto
        Rect innerBefore; // as an earlier layout left it
        Rect inner;
        std::vector<Rect> boxes;
        // Equal to the inner height when the outer height is auto, otherwise the fixed height.
        int outerHeightAfter;
    };
    // Two items of 100 need two lines at 150 and one at 300, giving heights of 40 and 20. In the
    // last case the inner box is stretched to 100: the 60 pixels left over are split between the
    // two lines, so each is 50 high and the second item starts at 50.
    const std::vector<Case> cases = {
        { "narrowed: two lines", 150, 0, Rect(0, 0, 200, 20), Rect(0, 0, 150, 40), { Rect(0, 0, 100, 20), Rect(0, 20, 100, 20) }, 40 },
        { "widened: back to one line", 300, 0, Rect(0, 0, 150, 40), Rect(0, 0, 300, 20), { Rect(0, 0, 100, 20), Rect(100, 0, 100, 20) }, 20 },
        { "parent with a height stretches it", 150, 100, Rect(0, 0, 200, 20), Rect(0, 0, 150, 100), { Rect(0, 0, 100, 20), Rect(0, 50, 100, 20) }, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outer = container(c.outerWidth, c.outerHeight);
        auto inner = make();
        inner->setDisplay(DisplayType::Flex);
        inner->setFlexWrap(FlexWrap::Wrap);
        inner->setFlexGrow(1);
        // With basis 0 and grow 1 the inner row gets the full outer width, whatever its old
        // rectangle says.
        inner->setFlexBasis({ FlexBasis::Px, 0 });
        // The outdated size is the point of the test: a layout that took the height from here
        // would return 20 where 40 is needed, or the reverse.
        inner->setRect(c.innerBefore);
        outer->addChild(inner);
        item(inner, 100);
        item(inner, 100);

        outer->layoutFlex();

        EXPECT_EQ(inner->getRect(), c.inner);
        EXPECT_EQ(childRects(inner), c.boxes);
        EXPECT_EQ(outer->getHeight(), c.outerHeightAfter);
    }
}

namespace {

// Coloured items drawn through the foreground pool.
class FlexLayoutDrawTest : public FlexLayoutTest
{
protected:
    void SetUp() override
    {
        FlexLayoutTest::SetUp();
        // If this leaves SetUp early, the pools were never started and m_poolsReady stays false,
        // which TearDown relies on.
        REQUIRE_GL_CONTEXT();
        startPainterAndPools();
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
        m_poolsReady = true;
        // The scissor box also limits glClear, so it is switched off first; otherwise old pixels
        // could remain outside it.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp was left early, so only pools that were really
        // started are stopped. This happens before the base class destroys the widgets.
        if (m_poolsReady)
            stopPainterAndPools();
        FlexLayoutTest::TearDown();
    }

private:
    bool m_poolsReady{ false };
};

} // namespace

TEST_F(FlexLayoutDrawTest, ItemsAreDrawnWhereTheLayoutPutThem)
{
    auto box = container(60, 40);
    // Moved away from 0, 0 so that the container's own position has to show up in the items'
    // places.
    box->setRect(Rect(10, 5, 60, 40));
    box->setPaddingLeft(2);
    box->setPaddingTop(3);
    box->setGap(0, 4);
    box->setAlignItems(AlignItems::Center);
    // Each widget colour is paired with the pixel value expected on screen, in child order.
    const std::vector<std::pair<Color, Rgba>> colours = {
        { Color::red, { 255, 0, 0, 255 } },
        { Color::green, { 0, 255, 0, 255 } },
        { Color::blue, { 0, 0, 255, 255 } },
    };
    for (const auto& [colour, rgba] : colours) {
        auto child = item(box, 10, 8);
        child->setBackgroundColor(colour);
    }
    // The three items and two gaps use 38 of the 58 pixels; the middle item takes the other 20 and
    // becomes 30 wide.
    box->getChildren()[1]->setFlexGrow(1);
    box->layoutFlex();

    // Inner box 58 × 37 at (12, 8): 10 + 4 + 30 + 4 + 10, items centred 14.5 → 15 down.
    const std::vector<Rect> expected = { Rect(12, 23, 10, 8), Rect(26, 23, 30, 8), Rect(60, 23, 10, 8) };
    // The expected picture is painted from these rectangles, so the test stops here if the layout
    // differs.
    ASSERT_EQ(childRects(box), expected);

    g_drawPool.preDraw(
        DrawPoolType::FOREGROUND, [&] { box->draw(Rect(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT), DrawPoolType::FOREGROUND); }, nullptr,
        Rect(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT), Rect(), Color::alpha);
    g_drawPool.draw();

    // Starts out in the same opaque black that SetUp clears the screen to, so anything drawn
    // outside the items is a difference.
    Picture picture(GlTestContext::WIDTH, GlTestContext::HEIGHT, { 0, 0, 0, 255 });
    // right() and bottom() are the last column and row inside the rectangle, hence <=: the first
    // item covers x 12 to 21 and y 23 to 30.
    for (size_t i = 0; i < expected.size(); ++i)
        for (int y = expected[i].top(); y <= expected[i].bottom(); ++y)
            for (int x = expected[i].left(); x <= expected[i].right(); ++x)
                picture.at(x, y) = colours[i].second;
    EXPECT_PICTURE(Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT), picture, 2, false);
}
