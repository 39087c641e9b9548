// How the UI manager routes window input to widgets and what it keeps of destroyed widgets.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "framework/core/clock.h"
#include "framework/services/modulemanager.h"
#include "framework/graphics/window/inputevent.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uiverticallayout.h"
#include "support/frameclock.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Writes a point as "x,y", the form that every expected journal entry with a position relies on:
// Point(5, 5) becomes "5,5".
std::string text(const Point& point) { return std::to_string(point.x) + "," + std::to_string(point.y); }

// A widget that writes every event it gets into a shared journal and answers as told.
class Probe : public UIWidget
{
public:
    // The journal is held by reference, so it must outlive the probe. The name doubles as the
    // widget id, which is how another probe's drop entry and the leave entry can name this widget.
    Probe(std::string name, std::vector<std::string>& journal) :
        m_name(std::move(name)), m_journal(journal)
    {
        m_id = m_name;
    }

    // Geometry and states set directly, so that the routing is tested on its own.
    void place(int x, int y, int width, int height) { m_rect = Rect(x, y, width, height); }
    void setClickPosition(const Point& point) { m_lastClickPosition = point; }
    // Changes one bit of the state mask and leaves the others as they are. It writes the mask
    // itself, so no event reaches the journal.
    void setStateBit(Fw::WidgetState state, bool on) { m_states = on ? (m_states | state) : (m_states & ~state); }

    // What each handler returns, keyed by the event name it passes to note(). An event without an
    // entry is answered with false, which means "not handled", so a test sets only the events its
    // probe should take.
    std::map<std::string, bool> answers;

    bool onMousePress(const Point& pos, Fw::MouseButton button) override { return note("press", text(pos) + " " + std::to_string(button)); }
    bool onMouseRelease(const Point& pos, Fw::MouseButton button) override { return note("release", text(pos) + " " + std::to_string(button)); }
    bool onMouseMove(const Point& pos, const Point& moved) override { return note("move", text(pos) + " " + text(moved)); }
    bool onMouseWheel(const Point& pos, Fw::MouseWheelDirection direction) override { return note("wheel", text(pos) + " " + std::to_string(direction)); }
    bool onClick(const Point& pos) override { return note("click", text(pos)); }
    bool onDragEnter(const Point& pos) override { return note("dragEnter", text(pos)); }
    // A drag may end over no widget that takes the drop. The null pointer is then written as
    // "nil", so the entry keeps its two parts.
    bool onDragLeave(const UIWidgetPtr& dropped, const Point& pos) override
    {
        return note("dragLeave", (dropped ? dropped->getId() : "nil") + " " + text(pos));
    }
    bool onDragMove(const Point& pos, const Point& moved) override { return note("dragMove", text(pos) + " " + text(moved)); }
    bool onDrop(const UIWidgetPtr& dragged, const Point& pos) override { return note("drop", dragged->getId() + " " + text(pos)); }
    bool onKeyText(const std::string& keyText) override { return note("keyText", keyText); }
    bool onKeyDown(uint8_t keyCode, int modifiers) override { return note("keyDown", std::to_string(keyCode) + " " + std::to_string(modifiers)); }
    // This handler returns nothing, so an answer set for "hover" has no effect; only the journal
    // entry counts.
    void onHoverChange(bool hovered) override { note("hover", hovered ? "true" : "false"); }

private:
    // Writes "name:event details" and returns the set answer. The colon before the event and the
    // space after it are what UIManagerTest::events() searches for, so the two must change
    // together. Looking up a missing answer inserts it as false.
    bool note(const std::string& event, const std::string& details)
    {
        m_journal.push_back(m_name + ":" + event + " " + details);
        return answers[event];
    }

    std::string m_name;
    std::vector<std::string>& m_journal;
};

using ProbePtr = std::shared_ptr<Probe>;

// Drives g_ui with made-up input events and compares the journal that all probes of a test share.
// Because there is one journal, its order also shows which widget was asked first.
class UIManagerTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Some tests hand probes to Lua, so the class is declared there with UIWidget as its base.
        g_lua.declareClass<Probe, UIWidget>();
    }

    // Makes a probe that belongs to no parent yet. A test that needs the manager to find it by
    // position must add it to the root; the others hand it to the manager directly. The default
    // rectangle covers 0 to 9 on both axes, so it holds (0, 0) and (9, 9) but not (10, 5).
    ProbePtr probe(const std::string& name, int x = 0, int y = 0, int width = 10, int height = 10)
    {
        auto widget = std::make_shared<Probe>(name, journal);
        widget->place(x, y, width, height);
        return widget;
    }

    // Fills the same fields whatever the type, so a wheel event turns up and a move has its step
    // in `moved`. The event is handled within the call: tests read the journal right after it,
    // without a poll.
    static void send(Fw::InputEventType type, const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton, const Point& moved = {})
    {
        InputEvent event;
        event.type = type;
        event.mousePos = pos;
        event.mouseButton = button;
        event.mouseMoved = moved;
        event.wheelDirection = Fw::MouseWheelUp;
        g_ui.inputEvent(event);
    }

    // Log notifications travel through the dispatcher.
    std::vector<std::string> flushedLogs(Fw::LogLevel level)
    {
        poll();
        return logged(level);
    }

    // The journal entries of one kind of event.
    std::vector<std::string> events(const std::string& kind) const
    {
        std::vector<std::string> found;
        for (const auto& entry : journal) {
            // The colon and the space make the match exact: ":move " is found in "a:move 13,12
            // 1,1" but not in "a:dragMove 14,10 1,-2".
            if (entry.find(":" + kind + " ") != std::string::npos)
                found.push_back(entry);
        }
        return found;
    }

    std::vector<std::string> journal;
};

// The probe is not in the widget tree, so it can get the release only as the pressed widget. It
// hears of every release, but a click follows only for the left button, inside its rectangle and
// while enabled.
TEST_F(UIManagerTest, ReleaseAsksThePressedWidgetFirstAndClicksOnlyInsideIt)
{
    struct Case
    {
        const char* name;
        Point point;
        Fw::MouseButton button;
        bool disabled;
        std::vector<std::string> expected;
        // Whether the widget stays pressed afterwards. Releasing the right button does not end a
        // press of the left one.
        bool stillPressed;
    };
    const Case cases[] = {
        { "inside", { 5, 5 }, Fw::MouseLeftButton, false, { "a:release 5,5 1", "a:click 5,5" }, false },
        { "on the edge", { 9, 9 }, Fw::MouseLeftButton, false, { "a:release 9,9 1", "a:click 9,9" }, false },
        { "pointer left it", { 10, 5 }, Fw::MouseLeftButton, false, { "a:release 10,5 1" }, false },
        { "other button", { 5, 5 }, Fw::MouseRightButton, false, { "a:release 5,5 2" }, true },
        { "disabled", { 5, 5 }, Fw::MouseLeftButton, true, { "a:release 5,5 1" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        const ProbePtr a = probe("a");
        a->setStateBit(Fw::DisabledState, c.disabled);
        g_ui.updatePressedWidget(a, {}, false);

        send(Fw::MouseReleaseInputEvent, c.point, c.button);

        EXPECT_EQ(journal, c.expected);
        EXPECT_EQ(g_ui.getPressedWidget() == a, c.stillPressed);
        // The "other button" case leaves its probe pressed; letting go here keeps it out of the
        // next case.
        g_ui.updatePressedWidget(nullptr, {}, false);
    }
}

TEST_F(UIManagerTest, ADragStartsFourPixelsFromThePressAtThePointBeforeTheMove)
{
    const ProbePtr a = probe("a", 0, 0, 50, 50);
    a->setDraggable(true);
    // No press event is sent in this test, so the point from which the drag distance is measured
    // is set by hand.
    a->setClickPosition({ 10, 10 });
    a->answers["dragEnter"] = true;
    g_ui.updatePressedWidget(a, {}, false);

    send(Fw::MouseMoveInputEvent, { 13, 12 }, Fw::MouseNoButton, { 1, 1 }); // about 3.6 pixels
    EXPECT_THAT(events("dragEnter"), IsEmpty());
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    EXPECT_THAT(events("move"), ElementsAre("a:move 13,12 1,1"));

    // (14, 10) is exactly 4 pixels from the press at (10, 10), which is enough. The drag enters at
    // the position less the step: 14 - 1 and 10 - (-2) give (13, 12). The same event then goes on
    // as a dragMove and, as that is refused, as a plain move.
    send(Fw::MouseMoveInputEvent, { 14, 10 }, Fw::MouseNoButton, { 1, -2 });
    EXPECT_THAT(events("dragEnter"), ElementsAre("a:dragEnter 13,12"));
    EXPECT_EQ(g_ui.getDraggingWidget(), a);

    // The dragged widget takes the moves first; one that it handles goes nowhere else.
    a->answers["dragMove"] = true;
    send(Fw::MouseMoveInputEvent, { 30, 10 }, Fw::MouseNoButton, { 16, 0 });
    EXPECT_THAT(events("dragEnter"), ElementsAre("a:dragEnter 13,12"));
    EXPECT_THAT(events("dragMove"), ElementsAre("a:dragMove 14,10 1,-2", "a:dragMove 30,10 16,0"));
    EXPECT_THAT(events("move"), ElementsAre("a:move 13,12 1,1", "a:move 14,10 1,-2"));

    // A widget that cannot be dragged never starts one.
    journal.clear();
    // Ends the first drag, so that the check below sees only what the second probe starts.
    g_ui.updateDraggingWidget(nullptr, {});
    // setDraggable() is not called for this probe. It would accept a dragEnter and the pointer
    // moves some 42 pixels from the press, so only the missing flag can hold the drag back.
    const ProbePtr fixed = probe("fixed", 0, 0, 50, 50);
    fixed->setClickPosition({ 10, 10 });
    fixed->answers["dragEnter"] = true;
    g_ui.updatePressedWidget(fixed, {}, false);
    send(Fw::MouseMoveInputEvent, { 40, 40 }, Fw::MouseNoButton, { 30, 30 });
    EXPECT_THAT(events("dragEnter"), IsEmpty());
    g_ui.updatePressedWidget(nullptr, {}, false);
}

// A true answer to dragLeave uses up the release: the pressed widget gets neither release nor
// click. With false the release goes on as if there had been no drag. Either way the manager ends
// with no dragged and no pressed widget.
TEST_F(UIManagerTest, TheDraggedWidgetsLeaveAnswerDecidesTheRelease)
{
    for (const bool taken : { true, false }) {
        SCOPED_TRACE(taken ? "leave taken" : "leave refused");
        journal.clear();
        const ProbePtr a = probe("a");
        a->answers["dragEnter"] = true;
        a->answers["dragLeave"] = taken;
        g_ui.updatePressedWidget(a, {}, false);
        // Starting a drag by this call succeeds only if the widget accepts dragEnter. The probe
        // was not made draggable, and no distance is asked for here.
        ASSERT_TRUE(g_ui.updateDraggingWidget(a, { 1, 1 }));

        send(Fw::MouseReleaseInputEvent, { 5, 5 });

        if (taken)
            EXPECT_THAT(journal, ElementsAre("a:dragEnter 1,1", "a:dragLeave nil 5,5"));
        else
            EXPECT_THAT(journal, ElementsAre("a:dragEnter 1,1", "a:dragLeave nil 5,5", "a:release 5,5 1", "a:click 5,5"));
        EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
        EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    }
}

// onWidgetDestroy() is called directly, so only the manager's own clean-up is tested. The pressed
// probe covers (0, 0) so that a click wrongly sent at a default point would land inside it and
// show in the journal.
TEST_F(UIManagerTest, ADestroyedWidgetIsLetGoWithoutAClick)
{
    const ProbePtr pressed = probe("pressed"); // its rectangle holds (0, 0)
    const ProbePtr dragged = probe("dragged");
    dragged->answers["dragEnter"] = true;
    g_ui.updatePressedWidget(pressed, {}, false);
    // Set by hand so that the later check of isPressed() has a state to see removed.
    pressed->setStateBit(Fw::PressedState, true);
    ASSERT_TRUE(g_ui.updateDraggingWidget(dragged, { 3, 3 }));
    g_ui.setMouseReceiver(pressed);
    g_ui.setKeyboardReceiver(pressed);
    // Drops the dragEnter entry, so that the journal shows only what the destruction causes.
    journal.clear();

    g_ui.onWidgetDestroy(pressed);
    EXPECT_THAT(journal, IsEmpty());
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_FALSE(pressed->isPressed());
    // Both receivers fall back to the root widget rather than to null.
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    EXPECT_EQ(g_ui.getKeyboardReceiver(), g_ui.getRootWidget());

    // The dragged one ends its drag without looking for a drop.
    g_ui.onWidgetDestroy(dragged);
    EXPECT_THAT(journal, ElementsAre("dragged:dragLeave nil 0,0"));
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
}

// Three probes differ in one thing each: "quiet" is still held but was destroyed before auto
// reload was on, "kept" is held by a Lua global, and "dropped" is held by nobody. Only "kept" may
// be reported.
TEST_F(UIManagerTest, WidgetsStillHeldASecondAfterDestructionAreReportedWhileAutoReloadIsOn)
{
    const int64_t start = Clock::realMillis();
    // The frame clock takes microseconds, while `start` and stepFrameClockTo() count milliseconds.
    g_clock.setFrameMicros(start * 1000);
    ASSERT_FALSE(g_modules.isAutoReloadEnabled());

    UIWidgetPtr quiet = probe("quiet");
    // The Lua global keeps a reference after the local pointer is reset, so the widget outlives
    // its destruction.
    expose("quiet", quiet);
    g_ui.onWidgetDestroy(quiet);

    g_modules.enableAutoReload();
    UIWidgetPtr kept = probe("kept");
    expose("kept", kept);
    UIWidgetPtr dropped = probe("dropped");
    g_ui.onWidgetDestroy(kept);
    g_ui.onWidgetDestroy(dropped);
    g_ui.onWidgetDestroy(g_ui.getRootWidget()); // the root is never checked
    // The test's own pointers must go before the check runs, or they would be counted: "kept" is
    // expected with exactly 1 reference, the one Lua holds.
    quiet.reset();
    kept.reset();
    dropped.reset();

    // One millisecond short of the second, nothing may be reported yet.
    ASSERT_TRUE(stepFrameClockTo(start + 999));
    poll();
    EXPECT_THAT(flushedLogs(Fw::LogWarning), IsEmpty());

    // The check collects garbage, then looks once more a moment later.
    ASSERT_TRUE(stepFrameClockTo(start + 1000));
    poll();
    ASSERT_TRUE(stepFrameClockTo(start + 1002));
    poll();
    EXPECT_THAT(flushedLogs(Fw::LogWarning), ElementsAre("Widget 'kept' destroyed but still have 1 reference(s) left"));

    g_modules.clear();
}

// The tests below walk the widget tree: they need the tree, query and event helpers' files.

TEST_F(UIManagerTest, APressReachesAPhantomWidgetAndTheNormalOneBeneathIt)
{
    g_ui.resize(Size(100, 100));
    const ProbePtr normal = probe("normal", 0, 0, 50, 50);
    const ProbePtr phantom = probe("phantom", 0, 0, 50, 50);
    phantom->setPhantom(true);
    g_ui.getRootWidget()->addChild(normal);
    // Added last, the phantom lies above the normal probe and is asked first.
    g_ui.getRootWidget()->addChild(phantom);

    for (const bool phantomTakes : { false, true }) {
        SCOPED_TRACE(phantomTakes ? "phantom takes it" : "phantom lets it through");
        journal.clear();
        phantom->answers["press"] = phantomTakes;
        send(Fw::MousePressInputEvent, { 10, 10 });
        if (phantomTakes)
            EXPECT_THAT(events("press"), ElementsAre("phantom:press 10,10 1"));
        else
            EXPECT_THAT(events("press"), ElementsAre("phantom:press 10,10 1", "normal:press 10,10 1"));
        // The phantom's answer decides only who gets the press event. The normal widget becomes
        // the pressed one even when the phantom takes the press, so the click below goes to it in
        // both rounds.
        EXPECT_EQ(g_ui.getPressedWidget(), normal);
        send(Fw::MouseReleaseInputEvent, { 10, 10 });
        EXPECT_THAT(events("click"), ElementsAre("normal:click 10,10"));
    }

    // The wheel starts at the root even while another widget holds the mouse.
    journal.clear();
    // Placed away from (10, 10), so a wheel entry of this probe could come only from its being the
    // mouse receiver.
    const ProbePtr grabber = probe("grabber", 60, 60, 10, 10);
    g_ui.getRootWidget()->addChild(grabber);
    g_ui.setMouseReceiver(grabber);
    send(Fw::MouseWheelInputEvent, { 10, 10 }, Fw::MouseNoButton);
    EXPECT_THAT(events("wheel"), ElementsAre("phantom:wheel 10,10 1", "normal:wheel 10,10 1"));
    g_ui.setMouseReceiver(g_ui.getRootWidget());
}

// The innermost focused widget is asked first and its parent only after a refusal. The child
// refuses the key down, so both get it; it takes the text, so the parent hears nothing.
TEST_F(UIManagerTest, KeysGoDownTheFocusChainAndUpUntilTaken)
{
    const ProbePtr parent = probe("parent");
    const ProbePtr child = probe("child");
    g_ui.getRootWidget()->addChild(parent);
    parent->addChild(child);
    g_ui.getRootWidget()->focusChild(parent, Fw::OtherFocusReason);
    parent->focusChild(child, Fw::OtherFocusReason);
    parent->answers["keyDown"] = true;

    InputEvent event;
    event.type = Fw::KeyDownInputEvent;
    event.keyCode = Fw::KeyA;
    event.keyboardModifiers = Fw::KeyboardShiftModifier;
    g_ui.inputEvent(event);
    EXPECT_THAT(journal, ElementsAre("child:keyDown 65 4", "parent:keyDown 65 4"));

    journal.clear();
    child->answers["keyText"] = true;
    event.type = Fw::KeyTextInputEvent;
    event.keyText = "a";
    g_ui.inputEvent(event);
    EXPECT_THAT(journal, ElementsAre("child:keyText a"));
}

// Adding, hiding or showing a widget only queues a hover pass. Until the next poll the old hovered
// widget stays, even when hidden, and several changes in between end in a single hover event for
// the final state.
TEST_F(UIManagerTest, TreeChangesUnderThePointerUpdateTheHoverInTheNextPass)
{
    // The window's pointer rests at (0, 0).
    g_ui.resize(Size(100, 100));
    const ProbePtr a = probe("a");
    g_ui.getRootWidget()->addChild(a);
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    EXPECT_THAT(journal, IsEmpty());

    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), a);
    EXPECT_THAT(journal, ElementsAre("a:hover true"));

    a->hide();
    a->show();
    a->hide();
    EXPECT_EQ(g_ui.getHoveredWidget(), a);
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    EXPECT_THAT(journal, ElementsAre("a:hover true", "a:hover false"));
}

TEST_F(UIManagerTest, AWidgetMovedFromUnderThePointerHandsTheHoverToTheOneItUncovers)
{
    // The window's pointer rests at (0, 0), over "top", which lies in "below".
    g_ui.resize(Size(100, 100));
    const struct
    {
        const char* name;
        bool laidOut; // placed by its parent's vertical layout
        // Moves "top" off the pointer. Each case uses only one of the two widgets: the first sets
        // the rectangle of "top" itself, the second pads "below" so that its layout pushes "top"
        // down by 20.
        std::function<void(UIWidget& below, UIWidget& top)> moveAway;
    } cases[] = {
        { "moved", false, [](UIWidget&, UIWidget& top) { top.setRect(Rect(20, 20, 10, 10)); } },
        { "laid out again", true, [](UIWidget& below, UIWidget&) { below.setPaddingTop(20); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbePtr below = probe("below", 0, 0, 50, 50);
        if (c.laidOut)
            below->setLayout(std::make_shared<UIVerticalLayout>(below));
        g_ui.getRootWidget()->addChild(below);
        const ProbePtr top = probe("top");
        below->addChild(top);
        // The layout, the geometry events and the hover pass each run in a deferred pass.
        for (int pass = 0; pass < 3; ++pass)
            poll();
        ASSERT_EQ(g_ui.getHoveredWidget(), top);

        journal.clear();
        c.moveAway(*below, *top);
        for (int pass = 0; pass < 3; ++pass)
            poll();
        // Makes sure the case did move the widget; otherwise the hover checks would say nothing
        // about uncovering.
        EXPECT_FALSE(top->getRect().contains(Point(0, 0)));
        EXPECT_EQ(g_ui.getHoveredWidget() ? g_ui.getHoveredWidget()->getId() : "none", "below");
        EXPECT_THAT(journal, ElementsAre("top:hover false", "below:hover true"));

        // Empties the root again, so that the next case does not find this "below" under the
        // pointer.
        below->destroy();
        poll();
    }
}

// The queued pass runs between terminate() and init(), while there is no root. It must still count
// as done, or the pass asked for by the later addChild() would not be queued and "a" would not
// become hovered.
TEST_F(UIManagerTest, AHoverPassThatFindsNoRootDoesNotBlockLaterOnes)
{
    const ProbePtr a = probe("a");
    g_ui.onWidgetPresenceChange(a); // queued
    g_ui.terminate();
    poll();
    g_ui.init();

    g_ui.resize(Size(100, 100));
    g_ui.getRootWidget()->addChild(a);
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), a);
}

// The dragged probe is outside the tree, so the target is the only probe that can be found at (5,
// 5). It takes the drop and is then named in the dragLeave. The dragged widget refuses that leave,
// so the release also travels on to the target; nothing was pressed, so no click follows.
TEST_F(UIManagerTest, ADropIsOfferedToTheWidgetsUnderThePointer)
{
    const ProbePtr target = probe("target", 0, 0, 50, 50);
    target->answers["drop"] = true;
    g_ui.getRootWidget()->addChild(target);
    const ProbePtr a = probe("a", 60, 60, 10, 10);
    a->answers["dragEnter"] = true;
    ASSERT_TRUE(g_ui.updateDraggingWidget(a, { 61, 61 }));

    send(Fw::MouseReleaseInputEvent, { 5, 5 });
    EXPECT_THAT(journal, ElementsAre("a:dragEnter 61,61", "target:drop a 5,5", "a:dragLeave target 5,5", "target:release 5,5 1"));
}

}
