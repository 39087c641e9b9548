// The hover pass over pages: the widget hovered and the widgets of a page that carry the hover
// state, with their events in order, where the topmost widget and the widgets a press reaches
// differ (phantoms, disabled and hidden widgets, draggables, plain widgets, clipping, overflow,
// children outside their box, another mouse receiver).
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/html/htmlnode.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uimanager.h"

using testing::ElementsAreArray;

namespace {

// Runs the manager's hover pass over small widget trees and compares three results: the widget it
// names as hovered, the hover events received in order, and the widgets left with the hover state.
// Widgets log their events to a journal shared through the page that made them. A test builds a
// page, changes it, asks for the pass and polls before reading anything. It then destroys the page
// and polls again, since the root widget and the manager are shared by successive pages.
class HoverWidget : public UIWidget
{
public:
    HoverWidget(std::string name, std::shared_ptr<std::vector<std::string>> journal) :
        m_name(std::move(name)), m_journal(std::move(journal))
    {
    }

    // Placed directly: no layout moves anything, the pass is tested on its own.
    void place(const Rect& rect) { m_rect = rect; }
    const std::string& name() const { return m_name; }

    // Records the call alone, without forwarding to the base class; the sign tells entering from
    // leaving.
    void onHoverChange(bool hovered) override { m_journal->push_back(m_name + (hovered ? "+" : "-")); }

private:
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_journal;
};

using HoverWidgetPtr = std::shared_ptr<HoverWidget>;

class HtmlHoverTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // The base set-up comes first; the subclass is then declared to Lua under its parent
        // class.
        g_lua.declareClass<HoverWidget, UIWidget>();
    }

    // Each case writes a journal of its own: the pass also unhovers the widgets of the case before.
    struct Page
    {
        // Widgets share ownership, so one that outlives its Page can still log its leaving without
        // reaching the next page's journal.
        std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
        std::map<std::string, HoverWidgetPtr> widgets;

        // Later siblings lie above earlier ones, so the order of calls sets the stacking. Names
        // must be unique within a page: a repeated one replaces the map entry while the earlier
        // widget stays in the tree.
        HoverWidgetPtr add(const std::string& name, const UIWidgetPtr& parent, const Rect& rect, bool html = true)
        {
            auto widget = std::make_shared<HoverWidget>(name, journal);
            // The node is what makes a widget part of an HTML page; without it the widget is a
            // plain one.
            if (html)
                widget->setHtmlNode(HtmlNode::create());
            widget->place(rect);
            parent->addChild(widget);
            widgets[name] = widget;
            return widget;
        }
        // An unknown name throws here, where the map's own operator would insert a null pointer.
        const HoverWidgetPtr& operator[](const std::string& name) { return widgets.at(name); }
    };
};

TEST_F(HtmlHoverTest, TheHoveredWidgetAndTheHoveredPageWidgetsFollowTheTreeUnderThePointer)
{
    // The window's pointer rests at (0, 0). The page holds two overlapping boxes, the upper one
    // with a child.
    g_ui.resize(Size(100, 100));
    const UIWidgetPtr root = g_ui.getRootWidget();
    struct Case
    {
        const char* name;
        // Runs on the finished page, before the pass.
        std::function<void(Page&)> change;
        std::string hovered; // "" for none
        std::vector<std::string> events;
        std::vector<std::string> hoverState;
    };
    // The hovered widget and the hover state are decided separately. A hovered page widget that
    // the press does not reach gets its event last and no state, so it can appear in the events
    // and be absent from the state list.
    const std::vector<Case> cases = {
        { "every box under the pointer is hovered, the topmost is the hovered widget", [](Page&) {}, "b1",
            { "b1+", "b+", "a+", "page+" }, { "a", "b", "b1", "page" } },
        { "a phantom is passed over by the search for the topmost widget only", [](Page& p) { p["b1"]->setPhantom(true); }, "b",
            { "b1+", "b+", "a+", "page+" }, { "a", "b", "b1", "page" } },
        { "a disabled box is found and dropped; its subtree is not hovered",
            [](Page& p) { p["b"]->setEnabled(false); }, "", { "a+", "page+" }, { "a", "page" } },
        { "a disabled draggable box neither stops the boxes below it nor is hovered",
            [](Page& p) {
                // Both settings matter: an enabled draggable box would stop the press, and "a"
                // would get no hover.
                p["b"]->setEnabled(false);
                p["b"]->setDraggable(true);
            },
            "", { "a+", "page+" }, { "a", "page" } },
        { "a hidden box is skipped by both", [](Page& p) { p["b"]->setVisible(false); }, "a", { "a+", "page+" },
            { "a", "page" } },
        { "a draggable box stops the boxes below it", [](Page& p) { p["b"]->setDraggable(true); }, "b1",
            { "b1+", "b+", "page+" }, { "b", "b1", "page" } },
        { "a plain widget on top is hovered alone",
            [](Page& p) { p.add("plain", p["page"], Rect(0, 0, 30, 30), false); }, "plain", { "plain+" }, { "plain" } },
        { "a clipping page that leaves the pointer in its padding is hovered, not its boxes",
            [](Page& p) {
                // With 5 px of left padding the content starts at x = 5, so the pointer at x = 0
                // is inside the page but outside its content.
                p["page"]->setClipping(true);
                p["page"]->setPaddingLeft(5);
            },
            "page", { "page+" }, {} },
        { "a child lying outside its box is the topmost; the box it lies outside is not hovered",
            [](Page& p) { p["b"]->place(Rect(60, 60, 30, 30)); }, "b1", { "b1+", "a+", "page+" },
            { "a", "b1", "page" } },
        { "a box clipping its overflow that leaves the pointer in its padding is the topmost, yet hides its "
          "child and passes the boxes below",
            [](Page& p) {
                // The pointer at x = 0 is again left of the content. Here "b" still wins the
                // search, while the press goes on to "a"; hence "b+" comes after the press's own
                // events.
                p["b"]->setOverflow("clip");
                p["b"]->setPaddingLeft(5);
            },
            "b", { "a+", "page+", "b+" }, { "a", "page" } },
        { "the search for the topmost goes on below a draggable box that stopped the press",
            [](Page& p) {
                // The search skips both phantoms and finds "a", but the press stops at "b". So "a"
                // is hovered without the state.
                p["b"]->setPhantom(true);
                p["b"]->setDraggable(true);
                p["b1"]->setPhantom(true);
            },
            "a", { "b1+", "b+", "page+", "a+" }, { "b", "b1", "page" } },
        { "a press reaching only a box's subtree hovers only that subtree",
            [](Page& p) { g_ui.setMouseReceiver(p["b"]); }, "b1", { "b1+", "b+" }, { "b", "b1" } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        const HoverWidgetPtr top = page.add("page", root, Rect(0, 0, 100, 100));
        page.add("a", top, Rect(0, 0, 50, 50));
        // The inner call runs first and returns "b", which becomes the parent of "b1".
        page.add("b1", page.add("b", top, Rect(0, 0, 50, 50)), Rect(0, 0, 20, 20));
        c.change(page);

        g_ui.updateHoveredWidget(false);
        poll();

        const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
        // The cast is valid only because every widget these cases expect to be hovered, the plain
        // one included, is a HoverWidget.
        EXPECT_EQ(hovered ? std::static_pointer_cast<HoverWidget>(hovered)->name() : "", c.hovered);
        EXPECT_THAT(*page.journal, ElementsAreArray(c.events));
        // The hovered widget of a page carries the state like the boxes beneath it.
        std::vector<std::string> hoverState;
        // The map iterates by name, so the expected states are listed alphabetically, unlike the
        // events.
        for (const auto& [name, widget] : page.widgets) {
            if (widget->hasState(Fw::HoverState))
                hoverState.push_back(name);
        }
        EXPECT_THAT(hoverState, ElementsAreArray(c.hoverState));

        // One case leaves the receiver on "b", which is about to be destroyed with its page.
        g_ui.setMouseReceiver(root);
        top->destroy();
        poll();
    }
}

TEST_F(HtmlHoverTest, APageLosesItsHoverWhenThePointerLeavesItForAPlainWidgetOrForNothing)
{
    g_ui.resize(Size(100, 100));
    const UIWidgetPtr root = g_ui.getRootWidget();
    const std::vector<std::pair<const char*, bool>> cases = { { "a plain widget covers the page", true },
        { "the page is hidden", false } };
    for (const auto& [name, cover] : cases) {
        SCOPED_TRACE(name);
        Page page;
        const HoverWidgetPtr top = page.add("page", root, Rect(0, 0, 100, 100));
        page.add("a", top, Rect(0, 0, 50, 50));
        g_ui.updateHoveredWidget(false);
        poll();
        // Without this check the later expectations of no hover would also pass on a page that
        // never had any.
        ASSERT_TRUE(page["a"]->hasState(Fw::HoverState));
        ASSERT_TRUE(top->hasState(Fw::HoverState));

        // Drops the entering events, so that only the leaving ones are compared.
        page.journal->clear();
        // Stays null when the page is hidden, so one comparison below covers both the covering
        // widget and no widget.
        UIWidgetPtr plain;
        if (cover) {
            plain = std::make_shared<UIWidget>();
            plain->setRect(Rect(0, 0, 100, 100));
            root->addChild(plain);
        } else {
            top->setVisible(false);
        }
        g_ui.updateHoveredWidget(false);
        poll();

        EXPECT_EQ(g_ui.getHoveredWidget(), plain);
        EXPECT_FALSE(page["a"]->hasState(Fw::HoverState));
        EXPECT_FALSE(top->hasState(Fw::HoverState));
        // Leaving runs from the outside in, the reverse of entering.
        EXPECT_THAT(*page.journal, ElementsAreArray({ "page-", "a-" }));

        // The cover is a child of the root, so destroying the page would leave it lying over the
        // next case.
        if (plain)
            plain->destroy();
        top->destroy();
        poll();
    }
}

TEST_F(HtmlHoverTest, APageWidgetHearsOfEachChangeOfItsHoverOnce)
{
    // The hovered widget changes within the page, then the page goes.
    g_ui.resize(Size(100, 100));
    Page page;
    const HoverWidgetPtr top = page.add("page", g_ui.getRootWidget(), Rect(0, 0, 100, 100));
    page.add("b1", page.add("b", top, Rect(0, 0, 50, 50)), Rect(0, 0, 20, 20));
    // The steps build on each other and must keep their order: each starts from the hover the
    // previous one left. Hiding "b1" makes "b" the hovered widget, yet only "b1-" is logged
    // because "b" had its event on entering.
    const struct
    {
        const char* name;
        std::function<void()> change;
        const char* hovered; // "" for none
        std::vector<std::string> events;
    } steps[] = {
        { "the pointer enters", [] {}, "b1", { "b1+", "b+", "page+" } },
        { "the hovered box goes; the box beneath was hovered already", [&] { page["b1"]->setVisible(false); }, "b", { "b1-" } },
        { "it comes back", [&] { page["b1"]->setVisible(true); }, "b1", { "b1+" } },
        { "the page goes", [&] { top->setVisible(false); }, "", { "page-", "b-", "b1-" } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before the change, so an event raised by the change itself would count too.
        page.journal->clear();
        step.change();
        g_ui.updateHoveredWidget(false);
        poll();
        const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
        EXPECT_EQ(hovered ? std::static_pointer_cast<HoverWidget>(hovered)->name() : "", step.hovered);
        EXPECT_THAT(*page.journal, ElementsAreArray(step.events));
    }
    top->destroy();
    poll();
}

} // namespace
