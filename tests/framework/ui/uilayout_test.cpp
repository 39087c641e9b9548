// The layout base: nested runs become one deferred run, the disable counter, and the
// announcement to the laid-out widget.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uilayout.h"

namespace {

class UpdateCountingWidget : public UIWidget
{
public:
    void onLayoutUpdate() override { ++layoutUpdates; }
    int layoutUpdates{ 0 };
};

// Does its own work and then calls the script's handler, as widgets that draw their layout do.
class ForwardingWidget : public UpdateCountingWidget
{
public:
    void onLayoutUpdate() override
    {
        UpdateCountingWidget::onLayoutUpdate();
        UIWidget::onLayoutUpdate();
    }
};

// A layout whose run is a hook of the test.
class ProbeLayout : public UILayout
{
public:
    using UILayout::UILayout;
    std::function<void(ProbeLayout&)> onRun;
    int runs{ 0 };
    bool updatingDuringRun{ false };

protected:
    bool internalUpdate() override
    {
        ++runs;
        updatingDuringRun = isUpdating();
        if (onRun)
            onRun(*this);
        return true;
    }
};

class LayoutTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<UpdateCountingWidget, UIWidget>();
        g_lua.declareClass<ForwardingWidget, UpdateCountingWidget>();
    }
};

TEST_F(LayoutTest, UpdateRunsOnceAndAnnouncesTheRunToItsWidget)
{
    auto widget = std::make_shared<UpdateCountingWidget>();
    auto layout = std::make_shared<ProbeLayout>(widget);

    layout->update();

    EXPECT_EQ(layout->runs, 1);
    EXPECT_TRUE(layout->updatingDuringRun);
    EXPECT_FALSE(layout->isUpdating());
    EXPECT_EQ(widget->layoutUpdates, 1);
}

TEST_F(LayoutTest, NestedUpdatesDuringARunBecomeOneDeferredRun)
{
    auto widget = std::make_shared<UpdateCountingWidget>();
    auto layout = std::make_shared<ProbeLayout>(widget);
    layout->onRun = [](ProbeLayout& self) {
        if (self.runs == 1) {
            self.update();
            self.update();
        }
    };

    layout->update();
    EXPECT_EQ(layout->runs, 1);

    poll();
    EXPECT_EQ(layout->runs, 2);
    EXPECT_EQ(widget->layoutUpdates, 2);

    poll();
    EXPECT_EQ(layout->runs, 2);
}

TEST_F(LayoutTest, ManyUpdateLaterCallsCostOneRun)
{
    auto widget = std::make_shared<UpdateCountingWidget>();
    auto layout = std::make_shared<ProbeLayout>(widget);

    for (int i = 0; i < 5; ++i)
        layout->updateLater();
    EXPECT_EQ(layout->runs, 0);

    poll();
    EXPECT_EQ(layout->runs, 1);
}

TEST_F(LayoutTest, DisableCountNestsAndNeverGoesBelowZero)
{
    auto widget = std::make_shared<UpdateCountingWidget>();
    auto layout = std::make_shared<ProbeLayout>(widget);

    layout->disableUpdates();
    layout->disableUpdates();
    layout->enableUpdates();
    layout->update();
    layout->updateLater();
    poll();
    EXPECT_TRUE(layout->isUpdateDisabled());
    EXPECT_EQ(layout->runs, 0);

    layout->enableUpdates();
    layout->update();
    EXPECT_EQ(layout->runs, 1);

    // An extra enable must not wrap the 8-bit counter into "disabled".
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    layout->update();
    EXPECT_EQ(layout->runs, 2);
}

TEST_F(LayoutTest, DeferredRunAfterDisableDoesNothingButCanBeQueuedAgain)
{
    auto widget = std::make_shared<UpdateCountingWidget>();
    auto layout = std::make_shared<ProbeLayout>(widget);

    layout->updateLater();
    layout->disableUpdates();
    poll();
    EXPECT_EQ(layout->runs, 0);

    // The scheduled flag was cleared by the run that did nothing.
    layout->enableUpdates();
    layout->updateLater();
    poll();
    EXPECT_EQ(layout->runs, 1);
}

TEST_F(LayoutTest, WithoutParentNothingRunsOrIsQueued)
{
    auto layout = std::make_shared<ProbeLayout>(nullptr);

    layout->update();
    layout->updateLater();
    poll();
    EXPECT_EQ(layout->runs, 0);

    // Had updateLater queued anything, the scheduled flag would block this one.
    auto widget = std::make_shared<UpdateCountingWidget>();
    layout->setParent(widget);
    layout->updateLater();
    poll();
    EXPECT_EQ(layout->runs, 1);
    EXPECT_EQ(layout->getParentWidget(), widget);
}

TEST_F(LayoutTest, WidgetDestroyedOrReplacedDuringTheRunIsNotAnnounced)
{
    struct Case
    {
        const char* name;
        std::function<void(ProbeLayout&, UpdateCountingWidget& original, const UIWidgetPtr& other)> duringRun;
    };
    const Case cases[] = {
        { "destroyed", [](ProbeLayout&, UpdateCountingWidget& original, const UIWidgetPtr&) { original.setFlag(UIWidget::FlagDestroyed, true); } },
        { "replaced", [](ProbeLayout& layout, UpdateCountingWidget&, const UIWidgetPtr& other) { layout.setParent(other); } },
        { "removed", [](ProbeLayout& layout, UpdateCountingWidget&, const UIWidgetPtr&) { layout.setParent(nullptr); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = std::make_shared<UpdateCountingWidget>();
        auto other = std::make_shared<UpdateCountingWidget>();
        auto layout = std::make_shared<ProbeLayout>(original);
        layout->onRun = [&](ProbeLayout& self) { c.duringRun(self, *original, other); };

        layout->update();

        EXPECT_EQ(layout->runs, 1);
        EXPECT_EQ(original->layoutUpdates, 0);
        EXPECT_EQ(other->layoutUpdates, 0);
        EXPECT_FALSE(layout->isUpdating());
    }
}

TEST_F(LayoutTest, RunSurvivesTheLossOfTheLastOutsideReferences)
{
    struct ReportingWidget : UIWidget
    {
        explicit ReportingWidget(int& sink) :
            announced(sink) { }
        void onLayoutUpdate() override { ++announced; }
        int& announced;
    };
    // A run of its own and one of the deferred runs, which hold their layouts while they run.
    for (const bool deferred : { false, true }) {
        SCOPED_TRACE(deferred ? "deferred" : "direct");
        int announced = 0;
        UIWidgetPtr widget = std::make_shared<ReportingWidget>(announced);
        auto layout = std::make_shared<ProbeLayout>(widget);
        std::weak_ptr<ProbeLayout> weakLayout = layout;
        std::weak_ptr<UIWidget> weakWidget = widget;
        ProbeLayout* raw = layout.get();
        raw->onRun = [&](ProbeLayout&) {
            layout.reset();
            widget.reset();
        };

        if (deferred) {
            {
                const UILayout::DeferRuns defer;
                raw->update();
            }
            UILayout::runDeferred();
        } else
            raw->update();

        // The run kept both alive to its end (the sanitizer build catches a use after free).
        EXPECT_EQ(announced, 1);
        EXPECT_TRUE(weakLayout.expired());
        EXPECT_TRUE(weakWidget.expired());
    }
}

// The parent a run began with lives until the run ends, even when the layout lets go of it and
// held the last reference: in its own announcement, or in the run before it; a layout that let
// go of it and took another does not keep the one it took.
TEST_F(LayoutTest, AParentReplacedDuringTheRunLivesUntilTheRunEnds)
{
    struct SelfRemovingWidget : UIWidget
    {
        explicit SelfRemovingWidget(std::weak_ptr<ProbeLayout> layout) :
            layout(std::move(layout)) { }
        void onLayoutUpdate() override
        {
            if (const auto held = layout.lock())
                held->setParent(nullptr);
            // Still alive after letting go (the sanitizer build catches a use after free).
            ++announced;
            *announcedOut = announced;
        }
        std::weak_ptr<ProbeLayout> layout;
        int announced{ 0 };
        int* announcedOut{ nullptr };
    };
    for (const bool inAnnouncement : { true, false }) {
        SCOPED_TRACE(inAnnouncement ? "in its announcement" : "in the run");
        auto layout = std::make_shared<ProbeLayout>(nullptr);
        auto original = std::make_shared<SelfRemovingWidget>(layout);
        int announced = 0;
        original->announcedOut = &announced;
        const std::weak_ptr<UIWidget> weakOriginal = original;
        auto other = std::make_shared<UpdateCountingWidget>();
        const std::weak_ptr<UIWidget> weakOther = other;
        layout->setParent(original);
        original.reset();
        bool aliveAfterLettingGo = false;
        if (!inAnnouncement) {
            layout->onRun = [&](ProbeLayout& running) {
                running.setParent(nullptr);
                aliveAfterLettingGo = !weakOriginal.expired();
                running.setParent(other);
                running.setParent(nullptr);
            };
        }

        layout->update();

        EXPECT_EQ(announced, inAnnouncement ? 1 : 0);
        if (!inAnnouncement) {
            EXPECT_TRUE(aliveAfterLettingGo);
        }
        EXPECT_TRUE(weakOriginal.expired());
        EXPECT_EQ(layout->getParentWidget(), nullptr);
        other.reset();
        EXPECT_TRUE(weakOther.expired());
        EXPECT_FALSE(layout->isUpdating());
    }
}

// What a run has not seen yet: a request now, later or while disabled, until the next run
// begins. Children moved by the run itself ask for a later run, which is not new.
TEST_F(LayoutTest, PendingChangesLastFromARequestUntilTheNextRun)
{
    auto widget = std::make_shared<UpdateCountingWidget>();
    auto layout = std::make_shared<ProbeLayout>(widget);
    EXPECT_FALSE(layout->hasPendingChanges());

    layout->updateLater();
    EXPECT_TRUE(layout->hasPendingChanges());
    poll();
    EXPECT_EQ(layout->runs, 1);
    EXPECT_FALSE(layout->hasPendingChanges());

    layout->disableUpdates();
    layout->update();
    layout->enableUpdates();
    EXPECT_EQ(layout->runs, 1);
    EXPECT_TRUE(layout->hasPendingChanges());
    layout->update();
    EXPECT_FALSE(layout->hasPendingChanges());

    layout->onRun = [](ProbeLayout& running) { running.updateLater(); };
    layout->update();
    EXPECT_FALSE(layout->hasPendingChanges());
    poll();

    layout->onRun = [](ProbeLayout& running) {
        running.onRun = nullptr;
        running.update();
    };
    layout->update();
    EXPECT_TRUE(layout->hasPendingChanges());
    poll();
    EXPECT_FALSE(layout->hasPendingChanges());
}

// Runs asked for inside a DeferRuns scope wait for runDeferred: each layout once, in the order
// first asked for; one that ran meanwhile (placed by another's run) is not run again.
TEST_F(LayoutTest, DeferredRunsWaitForRunDeferredAndRunOnceInRequestOrder)
{
    auto first = std::make_shared<UpdateCountingWidget>();
    auto second = std::make_shared<UpdateCountingWidget>();
    auto third = std::make_shared<UpdateCountingWidget>();
    auto a = std::make_shared<ProbeLayout>(first);
    auto b = std::make_shared<ProbeLayout>(second);
    auto c = std::make_shared<ProbeLayout>(third);
    std::vector<const char*> order;
    a->onRun = [&](ProbeLayout&) {
        order.push_back("a");
        c->update();
    };
    b->onRun = [&](ProbeLayout&) { order.push_back("b"); };
    c->onRun = [&](ProbeLayout&) { order.push_back("c"); };

    {
        const UILayout::DeferRuns defer;
        b->update();
        c->update();
        a->update();
        b->update();
        EXPECT_TRUE(b->hasPendingChanges());
    }
    EXPECT_EQ(a->runs + b->runs + c->runs, 0);
    EXPECT_TRUE(UILayout::hasDeferred());

    UILayout::runDeferred();
    EXPECT_FALSE(UILayout::hasDeferred());
    EXPECT_EQ(order, (std::vector<const char*>{ "b", "c", "a", "c" }));
    EXPECT_EQ(first->layoutUpdates, 1);
    EXPECT_EQ(second->layoutUpdates, 1);

    // c ran again inside a's run, after its own turn: nothing waits any more.
    order.clear();
    {
        const UILayout::DeferRuns defer;
        a->update();
        c->update();
    }
    UILayout::runDeferred();
    EXPECT_EQ(order, (std::vector<const char*>{ "a", "c" }));
    poll();
    EXPECT_EQ(order.size(), 2u);
}

// A run asked for later is served by any run that begins after the request; one asked for
// while a run is under way is still owed after it.
TEST_F(LayoutTest, ALaterRunIsSkippedOnlyWhenARunSinceHasSeenTheRequest)
{
    auto widget = std::make_shared<UpdateCountingWidget>();
    auto layout = std::make_shared<ProbeLayout>(widget);

    layout->updateLater();
    layout->update();
    EXPECT_EQ(layout->runs, 1);
    poll();
    EXPECT_EQ(layout->runs, 1);

    // The run itself asks: the later run happens although a run followed the request.
    layout->onRun = [](ProbeLayout& running) {
        if (running.runs == 2)
            running.updateLater();
    };
    layout->update();
    EXPECT_EQ(layout->runs, 2);
    poll();
    EXPECT_EQ(layout->runs, 3);

    // A request after the last run is served.
    layout->onRun = nullptr;
    layout->updateLater();
    poll();
    EXPECT_EQ(layout->runs, 4);
}

// Later runs asked for one after another share one deferred task: each still runs where a task
// of its own would have, among the other deferred events, and a failing run stops no other.
TEST_F(LayoutTest, LaterRunsKeepTheirPlaceAmongOtherDeferredEvents)
{
    std::vector<std::string> order;
    std::vector<std::shared_ptr<UpdateCountingWidget>> widgets;
    std::vector<std::shared_ptr<ProbeLayout>> layouts;
    for (const char* name : { "a", "b", "c", "d" }) {
        widgets.push_back(std::make_shared<UpdateCountingWidget>());
        layouts.push_back(std::make_shared<ProbeLayout>(widgets.back()));
        layouts.back()->onRun = [&order, name](ProbeLayout&) { order.emplace_back(name); };
    }
    ProbeLayout& a = *layouts[0];
    ProbeLayout& b = *layouts[1];
    ProbeLayout& c = *layouts[2];
    ProbeLayout& d = *layouts[3];
    const auto post = [&order](const char* name) { g_dispatcher.deferEvent([&order, name] { order.emplace_back(name); }); };

    // A request made while a batch runs comes after it, not in it.
    a.onRun = [&](ProbeLayout&) {
        order.emplace_back("a");
        d.updateLater();
        post("x");
    };
    a.updateLater();
    b.updateLater();
    poll();
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "b", "d", "x" }));

    // Another deferred event between two requests runs between their runs.
    order.clear();
    a.onRun = [&order](ProbeLayout&) { order.emplace_back("a"); };
    a.updateLater();
    post("x");
    b.updateLater();
    c.updateLater();
    post("y");
    d.updateLater();
    poll();
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "x", "b", "c", "y", "d" }));

    // A run that throws leaves the rest of its batch to run, and can be asked for again.
    order.clear();
    b.onRun = [&order](ProbeLayout&) {
        order.emplace_back("b");
        throw std::runtime_error("failing run");
    };
    a.updateLater();
    b.updateLater();
    c.updateLater();
    poll();
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "b", "c" }));
    EXPECT_FALSE(b.isUpdating());
    b.updateLater();
    poll();
    EXPECT_EQ(order, (std::vector<std::string>{ "a", "b", "c", "b" }));

    // Nothing served keeps a layout alive.
    const std::weak_ptr<ProbeLayout> weakA = layouts[0];
    a.updateLater();
    poll();
    layouts[0].reset();
    EXPECT_TRUE(weakA.expired());
}

}

// A leaf's run places nothing, so it may be left out when no handler would hear of it; every
// handler a script can reach at the time of the run still hears of it, a native one included.
TEST_F(LayoutTest, ALeafRunIsLeftOutOnlyWhenNoHandlerWouldHearOfIt)
{
    struct Case
    {
        const char* name;
        bool nativeOverride;
        const char* before;
        // Between the first run and the next two.
        std::function<void()> between;
        const char* heard;
    };
    const auto script = [this](const char* code) { return std::function<void()>([this, code] { run(code); }); };
    const Case cases[] = {
        { "no handler", false, "", script(""), "" },
        { "own handler", false, "function w.onLayoutUpdate() calls = calls .. 'own ' end", script(""), "own own own " },
        { "class handler", false, "function UIWidget.onLayoutUpdate() calls = calls .. 'class ' end", script(""), "class class class " },
        { "own handler assigned after the first run", false, "", script("function w.onLayoutUpdate() calls = calls .. 'late ' end"),
            "late late " },
        { "class handler after the cache was voided", false, "",
            [this] {
                run("function UIWidget.onLayoutUpdate() calls = calls .. 'class ' end");
                invalidateEventCache();
            },
            "class class " },
        { "handler cleared", false, "function w.onLayoutUpdate() calls = calls .. 'own ' end", script("w.onLayoutUpdate = nil"), "own " },
        { "native override", true, "", script(""), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("calls = '' UIWidget.onLayoutUpdate = nil");
        invalidateEventCache();
        const auto native = std::make_shared<ForwardingWidget>();
        const UIWidgetPtr widget = c.nativeOverride ? native : make();
        expose("w", widget);
        const auto layout = std::make_shared<UIAnchorLayout>(widget);
        run(c.before);

        layout->update();
        c.between();
        // Once queued behind a deferral, once on its own.
        {
            const UILayout::DeferRuns defer;
            layout->update();
        }
        UILayout::runDeferred();
        layout->update();

        EXPECT_EQ(global("calls"), c.heard);
        EXPECT_EQ(native->layoutUpdates, c.nativeOverride ? 3 : 0);
        EXPECT_FALSE(layout->hasPendingChanges());
    }
}

// Whether a deferred run is heard is decided when it runs: a handler that an earlier run of the
// same batch gives a leaf hears of the leaf's run, and the runs keep their order.
TEST_F(LayoutTest, ADeferredLeafRunHearsOfAHandlerGivenEarlierInTheBatch)
{
    run("calls = ''");
    std::vector<UIWidgetPtr> widgets;
    std::vector<UILayoutPtr> layouts;
    for (const char* name : { "a", "b", "c" }) {
        widgets.push_back(make());
        expose(name, widgets.back());
        layouts.push_back(std::make_shared<UIAnchorLayout>(widgets.back()));
        // c is known to have no handler from here on.
        layouts.back()->update();
    }
    run(R"lua(
        function a.onLayoutUpdate()
            calls = calls .. 'a '
            function c.onLayoutUpdate() calls = calls .. 'c ' end
        end
    )lua");

    {
        const UILayout::DeferRuns defer;
        for (const auto& layout : layouts)
            layout->update();
    }
    UILayout::runDeferred();

    EXPECT_EQ(global("calls"), "a c ");
}
