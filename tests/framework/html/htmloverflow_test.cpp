// Overflow of HTML widgets: the clipping it implies and the one vertical scroll bar of "scroll".
#include <gmock/gmock.h>

#include <string>

#include "framework/lua/luainterface.h"
#include "htmllayoutfixture.h"

namespace {

// Each test starts with a Block parent holding two Block children, list and after. The Lua globals
// bars, step and pixels collect the calls made on the script side, and tests read them back
// through global().
class OverflowTest : public HtmlLayoutFixture
{
protected:
    void SetUp() override
    {
        HtmlLayoutFixture::SetUp();
        // The script below saves this function as make and wraps it, so it has to be registered
        // before that script runs.
        g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
        ASSERT_EQ(g_ui.loadUIFromString("VerticalScrollBar < UIWidget\n", nullptr), nullptr);
        // The scroll bar's Lua side records what the native side asks of it.
        run("local make = UIWidget.create\n"
            "function UIWidget.create()\n"
            "  local w = make()\n"
            "  w.setStep = function(self, v) step = v end\n"
            "  w.setPixelsScroll = function(self, v) pixels = v end\n"
            "  return w\n"
            "end\n");
        parent = htmlWidget(DisplayType::Block, nullptr, "box");
        widget = htmlWidget(DisplayType::Block, parent, "list");
        // This sibling stands behind list, so a bar placed right after the widget can be told from
        // one appended at the end.
        htmlWidget(DisplayType::Block, parent, "after");
        expose("list", widget);
        // bars is nil until the first call, hence (bars or 0); a second call would make it 2.
        run("function list:setVerticalScrollBar(sb) bars = (bars or 0) + 1; bar = sb end");
    }

    // Counts by exclusion: whatever is neither list nor after is taken for a bar, so a leftover
    // one shows up even if getHtmlScrollBar() does not return it.
    int barsInParent() const
    {
        int count = 0;
        for (const auto& child : parent->getChildren())
            count += child != widget && child->getId() != "after" ? 1 : 0;
        return count;
    }

    UIWidgetPtr parent;
    UIWidgetPtr widget;
};

TEST_F(OverflowTest, ScrollMakesOneScrollBarBesideTheWidget)
{
    widget->setOverflow("SCROLL");
    const UIWidgetPtr bar = widget->getHtmlScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(widget->isClipping());
    EXPECT_EQ(bar->getParent(), parent);
    EXPECT_EQ(parent->getChildIndex(bar), parent->getChildIndex(widget) + 1);
    EXPECT_FALSE(bar->isInHtmlFlow());
    EXPECT_THAT(anchorsOf(bar), testing::ElementsAre("top>list.top", "right>list.right", "bottom>list.bottom"));
    EXPECT_EQ(global("bars"), "1");
    EXPECT_EQ(global("step"), "48");
    EXPECT_EQ(global("pixels"), "true");

    // Restyling and relayouts never stack bars; leaving "scroll" hides the bar, coming back
    // shows the same one again.
    for (int i = 0; i < 3; ++i) {
        widget->setOverflow("scroll");
        widget->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
        widget->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
        poll();
    }
    widget->setOverflow("hidden");
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(widget->isClipping());
    widget->setOverflow("scroll");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(widget->getHtmlScrollBar(), bar);
    EXPECT_EQ(barsInParent(), 1);
    EXPECT_EQ(global("bars"), "1");
    // The passes leave the bar where its anchors put it.
    EXPECT_THAT(anchorsOf(bar), testing::ElementsAre("top>list.top", "right>list.right", "bottom>list.bottom"));
}

TEST_F(OverflowTest, OtherValuesOnlyDecideClipping)
{
    // The cases share one widget, so auto after clip also proves that clipping is switched off
    // again. Values are not trimmed: scroll with a leading space neither clips nor makes a bar,
    // while Clip matches despite its capital.
    const std::pair<const char*, bool> cases[] = {
        { "hidden", true },
        { "clip", true },
        { "auto", false },
        { "visible", false },
        { " scroll", false },
        { "Clip", true },
    };
    for (const auto& [text, clipping] : cases) {
        SCOPED_TRACE(text);
        widget->setOverflow(text);
        EXPECT_EQ(widget->isClipping(), clipping);
    }
    EXPECT_EQ(widget->getHtmlScrollBar(), nullptr);
    EXPECT_EQ(barsInParent(), 0);
}

TEST_F(OverflowTest, AHiddenWidgetGetsAHiddenScrollBar)
{
    // Hidden before overflow is set, so the bar is created for a widget that already has display
    // None and must take that over.
    widget->setDisplay(DisplayType::None);
    widget->setOverflow("scroll");
    ASSERT_NE(widget->getHtmlScrollBar(), nullptr);
    EXPECT_EQ(widget->getHtmlScrollBar()->getDisplay(), DisplayType::None);
    EXPECT_FALSE(widget->getHtmlScrollBar()->isVisible());
}

} // namespace
