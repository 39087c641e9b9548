// The window's message handling, fed with message records as the X11 layer makes them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/core/clock.h"
#include "framework/graphics/window/win32window.h"
#include "framework/graphics/windowtestsupport.h"

using namespace x11;

namespace {

// Registered during static initialization, so that it is in place before the tests run; gtest owns
// the environment from then on. The variable only gives the call an initializer to run in.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DispatcherEnvironment);

// Hands records straight to windowProc without calling init, so these tests need no X server.
// gtest builds a new fixture for each test, so no key, button or logged event carries over from
// one to the next.
class WindowMessages : public ::testing::Test
{
protected:
    // The size message packs the height into the high 16 bits and the width into the low ones: a
    // client area of 600 by 480. The clamping of mouse moves is checked against these numbers.
    void SetUp() override
    {
        window.setInputHandler(log.handler());
        window.windowProc({ WM_SIZE, SIZE_RESTORED, (480 << 16) | 600, 0 });
    }

    // The modifier and lock state travels in the record's last field. It does not persist between
    // calls: a test must pass it again with each message that is to be seen with Ctrl, Alt or Num
    // Lock.
    void send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0, uint32_t keyState = 0)
    {
        window.windowProc({ message, wParam, lParam, keyState });
    }
    // The 1 is the repeat count in the low bits of lParam. KEYDATA_PREVIOUS_DOWN is left out,
    // which marks a first press; a test that wants the platform's own repeat sends that flag
    // itself.
    void keyDown(uint32_t vk, uint32_t keyState = 0, bool extended = false)
    {
        send(WM_KEYDOWN, vk, 1 | (extended ? KEYDATA_EXTENDED : 0), keyState);
    }
    // A Win32 key release carries both the transition bit and the bit for "was down before", so
    // both are set here.
    void keyUp(uint32_t vk, uint32_t keyState = 0, bool extended = false)
    {
        send(WM_KEYUP, vk, 1 | KEYDATA_TRANSITION | KEYDATA_PREVIOUS_DOWN | (extended ? KEYDATA_EXTENDED : 0), keyState);
    }
    // Polls the window until the frame clock has advanced by at least the given time.
    void pollAfter(int64_t millis)
    {
        // The waiting loop does not poll. The window gets a single pass at the end, so one call
        // makes at most one repeat of a held key, and the tests count on that.
        const int64_t start = Clock::realMillis();
        while (Clock::realMillis() - start < millis)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The clock must be updated before the poll, or the pass would still work with the time
        // from before the wait.
        g_clock.update();
        window.poll();
    }

    WIN32Window window;
    EventLog log;
};

// One key-down and the key it should give. KeyUnknown as the expected value stands for a key-down
// that makes no event.
struct Translation
{
    uint32_t vk;
    bool extended;
    bool numLock;
    Fw::Key expected;
};

TEST(WindowKeyTranslation, VirtualKeysMapToTheScriptNumbers)
{
    // The same virtual key occurs in several rows because the extended flag and Num Lock decide
    // the outcome: VK_UP with the flag is the arrow whatever Num Lock says, and without it keypad
    // 8 or, with Num Lock on, nothing. VK_DELETE without the flag still gives KeyDelete, while
    // VK_INSERT without it gives KeyNumpad0.
    const Translation cases[] = {
        { 'A', false, false, Fw::KeyA },
        { 'Z', false, false, Fw::KeyZ },
        { '0', false, false, Fw::Key0 },
        { VK_RETURN, false, false, Fw::KeyEnter },
        { VK_RETURN, true, false, Fw::KeyEnter }, // keypad Enter
        { VK_ESCAPE, false, false, Fw::KeyEscape },
        { VK_F1 + 4, false, false, Fw::KeyF5 },
        { VK_F1 + 5, false, false, Fw::KeyF6 }, // F6 is 134: 133 is never made
        { VK_F1 + 11, false, false, Fw::KeyF12 },
        { VK_F1 + 12, false, false, Fw::KeyUnknown }, // F13 is not in the table
        { VK_OEM_1, false, false, Fw::KeySemicolon },
        { VK_OEM_PLUS, false, false, Fw::KeyEqual },
        { VK_OEM_3, false, false, Fw::KeyGrave },
        { VK_APPS, true, false, Fw::KeyMenu },
        { VK_UP, true, false, Fw::KeyUp }, // arrow cluster
        { VK_UP, true, true, Fw::KeyUp },
        { VK_UP, false, false, Fw::KeyNumpad8 }, // keypad 8 with Num Lock off
        { VK_UP, false, true, Fw::KeyUnknown },
        { VK_INSERT, false, false, Fw::KeyNumpad0 },
        { VK_CLEAR, false, false, Fw::KeyNumpad5 },
        { VK_PRIOR, false, false, Fw::KeyNumpad9 },
        { VK_INSERT, true, false, Fw::KeyInsert },
        { VK_DELETE, false, false, Fw::KeyDelete },
        { VK_NUMPAD0 + 8, false, true, Fw::KeyUnknown }, // digits only type text
        { VK_SEPARATOR, false, false, Fw::KeyUnknown },
        { VK_CONTROL, false, false, Fw::KeyUnknown }, // modifiers only through the modifiers
        { VK_RCONTROL, true, false, Fw::KeyUnknown },
        { VK_SHIFT, false, false, Fw::KeyUnknown },
        { VK_MENU, false, false, Fw::KeyUnknown },
        { VK_LWIN, true, false, Fw::KeyUnknown },
        { VK_NUMLOCK, true, false, Fw::KeyNumLock },
        { 0xFF, false, false, Fw::KeyUnknown },
        { 0x12345678, false, false, Fw::KeyUnknown },
    };
    WIN32Window window;
    for (const Translation& c : cases) {
        // Num Lock is read from the message being handled, as GetKeyState would be.
        const uint32_t state = c.numLock ? KEYSTATE_NUMLOCK : 0;
        // A log lives for one row only, so the handler has to be set anew before the row's message
        // is sent.
        EventLog log;
        window.setInputHandler(log.handler());
        window.windowProc({ WM_KEYDOWN, c.vk, c.extended ? KEYDATA_EXTENDED : 0, state });
        // The key-down is the first event of a press, so its code is the translation. An empty log
        // is read as KeyUnknown.
        const Fw::Key got = log.events.empty() ? Fw::KeyUnknown : log.events.front().keyCode;
        EXPECT_EQ(got, c.expected) << "virtual key " << c.vk << " extended " << c.extended << " numlock " << c.numLock;
        // Losing focus releases the key just pressed. Rows that expect the same key, such as the
        // two for VK_RETURN, thus each start with it up, though they share one window.
        window.windowProc({ WM_ACTIVATE, WA_INACTIVE, 0, 0 });
    }
}

TEST_F(WindowMessages, HeldKeyMakesDownPressRepeatsAndUp)
{
    keyDown('A');
    // One key-down gives two events at once: the down, and a first press whose zero ticks tell it
    // from a repeat.
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].type, Fw::KeyDownInputEvent);
    EXPECT_EQ(log.events[0].keyCode, Fw::KeyA);
    EXPECT_EQ(log.events[1].type, Fw::KeyPressInputEvent);
    EXPECT_EQ(log.events[1].autoRepeatTicks, 0);
    EXPECT_TRUE(window.isKeyPressed(Fw::KeyA));

    // The platform's own repeated key-down makes nothing.
    send(WM_KEYDOWN, 'A', 1 | KEYDATA_PREVIOUS_DOWN);
    EXPECT_EQ(log.events.size(), 2u);

    // The default delay has to be over within 40 ms: this one pass must add exactly one repeat,
    // with a tick count of at least 30.
    pollAfter(40);
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[2].type, Fw::KeyPressInputEvent);
    EXPECT_EQ(log.events[2].keyCode, Fw::KeyA);
    EXPECT_GE(log.events[2].autoRepeatTicks, 30);

    keyUp('A');
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[3].type, Fw::KeyUpInputEvent);
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyA));

    // Another pass beyond the delay shows that a released key no longer repeats.
    pollAfter(40);
    EXPECT_EQ(log.events.size(), 4u);
}

TEST_F(WindowMessages, KeyDelayZeroRepeatsOnEveryPassAndOutOfTableKeysAreRefused)
{
    window.setKeyDelay(Fw::KeyB, 0);
    // 200 and 255 are no keys of the table. The setter has to ignore such a number and the query
    // has to answer false.
    window.setKeyDelay(static_cast<Fw::Key>(200), 5);
    EXPECT_FALSE(window.isKeyPressed(static_cast<Fw::Key>(200)));
    EXPECT_FALSE(window.isKeyPressed(static_cast<Fw::Key>(255)));

    keyDown('B');
    pollAfter(3);
    pollAfter(3);
    // One press comes from the key-down itself and one from each of the two passes.
    EXPECT_EQ(log.count(Fw::KeyPressInputEvent), 3u);
}

TEST_F(WindowMessages, WithoutHandlerKeyStaysPressedButMakesNoEvents)
{
    window.setInputHandler(nullptr);
    keyDown('C');
    EXPECT_TRUE(window.isKeyPressed(Fw::KeyC));
    // Polls beyond the delay with the key held, so that the repeat is also tried with no handler
    // set.
    pollAfter(40);
    keyUp('C');
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyC));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(WindowMessages, ReleasingNumLockReleasesTheKeypadDigitsFirst)
{
    keyDown(VK_NEXT); // keypad 3, Num Lock off
    keyDown(VK_HOME); // keypad 7
    keyDown(VK_NUMLOCK, KEYSTATE_NUMLOCK, true);
    log.events.clear();

    keyUp(VK_NUMLOCK, KEYSTATE_NUMLOCK, true);
    // Both digits go up before Num Lock does. Once Num Lock is on, a keypad key may no longer
    // translate to its digit, as the VK_UP row above shows, so its own release could not be relied
    // on to free the digit.
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[0].keyCode, Fw::KeyNumpad3);
    EXPECT_EQ(log.events[1].keyCode, Fw::KeyNumpad7);
    EXPECT_EQ(log.events[2].keyCode, Fw::KeyNumLock);
    for (const InputEvent& event : log.events)
        EXPECT_EQ(event.type, Fw::KeyUpInputEvent);
}

TEST_F(WindowMessages, LosingFocusReleasesKeysModifiersAndButtons)
{
    send(WM_ACTIVATE, WA_ACTIVE);
    EXPECT_TRUE(window.hasFocus());
    keyDown('D', KEYSTATE_CONTROL | KEYSTATE_SHIFT);
    EXPECT_EQ(window.getKeyboardModifiers(), Fw::KeyboardCtrlModifier | Fw::KeyboardShiftModifier);
    send(WM_LBUTTONDOWN, 0, 0, KEYSTATE_CONTROL | KEYSTATE_SHIFT);
    // MouseNoButton asks whether any button at all is down.
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseNoButton));
    log.events.clear();

    send(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_FALSE(window.hasFocus());
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyD));
    EXPECT_EQ(window.getKeyboardModifiers(), 0);
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));
    // Only the key gets an event. The button and the modifiers are cleared in the window's state
    // without one.
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].type, Fw::KeyUpInputEvent);
    EXPECT_EQ(log.events[0].keyCode, Fw::KeyD);
}

TEST_F(WindowMessages, ModifiersComeFromTheMessageAndWakeTheListeners)
{
    int listenerCalls = 0;
    int lastModifiers = -1;
    window.addInputListener([&](const InputEvent& event) {
        ++listenerCalls;
        lastModifiers = event.keyboardModifiers;
    });

    send(WM_MOUSEMOVE, 0, makePointParam(5, 5));
    EXPECT_EQ(listenerCalls, 0);

    send(WM_MOUSEMOVE, 0, makePointParam(6, 5), KEYSTATE_CONTROL);
    send(WM_MOUSEMOVE, 0, makePointParam(7, 5), KEYSTATE_CONTROL);
    // The second move calls the listener again although the modifiers are the same as before: what
    // counts is that some are set, not that they changed.
    EXPECT_EQ(listenerCalls, 2);
    EXPECT_EQ(lastModifiers, 17);
    EXPECT_EQ(log.events.back().keyboardModifiers, 17);

    send(WM_MOUSEMOVE, 0, makePointParam(8, 5), KEYSTATE_ALT | KEYSTATE_WIN | KEYSTATE_SHIFT);
    EXPECT_EQ(lastModifiers, 2 | 4 | 8);

    // Key messages call the listeners without modifiers too, even when they make no event.
    keyDown(VK_SHIFT);
    // Two calls came from the Ctrl moves, one from the move with Alt, Win and Shift, and the
    // fourth from this key-down. Its key state is 0, so even the Shift key itself reports no
    // modifiers.
    EXPECT_EQ(listenerCalls, 4);
    EXPECT_EQ(window.getKeyboardModifiers(), 0);
}

TEST_F(WindowMessages, AltF4IsACloseRequestAndNotAKey)
{
    int closes = 0;
    window.setCloseHandler([&] { ++closes; });

    // Alt is given twice, as a real message would have it: in the key data and in the key state.
    send(WM_SYSKEYDOWN, VK_F4, 1 | KEYDATA_ALTDOWN, KEYSTATE_ALT);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyF4));

    // Neither half is enough for a close: F4 without Alt is a plain key, and a WM_SYSKEYDOWN for
    // F10 is handled like any key-down.
    keyDown(VK_F4);
    send(WM_SYSKEYDOWN, VK_F10, 1);
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(log.count(Fw::KeyDownInputEvent), 2u);
    EXPECT_TRUE(window.isKeyPressed(Fw::KeyF4));
    EXPECT_TRUE(window.isKeyPressed(Fw::KeyF10));

    send(WM_CLOSE);
    EXPECT_EQ(closes, 2);
}

TEST_F(WindowMessages, CharactersBecomeOneByteTextEvents)
{
    // Only 'a' and 0xE9 get through. The control codes 13 and 31 are dropped, 256 does not fit
    // into one byte, and WM_SYSCHAR makes no text.
    send(WM_CHAR, 'a');
    send(WM_CHAR, 0xE9);
    send(WM_CHAR, 13);
    send(WM_CHAR, 31);
    send(WM_CHAR, 256);
    send(WM_SYSCHAR, 'x');
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].type, Fw::KeyTextInputEvent);
    EXPECT_EQ(log.events[0].keyText, "a");
    EXPECT_EQ(log.events[1].keyText, "\xE9");
}

TEST_F(WindowMessages, MouseMovesAreClampedScaledAndCarryTheirMovement)
{
    send(WM_MOUSEMOVE, 0, makePointParam(100, 50));
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].type, Fw::MouseMoveInputEvent);
    EXPECT_EQ(log.events[0].mousePos, Point(100, 50));

    send(WM_MOUSEMOVE, 0, makePointParam(-20, 9000)); // captured: left of and below the window
    EXPECT_EQ(log.events[1].mousePos, Point(0, 480));
    // The movement is the difference of the clamped positions: 0 - 100 = -100 and 480 - 50 = 430.
    // The largest y is the height itself, not one less.
    EXPECT_EQ(log.events[1].mouseMoved, Point(-100, 430));

    window.setDisplayDensity(2.0f);
    send(WM_MOUSEMOVE, 0, makePointParam(101, 33));
    // Positions are divided by the density and cut to whole numbers: 101 / 2 gives 50 and 33 / 2
    // gives 16.
    EXPECT_EQ(log.events[2].mousePos, Point(50, 16));
    EXPECT_EQ(window.getMousePosition(), Point(50, 16));
}

TEST_F(WindowMessages, ButtonsAndWheel)
{
    // Sets the position that every button event below has to report.
    send(WM_MOUSEMOVE, 0, makePointParam(30, 40));
    log.events.clear();

    struct ButtonCase
    {
        uint32_t down, up;
        uint64_t wParam;
        Fw::MouseButton button;
    };
    // The extra buttons share one message pair. Which of them is meant stands in the high word of
    // wParam, hence the shift by 16.
    const ButtonCase buttons[] = {
        { WM_LBUTTONDOWN, WM_LBUTTONUP, 0, Fw::MouseLeftButton },
        { WM_RBUTTONDOWN, WM_RBUTTONUP, 0, Fw::MouseRightButton },
        { WM_MBUTTONDOWN, WM_MBUTTONUP, 0, Fw::MouseMidButton },
        { WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1 << 16, Fw::MouseXButton1 },
        { WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2 << 16, Fw::MouseXButton2 },
    };
    for (const ButtonCase& c : buttons) {
        log.events.clear();
        // The message's own position is not used: the last move's is.
        send(c.down, c.wParam, makePointParam(1, 1));
        ASSERT_EQ(log.events.size(), 1u);
        EXPECT_EQ(log.events[0].type, Fw::MousePressInputEvent);
        EXPECT_EQ(log.events[0].mouseButton, c.button);
        EXPECT_EQ(log.events[0].mousePos, Point(30, 40));
        EXPECT_TRUE(window.isMouseButtonPressed(c.button));
        EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseNoButton));

        send(c.up, c.wParam, makePointParam(1, 1));
        ASSERT_EQ(log.events.size(), 2u);
        EXPECT_EQ(log.events[1].type, Fw::MouseReleaseInputEvent);
        EXPECT_EQ(log.events[1].mouseButton, c.button);
        // Cleared by the logic thread, ahead of the release event it receives.
        EXPECT_TRUE(window.isMouseButtonPressed(c.button));
        // Runs the queued task that clears the button. Without it the bit would stay set into the
        // next row and MouseNoButton would keep answering true.
        g_dispatcher.poll();
        EXPECT_FALSE(window.isMouseButtonPressed(c.button));
        EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));
    }

    send(WM_MBUTTONDOWN);
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseMidButton));
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseLeftButton));
    send(WM_MBUTTONUP);
    g_dispatcher.poll();

    log.events.clear();
    // The wheel distance is a signed 16-bit number in the high word. Going through uint16_t keeps
    // a negative one from filling the upper bits: -120 becomes 0xFF88 and then 0xFF880000.
    send(WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(WHEEL_DELTA)) << 16);
    send(WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(-WHEEL_DELTA)) << 16);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].type, Fw::MouseWheelInputEvent);
    EXPECT_EQ(log.events[0].wheelDirection, Fw::MouseWheelUp);
    EXPECT_EQ(log.events[0].mouseButton, Fw::MouseMidButton);
    EXPECT_EQ(log.events[1].wheelDirection, Fw::MouseWheelDown);

    // An extra-button number the table has no bit for is left to the system.
    log.events.clear();
    send(WM_XBUTTONDOWN, 40ull << 16);
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));
}

TEST_F(WindowMessages, SizeMessagesClampStoreAndReport)
{
    std::vector<Size> resizes;
    window.setResizeHandler([&](const Size& size) { resizes.push_back(size); });

    // A width of 10000 is cut to 7680 and a height of 20 raised to 32. The same message sent twice
    // is reported twice, as an unchanged size is not filtered out.
    send(WM_SIZE, SIZE_RESTORED, (20 << 16) | 10000);
    send(WM_SIZE, SIZE_RESTORED, (20 << 16) | 10000);
    ASSERT_EQ(resizes.size(), 2u);
    EXPECT_EQ(resizes[0], Size(7680, 32));
    EXPECT_EQ(window.getSize(), Size(7680, 32));
    EXPECT_TRUE(window.isVisible());

    // A minimize message brings a size too, here 100 by 100, which must be neither stored nor
    // reported.
    send(WM_SIZE, SIZE_MINIMIZED, (100 << 16) | 100);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.getSize(), Size(7680, 32));
    EXPECT_EQ(resizes.size(), 2u);

    send(WM_SIZE, SIZE_MAXIMIZED, (768 << 16) | 1024);
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(resizes.back(), Size(1024, 768));

    // The coordinates are signed 16-bit halves, so -8 must not come out as 65528.
    send(WM_MOVE, 0, makePointParam(-8, 300));
    EXPECT_EQ(window.getPosition(), Point(-8, 300));

    // A maximized window keeps its unmaximized geometry.
    window.poll();
    EXPECT_NE(window.getUnmaximizedSize(), Size(1024, 768));
    send(WM_SIZE, SIZE_RESTORED, (500 << 16) | 640);
    window.poll();
    EXPECT_FALSE(window.isMaximized());
    // After the restore and a poll, the unmaximized geometry is the new size together with the
    // position that arrived while the window was maximized.
    EXPECT_EQ(window.getUnmaximizedSize(), Size(640, 500));
    EXPECT_EQ(window.getUnmaximizedPos(), Point(-8, 300));
}

TEST(WindowWithoutDisplay, MaximizeOfAHiddenWindowOnlySetsTheFlag)
{
    // init is not called here, and each call must still give an answer.
    WIN32Window window;
    EXPECT_TRUE(window.isHidden());
    window.maximize();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.getPlatformType(), "X11-GLX");
    EXPECT_EQ(window.getClipboardText(), "");
}

}
