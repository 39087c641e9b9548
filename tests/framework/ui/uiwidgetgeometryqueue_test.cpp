// Queued geometry events of widgets that leave the tree before the queue runs: the queue holds
// a widget in the tree only through its parent, so every way out of the tree must leave the
// events to run as they were queued, on a live widget.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/uifixture.h"

namespace {

// Notes every geometry change the widget is told of; when asked, it also leaves its parent from
// inside the notice, before the base class goes on with the widget.
class QueueProbeWidget : public UIWidget
{
public:
    QueueProbeWidget(std::string name, std::vector<std::string>& log) :
        m_name(std::move(name)), m_log(log) { }

    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override
    {
        m_log.push_back(m_name + " " + std::to_string(oldRect.x()) + "->" + std::to_string(newRect.x()));
        if (leavesOnChange && getParent())
            getParent()->removeChild(asUIWidget());
        if (onChange)
            onChange();
        UIWidget::onGeometryChange(oldRect, newRect);
    }

    bool leavesOnChange{ false };
    std::function<void()> onChange;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class GeometryQueueTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<QueueProbeWidget, UIWidget>();
    }

    std::shared_ptr<QueueProbeWidget> probe(const std::string& name, const UIWidgetPtr& parent)
    {
        auto widget = std::make_shared<QueueProbeWidget>(name, log);
        parent->addChild(widget);
        widget->setRect(Rect(0, 0, 10, 10));
        return widget;
    }

    // Runs what the set-up queued and forgets what it noted.
    void settle()
    {
        poll();
        log.clear();
    }

public:
    std::vector<std::string> log;
};

TEST_F(GeometryQueueTest, EventsQueuedForAWidgetThatLeavesTheTreeRunAsQueued)
{
    struct Case
    {
        const char* name;
        std::function<void(const UIWidgetPtr& parent, const UIWidgetPtr& other, const UIWidgetPtr& widget)> leave;
    };
    const std::vector<Case> cases = {
        { "stays", [](const UIWidgetPtr&, const UIWidgetPtr&, const UIWidgetPtr&) {} },
        { "removed", [](const UIWidgetPtr& parent, const UIWidgetPtr&, const UIWidgetPtr& widget) { parent->removeChild(widget); } },
        { "destroyed", [](const UIWidgetPtr&, const UIWidgetPtr&, const UIWidgetPtr& widget) { widget->destroy(); } },
        { "parent destroyed", [](const UIWidgetPtr& parent, const UIWidgetPtr&, const UIWidgetPtr&) { parent->destroy(); } },
        { "children destroyed", [](const UIWidgetPtr& parent, const UIWidgetPtr&, const UIWidgetPtr&) { parent->destroyChildren(); } },
        { "children removed", [](const UIWidgetPtr& parent, const UIWidgetPtr&, const UIWidgetPtr&) { parent->removeChildren(); } },
        { "moved to another parent", [](const UIWidgetPtr&, const UIWidgetPtr& other, const UIWidgetPtr& widget) { other->addChild(widget); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const UIWidgetPtr parent = make("parent");
        const UIWidgetPtr other = make("other");
        std::weak_ptr<QueueProbeWidget> watched;
        {
            auto first = probe("a", parent);
            auto widget = probe("b", parent);
            auto last = probe("c", parent);
            settle();
            first->setRect(Rect(1, 0, 10, 10));
            widget->setRect(Rect(2, 0, 10, 10));
            last->setRect(Rect(3, 0, 10, 10));
            widget->setRect(Rect(4, 0, 10, 10));
            c.leave(parent, other, widget);
            watched = widget;
        }
        // Nothing outside the tree and the queue holds the widget now.
        lua_gc(L(), LUA_GCCOLLECT, 0);
        poll();
        lua_gc(L(), LUA_GCCOLLECT, 0);
        EXPECT_EQ(log, (std::vector<std::string>{ "a 0->1", "b 0->4", "c 0->3" }));
        if (std::string(c.name) != "stays" && std::string(c.name) != "moved to another parent") {
            EXPECT_TRUE(watched.expired()) << "the queue lets go of the widget once its events ran";
        }
        if (!parent->isDestroyed())
            parent->destroy();
        other->destroy();
        poll();
    }
}

// A widget that leaves the tree while its own events run stays alive until they end.
TEST_F(GeometryQueueTest, AWidgetLeavingTheTreeFromItsOwnEventsOutlivesThem)
{
    const UIWidgetPtr parent = make("parent");
    std::weak_ptr<QueueProbeWidget> watched;
    {
        auto widget = probe("w", parent);
        auto sibling = probe("s", parent);
        settle();
        widget->leavesOnChange = true;
        widget->setRect(Rect(5, 0, 10, 10));
        sibling->setRect(Rect(6, 0, 10, 10));
        watched = widget;
    }
    lua_gc(L(), LUA_GCCOLLECT, 0);
    poll();
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(log, (std::vector<std::string>{ "w 0->5", "s 0->6" }));
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(parent->getChildCount(), 1u);
    parent->destroy();
    poll();
}

// Widgets moved one after another share a queued task, yet their events run where tasks of
// their own would have among the other deferred events: before what was deferred after them,
// after what was deferred before them.
TEST_F(GeometryQueueTest, GeometryEventsKeepTheirPlaceAmongOtherDeferredEvents)
{
    struct Case
    {
        const char* name;
        std::function<void(GeometryQueueTest& test, QueueProbeWidget& a, QueueProbeWidget& b, QueueProbeWidget& c)> act;
        std::vector<std::string> expected;
    };
    const auto note = [](GeometryQueueTest& test, const char* text) { g_dispatcher.deferEvent([&test, text] { test.log.push_back(text); }); };
    const std::vector<Case> cases = {
        { "moved one after another",
            [](GeometryQueueTest&, QueueProbeWidget& a, QueueProbeWidget& b, QueueProbeWidget& c) {
                a.setRect(Rect(1, 0, 10, 10));
                b.setRect(Rect(2, 0, 10, 10));
                c.setRect(Rect(3, 0, 10, 10));
            },
            { "a 0->1", "b 0->2", "c 0->3" } },
        { "deferred between",
            [note](GeometryQueueTest& test, QueueProbeWidget& a, QueueProbeWidget& b, QueueProbeWidget& c) {
                a.setRect(Rect(1, 0, 10, 10));
                note(test, "d");
                b.setRect(Rect(2, 0, 10, 10));
                c.setRect(Rect(3, 0, 10, 10));
                a.setRect(Rect(4, 0, 10, 10));
            },
            { "a 0->4", "d", "b 0->2", "c 0->3" } },
        // An event deferred before the widgets moves one more of them as it runs.
        { "moved by an earlier deferred event that defers nothing first",
            [note](GeometryQueueTest& test, QueueProbeWidget& a, QueueProbeWidget& b, QueueProbeWidget&) {
                g_dispatcher.deferEvent([&test, &b, note] {
                    b.setRect(Rect(2, 0, 10, 10));
                    note(test, "d");
                });
                a.setRect(Rect(1, 0, 10, 10));
            },
            { "a 0->1", "b 0->2", "d" } },
        { "moved by an earlier deferred event after it defers another",
            [note](GeometryQueueTest& test, QueueProbeWidget& a, QueueProbeWidget& b, QueueProbeWidget&) {
                g_dispatcher.deferEvent([&test, &b, note] {
                    note(test, "d");
                    b.setRect(Rect(2, 0, 10, 10));
                });
                a.setRect(Rect(1, 0, 10, 10));
            },
            { "a 0->1", "d", "b 0->2" } },
        // One widget's events move others: theirs run after all that is queued by then.
        { "moved from another widget's events",
            [note](GeometryQueueTest& test, QueueProbeWidget& a, QueueProbeWidget& b, QueueProbeWidget& c) {
                a.onChange = [&b, &c] {
                    b.setRect(Rect(2, 0, 10, 10));
                    c.setRect(Rect(3, 0, 10, 10));
                };
                a.setRect(Rect(1, 0, 10, 10));
                note(test, "d");
            },
            { "a 0->1", "d", "b 0->2", "c 0->3" } },
        { "moved back and again from its own events",
            [](GeometryQueueTest&, QueueProbeWidget& a, QueueProbeWidget& b, QueueProbeWidget&) {
                a.onChange = [&a] {
                    a.onChange = nullptr;
                    a.setRect(Rect(5, 0, 10, 10));
                };
                a.setRect(Rect(1, 0, 10, 10));
                b.setRect(Rect(2, 0, 10, 10));
            },
            { "a 0->1", "b 0->2", "a 1->5" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = make("parent");
        auto a = probe("a", parent);
        auto b = probe("b", parent);
        auto last = probe("c", parent);
        settle();
        c.act(*this, *a, *b, *last);
        for (int round = 0; round < 4; ++round)
            poll();
        EXPECT_EQ(log, c.expected);
        a->onChange = nullptr;
        parent->destroy();
        settle();
    }
}

} // namespace
