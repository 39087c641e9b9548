// The relayout queue and the HTML widget state: one queue entry per widget, the size pass
// before the placement pass, the batch and entry limits of one flush, destroyed widgets, and the
// CSS length rules of the width and height setters.
#include <gmock/gmock.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/stringutils.h"
#include "framework/ui/uihtmllayouthooks.h"
#include "htmllayoutfixture.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

std::vector<std::string> g_journal;
std::function<void(UIWidget&)> g_onSize;

// The real queue, with passes that only record what they were asked to do.
class RelayoutQueueTest : public HtmlLayoutFixture
{
protected:
    void SetUp() override
    {
        HtmlLayoutFixture::SetUp();
        g_journal.clear();
        g_onSize = nullptr;
        UIHtmlLayoutHooks hooks = htmlLayoutHooks();
        hooks.refreshSize = [](UIWidget& w) {
            g_journal.push_back("size " + w.getId());
            if (g_onSize)
                g_onSize(w);
        };
        hooks.updateLayout = [](UIWidget& w) { g_journal.push_back("layout " + w.getId()); };
        setHtmlLayoutHooks(hooks);
    }
    void TearDown() override
    {
        g_onSize = nullptr;
        HtmlLayoutFixture::TearDown();
    }
};

TEST_F(RelayoutQueueTest, AWidgetIsQueuedOnceAndSizedBeforeItIsPlaced)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    poll();
    g_journal.clear();
    const auto a = htmlWidget(DisplayType::Block, root, "a");
    const auto b = htmlWidget(DisplayType::Block, root, "b");
    poll();
    g_journal.clear();

    a->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
    b->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    a->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    a->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
    EXPECT_EQ(HtmlLayout::queuedCount(), 2u);
    EXPECT_TRUE(HtmlLayout::flushScheduled());
    // Other flags and widgets without a node are not queued.
    a->scheduleHtmlUpdate(UIWidget::FlagClipping);
    make("plain")->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    EXPECT_EQ(HtmlLayout::queuedCount(), 2u);

    poll();
    EXPECT_THAT(g_journal, ElementsAre("size a", "layout a", "size b"));
    EXPECT_FALSE(a->hasFlag(UIWidget::HtmlLayoutPending | UIWidget::HtmlSizePending));
    EXPECT_FALSE(HtmlLayout::flushScheduled());
    EXPECT_EQ(HtmlLayout::queuedCount(), 0u);
}

TEST_F(RelayoutQueueTest, WorkQueuedByAPassRunsInTheNextBatchAndAnEndlessLoopYieldsAfter48Batches)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    const auto a = htmlWidget(DisplayType::Block, root, "a");
    poll();
    g_journal.clear();

    // Asks for itself again once: handled again in the same flush, but only in the next batch.
    int again = 1;
    g_onSize = [&](UIWidget& w) {
        if (again-- > 0)
            w.scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    };
    a->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    const int32_t generation = HtmlLayout::generation();
    HtmlLayout::flushUpdates();
    EXPECT_THAT(g_journal, ElementsAre("size a", "size a"));
    EXPECT_EQ(HtmlLayout::generation(), generation + 1);
    EXPECT_EQ(HtmlLayout::queuedCount(), 0u);
    poll();

    // Always asking again: one flush stops after 48 batches and leaves the rest for later.
    g_journal.clear();
    g_onSize = [](UIWidget& w) { w.scheduleHtmlUpdate(UIWidget::HtmlSizePending); };
    a->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    HtmlLayout::flushUpdates();
    EXPECT_EQ(g_journal.size(), static_cast<size_t>(HtmlLayout::MAX_BATCHES));
    EXPECT_EQ(HtmlLayout::queuedCount(), 1u);
    EXPECT_TRUE(HtmlLayout::flushScheduled());
    g_onSize = nullptr;
    HtmlLayout::flushUpdates();
    EXPECT_EQ(HtmlLayout::queuedCount(), 0u);
    EXPECT_FALSE(HtmlLayout::flushScheduled());
}

TEST_F(RelayoutQueueTest, OneFlushHandlesAtMost2048EntriesInQueueOrder)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < 3000; ++i)
        widgets.push_back(htmlWidget(DisplayType::Block, root, "w" + std::to_string(i)));
    poll();
    g_journal.clear();

    for (const auto& widget : widgets)
        widget->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    const int32_t generation = HtmlLayout::generation();
    HtmlLayout::flushUpdates();
    ASSERT_EQ(g_journal.size(), 2048u);
    EXPECT_EQ(g_journal.front(), "size w0");
    EXPECT_EQ(g_journal.back(), "size w2047");
    EXPECT_EQ(HtmlLayout::queuedCount(), 952u);
    EXPECT_EQ(HtmlLayout::generation(), generation + 1);
    EXPECT_TRUE(HtmlLayout::flushScheduled());

    // The re-deferred flush finishes the rest, each widget once.
    poll();
    ASSERT_EQ(g_journal.size(), 3000u);
    EXPECT_EQ(g_journal[2048], "size w2048");
    EXPECT_EQ(g_journal.back(), "size w2999");
    EXPECT_FALSE(HtmlLayout::flushScheduled());
}

TEST_F(RelayoutQueueTest, AFlushHandlesEachEntryOnceAndKeepsNoWidgetAfterwards)
{
    // The flush's buffers serve batch after batch and flush after flush: what one batch handled
    // is neither handled again nor held once the flush is over.
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    const auto a = htmlWidget(DisplayType::Block, root, "a");
    const auto b = htmlWidget(DisplayType::Block, root, "b");
    poll();
    const long aReferences = a.use_count();
    const long bReferences = b.use_count();
    for (int flush = 1; flush <= 2; ++flush) {
        SCOPED_TRACE("flush " + std::to_string(flush));
        g_journal.clear();
        g_onSize = [&](UIWidget& w) {
            if (w.getId() == "a")
                b->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
        };
        a->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
        HtmlLayout::flushUpdates();
        EXPECT_THAT(g_journal, ElementsAre("size a", "size b"));
        EXPECT_EQ(HtmlLayout::queuedCount(), 0u);
        EXPECT_FALSE(HtmlLayout::flushScheduled());
        EXPECT_EQ(a.use_count(), aReferences);
        EXPECT_EQ(b.use_count(), bReferences);
        g_onSize = nullptr;
        poll();
    }
}

TEST_F(RelayoutQueueTest, AWidgetDestroyedWhileQueuedIsSkipped)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    const auto a = htmlWidget(DisplayType::Block, root, "a");
    const auto b = htmlWidget(DisplayType::Block, root, "b");
    poll();
    g_journal.clear();

    // The first pass destroys a widget queued behind it.
    g_onSize = [&](UIWidget& w) {
        if (w.getId() == "a")
            b->destroy();
    };
    a->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    b->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    b->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
    poll();
    EXPECT_THAT(g_journal, ElementsAre("size a"));
    EXPECT_TRUE(b->isDestroyed());
}

// The real passes from here on.
using HtmlStateTest = HtmlLayoutFixture;

TEST_F(HtmlStateTest, WidthAndHeightTextsFollowTheCssLengthRulesWithEmTakenAsPixels)
{
    struct Case
    {
        DisplayType display;
        bool width;
        const char* text;
        CssLength::Unit unit;
        int value;
        int resolved;
        bool pending;
        int rectSize; // -1: not checked
    };
    const Case cases[] = {
        { DisplayType::Block, true, "auto", CssLength::Auto, 0, -1, true, -1 },
        { DisplayType::Inline, true, "auto", CssLength::FitContent, 0, -1, true, -1 },
        { DisplayType::Block, false, "AUTO", CssLength::FitContent, 0, -1, true, -1 },
        { DisplayType::Inline, true, "50%", CssLength::Percent, 50, -1, false, -1 },
        { DisplayType::Block, true, "50%", CssLength::Percent, 50, -1, true, -1 },
        // Pixel sizes include the padding (5 on each side here).
        { DisplayType::Block, true, " 100px ", CssLength::Px, 110, 100, false, 110 },
        { DisplayType::Block, false, "2em", CssLength::Em, 8, 2, false, 8 },
        { DisplayType::Block, true, "12.5px", CssLength::Px, 23, 13, false, 23 },
        // HTML input is never rejected: letters only are 0 pixels.
        { DisplayType::Block, true, "wide", CssLength::Px, 10, 0, false, 10 },
        // Beyond what a length holds exactly (2^24) a number is clamped there.
        { DisplayType::Block, true, "3000000000px", CssLength::Px, 16'777'226, 16'777'216, false, 16'777'226 },
        { DisplayType::Block, false, "-99999999999999999999999px", CssLength::Px, -16'777'210, -16'777'216, false, -1 },
        { DisplayType::Block, true, "3000000000%", CssLength::Percent, 16'777'216, -1, true, -1 },
    };
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto w = htmlWidget(c.display, root);
        w->setPaddingLeft(5);
        w->setPaddingRight(5);
        w->setPaddingTop(3);
        w->setPaddingBottom(3);
        poll();
        if (c.width)
            w->setWidth(c.text);
        else
            w->setHeight(c.text);
        const CssLength& length = c.width ? w->getCssWidth() : w->getCssHeight();
        EXPECT_EQ(length.unit, c.unit);
        EXPECT_EQ(length.value, c.value);
        EXPECT_EQ(length.computed, c.resolved);
        EXPECT_EQ(length.needsComputing, c.pending);
        if (c.rectSize >= 0) {
            EXPECT_EQ(c.width ? w->getWidth() : w->getHeight(), c.rectSize);
        }
        // The node records the text as given, trimmed and lower-cased.
        std::string recorded = c.text;
        stdext::trim(recorded);
        stdext::tolower(recorded);
        EXPECT_EQ(w->getHtmlNode()->styles["styles"][c.width ? "width" : "height"].value, recorded);
        EXPECT_EQ(w->hasFlag(UIWidget::HtmlSizePending), c.pending);
        poll();
    }
}

// Lengths beyond the int range (found by fuzzing) are clamped with the length warning, and what
// the passes derive from them stays inside the int range.
TEST_F(HtmlStateTest, HugeLengthsAreClampedWithAWarning)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    root->setRect(Rect(0, 0, 800, 600));
    const auto box = htmlWidget(DisplayType::Block, root, "box");
    box->setWidth("3000000000px");
    box->setHeight("100px");
    const auto child = htmlWidget(DisplayType::Block, box, "child");
    child->setWidth("99999999999999%");
    child->setHeight("10px");
    poll();
    EXPECT_EQ(box->getWidth(), 16'777'216);
    EXPECT_EQ(child->getWidth(), INT_MAX);
    EXPECT_THAT(logged(Fw::LogError), ElementsAre(HasSubstr("invalid CSS length '3000000000px'"), HasSubstr("invalid CSS length '99999999999999%'")));
}

TEST_F(HtmlStateTest, DisplayNoneHidesAndLeavingItShows)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    const auto w = htmlWidget(DisplayType::Block, root);
    poll();
    w->setDisplay(DisplayType::None);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->hasFlag(UIWidget::HtmlLayoutPending));
    poll();
    w->setDisplay(DisplayType::Block);
    EXPECT_TRUE(w->isVisible());
    poll();
    w->setDisplay(DisplayType::Block);
    EXPECT_FALSE(w->hasFlag(UIWidget::HtmlLayoutPending));
}

TEST_F(HtmlStateTest, ADuplicateIdGivesTheWidgetItsHtmlId)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    const auto first = htmlWidget(DisplayType::Block, root);
    const auto second = htmlWidget(DisplayType::Block, root);
    first->getHtmlNode()->attributes["id"] = "x";
    second->getHtmlNode()->attributes["id"] = "x";
    // The index answers with the node indexed last.
    htmldetail::indexElement(*root->getHtmlNode(), first->getHtmlNode());
    htmldetail::indexElement(*root->getHtmlNode(), second->getHtmlNode());
    first->assignHtmlId();
    second->assignHtmlId();
    const std::string firstHtmlId = first->getHtmlId();
    EXPECT_THAT(first->getHtmlId(), testing::StartsWith("html_"));
    EXPECT_NE(first->getHtmlId(), second->getHtmlId());
    EXPECT_EQ(first->getId(), first->getHtmlId());
    EXPECT_EQ(second->getId(), "x");
    // Every call gives a new html id.
    first->assignHtmlId();
    EXPECT_NE(first->getHtmlId(), firstHtmlId);
}

TEST_F(HtmlStateTest, AnAbsoluteWidgetIsPositionedByItsNearestPositionedAncestor)
{
    const auto root = htmlWidget(DisplayType::Block, nullptr, "root");
    const auto positioned = htmlWidget(DisplayType::Block, root, "positioned");
    positioned->setPositionType(PositionType::Relative);
    const auto plain = htmlWidget(DisplayType::Block, positioned, "plain");
    const auto abs = htmlWidget(DisplayType::Block, plain, "abs");
    EXPECT_EQ(abs->getPositioningParent(), plain);
    abs->setPositionType(PositionType::Absolute);
    EXPECT_EQ(abs->getPositioningParent(), positioned);
    // No positioned ancestor: the walk stops at the top of the tree.
    positioned->setPositionType(PositionType::Static);
    EXPECT_EQ(abs->getPositioningParent(), root);
}

} // namespace
