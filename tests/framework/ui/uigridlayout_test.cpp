// The grid layout: cells, spacing, flow, column and line counts, fit children and its style
// settings.
#include <functional>
#include <vector>

#include "framework/ui/uiboxlayoutfixture.h"
#include "framework/ui/uigridlayout.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

using UIGridLayoutTest = UIBoxLayoutFixture;

TEST_F(UIGridLayoutTest, PlacesVisibleChildrenIntoCellsRowByRow)
{
    struct Case
    {
        const char* name;
        int children;
        // Runs while updates are disabled and the children already belong to the parent, so its
        // setters and margins take effect together in the single run that follows.
        std::function<void(UIWidget& parent, UIGridLayout&, const std::vector<UIWidgetPtr>&)> setup;
        // Rect(): where the child was before the layout came.
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        // Defaults: one column of 16 × 16 cells.
        { "defaults", 2, [](UIWidget&, UIGridLayout&, const std::vector<UIWidgetPtr>&) {}, { Rect(10, 10, 16, 16), Rect(10, 26, 16, 16) } },
        { "cells, spacing and columns", 4,
            [](UIWidget&, UIGridLayout& l, const std::vector<UIWidgetPtr>&) {
                // Columns step by 20 + 2, giving x = 10, 32 and 54. The fourth child wraps to y =
                // 10 + 10 + 2 = 22.
                l.setCellSize(Size(20, 10));
                l.setCellSpacing(2);
                l.setNumColumns(3);
            },
            { Rect(10, 10, 20, 10), Rect(32, 10, 20, 10), Rect(54, 10, 20, 10), Rect(10, 22, 20, 10) } },
        // Padding 5 and virtual offset (1, 2); the second child's margins shrink its cell.
        { "margins, paddings and virtual offset", 2,
            [](UIWidget& p, UIGridLayout& l, const std::vector<UIWidgetPtr>& c) {
                // The padding pushes the first cell in and the offset pulls it back: x = 10 + 5 -
                // 1 = 14, y = 10 + 5 - 2 = 13. The second cell covers 34 to 53 by 13 to 24, edges
                // included. Its margins cut that to left 38, top 14, right 51, bottom 21.
                setPadding(p, 5);
                p.setVirtualOffset(Point(1, 2));
                l.setCellWidth(20);
                l.setCellHeight(12);
                l.setNumColumns(2);
                c[1]->setMarginTop(1);
                c[1]->setMarginRight(2);
                c[1]->setMarginBottom(3);
                c[1]->setMarginLeft(4);
            },
            { Rect(14, 13, 20, 12), Rect::fromEdges(38, 14, 51, 21) } },
        { "hidden child takes no cell", 3,
            [](UIWidget&, UIGridLayout& l, const std::vector<UIWidgetPtr>& c) {
                // With two columns, a cell reserved for the hidden child would push the last child
                // to a second row; instead both visible children share the first.
                l.setNumColumns(2);
                c[0]->hide();
            },
            { Rect(), Rect(10, 10, 16, 16), Rect(26, 10, 16, 16) } },
        // 3 columns of 30 in a content width of 100: the 10 pixels left are shared out.
        { "auto spacing", 4,
            [](UIWidget&, UIGridLayout& l, const std::vector<UIWidgetPtr>&) {
                // Two gaps share the 10 pixels, 5 each, so x = 10, 45 and 80. The same gap
                // separates the rows: 10 + 10 + 5 = 25.
                l.applyStyle(UIBoxLayoutFixture::layoutNode("", { { "cell-size", "30 10" }, { "num-columns", "3" }, { "auto-spacing", "true" } }));
            },
            { Rect(10, 10, 30, 10), Rect(45, 10, 30, 10), Rect(80, 10, 30, 10), Rect(10, 25, 30, 10) } },
        // 2 lines of 3 columns: the seventh child stays where it was.
        { "line count", 7,
            [](UIWidget&, UIGridLayout& l, const std::vector<UIWidgetPtr>&) {
                l.setNumColumns(3);
                l.setNumLines(2);
            },
            { Rect(10, 10, 16, 16), Rect(26, 10, 16, 16), Rect(42, 10, 16, 16), Rect(10, 26, 16, 16), Rect(26, 26, 16, 16),
                Rect(42, 26, 16, 16), Rect() } },
        { "zero columns count as one", 2, [](UIWidget&, UIGridLayout& l, const std::vector<UIWidgetPtr>&) { l.setNumColumns(0); },
            { Rect(10, 10, 16, 16), Rect(10, 26, 16, 16) } },
        { "zero columns with a line limit", 3,
            [](UIWidget&, UIGridLayout& l, const std::vector<UIWidgetPtr>&) {
                // The zero must act as one column in the line limit too: 1 × 2 cells hold two
                // children, and the third keeps its rectangle.
                l.setNumColumns(0);
                l.setNumLines(2);
            },
            { Rect(10, 10, 16, 16), Rect(10, 26, 16, 16), Rect() } },
    };
    for (const auto& c : cases) {
        // The test framework has already set up once before the body, so each case tears down
        // first to get a fresh parent. The last case is left for the framework's own TearDown.
        TearDown();
        SetUp();
        const auto children = addChildren(c.children, Size(5, 5));
        auto layout = std::make_shared<UIGridLayout>(parent);
        // Disabled before the layout is attached, which is why install() is not used here: a run
        // during attaching or setup would move children before their rectangles are recorded
        // below.
        layout->disableUpdates();
        parent->setLayout(layout);
        c.setup(*parent, *layout, children);
        std::vector<Rect> before;
        for (const auto& child : children)
            before.push_back(child->getRect());
        // Enabling lowers the disable counter but starts no run, hence the explicit update().
        layout->enableUpdates();
        layout->update();
        // An invalid expected rectangle stands for "not moved" and is compared with the one
        // recorded before the run.
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i]->getRect(), c.expected[i].isValid() ? c.expected[i] : before[i]) << c.name << ", child " << i;
    }
}

TEST_F(UIGridLayoutTest, FlowFitsColumnsToTheWidthAndCountsLines)
{
    const auto children = addChildren(5, Size(5, 5));
    // Hidden to show that flow counts it: four visible children in two columns would make 2 lines,
    // not 3.
    children[4]->hide();
    auto layout = install<UIGridLayout>();
    layout->setCellSpacing(4);
    layout->setCellSize(Size(32, 8));
    layout->setNumLines(1);
    layout->setFlow(true);

    // (100 + 4) / 36 columns; 5 children, hidden ones counted, make 3 lines.
    EXPECT_EQ(layout->getNumColumns(), 2);
    // The count replaces the limit of 1 set above; with that limit still in force, the fourth
    // child would not reach the second row.
    EXPECT_EQ(layout->getNumLines(), 3);
    EXPECT_EQ(children[1]->getRect(), Rect(46, 10, 32, 8));
    EXPECT_EQ(children[3]->getRect(), Rect(46, 22, 32, 8));

    // Each run counts again.
    parent->resize(150, 100);
    // Now (150 + 4) / 36 gives 4 columns, and 5 children need 2 lines. The fourth child ends the
    // first row at x = 10 + 3 × 36 = 118.
    layout->update();
    EXPECT_EQ(layout->getNumColumns(), 4);
    EXPECT_EQ(layout->getNumLines(), 2);
    EXPECT_EQ(children[3]->getRect(), Rect(118, 10, 32, 8));

    // A cell wider than the content uses one column and keeps the stored counts.
    layout->setCellWidth(200);
    // (150 + 4) / 204 gives 0 columns, so the run places children in one column while the getter
    // still reports the 4 from the run before. The setter runs the layout itself; no update() is
    // needed.
    EXPECT_EQ(layout->getNumColumns(), 4);
    EXPECT_EQ(children[1]->getRect(), Rect(10, 22, 200, 8));
}

TEST_F(UIGridLayoutTest, FitChildrenSetsTheHeightOfTheUsedRowsOnePassLater)
{
    struct Case
    {
        const char* name;
        int children;
        // Includes both paddings: two rows take 10 + 2 + 10 = 22, with no spacing after the last
        // row. With no children, the paddings alone remain.
        int expectedHeight;
    };
    // Cells 10 high, spacing 2, 3 columns, paddings 5 and 5.
    const Case cases[] = {
        { "two rows", 4, 22 + 10 },
        { "one row", 3, 10 + 10 },
        { "nothing placed", 0, 10 },
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        setPadding(*parent, 5);
        addChildren(c.children, Size(5, 5));
        auto layout = install<UIGridLayout>();
        layout->applyStyle(layoutNode("", { { "cell-height", "10" }, { "cell-spacing", "2" }, { "num-columns", "3" }, { "fit-children", "true" } }));
        EXPECT_EQ(parent->getHeight(), 100) << c.name << ": not before the dispatcher runs";
        // Runs the deferred events, among them the one that resizes the parent.
        poll();
        // Comparing the whole rectangle also checks that position and width stay as they were.
        EXPECT_EQ(parent->getRect(), Rect(10, 10, 100, c.expectedHeight)) << c.name;
    }
}

TEST_F(UIGridLayoutTest, LayoutStylePropertyCreatesAGridWithItsSettings)
{
    const auto children = addChildren(3, Size(5, 5));
    const Rect third = children[2]->getRect();
    // Each setting runs the layout; with the line limit first, no run reaches the third child.
    auto style = ZTMLNode::create("Grid");
    // The order matters: with the default single column, a limit of one line admits one child, and
    // two columns then admit the second. Setting the columns first would run without a limit and
    // move the third child.
    style->addChild(layoutNode("grid", { { "num-lines", "1" }, { "num-columns", "2" }, { "cell-size", "20 12" }, { "cell-spacing", "3" } }));
    parent->applyStyle(style);

    ASSERT_NE(parent->getLayout(), nullptr);
    // Asserted, not just expected, because the static cast below is valid only for a grid layout.
    ASSERT_TRUE(parent->getLayout()->isUIGridLayout());
    EXPECT_FALSE(parent->getLayout()->isUIBoxLayout());
    const auto grid = std::static_pointer_cast<UIGridLayout>(parent->getLayout());
    EXPECT_EQ(grid->getCellSize(), Size(20, 12));
    EXPECT_EQ(grid->getCellSpacing(), 3);
    EXPECT_EQ(grid->getNumColumns(), 2);
    EXPECT_EQ(grid->getNumLines(), 1);
    EXPECT_EQ(children[1]->getRect(), Rect(33, 10, 20, 12));
    EXPECT_EQ(children[2]->getRect(), third);
}

TEST_F(UIGridLayoutTest, BadSettingStopsTheStyleAndKeepsWhatCameBefore)
{
    auto layout = install<UIGridLayout>();
    // The bad setting sits in the middle of each list, between one that must be applied and one
    // that must not. A size needs two numbers and tolerates no trailing space.
    const std::vector<std::pair<std::string, std::string>> cases[] = {
        { { "cell-width", "20" }, { "cell-size", "20" }, { "num-columns", "4" } },
        { { "cell-width", "20" }, { "cell-size", "20 12 " }, { "num-columns", "4" } },
        { { "cell-width", "20" }, { "num-lines", "two" }, { "num-columns", "4" } },
        { { "cell-width", "20" }, { "flow", "on" }, { "num-columns", "4" } },
    };
    for (const auto& settings : cases) {
        // The layout is shared by all cases, so the width goes back to its default; otherwise the
        // 20 left by the previous case would hide a setting that was not applied. The column count
        // needs no reset, since it must stay at 1 throughout.
        layout->setCellWidth(16);
        const std::string name = settings[1].first + " '" + settings[1].second + "'";
        EXPECT_THROW(layout->applyStyle(layoutNode("", settings)), ZTMLException) << name;
        // The height of 16 also shows that the rejected "20 12 " was not applied in part.
        EXPECT_EQ(layout->getCellSize(), Size(20, 16)) << name << ": what came before stays applied";
        EXPECT_EQ(layout->getNumColumns(), 1) << name << ": what follows is not applied";
    }
}

} // namespace
