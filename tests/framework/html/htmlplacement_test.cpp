// The placement pass: which anchors CSS flow turns into, for inline lines, wrapping, blocks,
// floats, clear, table cells, absolute offsets and explicit placements.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "htmllayoutfixture.h"

namespace {

struct Kid
{
    const char* id;
    DisplayType display;
    int width;
    int height;
    FloatType floatType{ FloatType::None };
    ClearType clear{ ClearType::None };
};

struct Case
{
    const char* name;
    DisplayType parentDisplay;
    int parentWidth;
    Fw::AlignmentFlag parentTextAlign;
    std::vector<Kid> kids;
    // Anchors of each listed child after the flush, as "edge>target.edge" joined by blanks.
    std::map<std::string, std::string> expected;
    std::function<void(const UIWidgetPtr& parent, std::map<std::string, UIWidgetPtr>& kids)> setup{};
};

class PlacementTest : public HtmlLayoutFixture
{
protected:
    std::map<std::string, std::string> place(const Case& c)
    {
        const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
        top->setRect(Rect(0, 0, 1000, 1000));
        const auto parent = htmlWidget(c.parentDisplay, top, "box");
        parent->setWidth(std::to_string(c.parentWidth) + "px");
        parent->setHeight("500px");
        parent->setTextAlign(c.parentTextAlign);
        std::map<std::string, UIWidgetPtr> kids;
        for (const Kid& k : c.kids) {
            const auto kid = htmlWidget(k.display, parent, k.id);
            kid->setWidth(std::to_string(k.width) + "px");
            kid->setHeight(std::to_string(k.height) + "px");
            kid->setFloat(k.floatType);
            kid->setClear(k.clear);
            kids[k.id] = kid;
        }
        if (c.setup)
            c.setup(parent, kids);
        poll();
        std::map<std::string, std::string> result;
        for (const auto& [id, expected] : c.expected) {
            std::string joined;
            for (const auto& a : anchorsOf(kids[id]))
                joined += (joined.empty() ? "" : " ") + a;
            result[id] = joined;
        }
        return result;
    }
};

TEST_F(PlacementTest, FlowBecomesAnchors)
{
    using D = DisplayType;
    const Case cases[] = {
        { "inline siblings join the line of a left-aligned block", D::Block, 300, Fw::AlignLeft,
            { { "a", D::Inline, 50, 20 }, { "b", D::Inline, 50, 20 } },
            { { "a", "left>parent.left top>parent.top" }, { "b", "left>a.right vcenter>a.vcenter" } } },
        { "a right-aligned line hangs on its first widget, tied to the right edge", D::Block, 300, Fw::AlignRight,
            { { "a", D::Inline, 50, 20 }, { "b", D::Inline, 50, 20 } },
            { { "a", "right>parent.right top>parent.top" }, { "b", "left>a.right vcenter>a.vcenter" } } },
        { "an inline widget that does not fit starts a line below the tallest", D::Block, 100, Fw::AlignLeft,
            { { "a", D::Inline, 40, 20 }, { "b", D::Inline, 40, 30 }, { "c", D::Inline, 40, 10 } },
            { { "c", "left>parent.left top>b.bottom" } } },
        { "in a list item a wrapping inline widget goes below the last sibling", D::ListItem, 100, Fw::AlignLeft,
            { { "a", D::Inline, 60, 20 }, { "b", D::Inline, 60, 20 } },
            { { "a", "left>parent.left top>parent.top" }, { "b", "left>parent.left top>a.bottom" } } },
        { "a block after an inline line goes below the line's tallest", D::ListItem, 300, Fw::AlignLeft,
            { { "a", D::Inline, 50, 20 }, { "b", D::Inline, 50, 40 }, { "c", D::Inline, 50, 30 }, { "d", D::Block, 300, 10 } },
            { { "b", "left>a.right top>a.top" }, { "d", "left>parent.left top>b.bottom" } } },
        { "blocks stack", D::ListItem, 300, Fw::AlignLeft,
            { { "a", D::Block, 300, 20 }, { "b", D::Block, 300, 20 } },
            { { "a", "left>parent.left top>parent.top" }, { "b", "left>parent.left top>a.bottom" } } },
        { "clear both goes below the lower float", D::Block, 300, Fw::AlignLeft,
            { { "l", D::Block, 50, 50, FloatType::Left }, { "r", D::Block, 50, 80, FloatType::Right },
                { "c", D::Block, 300, 10, FloatType::None, ClearType::Both } },
            { { "l", "left>parent.left top>parent.top" }, { "r", "right>parent.right top>parent.top" }, { "c", "top>r.bottom left>l.right right>parent.right" } } },
        { "a right float after a block after a left float lines up with the block", D::Block, 300, Fw::AlignLeft,
            { { "l", D::Block, 50, 50, FloatType::Left }, { "b", D::Block, 100, 20 }, { "r", D::Block, 50, 20, FloatType::InlineEnd } },
            { { "b", "left>l.right right>parent.right top>parent.top" }, { "r", "right>parent.right top>b.top" } } },
        { "left floats line up", D::Block, 300, Fw::AlignLeft,
            { { "l1", D::Block, 50, 50, FloatType::Left }, { "l2", D::Block, 50, 50, FloatType::InlineStart } },
            { { "l2", "left>l1.right top>l1.top" } } },
        { "floats are ignored in a flex parent", D::Flex, 300, Fw::AlignLeft,
            { { "a", D::Block, 50, 50, FloatType::Left } }, { { "a", "" } } },
        { "grid children go in a row", D::Grid, 300, Fw::AlignLeft,
            { { "a", D::Block, 50, 50 }, { "b", D::Block, 50, 50 } },
            { { "a", "left>parent.left top>parent.top" }, { "b", "left>a.right top>a.top" } } },
        { "table rows stack and cells sit side by side", D::Table, 300, Fw::AlignLeft,
            { { "cap", D::TableCaption, 300, 20 }, { "r1", D::TableRow, 300, 20 }, { "r2", D::TableRow, 300, 20 } },
            { { "cap", "left>parent.left right>parent.right top>parent.top" },
                { "r1", "left>parent.left right>parent.right top>cap.bottom" },
                { "r2", "left>parent.left right>parent.right top>r1.bottom" } } },
        { "cells of a row", D::TableRow, 300, Fw::AlignLeft,
            { { "c1", D::TableCell, 50, 20 }, { "c2", D::TableCell, 50, 20 } },
            { { "c1", "top>parent.top left>parent.left" }, { "c2", "top>parent.top left>c1.right" } } },
        { "a single child of a middle-aligned cell is centred vertically", D::TableCell, 300, Fw::AlignLeft,
            { { "a", D::Block, 50, 20 } }, { { "a", "left>parent.left vcenter>parent.vcenter" } },
            [](const UIWidgetPtr& parent, auto&) { parent->getHtmlNode()->inlineStyle["vertical-align"] = "middle"; } },
        { "with a following sibling the first child of a middle cell is on top", D::TableCell, 300, Fw::AlignLeft,
            { { "a", D::Block, 50, 20 }, { "b", D::Block, 50, 20 } },
            { { "a", "hcenter>parent.hcenter top>parent.top" }, { "b", "hcenter>parent.hcenter top>a.bottom" } },
            [](const UIWidgetPtr& parent, auto&) {
                parent->getHtmlNode()->inlineStyle["vertical-align"] = "middle";
                parent->getHtmlNode()->inlineStyle["text-align"] = "center";
            } },
        { "an absolute widget is anchored to the sides whose offsets are set", D::Block, 300, Fw::AlignLeft,
            { { "a", D::Block, 50, 20 } }, { { "a", "right>parent.right bottom>parent.bottom" } },
            [](const UIWidgetPtr&, auto& kids) {
                kids["a"]->setPositionType(PositionType::Absolute);
                kids["a"]->setCssOffset("right", "5px");
                kids["a"]->setCssOffset("bottom", "5px");
            } },
        { "a placement overrides CSS", D::Block, 300, Fw::AlignLeft,
            { { "a", D::Inline, 50, 20 }, { "b", D::Block, 50, 20, FloatType::Left } },
            { { "b", "vcenter>parent.vcenter hcenter>parent.hcenter" } },
            [](const UIWidgetPtr&, auto& kids) { kids["b"]->setPlacement("center"); } },
        { "justify-items places blocks of a block parent", D::Block, 300, Fw::AlignLeft,
            { { "a", D::Block, 50, 20 }, { "b", D::Block, 50, 20 } },
            { { "a", "hcenter>parent.hcenter top>parent.top" }, { "b", "hcenter>parent.hcenter top>a.bottom" } },
            [](const UIWidgetPtr& parent, auto&) { parent->setJustifyItems(JustifyItemsType::Center); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place(c), c.expected);
    }
}

TEST_F(PlacementTest, TheAnchorsAreReplacedNotAddedOnEveryRelayout)
{
    const auto parent = htmlWidget(DisplayType::ListItem, nullptr, "box");
    const auto a = htmlWidget(DisplayType::Block, parent, "a");
    const auto b = htmlWidget(DisplayType::Block, parent, "b");
    poll();
    for (int i = 0; i < 3; ++i) {
        b->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
        poll();
    }
    EXPECT_THAT(anchorsOf(b), testing::ElementsAre("left>parent.left", "top>a.bottom"));
    // Hidden widgets lose their anchors and do not count as the previous sibling.
    a->setDisplay(DisplayType::None);
    poll();
    EXPECT_THAT(anchorsOf(a), testing::IsEmpty());
    EXPECT_THAT(anchorsOf(b), testing::ElementsAre("left>parent.left", "top>parent.top"));
}

// Placing again with the same anchors still runs the parent's layout when a sibling moved since
// its last run: the widget stands right at once, not only after the deferred run.
TEST_F(PlacementTest, TheSameAnchorsStillFollowASiblingThatMovedMeanwhile)
{
    const auto parent = htmlWidget(DisplayType::ListItem, nullptr, "box");
    const auto a = htmlWidget(DisplayType::Block, parent, "a");
    const auto b = htmlWidget(DisplayType::Block, parent, "b");
    poll();
    ASSERT_THAT(anchorsOf(b), testing::ElementsAre("left>parent.left", "top>a.bottom"));

    const Rect moved(a->getX(), a->getY(), a->getWidth(), a->getHeight() + 40);
    a->setRect(moved);
    b->updateHtmlLayout();
    EXPECT_EQ(b->getY(), moved.bottom() + 1);
    EXPECT_THAT(anchorsOf(b), testing::ElementsAre("left>parent.left", "top>a.bottom"));

    // Nothing moved since: the same anchors leave everything where it is.
    const Rect before = b->getRect();
    b->updateHtmlLayout();
    EXPECT_EQ(b->getRect(), before);
}

// A width change of the top reaches the sections in one batch of the size pass and their items
// in the next; the items are centred by their own new width. Once the flush is over every widget
// stands where the final sizes put it: no placement from the first batch is left for a later
// event to correct.
TEST_F(PlacementTest, AfterOneFlushEveryWidgetStandsWhereItsFinalSizesPutIt)
{
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    std::vector<UIWidgetPtr> sections;
    std::vector<UIWidgetPtr> items;
    for (int s = 0; s < 2; ++s) {
        sections.push_back(htmlWidget(DisplayType::Block, top, "s" + std::to_string(s)));
        sections.back()->setWidth("auto");
        for (int i = 0; i < 3; ++i) {
            const auto item = htmlWidget(DisplayType::Block, sections.back(), "s" + std::to_string(s) + "i" + std::to_string(i));
            item->setWidth("50%");
            item->setHeight("10px");
            item->setMarginLeftAuto();
            item->setMarginRightAuto();
            items.push_back(item);
        }
    }
    top->setRect(Rect(0, 0, 800, 1000));
    poll();
    for (const auto& item : items) {
        ASSERT_EQ(item->getWidth(), 400) << item->getId();
        ASSERT_EQ(item->getX(), 200) << item->getId();
    }

    for (const int width : { 600, 1000 }) {
        SCOPED_TRACE(width);
        top->setRect(Rect(0, 0, width, 1000));
        HtmlLayout::flushUpdates();
        std::vector<Rect> settled;
        for (const auto& section : sections)
            EXPECT_EQ(section->getWidth(), width) << section->getId();
        for (const auto& item : items) {
            EXPECT_EQ(item->getWidth(), width / 2) << item->getId();
            EXPECT_EQ(item->getX(), width / 4) << item->getId();
            settled.push_back(item->getRect());
        }
        poll();
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->getRect(), settled[i]) << items[i]->getId();
    }
}

// Past 32,767 children (more than 16 bits count), siblings placed one after
// another still flow as in a short list: the line after the long run of blocks wraps below its
// tallest box, and joins up again once the parent is wide enough; a float and a clearing block
// after it find the float before them.
TEST_F(PlacementTest, SiblingsPastTheChildIndexRangeFlowAsInAShortList)
{
    constexpr int BLOCKS = 33000;
    const auto parent = htmlWidget(DisplayType::Block, nullptr, "box");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setTextAlign(Fw::AlignLeft);
    // Sized once all are in, as a page's sheet sizes them.
    std::vector<std::pair<UIWidgetPtr, Size>> sizes;
    const auto kid = [&](DisplayType display, const std::string& id, int width, int height) {
        sizes.emplace_back(htmlWidget(display, parent, id), Size(width, height));
        return sizes.back().first;
    };
    for (int i = 0; i < BLOCKS; ++i)
        kid(DisplayType::Block, "f" + std::to_string(i), 100, 1);
    const auto a = kid(DisplayType::Inline, "a", 40, 20);
    const auto b = kid(DisplayType::Inline, "b", 40, 30);
    const auto c = kid(DisplayType::Inline, "c", 40, 10);
    const auto l = kid(DisplayType::Block, "l", 30, 5);
    l->setFloat(FloatType::Left);
    const auto d = kid(DisplayType::Block, "d", 100, 5);
    d->setClear(ClearType::Left);
    for (const auto& [widget, size] : sizes) {
        widget->setWidth(std::to_string(size.width()) + "px");
        widget->setHeight(std::to_string(size.height()) + "px");
    }
    poll();
    ASSERT_GT(parent->getChildCount(), 32767);

    EXPECT_THAT(anchorsOf(a), testing::ElementsAre("left>parent.left", "top>f32999.bottom"));
    EXPECT_THAT(anchorsOf(b), testing::ElementsAre("left>a.right", "vcenter>a.vcenter"));
    EXPECT_THAT(anchorsOf(c), testing::ElementsAre("left>parent.left", "top>b.bottom"));
    EXPECT_THAT(anchorsOf(l), testing::ElementsAre("left>parent.left", "top>parent.top"));
    EXPECT_THAT(anchorsOf(d), testing::ElementsAre("top>l.bottom", "left>parent.left"));
    // The line's boxes are centred on it, as in a short list: the first is 5 lower than the
    // line's top, half the difference to the tallest box.
    EXPECT_EQ(a->getY(), BLOCKS + (30 - 20) / 2);
    EXPECT_EQ(c->getY(), b->getRect().bottom() + 1);

    // Wide enough for the whole line: the relayout ties the third box to the second.
    parent->setRect(Rect(0, 0, 200, 100));
    for (const auto& kid : { a, b, c })
        kid->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
    poll();
    EXPECT_THAT(anchorsOf(c), testing::ElementsAre("left>b.right", "vcenter>b.vcenter"));
    EXPECT_EQ(c->getX(), 80);
}

} // namespace
