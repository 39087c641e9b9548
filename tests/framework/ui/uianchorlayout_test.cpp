// The anchor layout: edge names, placement against the parent's padding and virtual offset,
// sibling chains placed in dependency order, cycles, and switching edges off.
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uifixture.h"

namespace {

TEST(AnchorEdgeNames, CaseAndWhiteSpaceDoNotMatter)
{
    const std::pair<const char*, Fw::AnchorEdge> cases[] = {
        { "top", Fw::AnchorTop },
        { "Bottom", Fw::AnchorBottom },
        { " LEFT ", Fw::AnchorLeft },
        { "right", Fw::AnchorRight },
        { "vertical Center", Fw::AnchorVerticalCenter },
        { "HorizontalCenter\t", Fw::AnchorHorizontalCenter },
        { "", Fw::AnchorNone },
        { "none", Fw::AnchorNone },
        { "centre", Fw::AnchorNone },
        { "topleft", Fw::AnchorNone },
    };
    for (const auto& [text, edge] : cases)
        EXPECT_EQ(Fw::translateAnchorEdge(text), edge) << '"' << text << '"';
}

class CountingWidget : public UIWidget
{
public:
    void onLayoutUpdate() override { ++layoutUpdates; }
    // Drops what the parent holds, so that no reference cycle through the children or the
    // layout outlives the test, whatever destroy() releases.
    void release()
    {
        m_children.clear();
        m_childrenById.clear();
        m_layout.reset();
    }
    int layoutUpdates{ 0 };
};

// Runs a test's action whenever its own layout ran (inside the parent's pass that resized it).
class LayoutHookWidget : public UIWidget
{
public:
    void onLayoutUpdate() override
    {
        if (onLayout)
            onLayout();
    }
    std::function<void()> onLayout;
};

// Places one widget of its parent, as a pass does when it reaches it.
class OnePlacementLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;
    bool place(const UIWidgetPtr& widget) { return updateWidget(widget, getAnchorGroup(widget)); }
};

// A parent at (10, 10) of 100 × 100 with its own anchor layout, built with the widget's own
// tree and geometry operations.
class AnchorLayoutTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<CountingWidget, UIWidget>();
        g_lua.declareClass<LayoutHookWidget, UIWidget>();
        resetParent();
    }

    void TearDown() override
    {
        releaseParent();
        UIFixture::TearDown();
    }

    void resetParent()
    {
        releaseParent();
        parent = std::make_shared<CountingWidget>();
        parent->setId("parent-widget");
        parent->setRect(Rect(10, 10, 100, 100));
        layout = std::make_shared<UIAnchorLayout>(parent);
        parent->setLayout(layout);
    }

    UIWidgetPtr child(const std::string& id, const Rect& rect = Rect(0, 0, 20, 10))
    {
        auto widget = make(id);
        parent->addChild(widget);
        widget->setRect(rect);
        return widget;
    }

    // Breaks the references between parent, layout and children, and stops cyclic anchors
    // from queueing runs for later tests.
    void releaseParent()
    {
        if (!parent)
            return;
        layout->setParent(nullptr);
        parent->destroy();
        parent->release();
        parent.reset();
        layout.reset();
    }

    std::shared_ptr<CountingWidget> parent;
    std::shared_ptr<UIAnchorLayout> layout;
};

TEST_F(AnchorLayoutTest, PlacesAgainstTheParentPaddingMarginsAndVirtualOffset)
{
    struct Case
    {
        const char* name;
        std::function<void(UIWidget& parent, UIWidget& child)> setup;
        std::function<void(UIAnchorLayout&, const UIWidgetPtr&)> anchor;
        Rect expected;
    };
    const auto none = [](UIWidget&, UIWidget&) {};
    const auto paddedAndMargined = [](UIWidget& p, UIWidget& c) {
        for (auto setter : { &UIWidget::setPaddingTop, &UIWidget::setPaddingRight, &UIWidget::setPaddingBottom, &UIWidget::setPaddingLeft })
            (p.*setter)(5);
        for (auto setter : { &UIWidget::setMarginTop, &UIWidget::setMarginRight, &UIWidget::setMarginBottom, &UIWidget::setMarginLeft })
            (c.*setter)(5);
    };
    const Case cases[] = {
        // Padding rect (15, 15)-(104, 104), less the margins on every side.
        { "fill with paddings and margins", paddedAndMargined, [](UIAnchorLayout& l, const UIWidgetPtr& w) { l.fill(w, "parent"); },
            Rect::fromEdges(20, 20, 99, 99) },
        { "left only moves and keeps the size", paddedAndMargined,
            [](UIAnchorLayout& l, const UIWidgetPtr& w) { l.addAnchor(w, Fw::AnchorLeft, "parent", Fw::AnchorLeft); }, Rect(20, 0, 20, 10) },
        { "right only moves and keeps the size", paddedAndMargined,
            [](UIAnchorLayout& l, const UIWidgetPtr& w) { l.addAnchor(w, Fw::AnchorRight, "parent", Fw::AnchorRight); },
            Rect::fromEdges(80, 0, 99, 9) },
        { "bottom then top stretches", none,
            [](UIAnchorLayout& l, const UIWidgetPtr& w) {
                l.addAnchor(w, Fw::AnchorBottom, "parent", Fw::AnchorVerticalCenter);
                l.addAnchor(w, Fw::AnchorTop, "parent", Fw::AnchorTop);
            },
            Rect::fromEdges(0, 10, 19, 59) },
        // Centre of (10, 10)-(109, 109) is 59; a 20 × 10 widget starts half its extent before.
        { "centred", none, [](UIAnchorLayout& l, const UIWidgetPtr& w) { l.centerIn(w, "parent"); }, Rect::fromEdges(50, 55, 69, 64) },
        { "vertical centre with margin top 4", [](UIWidget&, UIWidget& c) { c.setMarginTop(4); },
            [](UIAnchorLayout& l, const UIWidgetPtr& w) { l.addAnchor(w, Fw::AnchorVerticalCenter, "parent", Fw::AnchorVerticalCenter); },
            Rect::fromEdges(0, 59, 19, 68) },
        { "horizontal centre with margins left 2 and right 8", [](UIWidget&, UIWidget& c) { c.setMarginLeft(2);
                c.setMarginRight(8); },
            [](UIAnchorLayout& l, const UIWidgetPtr& w) { l.addAnchor(w, Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter); },
            Rect::fromEdges(44, 0, 63, 9) },
        { "virtual offset shifts both axes", [](UIWidget& p, UIWidget&) { p.setVirtualOffset(Point(3, 7)); },
            [](UIAnchorLayout& l, const UIWidgetPtr& w) {
                l.addAnchor(w, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                l.addAnchor(w, Fw::AnchorTop, "parent", Fw::AnchorTop);
            },
            Rect(7, 3, 20, 10) },
        { "unknown hooked id leaves the widget", none,
            [](UIAnchorLayout& l, const UIWidgetPtr& w) { l.addAnchor(w, Fw::AnchorLeft, "nobody", Fw::AnchorLeft); }, Rect(0, 0, 20, 10) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetParent();
        const UIWidgetPtr widget = child("w");
        c.setup(*parent, *widget);
        c.anchor(*layout, widget);
        layout->update();
        EXPECT_EQ(widget->getRect(), c.expected);
    }
}

TEST_F(AnchorLayoutTest, SiblingChainIsPlacedInDependencyOrderInOnePass)
{
    // Added last-first, so that neither the child order nor the map order matches the chain.
    const UIWidgetPtr third = child("third");
    const UIWidgetPtr second = child("second");
    const UIWidgetPtr first = child("first");
    const UIWidgetPtr beside = child("beside");

    layout->disableUpdates();
    layout->addAnchor(third, Fw::AnchorTop, "second", Fw::AnchorBottom);
    layout->addAnchor(second, Fw::AnchorTop, "first", Fw::AnchorBottom);
    layout->addAnchor(first, Fw::AnchorTop, "parent", Fw::AnchorTop);
    // "prev" of "beside" is "first", its child before.
    layout->addAnchor(beside, Fw::AnchorLeft, "prev", Fw::AnchorRight);
    layout->addAnchor(beside, Fw::AnchorTop, "prev", Fw::AnchorTop);
    layout->enableUpdates();
    layout->update();

    EXPECT_EQ(first->getRect(), Rect(0, 10, 20, 10));
    EXPECT_EQ(second->getRect(), Rect(0, 19, 20, 10));
    EXPECT_EQ(third->getRect(), Rect(0, 28, 20, 10));
    EXPECT_EQ(beside->getRect(), Rect(19, 10, 20, 10));
}

// A placement places what it hooks first: a chain of siblings far longer than the stack could
// nest such placements is placed all the same.
TEST_F(AnchorLayoutTest, AChainOfManySiblingsIsPlacedInOnePass)
{
    constexpr int count = 30'000;
    std::vector<UIWidgetPtr> chain;
    chain.reserve(count);
    for (int i = 0; i < count; ++i)
        chain.push_back(child("w" + std::to_string(i)));

    layout->disableUpdates();
    layout->addAnchor(chain.front(), Fw::AnchorTop, "parent", Fw::AnchorTop);
    for (int i = 1; i < count; ++i)
        layout->addAnchor(chain[i], Fw::AnchorTop, "w" + std::to_string(i - 1), Fw::AnchorBottom);
    layout->enableUpdates();
    layout->update();

    // Each one starts on the last row of the one before: 9 rows further down.
    EXPECT_EQ(chain[1]->getRect(), Rect(0, 19, 20, 10));
    EXPECT_EQ(chain.back()->getRect(), Rect(0, 10 + 9 * (count - 1), 20, 10));

    // Hooked the other way round, the chain is ordered anew: the order of the passes before
    // would nest each placement in the next one's.
    layout->disableUpdates();
    layout->addAnchor(chain.back(), Fw::AnchorTop, "parent", Fw::AnchorTop);
    for (int i = 0; i + 1 < count; ++i)
        layout->addAnchor(chain[i], Fw::AnchorTop, "w" + std::to_string(i + 1), Fw::AnchorBottom);
    layout->enableUpdates();
    layout->update();
    EXPECT_EQ(chain.back()->getRect(), Rect(0, 10, 20, 10));
    EXPECT_EQ(chain.front()->getRect(), Rect(0, 10 + 9 * (count - 1), 20, 10));
}

// An anchor remembers the widget its id named; every change to the parent's child ids (a
// rename, a removal, a replacement, a duplicate id) is looked up again. A widget that no longer
// answers to the id is moved after the change: an edge still tied to it would follow.
TEST_F(AnchorLayoutTest, AnAnchorByIdFollowsTheWidgetThatHoldsTheIdNow)
{
    const UIWidgetPtr target = child("target", Rect(0, 0, 20, 10));
    const UIWidgetPtr follower = child("follower");
    layout->addAnchor(follower, Fw::AnchorTop, "target", Fw::AnchorBottom);
    layout->update();
    ASSERT_EQ(follower->getY(), 9);

    const UIWidgetPtr other = child("other", Rect(0, 40, 20, 10));
    UIWidgetPtr duplicate;
    struct Step
    {
        const char* what;
        std::function<void()> change;
        int top;
    };
    const Step steps[] = {
        // The id map answers with the widget that took the id last.
        { "another takes the id", [&] { other->setId("target"); }, 49 },
        // Without a widget of the id the edge stays where it was.
        { "it is removed",
            [&] {
                parent->removeChild(other);
                other->setRect(Rect(0, 60, 20, 10));
            },
            49 },
        { "a replacement is added", [&] { child("target", Rect(0, 70, 20, 10)); }, 79 },
        { "a duplicate is added", [&] { duplicate = child("target", Rect(0, 20, 20, 10)); }, 29 },
        { "the duplicate is renamed",
            [&] {
                duplicate->setId("duplicate");
                duplicate->setRect(Rect(0, 30, 20, 10));
            },
            29 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        layout->update();
        EXPECT_EQ(follower->getY(), step.top);
    }
    EXPECT_EQ(target->getY(), 0);
}

TEST_F(AnchorLayoutTest, CyclesAreReportedOncePerPassAndOtherPlacementsKept)
{
    struct Case
    {
        const char* name;
        std::function<void(UIAnchorLayout&, const UIWidgetPtr& a, const UIWidgetPtr& b, const UIWidgetPtr& c)> anchor;
    };
    const Case cases[] = {
        { "two widgets hooked to each other",
            [](UIAnchorLayout& l, const UIWidgetPtr& a, const UIWidgetPtr& b, const UIWidgetPtr&) {
                l.addAnchor(a, Fw::AnchorLeft, "b", Fw::AnchorRight);
                l.addAnchor(b, Fw::AnchorLeft, "a", Fw::AnchorRight);
            } },
        // Entered at "a", the cycle between "b" and "c" never comes back to "a".
        { "cycle behind the entry widget",
            [](UIAnchorLayout& l, const UIWidgetPtr& a, const UIWidgetPtr& b, const UIWidgetPtr& c) {
                l.addAnchor(a, Fw::AnchorLeft, "b", Fw::AnchorRight);
                l.addAnchor(b, Fw::AnchorLeft, "c", Fw::AnchorRight);
                l.addAnchor(c, Fw::AnchorLeft, "b", Fw::AnchorRight);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetParent();
        const UIWidgetPtr a = child("a");
        const UIWidgetPtr b = child("b");
        const UIWidgetPtr w = child("c");
        layout->disableUpdates();
        layout->addAnchor(a, Fw::AnchorTop, "parent", Fw::AnchorTop);
        c.anchor(*layout, a, b, w);
        // Messages reach the fixture through the dispatcher: flush what earlier work posted.
        poll();
        poll();
        logs.clear();

        // Exactly one pass: the deferred re-runs that its moves ask for find updates disabled.
        layout->enableUpdates();
        layout->update();
        layout->disableUpdates();
        poll();

        const auto errors = logged(Fw::LogError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("' of parent widget 'parent-widget' is recursively anchored to itself, please fix this"), std::string::npos)
            << errors[0];
        EXPECT_NE(errors[0].find("Child '"), std::string::npos) << errors[0];
        EXPECT_EQ(a->getY(), 10);
    }
}

// A cycle is found again on every pass: the fact is said once per widget, and again only at
// every power of ten with its count.
TEST_F(AnchorLayoutTest, ACycleFoundOnEveryPassIsLoggedABoundedNumberOfTimesPerWidget)
{
    const UIWidgetPtr a = child("a");
    const UIWidgetPtr b = child("b");
    const UIWidgetPtr c = child("c");
    layout->disableUpdates();
    layout->addAnchor(a, Fw::AnchorLeft, "b", Fw::AnchorRight);
    layout->addAnchor(b, Fw::AnchorLeft, "a", Fw::AnchorRight);
    layout->addAnchor(c, Fw::AnchorTop, "c", Fw::AnchorBottom);
    poll();
    poll();
    logs.clear();

    // One pass each: the re-runs that a pass asks for find updates disabled.
    for (int pass = 0; pass < 1000; ++pass) {
        layout->enableUpdates();
        layout->update();
        layout->disableUpdates();
        poll();
    }

    // Which of "a" and "b" the pass enters the cycle at is the map's order; it stays the same.
    const std::string fact = "' of parent widget 'parent-widget' is recursively anchored to itself, please fix this";
    std::map<std::string, std::vector<std::string>> suffixesByWidget;
    for (const std::string& error : logged(Fw::LogError)) {
        const auto end = error.find(fact);
        ASSERT_TRUE(error.starts_with("Child '") && end != std::string::npos) << error;
        suffixesByWidget[error.substr(7, end - 7)].push_back(error.substr(end + fact.size()));
    }
    ASSERT_EQ(suffixesByWidget.size(), 2u);
    EXPECT_TRUE(suffixesByWidget.contains("c"));
    for (const auto& [widget, suffixes] : suffixesByWidget)
        EXPECT_EQ(suffixes, (std::vector<std::string>{ "", " (repeated 10 times)", " (repeated 100 times)", " (repeated 1000 times)" }))
            << widget;
}

// A child that changes stands at once where its anchors put it against what it hooks; the
// children hooked to it follow in the run of the dispatcher pass, however many changed.
TEST_F(AnchorLayoutTest, AChangedChildStandsAtOnceAndWhatHooksItFollowsInTheDispatcherPass)
{
    const UIWidgetPtr first = child("first");
    const UIWidgetPtr second = child("second");
    const UIWidgetPtr third = child("third");
    const UIWidgetPtr fourth = child("fourth");
    layout->addAnchor(first, Fw::AnchorTop, "parent", Fw::AnchorTop);
    layout->addAnchor(second, Fw::AnchorTop, "prev", Fw::AnchorBottom);
    layout->addAnchor(third, Fw::AnchorTop, "second", Fw::AnchorBottom);
    layout->addAnchor(fourth, Fw::AnchorTop, "prev", Fw::AnchorBottom);
    EXPECT_EQ(first->getY(), 10);
    EXPECT_EQ(second->getY(), 19);
    EXPECT_EQ(third->getY(), 28);
    EXPECT_EQ(fourth->getY(), 37);
    poll();

    struct Step
    {
        const char* what;
        std::function<void()> change;
        UIWidgetPtr changed;
        // Hooked to the changed child; null when none is.
        UIWidgetPtr follower;
    };
    const Step steps[] = {
        { "a margin", [&] { first->setMarginTop(5); }, first, second },
        { "a hook replaced", [&] { third->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop); }, third, fourth },
        { "fill", [&] { second->fill("first"); }, second, nullptr },
        { "centerIn", [&] { fourth->centerIn("second"); }, fourth, nullptr },
        { "moved to the front", [&] { parent->moveChildToIndex(fourth, 1); }, fourth, nullptr },
        { "its anchors broken", [&] { first->breakAnchors(); }, first, nullptr },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Rect followerBefore = step.follower ? step.follower->getRect() : Rect();
        const int runs = parent->layoutUpdates;
        step.change();
        const Rect now = step.changed->getRect();
        EXPECT_EQ(parent->layoutUpdates, runs);
        if (step.follower) {
            EXPECT_EQ(step.follower->getRect(), followerBefore);
        }
        poll();
        // A run that moved children runs once more, to see what their moves asked for.
        EXPECT_GE(parent->layoutUpdates, runs + 1);
        EXPECT_LE(parent->layoutUpdates, runs + 2);
        EXPECT_EQ(step.changed->getRect(), now);
        if (step.follower) {
            EXPECT_NE(step.follower->getRect(), followerBefore);
        }
    }
    EXPECT_EQ(first->getY(), 15);
    EXPECT_EQ(second->getRect(), first->getRect());

    // A burst of changes costs one run: each child stood at once where the run leaves it.
    const int runs = parent->layoutUpdates;
    for (const auto& widget : { first, second, third, fourth }) {
        widget->setMarginLeft(3);
        widget->hide();
    }
    poll();
    EXPECT_EQ(parent->layoutUpdates, runs + 1);
}

TEST_F(AnchorLayoutTest, AnchorToNoneSwitchesAnEdgeOffAndAddsNothingNew)
{
    const UIWidgetPtr widget = child("w");

    layout->addAnchor(widget, Fw::AnchorTop, "none", Fw::AnchorNone);
    ASSERT_NE(layout->getAnchorGroup(widget), nullptr);
    EXPECT_TRUE(layout->getAnchorGroup(widget)->getAnchors().empty());

    layout->addAnchor(widget, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    EXPECT_EQ(widget->getX(), 10);

    layout->addAnchor(widget, Fw::AnchorLeft, "none", Fw::AnchorNone);
    const auto& anchors = layout->getAnchorGroup(widget)->getAnchors();
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0]->getHookedEdge(), Fw::AnchorNone);

    widget->setRect(Rect(50, 0, 20, 10));
    layout->update();
    EXPECT_EQ(widget->getX(), 50);

    // The same hook again changes nothing and runs nothing.
    const int runs = parent->layoutUpdates;
    layout->addAnchor(widget, Fw::AnchorLeft, "none", Fw::AnchorNone);
    EXPECT_EQ(parent->layoutUpdates, runs);
}

// The run follows in the dispatcher pass, once for any number of removals.
TEST_F(AnchorLayoutTest, RemovingAnchorsRunsTheLayoutOnlyWhenThereWereAny)
{
    const UIWidgetPtr anchored = child("anchored");
    const UIWidgetPtr second = child("second");
    const UIWidgetPtr loose = child("loose");
    layout->fill(anchored, "parent");
    layout->fill(second, "parent");
    ASSERT_TRUE(layout->hasAnchors(anchored));
    poll();

    const int runs = parent->layoutUpdates;
    layout->removeAnchors(loose);
    poll();
    EXPECT_EQ(parent->layoutUpdates, runs);

    layout->removeWidget(anchored);
    layout->removeAnchors(second);
    EXPECT_FALSE(layout->hasAnchors(anchored));
    EXPECT_EQ(layout->getAnchorGroup(anchored), nullptr);
    EXPECT_EQ(parent->layoutUpdates, runs);
    poll();
    EXPECT_EQ(parent->layoutUpdates, runs + 1);
}

// A pass walks a list of the groups kept from the last pass: a group that came, went or was
// replaced since then must be seen, and a widget that left must not be held by the list.
TEST_F(AnchorLayoutTest, APassSeesTheGroupsThatCameOrWentSinceTheLastPass)
{
    const UIWidgetPtr first = child("first");
    layout->addAnchor(first, Fw::AnchorTop, "parent", Fw::AnchorTop);
    layout->update();
    ASSERT_EQ(first->getY(), 10);

    const UIWidgetPtr second = child("second");
    layout->addAnchor(second, Fw::AnchorTop, "first", Fw::AnchorBottom);
    layout->update();
    EXPECT_EQ(second->getY(), 19);

    // Anchors removed and added again make a new group with a new edge.
    layout->removeAnchors(second);
    layout->addAnchor(second, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    second->setRect(Rect(50, 50, 20, 10));
    layout->update();
    EXPECT_EQ(second->getRect(), Rect(10, 50, 20, 10));

    // A widget taken out is held by nothing more than a widget that never had anchors, even
    // before the next pass renews the list.
    const UIWidgetPtr loose = child("loose");
    layout->update();
    layout->disableUpdates();
    parent->removeChild(first);
    parent->removeChild(loose);
    poll();
    EXPECT_EQ(first.use_count(), loose.use_count());
    layout->enableUpdates();
    layout->update();
    EXPECT_EQ(second->getRect(), Rect(10, 50, 20, 10));
}

// The group of a hooked widget is remembered by each anchor: a group that came in place of the
// one it remembers is the one placed first, whatever order the pass visits the followers in.
TEST_F(AnchorLayoutTest, AFollowerSeesTheNewGroupOfTheWidgetItHooksTo)
{
    const UIWidgetPtr target = child("target");
    layout->addAnchor(target, Fw::AnchorTop, "parent", Fw::AnchorTop);
    std::vector<UIWidgetPtr> followers;
    for (int i = 0; i < 8; ++i) {
        followers.push_back(child("follower" + std::to_string(i)));
        layout->addAnchor(followers.back(), Fw::AnchorTop, "target", Fw::AnchorBottom);
    }
    layout->update();
    ASSERT_EQ(target->getY(), 10);
    ASSERT_EQ(followers.front()->getY(), 19);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int targetTop;
    };
    const Step steps[] = {
        { "the target's anchors are made again",
            [&] {
                layout->removeAnchors(target);
                layout->addAnchor(target, Fw::AnchorTop, "parent", Fw::AnchorVerticalCenter);
            },
            59 },
        { "another widget takes the target's id and anchors",
            [&] {
                target->setId("old-target");
                const UIWidgetPtr replacement = child("target");
                layout->addAnchor(replacement, Fw::AnchorTop, "parent", Fw::AnchorTop);
                replacement->setMarginTop(30);
            },
            40 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // One pass, asked for once every change is made.
        layout->disableUpdates();
        step.change();
        layout->enableUpdates();
        layout->update();
        for (const UIWidgetPtr& follower : followers)
            EXPECT_EQ(follower->getY(), step.targetTop + 9) << follower->getId();
    }
}

// Handlers run while a widget is placed may change its anchors: the placement goes on with the
// anchors it started with, and the next pass uses the new ones.
TEST_F(AnchorLayoutTest, AnchorsChangedWhileTheirWidgetIsPlacedStayValidForThatPlacement)
{
    const auto placing = std::make_shared<OnePlacementLayout>(parent);
    parent->setLayout(placing);
    layout = placing;
    const auto dependency = std::make_shared<LayoutHookWidget>();
    dependency->setId("dependency");
    parent->addChild(dependency);
    dependency->setRect(Rect(0, 0, 20, 10));
    dependency->setLayout(std::make_shared<UIAnchorLayout>(dependency));
    const UIWidgetPtr follower = child("follower");
    follower->setMarginLeft(4);

    layout->disableUpdates();
    layout->addAnchor(dependency, Fw::AnchorTop, "parent", Fw::AnchorTop);
    layout->addAnchor(follower, Fw::AnchorTop, "dependency", Fw::AnchorBottom);
    layout->addAnchor(follower, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    layout->addAnchor(follower, Fw::AnchorRight, "parent", Fw::AnchorRight);
    layout->enableUpdates();
    const UIAnchorGroupPtr group = layout->getAnchorGroup(follower);
    // Moving the dependency, which the follower's placement does first, runs its own layout.
    int changes = 0;
    dependency->onLayout = [&] {
        if (group->isPlacing()) {
            ++changes;
            group->getAnchors().clear();
            group->addAnchor(std::make_shared<UIAnchor>(Fw::AnchorTop, "parent", Fw::AnchorTop));
        }
    };
    layout->getAnchorGroup(dependency)->setUpdated(false);
    placing->place(follower);
    ASSERT_EQ(changes, 1);
    EXPECT_EQ(dependency->getY(), 10);
    EXPECT_EQ(follower->getRect(), Rect::fromEdges(14, 19, 109, 28));

    dependency->onLayout = nullptr;
    layout->update();
    EXPECT_EQ(follower->getRect(), Rect::fromEdges(14, 10, 109, 19));
}

// The pass places dependencies without a reference of their own: the list it walks holds them.
// A dependency destroyed by a handler while it is placed stays readable until the pass ends, the
// widgets tied to it stay where they were, and nothing holds it once the pass is over.
TEST_F(AnchorLayoutTest, ADependencyDestroyedWhileItIsPlacedIsLetGoAfterThePass)
{
    std::vector<UIWidgetPtr> chain;
    std::weak_ptr<UIWidget> destroyed;
    for (int i = 0; i < 6; ++i) {
        const std::string id = "c" + std::to_string(i);
        if (i == 2) {
            auto hooked = std::make_shared<LayoutHookWidget>();
            hooked->setId(id);
            parent->addChild(hooked);
            hooked->setRect(Rect(0, 0, 20, 10));
            hooked->setLayout(std::make_shared<UIAnchorLayout>(hooked));
            hooked->onLayout = [&destroyed] {
                if (const UIWidgetPtr widget = destroyed.lock())
                    widget->destroy();
            };
            destroyed = hooked;
            chain.push_back(nullptr);
        } else
            chain.push_back(child(id));
    }
    layout->disableUpdates();
    for (int i = 0; i < 6; ++i) {
        const UIWidgetPtr widget = i == 2 ? destroyed.lock() : chain[i];
        layout->addAnchor(widget, Fw::AnchorTop, i == 0 ? "parent" : "c" + std::to_string(i - 1), i == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
    }
    layout->enableUpdates();

    layout->update();
    poll();
    // Lua held the widget since its id was set.
    g_lua.collectGarbage();

    EXPECT_TRUE(destroyed.expired());
    EXPECT_EQ(chain[0]->getY(), 10);
    EXPECT_EQ(chain[1]->getY(), 19);
    // c3 keeps its place; the ones after it follow it.
    EXPECT_EQ(chain[3]->getY(), 0);
    EXPECT_EQ(chain[4]->getY(), 9);
    EXPECT_EQ(chain[5]->getY(), 18);
}

TEST_F(AnchorLayoutTest, DestroyedWidgetsAreNotPlaced)
{
    const UIWidgetPtr widget = child("w");
    layout->disableUpdates();
    layout->fill(widget, "parent");
    layout->enableUpdates();
    widget->setFlag(UIWidget::FlagDestroyed, true);

    layout->update();

    EXPECT_EQ(widget->getRect(), Rect(0, 0, 20, 10));
}

// Groups come and go in any order (a long list keeps them in the order they came, the last one
// filling the place of one that goes): every widget keeps its own group until its anchors are
// removed, a pass places exactly the widgets with anchors, and the layout's end lets go of
// every widget and group, whether or not the list a pass walked is still kept.
TEST_F(AnchorLayoutTest, GroupsStayTheirWidgetsWhateverOrderTheyComeAndGoInAndAllGoWithTheLayout)
{
    struct Case
    {
        int widgets;
        int steps;
        int passEvery;
        bool passAtEnd;
    };
    const Case cases[] = { { 1, 4, 2, true }, { 7, 60, 5, false }, { 7, 60, 3, true }, { 200, 2'000, 50, true }, { 3'000, 9'000, 1'500, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE("widgets " + std::to_string(c.widgets) + ", steps " + std::to_string(c.steps));
        resetParent();
        std::mt19937 random(static_cast<uint32_t>(c.widgets * 31 + c.steps));
        std::vector<UIWidgetPtr> widgets;
        for (int i = 0; i < c.widgets; ++i)
            widgets.push_back(child("w" + std::to_string(i)));
        // What each widget's group is while it has one.
        std::map<const UIWidget*, UIAnchorGroup*> expected;
        std::vector<std::weak_ptr<UIAnchorGroup>> groups;
        layout->disableUpdates();
        for (int step = 0; step < c.steps; ++step) {
            const UIWidgetPtr& widget = widgets[random() % widgets.size()];
            if (random() % 2 == 0) {
                layout->addAnchor(widget, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                const UIAnchorGroupPtr group = layout->getAnchorGroup(widget);
                ASSERT_TRUE(group);
                const auto [it, inserted] = expected.try_emplace(widget.get(), group.get());
                ASSERT_EQ(it->second, group.get()) << "a widget's group changed while it kept its anchors";
                if (inserted)
                    groups.push_back(group);
            } else {
                layout->removeAnchors(widget);
                expected.erase(widget.get());
            }
            if (step % c.passEvery == 0) {
                layout->enableUpdates();
                layout->update();
                layout->disableUpdates();
            }
            if (step % 499 == 0 || step + 1 == c.steps) {
                for (const UIWidgetPtr& any : widgets) {
                    const auto it = expected.find(any.get());
                    ASSERT_EQ(layout->getAnchorGroup(any).get(), it == expected.end() ? nullptr : it->second) << any->getId();
                    ASSERT_EQ(layout->hasAnchors(any), it != expected.end()) << any->getId();
                }
            }
        }
        layout->enableUpdates();
        // A pass walks every group: the anchored widgets follow the parent, the others stay.
        for (const UIWidgetPtr& widget : widgets)
            widget->setRect(Rect(-5, 0, 20, 10));
        parent->setRect(Rect(30, 10, 100, 100));
        layout->update();
        for (const UIWidgetPtr& widget : widgets)
            ASSERT_EQ(widget->getX(), expected.contains(widget.get()) ? 30 : -5) << widget->getId();
        if (!c.passAtEnd && !expected.empty())
            layout->removeAnchors(widgets[random() % widgets.size()]);

        std::vector<std::weak_ptr<UIWidget>> gone(widgets.begin(), widgets.end());
        widgets.clear();
        releaseParent();
        poll();
        g_lua.collectGarbage();
        for (const auto& group : groups)
            ASSERT_TRUE(group.expired());
        for (const auto& widget : gone)
            ASSERT_TRUE(widget.expired());
    }
}

// An anchor of another class (as a client layout adds them) answers its own look-ups: the pass
// takes its short way only for the layout's own anchors.
class SiblingHookAnchor : public UIAnchor
{
public:
    SiblingHookAnchor(Fw::AnchorEdge edge, UIWidgetPtr sibling) :
        UIAnchor(edge, "parent", edge), m_sibling(std::move(sibling)) { }
    UIWidgetPtr getHookedWidget(const UIWidgetPtr& /*widget*/, const UIWidgetPtr& /*parentWidget*/) override { return m_sibling; }
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& /*parentWidget*/) override { return hookedWidget->getX() + 5; }

private:
    UIWidgetPtr m_sibling;
};

TEST_F(AnchorLayoutTest, AnchorsOfAnotherClassKeepTheirOwnLookUps)
{
    const UIWidgetPtr sibling = child("sibling", Rect(30, 60, 20, 10));
    const UIWidgetPtr widget = child("widget");
    layout->addAnchor(widget, Fw::AnchorTop, "parent", Fw::AnchorTop);
    layout->getAnchorGroup(widget)->getAnchors().push_back(std::make_shared<SiblingHookAnchor>(Fw::AnchorLeft, sibling));
    layout->update();
    // The plain anchor hooks to the parent, the other one where its class says.
    EXPECT_EQ(widget->getY(), 10);
    EXPECT_EQ(widget->getX(), 35);
    sibling->setRect(Rect(50, 60, 20, 10));
    layout->update();
    EXPECT_EQ(widget->getX(), 55);
}

} // namespace
