/*
 * Drives a text edit through its key, text, mouse, focus and hover handlers, then compares the
 * text, cursor, selection and return value with what is expected. Handlers are mostly called
 * directly, without a window; key handlers get their modifiers as an argument, while mouse
 * handlers read them from the global window. The clipboard and pointer tests need a real window,
 * so they run in a child process: a body returns a code, withWindow() sets up and takes down
 * everything around it, and the parent judges the exit status.
 */
#include <gtest/gtest.h>

#include <physfs.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>

#include "framework/core/clock.h"
#include "framework/graphics/window/mouse.h"
#include "framework/graphics/window/win32window.h"
#include "framework/graphics/xvfbsupport.h"
#include "framework/platform/x11/windowmessage.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ui/uitexteditfixture.h"

namespace {

constexpr int NONE = Fw::KeyboardNoModifier;
constexpr int SHIFT = Fw::KeyboardShiftModifier;
constexpr int CTRL = Fw::KeyboardCtrlModifier;

// Holds Shift down on the window for the mouse handlers, which read the window's modifiers.
class ShiftHeld
{
public:
    // Feeds the window a key message instead of calling the edit, since the mouse handlers take no
    // modifiers argument.
    ShiftHeld() { g_window.windowProc({ x11::WM_KEYDOWN, x11::VK_SHIFT, 1, x11::KEYSTATE_SHIFT }); }
    ~ShiftHeld()
    {
        // The window is global, so without this release Shift would stay down for later tests. The
        // two flags mark a key that was down and is now going up.
        g_window.windowProc({ x11::WM_KEYUP, x11::VK_SHIFT, 1 | x11::KEYDATA_TRANSITION | x11::KEYDATA_PREVIOUS_DOWN, 0 });
    }
    // A copy would send the release a second time.
    ShiftHeld(const ShiftHeld&) = delete;
    ShiftHeld& operator=(const ShiftHeld&) = delete;
};

// PhysicsFS for the length of a scope.
struct VirtualFiles
{
    // PhysicsFS wants the program's argv[0]; the C library keeps it in this global, as a test body
    // has no access to main's arguments.
    VirtualFiles() { PHYSFS_init(program_invocation_name); }
    ~VirtualFiles() { PHYSFS_deinit(); }
    // PhysicsFS state is global to the process, so a copy would shut it down twice.
    VirtualFiles(const VirtualFiles&) = delete;
    VirtualFiles& operator=(const VirtualFiles&) = delete;
};

// Destroys the widget when the scope ends, also when a failed ASSERT leaves the test early. The
// pointer must not be null.
struct DestroyAtExit
{
    UIWidgetPtr widget;
    ~DestroyAtExit() { widget->destroy(); }
};

}

class UITextEditInput : public TextEditFixture
{
protected:
    // The body's result, run with the real window on a private X server; the fixture is torn
    // down here because the death-test child ends by exit, before the test's own TearDown.
    int withWindow(const std::function<int()>& body)
    {
        // Stays 2 when the server does not start, which sets that apart from the 1 of a failed
        // body and the 0 of a passed one.
        int code = 2;
        XvfbServer server;
        if (server.start()) {
            g_mainDispatcher.init(1);
            g_window.init();
            code = body();
            // Taken down in reverse: cursors while the window still exists, the window while its
            // server still runs.
            g_mouse.clearCursors();
            g_window.terminate();
            server.stop();
        } else
            std::fprintf(stderr, "Xvfb did not start\n");
        // Runs whether or not the server started. The body has returned by now, so its local edits
        // are already gone; std::exit() would not have destroyed them.
        TearDown();
        return code;
    }

    // Presses the left button a second after the last press: never part of a double click.
    static bool click(TestTextEdit& edit, const Point& point)
    {
        // Moves the clock's frame time on by a million microseconds, so no test has to wait for a
        // real second.
        g_clock.setFrameMicros(g_clock.micros() + 1'000'000);
        return edit.onMousePress(point, Fw::MouseLeftButton);
    }
};

TEST_F(UITextEditInput, KeyPressTable)
{
    struct Case
    {
        const char* name;
        const char* text;
        int cursor;
        // A byte range without its end: 1 to 3 in "abcd" is "bc". Equal ends mean no selection.
        int selStart, selEnd;
        uint8_t key;
        int modifiers;
        // When set, plain arrows and Tab are passed on, and Shift with an arrow moves the cursor
        // instead of extending the selection.
        bool shiftNavigation;
        bool multiline;
        bool editable;
        // What onKeyPress() has to return; false leaves the key to somebody else.
        bool consumed;
        const char* expectedText;
        int expectedCursor;
        int expectedSelStart, expectedSelEnd;
    };
    // Positions are byte offsets, with a line break counting as one. Down from 1 in "ab\ncd" keeps
    // column 1 of a line that starts at 3, giving 4; with Shift the selection is then 1 to 4.
    // Ctrl+Backspace first skips the spaces before the cursor and then the word: "ab cd  " loses
    // four bytes and the cursor goes from 7 to 3.
    const Case cases[] = {
        { "right at the end wraps", "abc", 3, 0, 0, Fw::KeyRight, NONE, false, false, true, true, "abc", 0, 0, 0 },
        { "left at the start wraps", "abc", 0, 0, 0, Fw::KeyLeft, NONE, false, false, true, true, "abc", 3, 0, 0 },
        { "left clears the selection", "abc", 2, 0, 2, Fw::KeyLeft, NONE, false, false, true, true, "abc", 1, 0, 0 },
        { "shift navigation passes left on", "abc", 2, 0, 0, Fw::KeyLeft, NONE, true, false, true, false, "abc", 2, 0, 0 },
        { "shift navigation passes tab on", "abc", 2, 0, 0, Fw::KeyTab, NONE, true, false, true, false, "abc", 2, 0, 0 },
        { "up in a single line is not taken", "abc", 2, 0, 0, Fw::KeyUp, NONE, false, false, true, false, "abc", 2, 0, 0 },
        { "shift+right extends", "abcd", 1, 0, 0, Fw::KeyRight, SHIFT, false, false, true, true, "abcd", 2, 1, 2 },
        { "shift+left extends", "abcd", 2, 0, 0, Fw::KeyLeft, SHIFT, false, false, true, true, "abcd", 1, 1, 2 },
        { "shift+right under shift navigation moves and clears", "abcd", 1, 0, 2, Fw::KeyRight, SHIFT, true, false, true, true, "abcd", 2, 0, 0 },
        { "shift+home selects to the line start", "abcd", 3, 0, 0, Fw::KeyHome, SHIFT, false, false, true, true, "abcd", 0, 0, 3 },
        { "shift+end selects to the line end", "ab\ncd", 0, 0, 0, Fw::KeyEnd, SHIFT, false, true, true, true, "ab\ncd", 2, 0, 2 },
        { "home", "ab\ncd", 4, 0, 0, Fw::KeyHome, NONE, false, true, true, true, "ab\ncd", 3, 0, 0 },
        { "end", "ab\ncd", 0, 0, 0, Fw::KeyEnd, NONE, false, true, true, true, "ab\ncd", 2, 0, 0 },
        { "down in a multiline edit", "ab\ncd", 1, 0, 0, Fw::KeyDown, NONE, false, true, true, true, "ab\ncd", 4, 0, 0 },
        { "shift+down selects the move", "ab\ncd", 1, 0, 0, Fw::KeyDown, SHIFT, false, true, true, true, "ab\ncd", 4, 1, 4 },
        { "backspace", "abc", 2, 0, 0, Fw::KeyBackspace, NONE, false, false, true, true, "ac", 1, 0, 0 },
        { "backspace on a selection", "abcd", 4, 1, 3, Fw::KeyBackspace, NONE, false, false, true, true, "ad", 1, 0, 0 },
        { "backspace on nothing", "", 0, 0, 0, Fw::KeyBackspace, NONE, false, false, true, false, "", 0, 0, 0 },
        { "backspace when not editable", "abc", 2, 0, 0, Fw::KeyBackspace, NONE, false, false, false, false, "abc", 2, 0, 0 },
        { "delete at the end removes the last byte", "abc", 3, 0, 0, Fw::KeyDelete, NONE, false, false, true, true, "ab", 2, 0, 0 },
        { "delete in the middle", "abc", 0, 0, 0, Fw::KeyDelete, NONE, false, false, true, true, "bc", 0, 0, 0 },
        { "enter in a single line", "abc", 0, 0, 0, Fw::KeyEnter, NONE, false, false, true, false, "abc", 0, 0, 0 },
        { "enter at the start of a multiline", "abc", 0, 0, 0, Fw::KeyEnter, NONE, false, true, true, true, "\nabc", 1, 0, 0 },
        { "enter replaces the selection", "abcd", 0, 1, 3, Fw::KeyEnter, NONE, false, true, true, true, "a\nd", 2, 0, 0 },
        { "ctrl+backspace deletes a word", "hello world", 11, 0, 0, Fw::KeyBackspace, CTRL, false, false, true, true, "hello ", 6, 0, 0 },
        { "ctrl+backspace over trailing spaces", "ab cd  ", 7, 0, 0, Fw::KeyBackspace, CTRL, false, false, true, true, "ab ", 3, 0, 0 },
        { "ctrl+backspace on an empty text", "", 0, 0, 0, Fw::KeyBackspace, CTRL, false, false, true, false, "", 0, 0, 0 },
        { "ctrl+a", "abc", 1, 0, 0, Fw::KeyA, CTRL, false, false, true, true, "abc", 1, 0, 3 },
        { "ctrl+a on an empty text", "", 0, 0, 0, Fw::KeyA, CTRL, false, false, true, false, "", 0, 0, 0 },
        { "ctrl+c without a selection", "abc", 1, 0, 0, Fw::KeyC, CTRL, false, false, true, false, "abc", 1, 0, 0 },
        { "ctrl+x when not editable", "abc", 1, 0, 2, Fw::KeyX, CTRL, false, false, false, false, "abc", 1, 0, 2 },
        { "ctrl+shift is left alone", "abc", 1, 0, 0, Fw::KeyRight, CTRL | SHIFT, false, false, true, false, "abc", 1, 0, 0 },
        { "other keys are left alone", "abc", 1, 0, 0, Fw::KeyF1, NONE, false, false, true, false, "abc", 1, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto edit = makeEdit("", Size(200, 40));
        // The mode comes before the text, the cursor and selection after it, because they are
        // positions within that text.
        edit->setMultiline(c.multiline);
        edit->setText(c.text);
        edit->setCursorPos(c.cursor);
        // Selecting does not move the cursor: the case "ctrl+x when not editable" ends with the
        // cursor still at 1 beside the selection 0 to 2.
        edit->setSelection(c.selStart, c.selEnd);
        edit->setShiftNavigation(c.shiftNavigation);
        edit->setEditable(c.editable);
        EXPECT_EQ(edit->onKeyPress(c.key, c.modifiers, 0), c.consumed);
        EXPECT_EQ(edit->getText(), c.expectedText);
        EXPECT_EQ(edit->getCursorPos(), c.expectedCursor);
        EXPECT_EQ(edit->getSelectionStart(), c.expectedSelStart);
        EXPECT_EQ(edit->getSelectionEnd(), c.expectedSelEnd);
    }
}

TEST_F(UITextEditInput, ShiftArrowsGrowAndShrinkAroundTheAnchor)
{
    auto edit = makeEdit("abcd");
    edit->setCursorPos(1);
    // The anchor is 1, where the first Shift move began. The cursor goes 2, 3, 2, 1, 0, and once
    // it passes the anchor the two ends swap roles, so the last step reads 0 to 1 and not 1 to 0.
    // The anchor has to outlast the moment when the selection is empty.
    const std::pair<uint8_t, std::pair<int, int>> steps[] = {
        { Fw::KeyRight, { 1, 2 } },
        { Fw::KeyRight, { 1, 3 } },
        { Fw::KeyLeft, { 1, 2 } },
        { Fw::KeyLeft, { 1, 1 } }, // empty again
        { Fw::KeyLeft, { 0, 1 } },
    };
    for (const auto& [key, selection] : steps) {
        EXPECT_TRUE(edit->onKeyPress(key, SHIFT, 0));
        EXPECT_EQ(std::make_pair(edit->getSelectionStart(), edit->getSelectionEnd()), selection);
    }
    EXPECT_EQ(edit->getCursorPos(), 0);
}

TEST_F(UITextEditInput, EnterHonoursMaxLengthAndValidCharacters)
{
    auto edit = makeEdit("ab", Size(200, 40));
    edit->setMultiline(true);
    edit->setMaxLength(2);
    // The key counts as taken although the length limit refuses the break, so the return value
    // does not tell whether the text changed.
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnter, NONE, 0));
    EXPECT_EQ(edit->getText(), "ab");
    // Zero lifts the limit: the accepted break below makes the text three bytes long.
    edit->setMaxLength(0);
    edit->setValidCharacters("ab");
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnter, NONE, 0));
    EXPECT_EQ(edit->getText(), "ab");
    // A line break is checked like any other character and has to be listed itself.
    edit->setValidCharacters("ab\n");
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnter, NONE, 0));
    EXPECT_EQ(edit->getText(), "\nab");

    // A refused line break keeps the selection; a selected byte makes room for it.
    edit->setValidCharacters("");
    edit->setMaxLength(3);
    // The text is already at its limit of 3. Replacing the selected "a" takes one byte out and
    // puts one in, so the break fits.
    edit->setSelection(1, 2);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnter, NONE, 0));
    EXPECT_EQ(edit->getText(), "\n\nb");
    edit->setSelection(2, 3);
    // Lowering the limit does not cut the existing text. Replacing one byte would still leave
    // three, more than 2, so the break is refused, and the selected byte must not be deleted
    // before that is known.
    edit->setMaxLength(2);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnter, NONE, 0));
    EXPECT_EQ(edit->getText(), "\n\nb");
    EXPECT_EQ(edit->getSelectionStart(), 2);
    EXPECT_EQ(edit->getSelectionEnd(), 3);
}

TEST_F(UITextEditInput, EndStopsBeforeTheSpaceOfAWrappedLine)
{
    auto edit = makeEdit("", Size(45, 40));
    edit->setMultiline(true);
    edit->setTextWrap(true);
    edit->setText("abc defg");
    ASSERT_EQ(edit->getDisplayedText(), "abc \ndefg");
    // Cursor positions count the source text, without the break that wrapping inserts. End goes
    // from 1 to 3, in front of the space at 4's left, and Home goes from 6 back to 4, where "defg"
    // starts in the source although it is displayed from 5.
    edit->setCursorPos(1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnd, NONE, 0));
    EXPECT_EQ(edit->getCursorPos(), 3);
    edit->setCursorPos(6);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyHome, NONE, 0));
    EXPECT_EQ(edit->getCursorPos(), 4);
}

TEST_F(UITextEditInput, ScriptKeyHandlerComesFirst)
{
    auto edit = makeEdit("abc");
    expose("e", edit);
    // The handler takes Backspace, which arrives as 3, and lets other keys through. It records
    // what it saw in a global that the test reads back.
    run("e.onKeyPress = function(self, key, mods, ticks) seen = key .. ',' .. mods; return key == 3 end");
    edit->setCursorPos(-1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyBackspace, NONE, 0));
    EXPECT_EQ(edit->getText(), "abc") << "the script took the key";
    // The handler returns false here, so the edit goes on to its own handling and Delete at the
    // end removes the last byte.
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyDelete, NONE, 0));
    EXPECT_EQ(global("seen"), "7,0");
    EXPECT_EQ(edit->getText(), "ab");
}

TEST_F(UITextEditInput, TypedText)
{
    auto edit = makeEdit("");
    EXPECT_TRUE(edit->onKeyText("a"));
    // The explicit length is needed: built from the literal alone, the string would already end at
    // the zero byte and the edit would never see it.
    EXPECT_TRUE(edit->onKeyText(std::string("b\0c", 3))) << "text ends at its first zero byte";
    EXPECT_EQ(edit->getText(), "ab");
    // The delete character is not text, so it is passed on rather than taken.
    EXPECT_FALSE(edit->onKeyText("\x7f"));
    edit->setMaxLength(2);
    EXPECT_TRUE(edit->onKeyText("c")) << "taken even when refused";
    EXPECT_EQ(edit->getText(), "ab");
    edit->setEditable(false);
    EXPECT_FALSE(edit->onKeyText("d"));
    EXPECT_EQ(edit->getText(), "ab");
}

TEST_F(UITextEditInput, DoubleClickSelectsTheRunUnderThePoint)
{
    struct Case
    {
        const char* name;
        int x;
        // The end lies one past the last selected byte; the cursor is expected there too.
        int selStart, selEnd;
    };
    // "foo_bar1 ,.; baz": glyph i covers x 10 i .. 10 i + 8.
    const Case cases[] = {
        { "letters, digits and underscores", 32, 0, 8 },
        { "white space", 82, 8, 9 },
        { "punctuation between words", 102, 9, 12 },
        { "the last word", 152, 13, 16 },
        { "past the end: the last byte's run", 190, 13, 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first word fills bytes 0 to 7, a space is at 8, the punctuation runs from 9 to 11,
        // another space is at 12 and "baz" ends at 15. A click at 102 hits glyph 10, inside the
        // punctuation, which gives 9 to 12. The text ends before 160, so 190 hits no glyph and
        // falls back to the last run.
        auto edit = makeEdit("foo_bar1 ,.; baz");
        EXPECT_TRUE(edit->onDoubleClick(Point(c.x, 5)));
        EXPECT_EQ(edit->getSelectionStart(), c.selStart);
        EXPECT_EQ(edit->getSelectionEnd(), c.selEnd);
        EXPECT_EQ(edit->getCursorPos(), c.selEnd);
    }

    auto edit = makeEdit("");
    EXPECT_FALSE(edit->onDoubleClick(Point(1, 1))) << "nothing to select";
    edit->setText("abc");
    edit->setSelectable(false);
    // The text is no longer empty here, so the refusal comes from the edit not being selectable.
    EXPECT_FALSE(edit->onDoubleClick(Point(1, 1)));
}

TEST_F(UITextEditInput, ShiftDoubleClickExtendsFromTheAnchorToTheWordEdge)
{
    auto edit = makeEdit("one two three");
    // This is the anchor, in the middle of "two". The click at 102 hits byte 10, and "three" spans
    // 8 to 12, so the selection grows to the far edge at 13 and does not snap back to the start of
    // "two".
    edit->setCursorPos(5);
    ShiftHeld shift;
    EXPECT_TRUE(edit->onDoubleClick(Point(102, 5))); // in "three"
    EXPECT_EQ(edit->getSelectionStart(), 5);
    EXPECT_EQ(edit->getSelectionEnd(), 13);
    EXPECT_EQ(edit->getCursorPos(), 13);
}

TEST_F(UITextEditInput, ClickShiftClickAndDrag)
{
    auto edit = makeEdit("abcdefgh");
    // Glyph 2 covers 20 to 28, so a press at 22 puts the cursor at 2.
    EXPECT_TRUE(click(*edit, Point(22, 5)));
    EXPECT_EQ(edit->getCursorPos(), 2);
    EXPECT_FALSE(edit->hasSelection());
    {
        // The inner scope lets go of Shift before the later presses, which would otherwise extend
        // a selection too.
        ShiftHeld shift;
        EXPECT_TRUE(click(*edit, Point(52, 5)));
    }
    EXPECT_EQ(edit->getSelectionStart(), 2);
    EXPECT_EQ(edit->getSelectionEnd(), 5);
    EXPECT_EQ(edit->getCursorPos(), 5);

    EXPECT_FALSE(edit->onMousePress(Point(52, 5), Fw::MouseRightButton));

    // A drag: moves count only while the edit is pressed.
    auto dragged = makeEdit("abcdefgh");
    click(*dragged, Point(12, 5));
    EXPECT_FALSE(dragged->onMouseMove(Point(42, 5), Point(30, 0)));
    // Calling onMousePress() directly leaves the pressed state unset, as the refused move above
    // shows, so the test sets it by hand.
    dragged->setPressed(true);
    EXPECT_TRUE(dragged->onMouseMove(Point(42, 5), Point(30, 0)));
    EXPECT_EQ(dragged->getSelectionStart(), 1);
    EXPECT_EQ(dragged->getSelectionEnd(), 4);
    // The anchor stays at 1 from the press. Dragging to glyph 0 crosses it, so the range turns
    // into 0 to 1 with the cursor at its front.
    EXPECT_TRUE(dragged->onMouseMove(Point(2, 5), Point(-40, 0)));
    EXPECT_EQ(dragged->getSelectionStart(), 0);
    EXPECT_EQ(dragged->getSelectionEnd(), 1);
    EXPECT_EQ(dragged->getCursorPos(), 0);
}

TEST_F(UITextEditInput, TabMovesFocusAndPutsTheCursorAtTheEnd)
{
    auto parent = make("form");
    // The tree holds itself (parents and children point at each other) until destroyed.
    const DestroyAtExit cleanup{ parent };
    parent->setRect(Rect(0, 0, 300, 100));
    auto first = makeEdit("first");
    auto second = makeEdit("second");
    parent->addChild(first);
    parent->addChild(second);
    parent->focusChild(first, Fw::MouseFocusReason);
    ASSERT_TRUE(first->isFocused());
    // Selected after the edit has gained focus, so that the Tab below has something to clear.
    first->setSelection(0, 2);

    EXPECT_TRUE(first->onKeyPress(Fw::KeyTab, NONE, 0));
    EXPECT_TRUE(second->isFocused());
    // Both edits start with the cursor elsewhere; the Tab puts it behind the last byte, 6 for
    // "second" and, on the way back, 5 for "first".
    EXPECT_EQ(second->getCursorPos(), 6);
    EXPECT_FALSE(first->hasSelection()) << "losing focus clears the selection";

    EXPECT_TRUE(second->onKeyPress(Fw::KeyTab, SHIFT, 0));
    EXPECT_TRUE(first->isFocused());
    EXPECT_EQ(first->getCursorPos(), 5);
}

TEST_F(UITextEditInput, FocusEventsReachScripts)
{
    auto edit = makeEdit("abc");
    expose("e", edit);
    run("e.onFocusChange = function(self, focused, reason) focus = tostring(focused) .. ',' .. reason end");
    // Called directly, with no parent involved: the script sees the reason as a number, and the
    // edit still moves its cursor to the end.
    edit->onFocusChange(true, Fw::KeyboardFocusReason);
    EXPECT_EQ(global("focus"), "true,1");
    EXPECT_EQ(edit->getCursorPos(), 3);
}

// The clipboard of the real window on a private X server. It runs in a child process: the
// window's GL context would otherwise replace the one that the drawing tests draw with.
TEST_F(UITextEditInput, ClipboardCopyCutAndPasteThroughTheWindow)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    // This style starts the test program anew for the child instead of only forking it, so the
    // child does not carry on with the threads and state of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    const auto roundTrip = [this]() -> int {
        // Failed expectations in the child would not reach the parent's results, so a step reports
        // on stderr and ends the body with code 1.
        const auto fail = [](const char* what, const std::string& got) {
            std::fprintf(stderr, "%s: got '%s'\n", what, got.c_str());
            return 1;
        };
        // One round of the main loop. The clipboard works through window events, so nothing
        // arrives unless they are polled.
        const auto pump = [] {
            g_clock.update();
            g_window.poll();
            g_dispatcher.poll();
        };
        // Polls until the text matches, since a copy need not show in the window at once.
        const auto clipboardBecomes = [&](const std::string& text) {
            return waitUntil([&] { return g_window.getClipboardText() == text; }, pump);
        };

        auto source = makeEdit("hello world");
        source->setSelection(6, 11);
        if (const std::string copied = source->copy(); copied != "world")
            return fail("copy answers the selection", copied);
        if (!clipboardBecomes("world"))
            return fail("copy reaches the clipboard", g_window.getClipboardText());

        auto target = makeEdit("say ");
        target->setCursorPos(-1);
        if (!target->onKeyPress(Fw::KeyV, CTRL, 0) || target->getText() != "say world")
            return fail("ctrl+v pastes the clipboard", target->getText());

        // Takes "hello " with its space and leaves "world". The clipboard check that follows makes
        // sure the removed text was kept.
        source->setSelection(0, 6);
        if (!source->onKeyPress(Fw::KeyX, CTRL, 0) || source->getText() != "world")
            return fail("ctrl+x removes the selection", source->getText());
        if (!clipboardBecomes("hello "))
            return fail("ctrl+x copies first", g_window.getClipboardText());

        // Another program sees what the edit copied.
        auto pasted = std::async(std::launch::async, [] { return runCommand({ "xclip", "-o", "-selection", "clipboard" }); });
        // xclip asks the clipboard's owner, which is this process, for the text. It therefore runs
        // on another thread while this one keeps answering window events; waiting for it without
        // pumping would leave its request unanswered.
        waitUntil([&] { return pasted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, pump);
        if (const CommandResult result = pasted.get(); result.output != "hello ")
            return fail("xclip reads the clipboard", result.output);

        // With nothing selected the key must be passed on and the earlier "hello " must survive,
        // not be replaced by an empty text.
        source->setSelection(0, 0);
        if (source->onKeyPress(Fw::KeyC, CTRL, 0) || !clipboardBecomes("hello "))
            return fail("ctrl+c without a selection leaves the clipboard", g_window.getClipboardText());

        return 0;
    };
    // The statement runs in the child alone; the parent sees just its exit code, and 0 means that
    // the body got through its steps.
    EXPECT_EXIT(std::exit(withWindow(roundTrip)), testing::ExitedWithCode(0), "");
}

// Hovering swaps the pointer for the "text" cursor; real cursors need the real window, so this
// too runs in a child process on a private X server.
TEST_F(UITextEditInput, HoverPushesAndPopsTheTextCursor)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    const auto hovering = [this]() -> int {
        const auto fail = [](const char* what) {
            std::fprintf(stderr, "%s: stack of %zu\n", what, g_mouse.getCursorStack().size());
            return 1;
        };
        // Declared first, because the search path and the cursor images need PhysicsFS running. It
        // shuts down when the body returns.
        const VirtualFiles files;
        // The graphics tests' cursor images.
        g_resources.addSearchPath((std::filesystem::path(VEMRIX_TEST_DATA_DIR).parent_path().parent_path() / "graphics" / "data").string());
        // Both cursors use one image; the checks tell them apart by id.
        g_mouse.addCursor("text", "/hand.png", Point(2, 2));
        g_mouse.addCursor("hand", "/hand.png", Point(4, 0));
        const int text = g_mouse.getCursorId("text");
        const int hand = g_mouse.getCursorId("hand");
        if (text < 0 || hand < 0)
            return fail("the cursors did not load");

        auto edit = makeEdit("abc");
        edit->onHoverChange(true);
        // Compares the whole stack, so a cursor pushed twice would fail as well.
        if (g_mouse.getCursorStack() != std::deque<int>{ text })
            return fail("entering pushes the text cursor");
        edit->onHoverChange(false);
        if (g_mouse.isCursorChanged())
            return fail("leaving pops it");

        // Another widget's cursor stays on top of the edit.
        g_mouse.pushCursor("hand");
        edit->onHoverChange(true);
        edit->onHoverChange(false);
        // Entering and leaving has to be balanced even when another cursor was there first:
        // neither may "text" remain nor "hand" be popped.
        if (g_mouse.getCursorStack() != std::deque<int>{ hand })
            return fail("a custom cursor is left alone");
        // Empties the stack again, as the next check asks whether any cursor is set.
        g_mouse.popCursor("hand");

        edit->setChangeCursorImage(false);
        edit->onHoverChange(true);
        if (g_mouse.isCursorChanged())
            return fail("without change cursor image nothing is pushed");

        return 0;
    };
    EXPECT_EXIT(std::exit(withWindow(hovering)), testing::ExitedWithCode(0), "");
}

TEST_F(UITextEditInput, MouseFocusPullsTheWholeChainOfAnEditableEdit)
{
    for (const bool editable : { true, false }) {
        SCOPED_TRACE(editable ? "editable" : "read only");
        auto top = make("top");
        // Lives for one turn of the loop, so the first tree is gone before the second is built.
        const DestroyAtExit cleanup{ top };
        auto middle = make("middle");
        auto other = make("other");
        top->addChild(other);
        top->addChild(middle);
        // Gives the focus to a sibling first; otherwise it could not be seen whether the edit
        // pulls it over to its own branch.
        top->focusChild(other, Fw::ActiveFocusReason);
        auto edit = makeEdit("abc");
        edit->setEditable(editable);
        middle->addChild(edit);

        middle->focusChild(edit, Fw::MouseFocusReason);
        EXPECT_EQ(middle->getFocusedChild(), edit);
        // In both rounds the edit gets the focus within its parent. Higher up they differ: an
        // editable edit makes "top" switch from "other" to "middle", a read-only one leaves
        // "other" focused.
        EXPECT_EQ(top->getFocusedChild(), editable ? middle : other);
    }
}
