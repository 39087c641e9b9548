// The size pass: auto and percentage sizes against the containing block (CSS content-box
// rules), content measuring, absolute offsets, and deep trees.
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/ui/uihtmllayouthooks.h"
#include "htmllayoutfixture.h"
#include "support/csspx.h"

namespace {

using SizePassTest = HtmlLayoutFixture;

// A parent with a CSS width and height (content box) and padding; the child's width and
// height texts; the child's rectangle size a CSS engine would give.
TEST_F(SizePassTest, AutoAndPercentSizesFollowTheContainingBlock)
{
    struct Case
    {
        const char* name;
        int parentWidth;
        int parentHeight;
        int parentPadding;
        DisplayType childDisplay;
        const char* childWidth;
        const char* childHeight;
        int expectedWidth;
        int expectedHeight; // -1: not checked
    };
    const Case cases[] = {
        { "an auto block fills the content box", 280, 100, 10, DisplayType::Block, "auto", nullptr, 280, -1 },
        { "a percentage of the content width", 280, 100, 10, DisplayType::Block, "50%", nullptr, 140, -1 },
        { "a percentage height rounds halves away from zero", 280, 101, 0, DisplayType::Block, "10px", "50%", 10, 51 },
        { "padding of the parent is not part of the percentage base", 200, 80, 25, DisplayType::InlineBlock, "25%", "25%", 50, 20 },
        { "pixel sizes stay", 280, 100, 10, DisplayType::Block, "33px", "12px", 33, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
        top->setRect(Rect(0, 0, 1000, 1000));
        const auto parent = htmlWidget(DisplayType::Block, top, "parent");
        parent->setPaddingLeft(c.parentPadding);
        parent->setPaddingRight(c.parentPadding);
        parent->setPaddingTop(c.parentPadding);
        parent->setPaddingBottom(c.parentPadding);
        parent->setWidth(px(c.parentWidth));
        parent->setHeight(px(c.parentHeight));
        const auto child = htmlWidget(c.childDisplay, parent, "child");
        child->setWidth(c.childWidth);
        if (c.childHeight)
            child->setHeight(c.childHeight);
        poll();
        EXPECT_EQ(parent->getWidth(), c.parentWidth + 2 * c.parentPadding);
        EXPECT_EQ(child->getWidth(), c.expectedWidth);
        if (c.expectedHeight >= 0) {
            EXPECT_EQ(child->getHeight(), c.expectedHeight);
        }
        EXPECT_FALSE(child->getCssWidth().needsComputing);
    }
}

std::vector<std::string> g_refreshed;

// A resized block resolves the auto and percentage lengths of its plain children itself: the
// flush refreshes only the children that have more to do (text, children of their own, offsets
// from a positioned ancestor), and every child still takes the new width.
TEST_F(SizePassTest, AResizeRefreshesOnlyTheChildrenItLeavesWorkFor)
{
    struct RealHooks
    {
        ~RealHooks() { HtmlLayout::install(); }
    } restore;
    UIHtmlLayoutHooks hooks = htmlLayoutHooks();
    hooks.refreshSize = [](UIWidget& w) {
        g_refreshed.push_back(w.getId());
        HtmlLayout::refreshSize(w);
    };
    setHtmlLayoutHooks(hooks);

    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto outer = htmlWidget(DisplayType::Block, top, "outer");
    outer->setWidth("400px");
    const auto inner = htmlWidget(DisplayType::Block, outer, "inner");
    inner->setPositionType(PositionType::Relative);
    const auto plain = htmlWidget(DisplayType::Block, inner, "plain");
    plain->setHeight("10px");
    const auto half = htmlWidget(DisplayType::Block, inner, "half");
    half->setWidth("50%");
    half->setHeight("10px");
    const auto texted = htmlWidget(DisplayType::Block, inner, "texted");
    texted->setText("ab");
    const auto nested = htmlWidget(DisplayType::Block, inner, "nested");
    const auto nestedChild = htmlWidget(DisplayType::Block, nested, "nestedChild");
    nestedChild->setHeight("10px");
    for (const auto& widget : { inner, plain, texted, nested, nestedChild })
        widget->setWidth("auto");
    const auto abs = htmlWidget(DisplayType::Block, inner, "abs");
    abs->setPositionType(PositionType::Absolute);
    abs->setWidth("50%");
    abs->setHeight("10px");
    poll();
    ASSERT_EQ(plain->getWidth(), 400);

    g_refreshed.clear();
    outer->setWidth("300px");
    poll();
    EXPECT_THAT(g_refreshed, testing::ElementsAre("inner", "texted", "nested", "abs"));
    for (const auto& [widget, width] : { std::pair{ inner, 300 }, { plain, 300 }, { half, 150 }, { texted, 300 }, { nested, 300 }, { nestedChild, 300 }, { abs, 150 } }) {
        SCOPED_TRACE(widget->getId());
        EXPECT_EQ(widget->getWidth(), width);
        EXPECT_FALSE(widget->getCssWidth().needsComputing);
        EXPECT_FALSE(widget->hasFlag(UIWidget::HtmlLayoutPending | UIWidget::HtmlSizePending));
    }
}

TEST_F(SizePassTest, ContentSizedWidgetsWrapInlineChildrenIntoLines)
{
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto box = htmlWidget(DisplayType::Block, top, "box");
    box->setWidth("120px");
    const int widths[] = { 50, 60, 70 };
    const int heights[] = { 10, 25, 15 };
    for (int i = 0; i < 3; ++i) {
        const auto kid = htmlWidget(DisplayType::InlineBlock, box);
        kid->setWidth(px(widths[i]));
        kid->setHeight(px(heights[i]));
    }
    poll();
    int w = 0;
    int h = 0;
    HtmlLayout::measureContent(*box, w, h, 120);
    // Lines of 50 + 60 and of 70: 110 wide, the first line's tallest plus the second.
    EXPECT_EQ(w, 110);
    EXPECT_EQ(h, 25 + 15);

    // A fit-content height takes the content's, blocks on lines of their own.
    const auto column = htmlWidget(DisplayType::Block, top, "column");
    column->setWidth("200px");
    column->setPaddingTop(3);
    column->setPaddingBottom(4);
    column->setHeight("auto");
    for (int height : { 20, 30 }) {
        const auto kid = htmlWidget(DisplayType::Block, column);
        kid->setHeight(px(height));
        kid->setMarginBottom(5);
    }
    poll();
    EXPECT_EQ(column->getCssHeight().unit, CssLength::FitContent);
    EXPECT_EQ(column->getHeight(), 3 + 20 + 5 + 30 + 5 + 4);
}

TEST_F(SizePassTest, AbsoluteOffsetsBecomeSizeAndMargins)
{
    struct Case
    {
        const char* name;
        const char* left;
        const char* right;
        const char* width;
        int minWidth;
        int expectedWidth;
        int marginLeft;
        int marginRight;
    };
    const Case cases[] = {
        { "both sides stretch an auto width", "10px", "10px", "auto", -1, 180, 10, 10 },
        { "only right: the left side is not a margin", nullptr, "5px", "50px", -1, 50, 0, 5 },
        { "percent offsets of the containing width", "10%", "5%", "auto", -1, 170, 20, 10 },
        { "a minimum width wins over the offsets", "10px", "95px", "auto", 100, 100, 10, 90 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
        top->setRect(Rect(0, 0, 1000, 1000));
        const auto positioned = htmlWidget(DisplayType::Block, top, "positioned");
        positioned->setPositionType(PositionType::Relative);
        positioned->setWidth("200px");
        positioned->setHeight("100px");
        const auto abs = htmlWidget(DisplayType::Block, positioned, "abs");
        abs->setPositionType(PositionType::Absolute);
        if (c.minWidth > 0)
            abs->setMinWidth(c.minWidth);
        if (c.left)
            abs->setCssOffset("left", c.left);
        if (c.right)
            abs->setCssOffset("right", c.right);
        abs->setWidth(c.width);
        abs->setHeight("10px");
        poll();
        // Later passes find the same size and margins (the offsets are not counted twice).
        for (int pass = 0; pass < 3; ++pass) {
            abs->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
            poll();
        }
        EXPECT_EQ(abs->getWidth(), c.expectedWidth);
        EXPECT_EQ(abs->getMarginLeft(), c.marginLeft);
        EXPECT_EQ(abs->getMarginRight(), c.marginRight);
    }
}

// The passes recurse along the tree; the tree's own depth limit bounds them.
TEST_F(SizePassTest, TheDeepestTreeIsSizedWithoutRunningAway)
{
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto root = htmlWidget(DisplayType::Block, top, "root");
    root->setWidth("600px");
    UIWidgetPtr parent = root;
    std::vector<UIWidgetPtr> chain;
    for (int depth = 2; depth < UIWidget::MAX_TREE_DEPTH; ++depth) {
        const auto child = htmlWidget(DisplayType::Block, parent);
        child->setPaddingLeft(1);
        child->setWidth("auto");
        child->setHeight("auto");
        chain.push_back(child);
        parent = child;
    }
    const auto leaf = htmlWidget(DisplayType::Block, parent, "leaf");
    leaf->setHeight("7px");
    poll();
    // Every level stretches to its parent's content box, one pixel of padding narrower.
    EXPECT_EQ(chain.front()->getWidth(), 600);
    EXPECT_EQ(chain.back()->getWidth(), 600 - static_cast<int>(chain.size()) + 1);
    // The fit-content heights measure up from the leaf.
    EXPECT_EQ(chain.front()->getHeight(), 7);
    EXPECT_FALSE(HtmlLayout::flushScheduled());
}

} // namespace

namespace {

// Flex containers built from HTML go through the size pass to the flex layout; their items get
// no flow anchors.
TEST_F(SizePassTest, AFlexContainerIsLaidOutByTheFlexLayout)
{
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto row = htmlWidget(DisplayType::Flex, top, "row");
    row->setWidth("300px");
    row->setHeight("40px");
    row->setColumnGap(10);
    std::vector<UIWidgetPtr> items;
    for (int i = 0; i < 3; ++i) {
        const auto item = htmlWidget(DisplayType::Block, row);
        item->setWidth("50px");
        item->setHeight("20px");
        items.push_back(item);
    }
    poll();
    EXPECT_FALSE(HtmlLayout::flushScheduled());
    EXPECT_EQ(items[1]->getX() - items[0]->getX(), 60);
    EXPECT_EQ(items[2]->getX() - items[1]->getX(), 60);
    for (const auto& item : items)
        EXPECT_THAT(anchorsOf(item), testing::IsEmpty());

    // A fit-content flex row measures its items and the gaps between them.
    const auto fit = htmlWidget(DisplayType::InlineFlex, top, "fit");
    fit->setColumnGap(4);
    for (int width : { 30, 40 }) {
        const auto item = htmlWidget(DisplayType::Block, fit);
        item->setWidth(px(width));
        item->setHeight("10px");
    }
    fit->setWidth("fit-content");
    poll();
    EXPECT_EQ(fit->getWidth(), 30 + 4 + 40);
}

// A widget whose geometry changes pulls its free children back inside its padding, except the
// HTML children of an HTML widget: the HTML layout places those, and they may overflow. The
// check runs before the children are copied, so each kind of parent and child is covered, with
// an HTML sibling before the child under an HTML parent.
TEST_F(SizePassTest, AGeometryChangeBindsOnlyTheChildrenTheHtmlLayoutDoesNotPlace)
{
    struct Case
    {
        const char* name;
        bool htmlParent;
        bool htmlChild;
        bool bound;
    };
    const Case cases[] = {
        { "plain parent, plain child", false, false, true },
        { "plain parent, HTML child", false, true, true },
        { "HTML parent, plain child after an HTML one", true, false, true },
        { "HTML parent, HTML children only", true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = c.htmlParent ? htmlWidget(DisplayType::Block, nullptr, "parent") : make("parent");
        if (c.htmlParent)
            htmlWidget(DisplayType::Block, parent, "sibling");
        const UIWidgetPtr child = make("child");
        if (c.htmlChild)
            child->setHtmlNode(HtmlNode::create());
        parent->addChild(child);
        parent->setRect(Rect(0, 0, 100, 100));
        child->setRect(Rect(90, 90, 20, 20));

        parent->onGeometryChange(Rect(0, 0, 200, 200), Rect(0, 0, 100, 100));
        EXPECT_EQ(child->getRect(), c.bound ? Rect(80, 80, 20, 20) : Rect(90, 90, 20, 20));
        if (!c.htmlParent)
            parent->destroy();
    }
}

// An HTML widget that found all its children HTML skips them on later geometry changes, until a
// child may need binding again: one without a node joins, or one loses its node. Its first
// child gets its node after joining, as the document builder does it, so the first change reads
// the children and finds them all HTML.
TEST_F(SizePassTest, AChildLeftToTheParentAgainIsBoundAfterTheChildrenWereFoundAllHtml)
{
    struct Case
    {
        const char* name;
        bool newChild;
    };
    const Case cases[] = {
        { "a child without a node joins", true },
        { "the HTML child loses its node", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = htmlWidget(DisplayType::Block, nullptr, "parent");
        const UIWidgetPtr child = make("child");
        parent->addChild(child);
        child->setHtmlNode(HtmlNode::create());
        parent->setRect(Rect(0, 0, 100, 100));
        child->setRect(Rect(90, 90, 20, 20));
        parent->onGeometryChange(Rect(0, 0, 200, 200), Rect(0, 0, 100, 100));
        ASSERT_EQ(child->getRect(), Rect(90, 90, 20, 20));

        UIWidgetPtr free = child;
        if (c.newChild) {
            free = make("free");
            parent->addChild(free);
        } else {
            child->setHtmlNode(nullptr);
        }
        free->setRect(Rect(90, 90, 20, 20));
        parent->onGeometryChange(Rect(0, 0, 200, 200), Rect(0, 0, 100, 100));
        EXPECT_EQ(free->getRect(), Rect(80, 80, 20, 20));
    }
}

// Takes itself out of its parent when its layout runs, once armed, noting how wide the parent's
// children were then.
class LeavingWidget : public UIWidget
{
public:
    void onLayoutUpdate() override
    {
        if (!armed)
            return;
        armed = false;
        siblingWidthsSeen.clear();
        for (const auto& sibling : getParent()->getChildren())
            siblingWidthsSeen.push_back(sibling->getWidth());
        getParent()->removeChild(asUIWidget());
    }
    bool armed{ false };
    std::vector<int> siblingWidthsSeen;
};

// A block whose own layout run takes it out of its parent: the run comes straight from its
// resize when the parent's children are sized outside the flush, and after every size settled
// inside it. Either way the siblings after it still take the parent's new width.
TEST_F(SizePassTest, AChildThatLeavesItsParentFromItsLayoutRunSkipsNoSibling)
{
    g_lua.declareClass<LeavingWidget, UIWidget>();
    struct Case
    {
        const char* name;
        bool throughTheFlush;
        std::vector<int> siblingWidthsSeen; // when the leaving block's run began
    };
    const Case cases[] = {
        { "sized directly: the run comes from the resize", false, { 300, 200, 200 } },
        { "sized by the flush: the run waits for the sizes", true, { 300, 300, 300 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
        top->setRect(Rect(0, 0, 400, 400));
        const auto parent = htmlWidget(DisplayType::Block, top, "parent");
        parent->setWidth("50%");
        const auto leaving = std::make_shared<LeavingWidget>();
        auto node = HtmlNode::create();
        node->tag = "div";
        leaving->setHtmlNode(node);
        leaving->setLayout(std::make_shared<UIAnchorLayout>(leaving));
        leaving->setDisplay(DisplayType::Block);
        parent->addChild(leaving);
        HtmlNode::appendChild(parent->getHtmlNode(), node);
        const auto second = htmlWidget(DisplayType::Block, parent, "second");
        const auto third = htmlWidget(DisplayType::Block, parent, "third");
        poll();
        ASSERT_EQ(parent->getWidth(), 200);
        ASSERT_EQ(second->getWidth(), 200);

        leaving->armed = true;
        top->setRect(Rect(0, 0, 600, 400));
        if (c.throughTheFlush)
            poll();
        else
            parent->refreshHtmlSize();

        EXPECT_FALSE(leaving->armed);
        EXPECT_EQ(leaving->siblingWidthsSeen, c.siblingWidthsSeen);
        EXPECT_EQ(leaving->getParent(), nullptr);
        EXPECT_EQ(parent->getWidth(), 300);
        EXPECT_EQ(second->getWidth(), 300);
        EXPECT_EQ(third->getWidth(), 300);
        poll();
        leaving->destroy(); // out of the tree: the roots' clean-up no longer reaches it
    }
}

} // namespace
