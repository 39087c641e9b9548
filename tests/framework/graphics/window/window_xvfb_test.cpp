// The real window under a private Xvfb server, driven from outside with xdotool and xclip.
#include <gtest/gtest.h>

#include <physfs.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/window/mouse.h"
#include "framework/graphics/window/win32window.h"
#include "framework/graphics/windowtestsupport.h"
#include "framework/graphics/xvfbsupport.h"
#include "framework/resources/resourcemanager.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <GL/gl.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// "Vemrix test" with an e acute, in the program's 8-bit character set.
const std::string TITLE = "Vemrix test \xE9";

// The server and g_window are shared by the whole suite, while the log, the close count and the
// resizes are new for each test. The window's size, position, cursor and focus therefore carry
// over into the next test, and a test that takes the focus away or holds a key down has to undo
// it.
class XvfbWindow : public ::testing::Test
{
protected:
    // Leaves server null both when Xvfb is missing and when it fails to start. SetUp tells the two
    // apart: the first skips the tests, the second fails them.
    static void SetUpTestSuite()
    {
        if (!XvfbServer::installed())
            return;
        server = std::make_unique<XvfbServer>();
        if (!server->start()) {
            server.reset();
            return;
        }
        // PhysFS must be initialized before a search path can be added. program_invocation_name is
        // glibc's copy of argv[0], which PHYSFS_init expects.
        PHYSFS_init(program_invocation_name);
        g_resources.addSearchPath(VEMRIX_TEST_DATA_DIR);

        g_window.init();
        // The title is set while the window is hidden, so that it is in place when the window
        // appears; the search below finds the window by it.
        g_window.hide();
        g_window.setTitle(TITLE);
        g_window.show();
        // Focus matters as much as visibility, since the keys that xdotool types go to the window
        // that has it.
        waitUntil([] { return g_window.isVisible() && g_window.hasFocus(); }, pump);
        const CommandResult found = runCommand({ "xdotool", "search", "--name", "^Vemrix test" });
        // xdotool prints one id to a line and the first is kept. With no output, find gives npos
        // and the id stays empty, which SetUp rejects.
        windowId = found.output.substr(0, found.output.find('\n'));
    }

    static void TearDownTestSuite()
    {
        if (!server)
            return;
        // The client side is taken down before the server: Xlib's default handler ends the process
        // when a connection in use breaks.
        g_mouse.clearCursors();
        g_window.terminate();
        PHYSFS_deinit();
        server->stop();
        server.reset();
    }

    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server) << "Xvfb did not start";
        ASSERT_FALSE(windowId.empty()) << "xdotool did not find the window by its title";
        g_window.setInputHandler(log.handler());
        g_window.setCloseHandler([this] { ++closes; });
        g_window.setResizeHandler([this](const Size& size) { resizes.push_back(size); });
    }

    void TearDown() override
    {
        // gtest calls TearDown even after SetUp has skipped or failed, so there may be no window
        // here.
        if (!server)
            return;
        // The handlers hold pointers into this fixture, which is destroyed after the test while
        // g_window lives on. They must be gone before the window is polled again.
        g_window.setInputHandler(nullptr);
        g_window.setCloseHandler(nullptr);
        g_window.setResizeHandler(nullptr);
    }

    // One pass of a main loop. The clock goes first, so that key repeats and cursor frames see the
    // new time. The dispatcher goes last, so that tasks queued by the window's poll, such as the
    // clearing of a released button, run in the same pass.
    static void pump()
    {
        g_clock.update();
        g_window.poll();
        g_dispatcher.poll();
    }

    // Blocks until xdotool has ended, and the window is not polled meanwhile. What the command
    // sends stays queued until the test pumps.
    static CommandResult xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        return runCommand(args);
    }

    // A typed key ends with its release, so tests wait for this before they read the rest of the
    // log.
    bool hasKeyUp(Fw::Key key) const
    {
        for (const InputEvent& event : log.events)
            if (event.type == Fw::KeyUpInputEvent && event.keyCode == key)
                return true;
        return false;
    }

    // Runs a command on another thread while this (the main) thread keeps the window polled.
    CommandResult runWhilePolling(const std::vector<std::string>& argv, const std::string& input = {})
    {
        // For commands that need an answer from this window while they run: xclip reading our
        // clipboard would wait in vain if this thread were blocked. The lambda only borrows argv
        // and input, which works because get below waits for the command to end.
        auto result = std::async(std::launch::async, [&] { return runCommand(argv, input); });
        waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, pump,
            std::chrono::seconds(15));
        return result.get();
    }

    // Null means that there is no running server and no window; set-up and tear-down both go by
    // it.
    static inline std::unique_ptr<XvfbServer> server;
    // Decimal, as xdotool prints it. It goes unchanged to xdotool and xprop, and through
    // std::stoul to Xlib calls.
    static inline std::string windowId;
    EventLog log;
    int closes{ 0 };
    std::vector<Size> resizes;
};

// A second client of the same server, for what xdotool cannot do.
class XClient
{
public:
    // A null name makes Xlib read DISPLAY. The result is null when the connection fails, so users
    // of the class check it first.
    XClient() :
        display(XOpenDisplay(nullptr)) { }
    // Closing the connection also destroys the client's windows, and with them any clipboard
    // ownership they had.
    ~XClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    Display* display;
};

TEST_F(XvfbWindow, WindowIsCreatedShownTitledAndHasAContext)
{
    EXPECT_EQ(g_window.getPlatformType(), "X11-GLX");
    EXPECT_EQ(g_window.getDisplaySize(), Size(1024, 768));
    EXPECT_TRUE(g_window.isVisible());
    EXPECT_TRUE(g_window.hasFocus());
    EXPECT_EQ(g_window.getSize(), Size(600, 480));
    // Centred on the display at the stored size.
    EXPECT_EQ(g_window.getPosition(), Point(212, 144));

    const CommandResult name = runCommand({ "xprop", "-id", windowId, "_NET_WM_NAME", "WM_CLASS" });
    // The title's single byte E9 has to reach the property as the two UTF-8 bytes C3 A9.
    EXPECT_NE(name.output.find("\"Vemrix test \xC3\xA9\""), std::string::npos) << name.output;
    EXPECT_NE(name.output.find("BASED_ON_ZARVIA_GAME_ENGINE"), std::string::npos) << name.output;

    // glGetString gives null when no context is current, so this shows that the window made one
    // and bound it to this thread.
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    g_window.setVerticalSync(true);
    EXPECT_TRUE(g_window.isVerticalSync());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_window.swapBuffers();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    g_window.setVerticalSync(false);

    g_window.setIcon("/icon.png");
    // xprop prints the size of an icon along with its pixels, so the text shows that the image
    // reached the property.
    const CommandResult icon = runCommand({ "xprop", "-id", windowId, "_NET_WM_ICON" });
    EXPECT_NE(icon.output.find("32 x 32"), std::string::npos) << icon.output;
}

// What xdotool is told to type and what must come of it. A null text means that no text event may
// arrive, and modifiers are those carried by the key-down.
struct KeyCase
{
    const char* keys;
    Fw::Key key;
    const char* text;
    int modifiers;
};

TEST_F(XvfbWindow, TypedKeysArriveAsKeyAndTextEvents)
{
    const KeyCase cases[] = {
        { "a", Fw::KeyA, "a", 0 },
        { "shift+a", Fw::KeyA, "A", Fw::KeyboardShiftModifier },
        { "ctrl+c", Fw::KeyC, nullptr, Fw::KeyboardCtrlModifier },
        { "F6", Fw::KeyF6, nullptr, 0 },
        { "Return", Fw::KeyEnter, nullptr, 0 },
        { "KP_Enter", Fw::KeyEnter, nullptr, 0 },
        { "Up", Fw::KeyUp, nullptr, 0 },
        { "KP_Up", Fw::KeyNumpad8, nullptr, 0 },
        { "Delete", Fw::KeyDelete, nullptr, 0 },
        { "semicolon", Fw::KeySemicolon, ";", 0 },
        { "BackSpace", Fw::KeyBackspace, nullptr, 0 },
    };
    for (const KeyCase& c : cases) {
        log.events.clear();
        ASSERT_EQ(xdotool({ "key", c.keys }).exitCode, 0);
        ASSERT_TRUE(waitUntil([&] { return hasKeyUp(c.key); }, pump)) << c.keys;
        // Text is joined over all events, so a character too many shows as well as a missing one.
        std::string text;
        // No valid set of modifiers is -1, so a key-down that never came fails the comparison
        // below.
        int downModifiers = -1;
        for (const InputEvent& event : log.events) {
            if (event.type == Fw::KeyTextInputEvent)
                text += event.keyText;
            if (event.type == Fw::KeyDownInputEvent) {
                EXPECT_EQ(event.keyCode, c.key) << c.keys;
                downModifiers = event.keyboardModifiers;
            }
        }
        // Exactly one: in "shift+a" the press of Shift itself must not make a key-down of its own.
        EXPECT_EQ(log.count(Fw::KeyDownInputEvent), 1u) << c.keys;
        EXPECT_EQ(downModifiers, c.modifiers) << c.keys;
        EXPECT_EQ(text, c.text ? c.text : "") << c.keys;
    }

    // A Latin-1 letter outside the virtual-key table only types text. It gets a spare key
    // first: xdotool's own remapping races with the key it sends.
    XClient other;
    ASSERT_NE(other.display, nullptr);
    KeySym eacute = XK_eacute;
    XChangeKeyboardMapping(other.display, 200, 1, &eacute, 1);
    // Waits until the server has handled the new mapping of key code 200, so that xdotool finds
    // the letter there when it starts.
    XSync(other.display, False);
    log.events.clear();
    ASSERT_EQ(xdotool({ "key", "eacute" }).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return log.count(Fw::KeyTextInputEvent) > 0; }, pump));
    EXPECT_EQ(log.events.back().keyText, "\xE9");
    EXPECT_EQ(log.count(Fw::KeyDownInputEvent), 0u);
}

TEST_F(XvfbWindow, HeldKeyRepeatsWithoutFakeReleases)
{
    ASSERT_EQ(xdotool({ "keydown", "b" }).exitCode, 0);
    // The server's own repeat shows as repeated text; it must not show as releases.
    const bool repeated = waitUntil([&] { return log.count(Fw::KeyTextInputEvent) >= 3; }, pump);
    // The findings are stored while the key is down and checked only after the release, so that a
    // failed check cannot leave b held for the tests that follow.
    const size_t presses = log.count(Fw::KeyPressInputEvent);
    const bool releasedEarly = hasKeyUp(Fw::KeyB);
    const bool held = g_window.isKeyPressed(Fw::KeyB);
    ASSERT_EQ(xdotool({ "keyup", "b" }).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return hasKeyUp(Fw::KeyB); }, pump));

    EXPECT_TRUE(repeated);
    EXPECT_FALSE(releasedEarly);
    EXPECT_TRUE(held);
    // The repeats may show as text and presses, but the held key goes down once and up once.
    EXPECT_EQ(log.count(Fw::KeyDownInputEvent), 1u);
    EXPECT_EQ(log.count(Fw::KeyUpInputEvent), 1u);
    // The first press and at least one repeat.
    EXPECT_GE(presses, 2u);
    EXPECT_FALSE(g_window.isKeyPressed(Fw::KeyB));
}

TEST_F(XvfbWindow, LosingFocusReleasesAHeldKey)
{
    ASSERT_EQ(xdotool({ "keydown", "c" }).exitCode, 0);
    ASSERT_TRUE(waitUntil([] { return g_window.isKeyPressed(Fw::KeyC); }, pump));

    XClient other;
    ASSERT_NE(other.display, nullptr);
    // With the focus set to None no window has the keyboard, so the window loses it just as when
    // the user switches away.
    XSetInputFocus(other.display, None, RevertToNone, CurrentTime);
    XSync(other.display, False);
    EXPECT_TRUE(waitUntil([] { return !g_window.hasFocus(); }, pump));
    EXPECT_TRUE(hasKeyUp(Fw::KeyC));
    EXPECT_FALSE(g_window.isKeyPressed(Fw::KeyC));

    // No window receives this release, but the server must still see it, or it would go on
    // treating c as held down.
    ASSERT_EQ(xdotool({ "keyup", "c" }).exitCode, 0);
    // Gives the focus back, since later tests type into the window.
    XSetInputFocus(other.display, std::stoul(windowId), RevertToParent, CurrentTime);
    XSync(other.display, False);
    EXPECT_TRUE(waitUntil([] { return g_window.hasFocus(); }, pump));
}

// The button is an X button number: 4 and 5 are the wheel's two directions, and 8 and 9 the extra
// buttons. The type is that of the first event the click must make.
struct ClickCase
{
    const char* button;
    Fw::InputEventType type;
    Fw::MouseButton expected;
    Fw::MouseWheelDirection wheel;
};

TEST_F(XvfbWindow, PointerMovesClicksAndWheel)
{
    // With --window the position is relative to the window, so it can be compared directly with
    // what the window reports.
    ASSERT_EQ(xdotool({ "mousemove", "--window", windowId, "10", "20" }).exitCode, 0);
    ASSERT_TRUE(waitUntil([] { return g_window.getMousePosition() == Point(10, 20); }, pump));
    EXPECT_EQ(log.events.back().type, Fw::MouseMoveInputEvent);

    const ClickCase cases[] = {
        { "1", Fw::MousePressInputEvent, Fw::MouseLeftButton, Fw::MouseNoWheel },
        { "2", Fw::MousePressInputEvent, Fw::MouseMidButton, Fw::MouseNoWheel },
        { "3", Fw::MousePressInputEvent, Fw::MouseRightButton, Fw::MouseNoWheel },
        { "8", Fw::MousePressInputEvent, Fw::MouseXButton1, Fw::MouseNoWheel },
        { "9", Fw::MousePressInputEvent, Fw::MouseXButton2, Fw::MouseNoWheel },
        { "4", Fw::MouseWheelInputEvent, Fw::MouseMidButton, Fw::MouseWheelUp },
        { "5", Fw::MouseWheelInputEvent, Fw::MouseMidButton, Fw::MouseWheelDown },
    };
    for (const ClickCase& c : cases) {
        log.events.clear();
        ASSERT_EQ(xdotool({ "click", c.button }).exitCode, 0);
        // A button click is over with its release, whereas a wheel step is a single event with no
        // release to wait for.
        const Fw::InputEventType last = c.type == Fw::MousePressInputEvent ? Fw::MouseReleaseInputEvent : c.type;
        ASSERT_TRUE(waitUntil([&] { return log.count(last) > 0; }, pump)) << c.button;
        ASSERT_FALSE(log.events.empty());
        const InputEvent& first = log.events.front();
        EXPECT_EQ(first.type, c.type) << c.button;
        EXPECT_EQ(first.mouseButton, c.expected) << c.button;
        EXPECT_EQ(first.wheelDirection, c.wheel) << c.button;
        EXPECT_EQ(first.mousePos, Point(10, 20)) << c.button;
    }
    // The release event is logged before the button's state is cleared by a dispatcher task, so
    // the window is pumped until no button is down.
    waitUntil([] { return !g_window.isMouseButtonPressed(Fw::MouseNoButton); }, pump);
    EXPECT_FALSE(g_window.isMouseButtonPressed(Fw::MouseNoButton));
}

// What a window manager's close button sends, from another client.
static bool sendCloseRequest(const std::string& windowId)
{
    XClient other;
    if (!other.display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(windowId);
    event.xclient.message_type = XInternAtom(other.display, "WM_PROTOCOLS", False);
    // Format 32 makes the data count as longs, the first of which names the protocol meant.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(other.display, "WM_DELETE_WINDOW", False));
    // With no event mask the server sends the event to the client that created the window,
    // whatever events that client has selected.
    XSendEvent(other.display, event.xclient.window, False, NoEventMask, &event);
    // Returns only after the server has handled the event. Callers may thus count on the request
    // being on its way before this connection closes.
    XSync(other.display, False);
    return true;
}

TEST_F(XvfbWindow, CloseIsARequestToTheHandler)
{
    ASSERT_TRUE(sendCloseRequest(windowId));
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }, pump));
    // The window does not close itself; that is left to the handler.
    EXPECT_TRUE(g_window.isVisible());

    // Without a window manager, Alt+F4 reaches the window itself.
    ASSERT_EQ(xdotool({ "key", "alt+F4" }).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return closes == 2; }, pump));
    // Alt+F4 is used up as the close request, so neither of its keys makes a key-down.
    EXPECT_EQ(log.count(Fw::KeyDownInputEvent), 0u);
    EXPECT_TRUE(g_window.isVisible());
}

// The main loop's frame wait: only a close request ends it early, and it takes no event, so the
// events are handled in the order they came.
TEST_F(XvfbWindow, AWaitForACloseRequestEndsOnlyForOneAndLeavesEveryEventQueued)
{
    size_t keyUpsAtClose = 0;
    // Takes the place of the handler from SetUp and also notes how many releases were logged by
    // the time the close arrived.
    g_window.setCloseHandler([&] {
        keyUpsAtClose = log.count(Fw::KeyUpInputEvent);
        ++closes;
    });
    ASSERT_EQ(xdotool({ "key", "a" }).exitCode, 0);
    // The key is already waiting, yet it must not end the wait: the 200 ms run out and the answer
    // is false.
    EXPECT_FALSE(g_window.waitForCloseRequest(std::chrono::milliseconds(200)));

    ASSERT_TRUE(sendCloseRequest(windowId));
    // The bound is a hang guard only.
    EXPECT_TRUE(g_window.waitForCloseRequest(std::chrono::seconds(30)));
    // The wait noticed the request without handling anything, so neither the key nor the close has
    // reached a handler yet.
    EXPECT_EQ(log.count(Fw::KeyDownInputEvent), 0u);
    EXPECT_EQ(closes, 0);

    ASSERT_TRUE(waitUntil([&] { return closes == 1; }, pump));
    // The key was sent first, so its release must already be in the log when the close handler
    // runs.
    EXPECT_EQ(keyUpsAtClose, 1u);
    EXPECT_TRUE(hasKeyUp(Fw::KeyA));
}

TEST_F(XvfbWindow, ClipboardBothWaysWithXclip)
{
    g_window.setClipboardText("from vemrix \xE9");
    const CommandResult pasted = runWhilePolling({ "xclip", "-o", "-selection", "clipboard" });
    EXPECT_EQ(pasted.exitCode, 0);
    // xclip gets UTF-8, so our one byte E9 arrives as C3 A9. The text from xclip below goes the
    // other way, from C3 BC to FC.
    EXPECT_EQ(pasted.output, "from vemrix \xC3\xA9");
    // Our own text is read back without asking the server.
    EXPECT_EQ(g_window.getClipboardText(), "from vemrix \xE9");

    // xclip owns the clipboard now; it serves until another client takes the clipboard.
    auto owner = std::async(std::launch::async, [] {
        // With -quiet xclip stays in the foreground, so the future remains pending for as long as
        // xclip owns the clipboard.
        return runCommand({ "xclip", "-quiet", "-selection", "clipboard", "-i" }, "from xclip \xC3\xBC",
            std::chrono::seconds(30));
    });
    std::string text;
    // xclip needs a moment to start and take over. Until then a read still gives our own earlier
    // text, so it is repeated on each pass.
    waitUntil([&] { return text == "from xclip \xFC"; }, [&] { pump(); text = g_window.getClipboardText(); });
    EXPECT_EQ(text, "from xclip \xFC");

    // Read from another thread: the main thread's poll answers it.
    auto read = std::async(std::launch::async, [] { return g_window.getClipboardText(); });
    waitUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, pump);
    EXPECT_EQ(read.get(), "from xclip \xFC");

    // Taking the clipboard back ends xclip.
    g_window.setClipboardText("mine");
    waitUntil([&] { return owner.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, pump);
    // Exit code 0 shows that xclip ended by itself on losing the clipboard.
    EXPECT_EQ(owner.get().exitCode, 0);
    EXPECT_EQ(runWhilePolling({ "xclip", "-o", "-selection", "clipboard" }).output, "mine");
}

// Each read waits out the clipboard time-out for the owner's answer and then gives up; the
// 60 s bounds only guard against a read that never returns.
TEST_F(XvfbWindow, ClipboardOwnerThatNeverAnswersGivesAnEmptyTextAtTheTimeOut)
{
    XClient silent;
    ASSERT_NE(silent.display, nullptr);
    // A selection is owned through a window, which need not be mapped. This client never reads its
    // events, so a request for the clipboard gets no answer.
    const Window owner = XCreateSimpleWindow(silent.display, DefaultRootWindow(silent.display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(silent.display, XInternAtom(silent.display, "CLIPBOARD", False), owner, CurrentTime);
    // The server must have recorded the new owner before the read below, or that read could still
    // reach the previous one.
    XSync(silent.display, False);
    const auto timeOut = std::chrono::milliseconds(WIN32Window::CLIPBOARD_TIMEOUT_MS);
    const auto hangGuard = std::chrono::seconds(60);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(g_window.getClipboardText(), "");
    // Only a lower bound is checked: an earlier return would mean that the read gave up without
    // waiting for the owner.
    EXPECT_GE(std::chrono::steady_clock::now() - start, timeOut);

    auto read = std::async(std::launch::async, [] {
        // Measured inside the thread, so that the time counts the read alone and not the pumping
        // around it.
        const auto begin = std::chrono::steady_clock::now();
        const std::string text = g_window.getClipboardText();
        return std::make_pair(text, std::chrono::steady_clock::now() - begin);
    });
    ASSERT_TRUE(waitUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, pump,
        hangGuard));
    const auto [text, elapsed] = read.get();
    EXPECT_EQ(text, "");
    EXPECT_GE(elapsed, timeOut);

    // A reader on another thread also returns when the main thread does not poll at all.
    auto unpolled = std::async(std::launch::async, [] { return g_window.getClipboardText(); });
    // Waits on the future directly instead of through waitUntil, so that this thread really does
    // not poll.
    ASSERT_EQ(unpolled.wait_for(hangGuard), std::future_status::ready);
    EXPECT_EQ(unpolled.get(), "");
}

TEST_F(XvfbWindow, MoveResizeHideAndShow)
{
    g_window.resize(Size(100, 100)); // below the minimum: ignored
    g_window.resize(Size(700, 500));
    ASSERT_TRUE(waitUntil([] { return g_window.getSize() == Size(700, 500); }, pump));
    // Both requests were sent before the first pass, so an accepted first one could have shown up
    // here even though the final size is right.
    for (const Size& size : resizes)
        EXPECT_NE(size, Size(100, 100));

    g_window.move(Point(10, 20));
    ASSERT_TRUE(waitUntil([] { return g_window.getPosition() == Point(10, 20); }, pump));
    EXPECT_EQ(g_window.getSize(), Size(700, 500));

    g_window.hide();
    ASSERT_TRUE(waitUntil([] { return !g_window.isVisible(); }, pump));
    g_window.show();
    ASSERT_TRUE(waitUntil([] { return g_window.isVisible(); }, pump));
    EXPECT_EQ(g_window.getSize(), Size(700, 500));
    EXPECT_TRUE(waitUntil([] { return g_window.hasFocus(); }, pump));
}

TEST_F(XvfbWindow, NamedCursorsPushAndPop)
{
    std::vector<std::string> errors;
    Logger::setEventPoster({}); // read the errors at once, not through g_dispatcher
    // The callback refers to the local errors, so it is removed again as soon as both loads are
    // done.
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t) {
        if (level >= Fw::LogError)
            errors.emplace_back(text);
    });
    g_mouse.loadCursors("/cursors");
    g_mouse.loadCursors("/nocursors.ztml");
    g_logger.setOnLog(nullptr);

    ASSERT_GE(g_mouse.getCursorId("default"), 0);
    ASSERT_GE(g_mouse.getCursorId("hand"), 0);
    ASSERT_GE(g_mouse.getCursorId("text"), 0); // absolute image path
    EXPECT_EQ(g_mouse.getCursorId("broken"), -1);
    EXPECT_EQ(g_mouse.getCursorId("Pointers"), -1);
    // Looks for a part of the message only, since the whole of it may contain paths.
    const auto logged = [&](const std::string& part) {
        for (const std::string& error : errors)
            if (error.find(part) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("Unable to load cursor broken"));
    EXPECT_TRUE(logged("Unable to load cursors file: "));
    EXPECT_TRUE(logged("Cursors"));

    const int def = g_mouse.getCursorId("default");
    const int hand = g_mouse.getCursorId("hand");
    const int text = g_mouse.getCursorId("text");
    // Nothing has been pushed yet, and an empty stack shows the default cursor.
    EXPECT_EQ(g_window.getCurrentCursorIndex(), def);

    EXPECT_FALSE(g_mouse.pushCursor("missing"));
    EXPECT_TRUE(g_mouse.pushCursor("hand"));
    EXPECT_TRUE(g_mouse.pushCursor("text"));
    EXPECT_TRUE(g_mouse.pushCursor("hand"));
    EXPECT_TRUE(g_mouse.isCursorChanged());

    g_mouse.popCursor("hand"); // the newest "hand" goes
    // The stack was hand, text, hand. Removing the last hand leaves hand, text, and the new top is
    // the cursor shown.
    EXPECT_EQ(g_mouse.getCursorStack(), (std::deque<int>{ hand, text }));
    EXPECT_EQ(g_window.getCurrentCursorIndex(), text);

    g_mouse.popCursor("default"); // registered but not on the stack: nothing
    EXPECT_EQ(g_mouse.getCursorStack(), (std::deque<int>{ hand, text }));
    EXPECT_EQ(g_window.getCurrentCursorIndex(), text);

    // An empty name removes the newest entry whatever it is: text goes and hand is on top again.
    g_mouse.popCursor("");
    EXPECT_EQ(g_window.getCurrentCursorIndex(), hand);
    g_mouse.popCursor("unknown"); // unregistered: the newest goes
    EXPECT_FALSE(g_mouse.isCursorChanged());
    EXPECT_EQ(g_window.getCurrentCursorIndex(), def);

    // An animated cursor steps through its frames in the window's poll.
    auto animated = std::make_shared<Image>(Size(4, 4));
    animated->addFrame(std::make_shared<Image>(Size(4, 4)), 20);
    animated->addFrame(std::make_shared<Image>(Size(4, 4)), 20);
    // Taken before the load, because a new cursor's number has to be the count so far.
    const int cursors = g_window.getCursorCount();
    const int spinner = g_window.internalLoadMouseCursor(animated, Point(1, 1));
    ASSERT_EQ(spinner, cursors);
    g_window.setMouseCursor(spinner);
    EXPECT_EQ(g_window.getCurrentCursorFrame(), 0u);
    EXPECT_TRUE(waitUntil([] { return g_window.getCurrentCursorFrame() == 1; }, pump));
    // Coming back to frame 0 shows that the animation starts over after its last frame.
    EXPECT_TRUE(waitUntil([] { return g_window.getCurrentCursorFrame() == 0; }, pump));
    g_window.setMouseCursor(99); // outside the list: ignored
    EXPECT_EQ(g_window.getCurrentCursorIndex(), spinner);

    // Only four-channel pixels make a cursor; a failed one adds nothing.
    EXPECT_EQ(g_window.internalLoadMouseCursor(std::make_shared<Image>(Size(4, 4), 3), Point(0, 0)), -1);
    EXPECT_EQ(g_window.getCursorCount(), cursors + 1);

    g_window.setSystemCursor("Hand");
    g_window.setSystemCursor("hand");
    g_window.hideMouse();
    g_window.showMouse();
    g_window.restoreMouseCursor();
    EXPECT_EQ(g_window.loadMouseCursor("/missing.png", Point(0, 0)), -1);
}

TEST_F(XvfbWindow, FullscreenAndBack)
{
    // Read rather than written out, since the size depends on what the tests before have left.
    const Size before = g_window.getSize();
    g_window.setFullscreen(true);
    EXPECT_TRUE(g_window.isFullscreen());
    // The new size is known only once the server's events have been polled, so it is waited for.
    ASSERT_TRUE(waitUntil([] { return g_window.getSize() == Size(1024, 768); }, pump));
    // The full-screen size must not be saved as the window's normal size.
    EXPECT_NE(g_window.getUnmaximizedSize(), Size(1024, 768));
    g_window.setFullscreen(false);
    EXPECT_FALSE(g_window.isFullscreen());
    ASSERT_TRUE(waitUntil([&] { return g_window.getSize() == before; }, pump));
}

// Last: the window stays maximized.
TEST_F(XvfbWindow, ZMaximizeFillsTheDisplayAndKeepsTheUnmaximizedGeometry)
{
    const Size before = g_window.getSize();
    g_window.maximize();
    ASSERT_TRUE(waitUntil([] { return g_window.isMaximized() && g_window.getSize() == Size(1024, 768); }, pump));
    // Maximizing has to leave the normal geometry as it was, although the window's current size
    // has changed.
    EXPECT_EQ(g_window.getUnmaximizedSize(), before);
    EXPECT_FALSE(resizes.empty());
}

TEST(WindowWithoutServer, MissingDisplayIsAClearFatalError)
{
    // In this style the child runs the test binary anew instead of going on from a plain fork,
    // which matters once the process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // DISPLAY is removed in the child only, so the environment of this process stays as it is. The
    // pattern is matched against what the child writes to stderr.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            WIN32Window window;
            window.init();
        },
        ::testing::ExitedWithCode(255), "FATAL ERROR.*Unable to open the X display: DISPLAY is not set");
}

TEST(WindowFatalBox, FatalErrorShowsABoxUntilTheUserClosesIt)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    // The box runs in a re-executed child (a forked one could not run the exit path: the worker
    // pool's threads are not in it); the child finds the parent's server through the environment.
    const bool deathTestChild = std::getenv("VEMRIX_FATALBOX_PARENT") != nullptr;
    // The child runs this test from the top too, so this object exists in both processes, but only
    // the parent starts its server and its user thread.
    XvfbServer server;
    std::thread user;
    std::atomic<bool> boxSeen{ false };
    if (!deathTestChild) {
        ASSERT_TRUE(server.start());
        // Has to be set before the child is started, which inherits it and so knows its part.
        setenv("VEMRIX_FATALBOX_PARENT", "1", 1);
        // The user: waits for the box, sees that it stays, then closes it with Return. The box
        // takes the keyboard once it is mapped and its loop has got to it, so the user presses
        // until the box has gone.
        user = std::thread([&] {
            const auto boxShown = [] {
                return !runCommand({ "xdotool", "search", "--onlyvisible", "--name", "^FATAL ERROR$" }).output.empty();
            };
            // If the box never appears, the thread ends with boxSeen still false, and the last
            // check of the test fails.
            if (!waitUntil(
                    boxShown, [] {}, std::chrono::seconds(60)))
                return;
            // Looking again after a pause, before any key is pressed, shows that the box does not
            // go away by itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            boxSeen = boxShown();
            waitUntil([&] { return !boxShown(); },
                [] {
                    runCommand({ "xdotool", "key", "Return" });
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                },
                std::chrono::seconds(60));
        });
    }

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Blocks this thread until the child has ended, which is why the user needs a thread of its
    // own. The exit with 0 is reached only if fatal returns, and then the expected code 255 is
    // missed.
    EXPECT_EXIT(
        {
            WIN32Window window;
            window.init();
            g_logger.fatal("something went wrong");
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "something went wrong");

    // The thread refers to locals of this test and writes boxSeen, so it must have ended before
    // that is read and before they go.
    if (user.joinable())
        user.join();
    // Removed so that a repeated run in this process takes the parent's part again.
    unsetenv("VEMRIX_FATALBOX_PARENT");
    EXPECT_TRUE(boxSeen) << "the FATAL ERROR box did not wait for the user";
}

}
