// Widget events: how handlers reach Lua, clicks, key propagation, the widgets under the
// pointer and the deferred geometry events.
#include <functional>
#include <string>
#include <vector>

#include "framework/core/clock.h"
#include "framework/ui/uifixture.h"
#include "framework/ztml/ztmlnode.h"
#include "support/frameclock.h"
#include "support/luashow.h"

// Wires the fields that the event code reads directly, so that these tests do not lean on
// the tree and geometry code.
class EventWidget : public UIWidget
{
public:
    // Appends the child, so of two overlapping siblings the one adopted later lies on top, and
    // adoption order is also the order in which key events visit the children.
    void adopt(const std::shared_ptr<EventWidget>& child)
    {
        m_children.push_back(child);
        // Stores the back link that makes the pair own each other, so a widget passed to adopt()
        // has to be unlinked before the test lets go of it.
        child->m_parent = asUIWidget();
    }
    // Parent and child hold each other: the tree code breaks that on destroy, the test here.
    void unlink()
    {
        // Dropping the children here destroys none of them while TearDown() loops, because m_made
        // still holds a reference to every widget the fixture made.
        m_children.clear();
        m_parent = nullptr;
    }
    // Writes the rectangle without queueing a geometry event, unlike setRect(), so a test can set
    // up positions and keep the call record empty.
    void place(const Rect& rect) { m_rect = rect; }
    // Replaces the whole state mask instead of adding to it: after setStates(Fw::FocusState) no
    // other state bit is left on.
    void setStates(int32_t states) { m_states = states; }
    // Regions are kept in the order added, and that order matters where they overlap, since the
    // first region hit decides the text.
    void addTextRegion(const Rect& rect, const std::string& text) { m_textEventRegions.push_back({ rect, text }); }
    // Lets a test see that the regions themselves were dropped, which getTextByPos() returning an
    // empty string would not prove, as a region may have empty text.
    size_t textRegionCount() const { return m_textEventRegions.size(); }
    using UIWidget::fireGeometryEvents;

    // Names the widget in the lists a test compares, without the id code.
    std::string label;
};
using EventWidgetPtr = std::shared_ptr<EventWidget>;

namespace {

// Builds named widgets that exist both as C++ objects and as Lua globals, and turns handler calls
// into one string. Tests install handlers with record(), fire events from C++ and compare
// takeCalls() with the exact expected text, so order, arguments and surplus calls are all checked
// at once.
class UIWidgetEventsTest : public UIFixture
{
protected:
    // The base fixture comes first because the class declaration and the scripts below work on the
    // Lua state.
    void SetUp() override
    {
        UIFixture::SetUp();
        // Registers the test class as a child of UIWidget, so that Lua code can use the exposed
        // objects as widgets and assign handler fields on them.
        g_lua.declareClass<EventWidget, UIWidget>();
        // Supplies show(), which describe() falls back on for anything that is not userdata. A
        // rectangle comes out with its keys sorted, as in {height=20,width=10,x=0,y=0}, which
        // keeps the expected strings stable.
        run(LUA_SHOW_FUNCTION);
        // record(field, result) makes a handler that appends "field(args)" to the global
        // `calls` and returns `result`; objects are named by the globals that hold them.
        run(R"lua(
            calls = ''
            objectNames = {}
            function describe(v)
                if type(v) == 'userdata' then
                    for _, entry in ipairs(objectNames) do
                        if entry[1] == v then return entry[2] end
                    end
                    return 'object'
                end
                return show(v)
            end
            function record(field, result)
                return function(self, ...)
                    local parts = { describe(self) }
                    for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
                    calls = calls .. field .. '(' .. table.concat(parts, ' ') .. ') '
                    return result
                end
            end
        )lua");
    }

    // Unlinks all widgets before releasing any, then lets the base fixture shut down. Without the
    // unlinking, a parent and child would keep each other alive after m_made is cleared.
    void TearDown() override
    {
        for (const auto& made : m_made)
            made->unlink();
        m_made.clear();
        UIFixture::TearDown();
    }

    // Makes a widget, places it and exposes it to Lua under `name`, which must be a valid Lua
    // identifier because it is pasted into a script. Loops may reuse a name: the global then means
    // the new widget, and takeCalls() still names it correctly because describe() compares
    // objects, not names.
    EventWidgetPtr widget(const std::string& name, const Rect& rect = Rect(0, 0, 100, 100))
    {
        auto made = std::make_shared<EventWidget>();
        // Keeps the widget alive until TearDown(), also when the test's own pointer goes out of
        // scope at the end of a loop round.
        m_made.push_back(made);
        made->place(rect);
        made->label = name;
        expose(name, made);
        // Appends instead of replacing, so an earlier widget of the same name keeps its entry and
        // is still described by name if it turns up in a call.
        run("objectNames[#objectNames + 1] = { " + name + ", '" + name + "' }");
        return made;
    }

    // The calls recorded so far, and a fresh record.
    std::string takeCalls()
    {
        // Reads before clearing. The text ends with a space after the last call, which is why the
        // expected strings end with one too.
        const std::string text = global("calls");
        run("calls = ''");
        return text;
    }

    // Turns a collected list into labels in the same order. The downcast is unchecked, so the list
    // may hold only widgets made by widget().
    static std::vector<std::string> names(const UIWidgetList& list)
    {
        std::vector<std::string> result;
        for (const auto& entry : list)
            result.push_back(std::static_pointer_cast<EventWidget>(entry)->label);
        return result;
    }

    // Owns the widgets of the running test and is the list that TearDown() walks to undo the
    // parent and child links.
    std::vector<EventWidgetPtr> m_made;
};

// Sets the frame clock to `offset` ms after `start`, failing the test when it cannot.
#define STEP_CLOCK(start, offset) ASSERT_TRUE(stepFrameClockTo((start) + (offset)))

} // namespace

// Checks how a deciding event turns what Lua returns into a bool, and that success, absence and
// failure of the handler all leave the Lua stack at its former height.
TEST_F(UIWidgetEventsTest, DecideHandlersTakeTheLastResultWithLuaTruthAndLeaveTheStackBalanced)
{
    struct Case
    {
        const char* handler; // Lua value given to w.onKeyDown; empty for none
        bool handled;
    };
    // The last value returned counts: `true, false` gives false and `false, 1` gives true. Lua
    // truth applies, so 0 and '' count as handled, while nil, no result and a raised error do not.
    // In a table of handlers the last function's result is the one seen here.
    const Case cases[] = {
        { "", false },
        { "function(self) end", false },
        { "function(self) return nil end", false },
        { "function(self) return false end", false },
        { "function(self) return 0 end", true },
        { "function(self) return '' end", true },
        { "function(self) return true, false end", false },
        { "function(self) return false, 1 end", true },
        { "{ function(self) end, function(self) return true end }", true },
        { "{ function(self) return false end, function(self) end }", false },
        { "function(self) error('broken handler') end", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // A new widget per round, so the first case really has no handler and no later case
        // inherits one.
        const auto w = widget("w");
        if (*c.handler)
            run(std::string("w.onKeyDown = ") + c.handler);
        // Measured after the handler is installed, so that only the event call itself lies between
        // the two readings.
        const int top = lua_gettop(L());
        EXPECT_EQ(w->onKeyDown(13, 0), c.handled);
        EXPECT_EQ(lua_gettop(L()), top);
    }
    // Log lines reach the fixture through the dispatcher.
    poll();
    bool reported = false;
    // Both pieces must stand in the same log line, so an unrelated failed call plus a stray
    // mention of the handler's message would not pass.
    for (const auto& text : logged(Fw::LogError))
        reported |= text.find("Protected lua call failed") != std::string::npos && text.find("broken handler") != std::string::npos;
    EXPECT_TRUE(reported);
}

// Fires each event once from C++ and compares the field name, the receiver and the converted
// arguments with what the Lua handler got.
TEST_F(UIWidgetEventsTest, EachHandlerCallsItsFieldWithTheWidgetFirstThenItsArguments)
{
    const auto w = widget("w");
    const auto other = widget("other");
    struct Case
    {
        const char* field;
        // Runs the event and returns its result, or false for an event that returns nothing.
        std::function<bool()> fire;
        const char* expected;
        // True unless a case says otherwise; the entries wrapped in notify() set it to false to
        // match the wrapper's fixed result.
        bool decides{ true };
    };
    // Gives void events the same signature as deciding ones, so one loop can drive both. The
    // returned lambda holds its own copy of `f`, since the parameter is gone by the time the case
    // runs.
    const auto notify = [](std::function<void()> f) {
        return [f] {
            f();
            return false;
        };
    };
    // The two points differ in both coordinates, so swapped arguments show up, and the negative x
    // shows that the sign survives the conversion to Lua.
    const Point p(3, 4);
    const Point q(-1, 2);
    // onGeometryChange takes the old rectangle first in C++ but hands Lua the new one first: the
    // 30 by 40 rectangle is the second C++ argument and the first after the widget in Lua. A null
    // widget arrives as nil. The press case uses the right button, which keeps double click
    // handling out of it.
    const Case cases[] = {
        { "onGeometryChange", notify([&] { w->onGeometryChange(Rect(0, 0, 10, 20), Rect(1, 2, 30, 40)); }),
            "onGeometryChange(w {height=40,width=30,x=1,y=2} {height=20,width=10,x=0,y=0}) ", false },
        { "onLayoutUpdate", notify([&] { w->onLayoutUpdate(); }), "onLayoutUpdate(w) ", false },
        { "onFocusChange", notify([&] { w->onFocusChange(true, Fw::KeyboardFocusReason); }), "onFocusChange(w true 1) ", false },
        { "onChildFocusChange", notify([&] { w->onChildFocusChange(other, nullptr, Fw::MouseFocusReason); }),
            "onChildFocusChange(w other nil 0) ", false },
        { "onHoverChange", notify([&] { w->onHoverChange(false); }), "onHoverChange(w false) ", false },
        { "onVisibilityChange", notify([&] { w->onVisibilityChange(true); }), "onVisibilityChange(w true) ", false },
        { "onTextHoverChange", notify([&] { w->onTextHoverChange("link", true); }), "onTextHoverChange(w link true) ", false },
        { "onDragEnter", [&] { return w->onDragEnter(p); }, "onDragEnter(w {x=3,y=4}) " },
        { "onDragLeave", [&] { return w->onDragLeave(nullptr, p); }, "onDragLeave(w nil {x=3,y=4}) " },
        { "onDragMove", [&] { return w->onDragMove(p, q); }, "onDragMove(w {x=3,y=4} {x=-1,y=2}) " },
        { "onDrop", [&] { return w->onDrop(other, p); }, "onDrop(w other {x=3,y=4}) " },
        { "onKeyText", [&] { return w->onKeyText("a"); }, "onKeyText(w a) " },
        { "onKeyDown", [&] { return w->onKeyDown(13, 17); }, "onKeyDown(w 13 17) " },
        { "onKeyPress", [&] { return w->onKeyPress(13, 4, 600); }, "onKeyPress(w 13 4 600) " },
        { "onKeyUp", [&] { return w->onKeyUp(13, 2); }, "onKeyUp(w 13 2) " },
        { "onMousePress", [&] { return w->onMousePress(p, Fw::MouseRightButton); }, "onMousePress(w {x=3,y=4} 2) " },
        { "onMouseRelease", [&] { return w->onMouseRelease(p, Fw::MouseLeftButton); }, "onMouseRelease(w {x=3,y=4} 1) " },
        { "onMouseMove", [&] { return w->onMouseMove(p, q); }, "onMouseMove(w {x=3,y=4} {x=-1,y=2}) " },
        { "onMouseWheel", [&] { return w->onMouseWheel(p, Fw::MouseWheelDown); }, "onMouseWheel(w {x=3,y=4} 2) " },
        { "onClick", [&] { return w->onClick(p); }, "onClick(w {x=3,y=4}) " },
        { "onDoubleClick", [&] { return w->onDoubleClick(p); }, "onDoubleClick(w {x=3,y=4}) " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The handler returns true for notify events as well, where the value has nowhere to go.
        // Handlers from earlier rounds stay on the same widget, so an event that fired a second,
        // already tested field would spoil the comparison.
        run(std::string("w.") + c.field + " = record('" + c.field + "', true)");
        // Decide handlers pass the handler's true on; notify handlers report nothing.
        EXPECT_EQ(c.fire(), c.decides);
        EXPECT_EQ(takeCalls(), c.expected);
    }
}

// Pins the double click limit on both sides: a gap of 200 ms still counts, 201 ms does not. A
// third press 1 ms after the second shows which state the second one left behind.
TEST_F(UIWidgetEventsTest, SecondLeftPressWithinTwoHundredMillisecondsIsADoubleClick)
{
    struct Case
    {
        // Milliseconds between the first and the second press.
        int64_t gap;
        const char* expected;
    };
    const Case cases[] = {
        { 200,
            "onMousePress(w {x=1,y=1} 1) onDoubleClick(w {x=2,y=2}) onMousePress(w {x=2,y=2} 1) "
            "onMousePress(w {x=3,y=3} 1) " },
        { 201, "onMousePress(w {x=1,y=1} 1) onMousePress(w {x=2,y=2} 1) onDoubleClick(w {x=3,y=3}) onMousePress(w {x=3,y=3} 1) " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // A new widget has no earlier press, so the first press of the round cannot complete a
        // sequence from the round before.
        const auto w = widget("w");
        run("w.onMousePress = record('onMousePress', false) w.onDoubleClick = record('onDoubleClick', false)");
        // All steps are counted from this one value, so the time spent running handlers between
        // presses does not add to the gaps. The extra millisecond puts the first step ahead of the
        // present.
        const int64_t start = Clock::realMillis() + 1;
        STEP_CLOCK(start, 0);
        w->onMousePress(Point(1, 1), Fw::MouseLeftButton);
        STEP_CLOCK(start, c.gap);
        // With a gap of 200 this fires onDoubleClick first and, as that handler returns false,
        // onMousePress as well. With 201 it is a plain press.
        w->onMousePress(Point(2, 2), Fw::MouseLeftButton);
        // 200: the unhandled double click closed the sequence, so this opens a new one.
        // 201: the second press opened a sequence, and this is its double click.
        STEP_CLOCK(start, c.gap + 1);
        w->onMousePress(Point(3, 3), Fw::MouseLeftButton);
        EXPECT_EQ(takeCalls(), c.expected);
        // Holds in both cases, because the third press either opens a sequence or is an unhandled
        // double click, and both move the stored position.
        EXPECT_EQ(w->getLastClickPosition(), Point(3, 3));
    }
}

// When the double click handler returns true, onMousePress is skipped and neither the start time
// nor the stored position changes, so further presses are still compared with the first one.
TEST_F(UIWidgetEventsTest, HandledDoubleClickSwallowsThePressAndKeepsTheSequenceOpen)
{
    const auto w = widget("w");
    run("w.onMousePress = record('onMousePress', true) w.onDoubleClick = record('onDoubleClick', true)");
    const int64_t start = Clock::realMillis() + 1;
    STEP_CLOCK(start, 0);
    EXPECT_TRUE(w->onMousePress(Point(1, 1), Fw::MouseLeftButton));
    STEP_CLOCK(start, 100);
    // This true comes from the double click handler; the record below has no onMousePress at
    // (2,2).
    EXPECT_TRUE(w->onMousePress(Point(2, 2), Fw::MouseLeftButton));
    EXPECT_EQ(w->getLastClickPosition(), Point(1, 1));
    // Other buttons take no part in the sequence.
    EXPECT_TRUE(w->onMousePress(Point(9, 9), Fw::MouseRightButton));
    EXPECT_EQ(w->getLastClickPosition(), Point(1, 1));
    // Still measured from the first press.
    STEP_CLOCK(start, 200);
    // 200 ms after the first press and 100 ms after the handled double click, so it is a double
    // click again. One millisecond later the window is over and the press at (4,4) starts a new
    // sequence.
    EXPECT_TRUE(w->onMousePress(Point(3, 3), Fw::MouseLeftButton));
    STEP_CLOCK(start, 201);
    EXPECT_TRUE(w->onMousePress(Point(4, 4), Fw::MouseLeftButton));
    EXPECT_EQ(takeCalls(), "onMousePress(w {x=1,y=1} 1) onDoubleClick(w {x=2,y=2}) onMousePress(w {x=9,y=9} 2) "
                           "onDoubleClick(w {x=3,y=3}) onMousePress(w {x=4,y=4} 1) ");
    EXPECT_EQ(w->getLastClickPosition(), Point(4, 4));

    // Not handled: the press goes on to "onMousePress" and the position moves.
    run("w.onDoubleClick = record('onDoubleClick', false)");
    // 49 ms after the press at 201 that opened the present sequence, hence a double click.
    STEP_CLOCK(start, 250);
    EXPECT_TRUE(w->onMousePress(Point(5, 5), Fw::MouseLeftButton));
    EXPECT_EQ(takeCalls(), "onDoubleClick(w {x=5,y=5}) onMousePress(w {x=5,y=5} 1) ");
    EXPECT_EQ(w->getLastClickPosition(), Point(5, 5));
}

// For each kind of key event, checks who is offered it, in what order, and that the first widget
// to return true ends the walk.
TEST_F(UIWidgetEventsTest, KeyEventsGoDownTheFocusChainBeforeTheWidget)
{
    // root has focused children a (with its own focused child a1) and b, an unfocused c,
    // and a focused but disabled d and a focused but invisible e.
    const auto root = widget("root");
    const auto a = widget("a");
    const auto a1 = widget("a1");
    const auto b = widget("b");
    const auto unfocused = widget("c");
    const auto d = widget("d");
    const auto e = widget("e");
    // The adoption order is part of the expectation: a comes before b in the offered lists because
    // it was adopted first.
    root->adopt(a);
    a->adopt(a1);
    root->adopt(b);
    root->adopt(unfocused);
    root->adopt(d);
    root->adopt(e);
    for (const auto& focused : { a, a1, b, d, e })
        focused->setStates(Fw::FocusState);
    // d and e keep their focus state and differ from a and b in just one flag each, so their
    // absence from the lists is due to that flag.
    d->setFlag(UIWidget::FlagExplicitlyEnabled, false);
    e->setFlag(UIWidget::FlagExplicitlyVisible, false);

    struct Kind
    {
        const char* field;
        std::function<bool()> propagate;
    };
    // All four calls start at root, which is itself asked last, once its focused descendants have
    // declined.
    const Kind kinds[] = {
        { "onKeyText", [&] { return root->propagateOnKeyText("x"); } },
        { "onKeyDown", [&] { return root->propagateOnKeyDown(65, 0); } },
        { "onKeyPress", [&] { return root->propagateOnKeyPress(65, 0, 0); } },
        { "onKeyUp", [&] { return root->propagateOnKeyUp(65, 0); } },
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.field);
        const std::string field = kind.field;
        // Every widget gets a handler, also those that must be skipped, so a wrong visit would
        // appear in the record. A handler returns true only when the global `handled` holds its
        // own name.
        for (const char* name : { "root", "a", "a1", "b", "c", "d", "e" })
            run(std::string(name) + "." + field + " = function(self) calls = calls .. '" + name + " ' return handled == '" + name + "' end");

        struct Case
        {
            const char* handledBy;
            bool result;
            const char* offered;
        };
        // With `handled` set to a, a1 is asked and declines, a accepts, and b and root are not
        // reached. Naming c gives false with the full list, because c is not focused and so cannot
        // accept.
        const Case cases[] = {
            { "a1", true, "a1 " },
            { "a", true, "a1 a " },
            { "b", true, "a1 a b " },
            { "root", true, "a1 a b root " },
            { "c", false, "a1 a b root " },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.handledBy);
            run(std::string("handled = '") + c.handledBy + "'");
            EXPECT_EQ(kind.propagate(), c.result);
            EXPECT_EQ(takeCalls(), c.offered);
        }
    }
}

// Checks that a key press with ticks of 0 gets through whatever the delay, and that a repeat needs
// ticks of at least the widget's own delay. The delay is tested per widget, not once for the
// chain.
TEST_F(UIWidgetEventsTest, KeyRepeatsReachAWidgetOnlyFromItsAutoRepeatDelayOn)
{
    const auto parent = widget("parent");
    const auto child = widget("child");
    parent->adopt(child);
    child->setStates(Fw::FocusState);
    // The child declines every press, so when the parent is missing from the record it is the
    // parent's own delay that held it back.
    run("parent.onKeyPress = record('parent', true) child.onKeyPress = record('child', false)");

    struct Case
    {
        uint16_t parentDelay;
        uint16_t childDelay;
        int ticks;
        bool result;
        const char* offered;
    };
    // With both delays at 500, ticks of 499 reach nobody and 500 reaches both. With 100 for the
    // parent and 500 for the child, ticks of 100 skip the child yet still reach the parent.
    const Case cases[] = {
        { 500, 500, 0, true, "child(child 65 0 0) parent(parent 65 0 0) " },
        { 500, 500, 499, false, "" },
        { 500, 500, 500, true, "child(child 65 0 500) parent(parent 65 0 500) " },
        // The child is offered the press even when the parent is still waiting.
        { 500, 10, 499, false, "child(child 65 0 499) " },
        { 100, 500, 100, true, "parent(parent 65 0 100) " },
        { 100, 500, 99, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parentDelay << "/" << c.childDelay << " ticks " << c.ticks);
        parent->setAutoRepeatDelay(c.parentDelay);
        child->setAutoRepeatDelay(c.childDelay);
        EXPECT_EQ(parent->propagateOnKeyPress(65, 0, c.ticks), c.result);
        EXPECT_EQ(takeCalls(), c.offered);
    }
}

// Checks the order of collection and which widgets stop the search from going on to the siblings
// beneath them.
TEST_F(UIWidgetEventsTest, WidgetsUnderThePointerAreCollectedTopmostAndDeepestFirst)
{
    // root (0..99) holds bottom and top, which overlap at (0..49); top holds inner (10..19).
    struct Case
    {
        const char* name;
        // Changes top or inner before the query; bottom and root stay ordinary in all cases.
        std::function<void(EventWidget& top, EventWidget& inner)> setUp;
        Point position;
        std::vector<std::string> collected;
        bool taken;
    };
    // At (15,15) a phantom inner is collected but does not take the point; top around it does, so
    // bottom stays out. A disabled top is left out together with inner, though inner itself is
    // enabled. The point (10,19) lies on inner's first column and last row, so both edges belong
    // to it.
    const Case cases[] = {
        { "ordinary top hides bottom", [](EventWidget&, EventWidget&) {}, Point(5, 5), { "top", "root" }, true },
        { "deepest first", [](EventWidget&, EventWidget&) {}, Point(10, 19), { "inner", "top", "root" }, true },
        { "phantom top lets bottom through", [](EventWidget& top, EventWidget&) { top.setPhantom(true); }, Point(5, 5),
            { "top", "bottom", "root" }, true },
        { "draggable phantom does not", [](EventWidget& top, EventWidget&) {
             // Both settings are needed for this case: phantom alone would let bottom through, and
             // being draggable makes the widget take the point after all.
             top.setPhantom(true);
             top.setDraggable(true);
         },
            Point(5, 5), { "top", "root" }, true },
        { "phantom inner still stops at top", [](EventWidget&, EventWidget& inner) { inner.setPhantom(true); }, Point(15, 15), { "inner", "top", "root" }, true },
        { "disabled top is passed over", [](EventWidget& top, EventWidget&) { top.setFlag(UIWidget::FlagExplicitlyEnabled, false); }, Point(15, 15), { "bottom", "root" }, true },
        { "invisible top is passed over", [](EventWidget& top, EventWidget&) { top.setFlag(UIWidget::FlagExplicitlyVisible, false); }, Point(5, 5), { "bottom", "root" }, true },
        // The receiver itself is asked without the point test.
        { "outside every widget", [](EventWidget&, EventWidget&) {}, Point(500, 500), { "root" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = widget("root", Rect(0, 0, 100, 100));
        const auto bottom = widget("bottom", Rect(0, 0, 50, 50));
        const auto top = widget("top", Rect(0, 0, 50, 50));
        const auto inner = widget("inner", Rect(10, 10, 10, 10));
        root->adopt(bottom);
        // Adopted after bottom with the same rectangle, which is what makes it the topmost of the
        // two.
        root->adopt(top);
        top->adopt(inner);
        c.setUp(*top, *inner);

        UIWidgetList list;
        // The false switches off the point test for root alone; the children are still tested, so
        // (500,500) collects root and nothing else.
        EXPECT_EQ(root->collectWidgetsAt(c.position, list, false), c.taken);
        EXPECT_EQ(names(list), c.collected);
    }
}

// Being collected and taking the point are separate results: a phantom widget is put in the list
// while the return value stays false.
TEST_F(UIWidgetEventsTest, PhantomWidgetAloneDoesNotTakeThePoint)
{
    const auto w = widget("w", Rect(0, 0, 10, 10));
    w->setPhantom(true);
    UIWidgetList list;
    EXPECT_FALSE(w->collectWidgetsAt(Point(5, 5), list, true));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], w);
    list.clear();
    // With true as the last argument the receiver is tested as well, so a point at x 50, outside
    // its 10 pixel width, leaves the list empty.
    EXPECT_FALSE(w->collectWidgetsAt(Point(50, 5), list, true));
    EXPECT_TRUE(list.empty());
}

// Checks that a hit text region adds an onTextClick before the ordinary onClick, and that the
// first region containing the point settles the matter even if its text is empty.
TEST_F(UIWidgetEventsTest, TextClickFiresForTheFirstRegionHitWithText)
{
    const auto w = widget("w");
    run("w.onClick = record('onClick', true) w.onTextClick = record('onTextClick', true)");
    // In x the regions cover 0 to 9, 5 to 14, 20 to 29 and 20 to 39. The overlaps are deliberate:
    // x of 9 lies in the first two, 25 in the last two and 35 in the last alone.
    w->addTextRegion(Rect(0, 0, 10, 10), "first");
    w->addTextRegion(Rect(5, 0, 10, 10), "second");
    w->addTextRegion(Rect(20, 0, 10, 10), "");
    w->addTextRegion(Rect(20, 0, 20, 10), "hidden");

    // Without the listener bit the regions are not looked at.
    EXPECT_TRUE(w->onClick(Point(1, 1)));
    EXPECT_EQ(takeCalls(), "onClick(w {x=1,y=1}) ");

    w->setEventListener(EVENT_TEXT_CLICK);
    struct Case
    {
        Point position;
        const char* expected;
    };
    // onTextClick returns true here and onClick still follows, so handling the text click does not
    // swallow the click.
    const Case cases[] = {
        { Point(9, 9), "onTextClick(w first {x=9,y=9}) onClick(w {x=9,y=9}) " },
        { Point(14, 0), "onTextClick(w second {x=14,y=0}) onClick(w {x=14,y=0}) " },
        // The first region hit has no text: no text click, the later region is not tried.
        { Point(25, 5), "onClick(w {x=25,y=5}) " },
        { Point(35, 5), "onTextClick(w hidden {x=35,y=5}) onClick(w {x=35,y=5}) " },
        { Point(50, 50), "onClick(w {x=50,y=50}) " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_TRUE(w->onClick(c.position));
        EXPECT_EQ(takeCalls(), c.expected);
    }
    // The lookup follows the same first hit rule as the click, whether or not an event is fired.
    EXPECT_EQ(w->getTextByPos(Point(14, 0)), "second");
    EXPECT_EQ(w->getTextByPos(Point(25, 5)), "");

    // Listening for hover too changes nothing; dropping one of the text kinds drops the regions.
    w->setEventListener(EVENT_TEXT_HOVER);
    EXPECT_EQ(w->textRegionCount(), 4u);
    w->removeEventListener(EVENT_TEXT_HOVER);
    EXPECT_TRUE(w->hasEventListener(EVENT_TEXT_CLICK));
    EXPECT_FALSE(w->hasEventListener(EVENT_TEXT_HOVER));
    // The click listener is still on at this point but has no regions left to hit, so text clicks
    // need the regions to be filled in again.
    EXPECT_EQ(w->textRegionCount(), 0u);
    EXPECT_EQ(w->getTextByPos(Point(1, 1)), "");
}

// Calls fireGeometryEvents() directly with a starting rectangle. Width and height events appear
// only if that measure changed, onResize and onGeometryChange for any difference, and equal
// rectangles give no events.
TEST_F(UIWidgetEventsTest, DeferredGeometryEventsReportTheChangeSinceTheFirstRect)
{
    struct Case
    {
        Rect before;
        Rect now;
        const char* expected;
    };
    // The argument order differs by event: width, height and onGeometryChange pass new then old,
    // as in `30 10`, while onResize passes old then new. A pure move from (0,0) to (5,6) still
    // fires onResize.
    const Case cases[] = {
        { Rect(0, 0, 10, 20), Rect(0, 0, 30, 40),
            "onWidthChange(w 30 10) onHeightChange(w 40 20) onResize(w {height=20,width=10,x=0,y=0} {height=40,width=30,x=0,y=0}) "
            "onGeometryChange(w {height=40,width=30,x=0,y=0} {height=20,width=10,x=0,y=0}) " },
        { Rect(0, 0, 10, 20), Rect(0, 0, 10, 25),
            "onHeightChange(w 25 20) onResize(w {height=20,width=10,x=0,y=0} {height=25,width=10,x=0,y=0}) "
            "onGeometryChange(w {height=25,width=10,x=0,y=0} {height=20,width=10,x=0,y=0}) " },
        { Rect(0, 0, 10, 20), Rect(5, 6, 10, 20),
            "onResize(w {height=20,width=10,x=0,y=0} {height=20,width=10,x=5,y=6}) "
            "onGeometryChange(w {height=20,width=10,x=5,y=6} {height=20,width=10,x=0,y=0}) " },
        // A move replayed from the empty rectangle reports sizes of 0.
        { Rect(), Rect(5, 6, 10, 20),
            "onWidthChange(w 10 0) onHeightChange(w 20 0) onResize(w {height=0,width=0,x=0,y=0} {height=20,width=10,x=5,y=6}) "
            "onGeometryChange(w {height=20,width=10,x=5,y=6} {height=0,width=0,x=0,y=0}) " },
        { Rect(5, 6, 10, 20), Rect(5, 6, 10, 20), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto w = widget("w");
        for (const char* field : { "onWidthChange", "onHeightChange", "onResize", "onGeometryChange" })
            run(std::string("w.") + field + " = record('" + field + "')");
        // Must come before the events are fired, since the new rectangle is read from the widget
        // and only the old one is passed in.
        w->place(c.now);
        // Set by hand because no setRect() ran here. It has to be cleared even in the last case,
        // where there is nothing to report.
        w->setFlag(UIWidget::FlagGeometryEventsPending, true);
        w->fireGeometryEvents(c.before);
        EXPECT_FALSE(w->hasFlag(UIWidget::FlagGeometryEventsPending));
        EXPECT_EQ(takeCalls(), c.expected);
    }
}

// The size events found missing are passed over together; a handler a script assigns later to
// any one of them runs on the next change, and alone.
TEST_F(UIWidgetEventsTest, ASizeHandlerAssignedAfterTheEventsWereFoundMissingRuns)
{
    struct Case
    {
        const char* field;
        const char* expected;
    };
    const Case cases[] = {
        { "onWidthChange", "onWidthChange(w 30 10) " },
        { "onHeightChange", "onHeightChange(w 40 20) " },
        { "onResize", "onResize(w {height=20,width=10,x=0,y=0} {height=40,width=30,x=0,y=0}) " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto w = widget("w");
        w->place(Rect(0, 0, 30, 40));
        // Runs with no handler present, so the widget gets the chance to note the size events as
        // missing before one is assigned.
        w->fireGeometryEvents(Rect(0, 0, 10, 20));
        EXPECT_EQ(takeCalls(), "");

        run(std::string("w.") + c.field + " = record('" + c.field + "')");
        // The same old rectangle gives the same difference again, as the widget's own rectangle
        // has not moved since place().
        w->fireGeometryEvents(Rect(0, 0, 10, 20));
        EXPECT_EQ(takeCalls(), c.expected);
    }
}

// Separates the two kinds of event: onHoverChange remembers that its field was missing, while
// onKeyUp looks the field up on each call.
TEST_F(UIWidgetEventsTest, NotifyEventsSkipAFieldFoundMissingButDecideEventsLookEveryTime)
{
    const auto w = widget("w");
    // Assigning an unrelated field gives the widget a fields table, which plant() needs, without
    // touching any event.
    run("w.unrelated = 1 rawHandler = record('raw', true)");
    // Stores the handler in the widget's fields table directly, which the event cache does not see.
    const auto plant = [&](const char* field) {
        w->pushFieldsTable();
        ASSERT_TRUE(lua_istable(L(), -1));
        lua_getglobal(L(), "rawHandler");
        // The handler is on top of the stack and the table just below it, hence -2. The call pops
        // the handler, and the pop that follows removes the table.
        lua_setfield(L(), -2, field);
        lua_pop(L(), 1);
    };

    // Both events run once without a handler, so that anything remembered about a missing field is
    // remembered before the handlers are planted.
    w->onHoverChange(true);
    w->onKeyUp(1, 0);
    plant("onHoverChange");
    plant("onKeyUp");
    w->onHoverChange(true);
    // The planted onKeyUp is found at once. Both fields share one handler that records `raw`, so
    // the arguments tell them apart: the record shows `2 0` and no hover call.
    EXPECT_TRUE(w->onKeyUp(2, 0));
    EXPECT_EQ(takeCalls(), "raw(w 2 0) ");

    // Forgets the remembered absence, after which the hover handler that was planted all along is
    // found.
    invalidateEventCache();
    w->onHoverChange(false);
    EXPECT_EQ(takeCalls(), "raw(w false) ");
}

// ---- These lean on the tree and geometry code as well (setId, setRect, isClipping, the
// padding rectangle, bindRectToParent) and hold once that code is in place.

TEST_F(UIWidgetEventsTest, ClippingWidgetCollectsNothingOutsideItsPaddingRectangle)
{
    const auto root = widget("root", Rect(0, 0, 100, 100));
    const auto clipper = widget("clipper", Rect(10, 10, 40, 40));
    // Larger than its parent on purpose: the child contains all three test points, so only
    // clipping can keep it out of a list.
    const auto child = widget("child", Rect(0, 0, 100, 100));
    root->adopt(clipper);
    clipper->adopt(child);
    clipper->setClipping(true);
    // The clipper covers 10 to 49 on both axes, so 5 on each side leaves 15 to 44. That puts
    // (20,20) inside, (12,12) on the padding and (70,70) outside the widget.
    clipper->setPaddingLeft(5);
    clipper->setPaddingTop(5);
    clipper->setPaddingRight(5);
    clipper->setPaddingBottom(5);

    struct Case
    {
        Point position;
        std::vector<std::string> collected;
        std::vector<std::string> forMove;
    };
    const Case cases[] = {
        { Point(20, 20), { "child", "clipper", "root" }, { "child", "clipper", "root" } },
        // On the padding: the clipping widget and its children are left out of the press,
        // but a move still reaches the clipping widget itself.
        { Point(12, 12), { "root" }, { "clipper", "root" } },
        { Point(70, 70), { "root" }, { "root" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position.x << "," << c.position.y);
        UIWidgetList list;
        root->collectWidgetsAt(c.position, list, false);
        EXPECT_EQ(names(list), c.collected);
        UIWidgetList moved;
        EXPECT_TRUE(root->collectWidgetsForMove(c.position, moved));
        EXPECT_EQ(names(moved), c.forMove);
    }
}

// Several setRect() calls before a poll result in one report, from the rectangle before the first
// call to the one after the last.
TEST_F(UIWidgetEventsTest, SetRectQueuesOneGeometryEventTaskPerBatch)
{
    const auto w = widget("w", Rect(0, 0, 10, 10));
    for (const char* field : { "onWidthChange", "onHeightChange", "onResize", "onGeometryChange" })
        run(std::string("w.") + field + " = record('" + field + "')");

    w->setRect(Rect(0, 0, 20, 10));
    w->setRect(Rect(0, 0, 30, 10));
    // Nothing may run inside setRect() itself; the handlers wait for the dispatcher.
    EXPECT_EQ(takeCalls(), "");
    poll();
    // The width in between, 20, is not reported, and the height stayed at 10, so onHeightChange is
    // missing.
    EXPECT_EQ(takeCalls(), "onWidthChange(w 30 10) onResize(w {height=10,width=10,x=0,y=0} {height=10,width=30,x=0,y=0}) "
                           "onGeometryChange(w {height=10,width=30,x=0,y=0} {height=10,width=10,x=0,y=0}) ");

    // Changed and changed back before the task runs: nothing to report.
    w->setRect(Rect(0, 0, 50, 50));
    w->setRect(Rect(0, 0, 30, 10));
    poll();
    EXPECT_EQ(takeCalls(), "");
}

// The queued tasks of several widgets keep the order of each widget's first change among the
// other deferred tasks, and each reports its own rectangle before that change.
TEST_F(UIWidgetEventsTest, GeometryEventsOfSeveralWidgetsKeepTheOrderOfTheirFirstChanges)
{
    const auto a = widget("a", Rect(0, 0, 10, 10));
    const auto b = widget("b", Rect(0, 0, 20, 20));
    const auto c = widget("c", Rect(0, 0, 30, 30));
    for (const char* name : { "a", "b", "c" })
        run(std::string(name) + ".onGeometryChange = record('onGeometryChange')");

    // First change of b, which fixes its place ahead of the deferred script below. Its second
    // change to x of 3 joins that task and does not move it behind a.
    b->setRect(Rect(1, 0, 20, 20));
    g_dispatcher.deferEvent([this] { run("calls = calls .. 'between '"); });
    a->setRect(Rect(2, 0, 10, 10));
    b->setRect(Rect(3, 0, 20, 20));
    c->setRect(Rect(4, 0, 30, 30));
    a->setRect(Rect(5, 0, 10, 10));
    poll();
    EXPECT_EQ(takeCalls(), "onGeometryChange(b {height=20,width=20,x=3,y=0} {height=20,width=20,x=0,y=0}) between "
                           "onGeometryChange(a {height=10,width=10,x=5,y=0} {height=10,width=10,x=0,y=0}) "
                           "onGeometryChange(c {height=30,width=30,x=4,y=0} {height=30,width=30,x=0,y=0}) ");

    // Moved again after its task ran, in the same poll: a fresh task with a fresh first rectangle.
    a->setRect(Rect(6, 0, 10, 10));
    // Runs after a's own task, which was queued one line earlier, so x of 6 has been reported by
    // then and the next report starts from 6, not 5.
    g_dispatcher.deferEvent([&] { a->setRect(Rect(7, 0, 10, 10)); });
    poll();
    // The second poll makes sure the task queued during the first one has run, whichever of the
    // two polls picks it up.
    poll();
    EXPECT_EQ(takeCalls(), "onGeometryChange(a {height=10,width=10,x=6,y=0} {height=10,width=10,x=5,y=0}) "
                           "onGeometryChange(a {height=10,width=10,x=7,y=0} {height=10,width=10,x=6,y=0}) ");
}

// Calls the C++ handler directly and checks which children it pushes back into the parent's
// padding rectangle.
TEST_F(UIWidgetEventsTest, GeometryChangeKeepsFreeVisibleChildrenInsideThePadding)
{
    const auto parent = widget("parent", Rect(0, 0, 100, 100));
    const auto free = widget("free", Rect(90, 90, 20, 20));
    const auto hidden = widget("hidden", Rect(90, 90, 20, 20));
    parent->adopt(free);
    parent->adopt(hidden);
    // Same rectangle as the other child but with the hidden state, so any difference in the
    // results comes from that state.
    hidden->setStates(Fw::HiddenState);
    parent->setPaddingRight(5);
    parent->setPaddingBottom(5);

    // The parent's actual rectangle stays 100 by 100. Less 5 of padding the right edge is at 95,
    // and a child 20 wide then fits at 75 at most; the same holds downwards.
    parent->onGeometryChange(Rect(0, 0, 200, 200), Rect(0, 0, 100, 100));
    EXPECT_EQ(free->getRect(), Rect(75, 75, 20, 20));
    EXPECT_EQ(hidden->getRect(), Rect(90, 90, 20, 20));
}

// Applies a style node carrying an id to a live widget, which takes the id over, and to a
// destroyed one, which must keep its own.
TEST_F(UIWidgetEventsTest, StyleIdBecomesTheWidgetIdUnlessTheWidgetIsDestroyed)
{
    const auto style = ZTMLNode::create("Label", false);
    style->writeAt("id", "caption");

    const auto w = widget("w");
    w->onStyleApply("Label", style);
    EXPECT_EQ(w->getId(), "caption");

    const auto gone = widget("gone");
    // A known id set before destroy() makes the last check meaningful: it shows that the old id
    // was kept, not merely that `caption` was not set.
    gone->setId("before");
    gone->destroy();
    gone->onStyleApply("Label", style);
    EXPECT_EQ(gone->getId(), "before");
}
