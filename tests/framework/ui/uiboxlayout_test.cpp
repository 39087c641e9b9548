// The vertical and horizontal boxes: placement along and across the axis, both directions,
// hidden children, margins and paddings, fit children and the "layout" style property.
#include <gmock/gmock.h>

#include <functional>
#include <vector>

#include "framework/ui/uiboxlayoutfixture.h"
#include "framework/ui/uihorizontallayout.h"
#include "framework/ui/uiverticallayout.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

using Setup = std::function<void(UIWidget& parent, const std::vector<UIWidgetPtr>& children)>;

// An expected Rect() stands for "where the child was before the layout came".
struct PlacementCase
{
    const char* name;
    std::vector<Size> sizes;
    Setup setup;
    std::vector<Rect> expected;
};

const Setup nothing = [](UIWidget&, const std::vector<UIWidgetPtr>&) {};

class UIBoxLayoutTest : public UIBoxLayoutFixture
{
protected:
    // Places the children of each case with a fresh layout of the given kind.
    template<class Layout>
    void checkPlacements(const std::vector<PlacementCase>& cases, const std::function<void(Layout&)>& configure)
    {
        for (const auto& c : cases) {
            TearDown();
            SetUp();
            std::vector<UIWidgetPtr> children;
            for (const auto& size : c.sizes) {
                auto child = make();
                child->setRect(Rect(0, 0, size.width(), size.height()));
                parent->addChild(child);
                children.push_back(child);
            }
            c.setup(*parent, children);
            std::vector<Rect> before;
            for (const auto& child : children)
                before.push_back(child->getRect());
            auto layout = install<Layout>();
            configure(*layout);
            layout->update();
            for (size_t i = 0; i < children.size(); ++i)
                EXPECT_EQ(children[i]->getRect(), c.expected[i].isValid() ? c.expected[i] : before[i]) << c.name << ", child " << i;
        }
    }
};

TEST_F(UIBoxLayoutTest, VerticalBoxStacksVisibleChildren)
{
    const std::vector<Size> threeOf10 = { Size(20, 10), Size(20, 10), Size(20, 10) };
    const std::vector<PlacementCase> cases = {
        // Content box (10, 10)-(109, 109): children span its width.
        { "spacing 2", threeOf10, [](UIWidget&, const std::vector<UIWidgetPtr>&) {},
            { Rect(10, 10, 100, 10), Rect(10, 22, 100, 10), Rect(10, 34, 100, 10) } },
        { "hidden child takes no room", threeOf10, [](UIWidget&, const std::vector<UIWidgetPtr>& c) { c[1]->hide(); },
            { Rect(10, 10, 100, 10), Rect(), Rect(10, 22, 100, 10) } },
        // Padding 5: content (15, 15)-(104, 104). Margins top 3, right 6, bottom 4, left 2 on the
        // first: the width loses both margins, the start shifts by half their sum.
        { "margins and paddings", { Size(20, 10), Size(20, 10) },
            [](UIWidget& p, const std::vector<UIWidgetPtr>& c) {
                setPadding(p, 5);
                c[0]->setMarginTop(3);
                c[0]->setMarginRight(6);
                c[0]->setMarginBottom(4);
                c[0]->setMarginLeft(2);
            },
            { Rect(19, 18, 82, 10), Rect(15, 34, 90, 10) } },
        { "virtual offset shifts every child", { Size(20, 10) },
            [](UIWidget& p, const std::vector<UIWidgetPtr>&) { p.setVirtualOffset(Point(3, 7)); }, { Rect(7, 3, 100, 10) } },
        // Fixed-size children keep their width: left aligned, or centred (a right alignment
        // centres too), never left of the content box.
        { "fixed size", { Size(20, 10), Size(20, 10), Size(20, 10), Size(200, 10) },
            [](UIWidget&, const std::vector<UIWidgetPtr>& c) {
                for (const auto& child : c)
                    child->setFixedSize(true);
                c[0]->setTextAlign(Fw::AlignLeft);
                c[0]->setMarginLeft(4);
                c[2]->setTextAlign(Fw::AlignRight);
            },
            { Rect(14, 10, 20, 10), Rect(50, 22, 20, 10), Rect(50, 34, 20, 10), Rect(10, 46, 200, 10) } },
    };
    checkPlacements<UIVerticalLayout>(cases, [](UIVerticalLayout& l) { l.setSpacing(2); });
}

TEST_F(UIBoxLayoutTest, AlignBottomStacksFromTheBottomUp)
{
    // The last child is the lowest, one pixel above the content's bottom edge; spacing 2
    // separates the children in this direction too.
    const std::vector<PlacementCase> cases = {
        { "plain", { Size(20, 10), Size(20, 20), Size(20, 10) }, nothing,
            { Rect(10, 65, 100, 10), Rect(10, 77, 100, 20), Rect(10, 99, 100, 10) } },
        { "margins", { Size(20, 10), Size(20, 10) },
            [](UIWidget&, const std::vector<UIWidgetPtr>& c) {
                c[1]->setMarginBottom(5);
                c[1]->setMarginTop(3);
            },
            { Rect(10, 79, 100, 10), Rect(10, 94, 100, 10) } },
    };
    checkPlacements<UIVerticalLayout>(cases, [](UIVerticalLayout& l) {
        l.setSpacing(2);
        l.setAlignBottom(true);
    });
}

TEST_F(UIBoxLayoutTest, HorizontalBoxLinesUpVisibleChildren)
{
    const std::vector<Size> threeOf20 = { Size(20, 10), Size(20, 10), Size(20, 10) };
    const std::vector<PlacementCase> cases = {
        { "spacing 5", threeOf20, nothing, { Rect(10, 10, 20, 100), Rect(35, 10, 20, 100), Rect(60, 10, 20, 100) } },
        { "hidden child takes no room", threeOf20, [](UIWidget&, const std::vector<UIWidgetPtr>& c) { c[0]->hide(); },
            { Rect(), Rect(10, 10, 20, 100), Rect(35, 10, 20, 100) } },
        { "margins and paddings", { Size(20, 10), Size(20, 10) },
            [](UIWidget& p, const std::vector<UIWidgetPtr>& c) {
                setPadding(p, 5);
                c[0]->setMarginLeft(3);
                c[0]->setMarginRight(4);
                c[0]->setMarginTop(2);
                c[0]->setMarginBottom(6);
            },
            { Rect(18, 19, 20, 82), Rect(47, 15, 20, 90) } },
        // Fixed-size children keep their height: top, bottom (one pixel above the bottom edge)
        // or centred, never above the content box.
        { "fixed size", { Size(20, 10), Size(20, 10), Size(20, 10), Size(20, 300) },
            [](UIWidget&, const std::vector<UIWidgetPtr>& c) {
                for (const auto& child : c)
                    child->setFixedSize(true);
                c[0]->setTextAlign(Fw::AlignTopLeft);
                c[0]->setMarginTop(4);
                c[1]->setTextAlign(Fw::AlignBottom);
                c[3]->setTextAlign(Fw::AlignBottom);
            },
            { Rect(10, 14, 20, 10), Rect(35, 99, 20, 10), Rect(60, 55, 20, 10), Rect(85, 10, 20, 300) } },
    };
    checkPlacements<UIHorizontalLayout>(cases, [](UIHorizontalLayout& l) { l.setSpacing(5); });
}

TEST_F(UIBoxLayoutTest, AlignRightPutsTheLastChildRightmost)
{
    const std::vector<PlacementCase> cases = {
        { "spacing 5", { Size(20, 10), Size(30, 10), Size(20, 10) }, nothing,
            { Rect(29, 10, 20, 100), Rect(54, 10, 30, 100), Rect(89, 10, 20, 100) } },
    };
    checkPlacements<UIHorizontalLayout>(cases, [](UIHorizontalLayout& l) {
        l.setSpacing(5);
        l.setAlignRight(true);
    });
}

TEST_F(UIBoxLayoutTest, ShowingAHiddenChildPushesTheFollowingOnes)
{
    auto layout = install<UIVerticalLayout>();
    const auto children = addChildren(3, Size(20, 10));
    children[1]->hide();
    poll();
    EXPECT_EQ(children[2]->getRect().top(), 20);

    children[1]->show();
    poll();
    EXPECT_EQ(children[1]->getRect().top(), 20);
    EXPECT_EQ(children[2]->getRect().top(), 30);
}

TEST_F(UIBoxLayoutTest, FitChildrenResizesTheParentOnePassLater)
{
    struct Case
    {
        const char* name;
        bool vertical;
        bool reversed;
        int children;
        Rect expected;
    };
    const Case cases[] = {
        // 3 × 10 + 2 spacings of 2, plus paddings 5 and 5.
        { "vertical", true, false, 3, Rect(10, 10, 100, 44) },
        // Nothing placed: no spacing to take back, the paddings alone.
        { "vertical, empty", true, false, 0, Rect(10, 10, 100, 10) },
        // 3 × 20 + 2 × 2, plus paddings.
        { "horizontal", false, false, 3, Rect(10, 10, 74, 100) },
        // From the other end the children take the same room and the pixel the last one leaves
        // free at the far edge.
        { "align bottom", true, true, 3, Rect(10, 10, 100, 45) },
        { "align right", false, true, 3, Rect(10, 10, 75, 100) },
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        setPadding(*parent, 5);
        const auto children = addChildren(c.children, Size(20, 10));
        std::shared_ptr<UIBoxLayout> layout;
        if (c.vertical) {
            auto vertical = install<UIVerticalLayout>();
            vertical->setAlignBottom(c.reversed);
            layout = vertical;
        } else {
            auto horizontal = install<UIHorizontalLayout>();
            horizontal->setAlignRight(c.reversed);
            layout = horizontal;
        }
        layout->setSpacing(2);
        layout->setFitChildren(true);
        EXPECT_EQ(parent->getRect(), Rect(10, 10, 100, 100)) << c.name << ": not before the dispatcher runs";
        poll();
        EXPECT_EQ(parent->getRect(), c.expected) << c.name;
        if (c.children == 0)
            continue;
        // The children were placed again in the new content box and fill it; aligned to the far
        // end, the last child stops one pixel short of it.
        const Rect content = parent->getPaddingRect();
        const bool reversed = c.reversed;
        if (c.vertical) {
            EXPECT_EQ(children.front()->getRect().top(), content.top()) << c.name;
            EXPECT_EQ(children.back()->getRect().bottom(), content.bottom() - (reversed ? 1 : 0)) << c.name;
        } else {
            EXPECT_EQ(children.front()->getRect().left(), content.left()) << c.name;
            EXPECT_EQ(children.back()->getRect().right(), content.right() - (reversed ? 1 : 0)) << c.name;
        }
    }
}

TEST_F(UIBoxLayoutTest, FitChildrenQueuesOneResizeToTheLastSize)
{
    using ::testing::Contains;
    using ::testing::Not;

    auto layout = install<UIVerticalLayout>();
    addChildren(3, Size(20, 10));
    // Two runs want 30, then 32 pixels: the parent goes straight to the last size.
    layout->setFitChildren(true);
    layout->setSpacing(1);
    parent->layoutRunHeights.clear();
    poll();
    EXPECT_EQ(parent->getRect(), Rect(10, 10, 100, 32));
    EXPECT_THAT(parent->layoutRunHeights, Not(Contains(30)));

    // A run that finds the size right cancels the resize an earlier run queued.
    layout->setSpacing(4);
    layout->setSpacing(1);
    parent->layoutRunHeights.clear();
    poll();
    EXPECT_EQ(parent->getRect(), Rect(10, 10, 100, 32));
    EXPECT_THAT(parent->layoutRunHeights, Not(Contains(38)));

    // So does turning fit children off.
    layout->setSpacing(4);
    layout->setFitChildren(false);
    poll();
    EXPECT_EQ(parent->getRect(), Rect(10, 10, 100, 32));
}

TEST_F(UIBoxLayoutTest, FitChildrenLeavesADestroyedParentAlone)
{
    auto layout = install<UIVerticalLayout>();
    addChildren(1, Size(20, 10));
    layout->setFitChildren(true);
    parent->destroy();
    poll();
    EXPECT_EQ(parent->getRect(), Rect(10, 10, 100, 100));
}

TEST_F(UIBoxLayoutTest, LayoutStylePropertyCreatesBoxesWithTheirSettings)
{
    const auto children = addChildren(2, Size(20, 10));

    auto style = ZTMLNode::create("Box");
    style->addChild(layoutNode("verticalBox", { { "spacing", "3" }, { "align-bottom", "true" }, { "ignored", "x" } }));
    parent->applyStyle(style);
    ASSERT_NE(parent->getLayout(), nullptr);
    EXPECT_TRUE(parent->getLayout()->isUIVerticalLayout());
    EXPECT_TRUE(parent->getLayout()->isUIBoxLayout());
    EXPECT_FALSE(parent->getLayout()->isUIHorizontalLayout());
    EXPECT_TRUE(std::static_pointer_cast<UIVerticalLayout>(parent->getLayout())->isAlignBottom());
    EXPECT_EQ(children[0]->getRect(), Rect(10, 86, 100, 10));
    EXPECT_EQ(children[1]->getRect(), Rect(10, 99, 100, 10));

    // The type may also come as the block's "type" child. The vertical box must not stretch
    // the children back while they get their width again.
    parent->getLayout()->disableUpdates();
    for (const auto& child : children)
        child->resize(20, 10);
    style = ZTMLNode::create("Box");
    auto node = layoutNode("", { { "type", "horizontalBox" }, { "spacing", "-2" }, { "fit-children", "true" } });
    style->addChild(node);
    parent->applyStyle(style);
    ASSERT_TRUE(parent->getLayout()->isUIHorizontalLayout());
    EXPECT_EQ(children[0]->getRect(), Rect(10, 10, 20, 100));
    EXPECT_EQ(children[1]->getRect(), Rect(28, 10, 20, 100));
    poll();
    EXPECT_EQ(parent->getWidth(), 38);

    // Without a type the block's settings reach the layout the widget has.
    style = ZTMLNode::create("Box");
    style->addChild(layoutNode("", { { "spacing", "0" } }));
    const auto before = parent->getLayout();
    parent->applyStyle(style);
    EXPECT_EQ(parent->getLayout(), before);
    EXPECT_EQ(children[1]->getRect().left(), 30);
}

TEST_F(UIBoxLayoutTest, BadSettingStopsTheStyleAndKeepsWhatCameBefore)
{
    const auto children = addChildren(2, Size(20, 10));
    auto layout = install<UIVerticalLayout>();

    // The box settings come before align-bottom whatever their order in the block.
    const std::vector<std::pair<std::string, std::string>> cases[] = {
        { { "spacing", "4" }, { "spacing", "2px" }, { "align-bottom", "true" } },
        { { "align-bottom", "true" }, { "spacing", "4" }, { "fit-children", "yes" } },
        { { "align-bottom", "1" }, { "spacing", "4" }, { "align-bottom", "true" } },
    };
    for (const auto& settings : cases) {
        layout->setSpacing(0);
        const std::string name = settings[1].first + " " + settings[1].second;
        EXPECT_THROW(layout->applyStyle(layoutNode("", settings)), ZTMLException) << name;
        EXPECT_FALSE(layout->isAlignBottom()) << name << ": what follows is not applied";
        EXPECT_EQ(children[1]->getRect().top(), 24) << name << ": the spacing read before stays";
    }
}

} // namespace
