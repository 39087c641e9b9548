/*
 * Runs an X11 window behind a Windows-style message interface: m_native delivers WindowMessage
 * values, and windowProc turns them into stored window state, input events and handler calls. poll
 * drives this, together with key repeats and cursor animation. Window changes such as move and
 * setTitle are posted to g_mainDispatcher, so they take effect later, and a new position or size
 * is stored when its message arrives. Loaded cursors are shared between threads, so m_cursorMutex
 * guards them. init must have succeeded before poll, and terminate releases what init and the
 * cursor calls made.
 */
#include "win32window.h"

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/statscope.h"
#include "framework/core/unicode.h"
#include "framework/graphics/images/image.h"

using namespace x11;

WIN32Window g_window;

namespace {

// Both halves come back as 0 to 65535, so a signed coordinate needs a cast to int16_t: 0xFFF6 is
// 65526 here and -10 after the cast.
constexpr int LOW_WORD(int64_t value) { return static_cast<int>(value & 0xFFFF); }
constexpr int HIGH_WORD(int64_t value) { return static_cast<int>((value >> 16) & 0xFFFF); }

}

WIN32Window::WIN32Window()
{
    m_keyMap[VK_ESCAPE] = Fw::KeyEscape;
    m_keyMap[VK_TAB] = Fw::KeyTab;
    m_keyMap[VK_RETURN] = Fw::KeyEnter;
    m_keyMap[VK_BACK] = Fw::KeyBackspace;
    m_keyMap[VK_SPACE] = Fw::KeySpace;

    m_keyMap[VK_PRIOR] = Fw::KeyPageUp;
    m_keyMap[VK_NEXT] = Fw::KeyPageDown;
    m_keyMap[VK_HOME] = Fw::KeyHome;
    m_keyMap[VK_END] = Fw::KeyEnd;
    m_keyMap[VK_INSERT] = Fw::KeyInsert;
    m_keyMap[VK_DELETE] = Fw::KeyDelete;

    m_keyMap[VK_UP] = Fw::KeyUp;
    m_keyMap[VK_DOWN] = Fw::KeyDown;
    m_keyMap[VK_LEFT] = Fw::KeyLeft;
    m_keyMap[VK_RIGHT] = Fw::KeyRight;

    m_keyMap[VK_NUMLOCK] = Fw::KeyNumLock;
    m_keyMap[VK_SCROLL] = Fw::KeyScrollLock;
    m_keyMap[VK_CAPITAL] = Fw::KeyCapsLock;
    m_keyMap[VK_SNAPSHOT] = Fw::KeyPrintScreen;
    m_keyMap[VK_PAUSE] = Fw::KeyPause;

    // Left and right variants share one key. translateVirtualKey finds these entries but answers
    // KeyUnknown for them, because windowProc takes the modifiers from each message's key state.
    m_keyMap[VK_CONTROL] = Fw::KeyCtrl;
    m_keyMap[VK_LCONTROL] = Fw::KeyCtrl;
    m_keyMap[VK_RCONTROL] = Fw::KeyCtrl;
    m_keyMap[VK_SHIFT] = Fw::KeyShift;
    m_keyMap[VK_LSHIFT] = Fw::KeyShift;
    m_keyMap[VK_RSHIFT] = Fw::KeyShift;
    m_keyMap[VK_MENU] = Fw::KeyAlt;
    m_keyMap[VK_LMENU] = Fw::KeyAlt;
    m_keyMap[VK_RMENU] = Fw::KeyAlt;
    m_keyMap[VK_LWIN] = Fw::KeyMeta;
    m_keyMap[VK_RWIN] = Fw::KeyMeta;
    m_keyMap[VK_APPS] = Fw::KeyMenu;

    // The virtual codes of digits and letters equal their ASCII codes, so 'A' + 2 is the C key and
    // maps to Fw::KeyA + 2. This needs the Fw digit and letter codes to be consecutive.
    for (int i = 0; i <= 9; ++i)
        m_keyMap['0' + i] = static_cast<Fw::Key>(Fw::Key0 + i);
    for (int i = 0; i < 26; ++i)
        m_keyMap['A' + i] = static_cast<Fw::Key>(Fw::KeyA + i);

    // The OEM codes are matched to the characters they carry on a US layout.
    m_keyMap[VK_OEM_1] = Fw::KeySemicolon;
    m_keyMap[VK_OEM_2] = Fw::KeySlash;
    m_keyMap[VK_OEM_3] = Fw::KeyGrave;
    m_keyMap[VK_OEM_4] = Fw::KeyLeftBracket;
    m_keyMap[VK_OEM_5] = Fw::KeyBackslash;
    m_keyMap[VK_OEM_6] = Fw::KeyRightBracket;
    m_keyMap[VK_OEM_7] = Fw::KeyApostrophe;
    m_keyMap[VK_OEM_MINUS] = Fw::KeyMinus;
    m_keyMap[VK_OEM_PLUS] = Fw::KeyEqual;
    m_keyMap[VK_OEM_COMMA] = Fw::KeyComma;
    m_keyMap[VK_OEM_PERIOD] = Fw::KeyPeriod;

    // Two runs cover F1 to F12: i = 4 ends the first at F5, and i = 6 in the second gives VK_F1 +
    // 11, which is F12, as Fw::KeyF6 + 6.
    for (int i = 0; i < 5; ++i)
        m_keyMap[VK_F1 + i] = static_cast<Fw::Key>(Fw::KeyF1 + i);
    for (int i = 0; i < 7; ++i)
        m_keyMap[VK_F1 + 5 + i] = static_cast<Fw::Key>(Fw::KeyF6 + i);

    m_cursorTimerStart = g_clock.millis();
}

void WIN32Window::init()
{
    // Installed first, so that a failure in the steps below can already be shown in a message box.
    g_logger.setFatalDisplay([this](std::string_view message) { displayFatalError(message); });
    NativeWindow::setErrorReporter([](const std::string& error) { g_logger.error(error); });

    try {
        m_native.openDisplay();
    } catch (const NativeError& e) {
        g_logger.fatal(stdext::format("Unable to open the X display: {}", e.what()));
        return;
    }
    m_defaultCursor = m_native.loadStandardCursor(IDC_ARROW);

    const Size displaySize = getDisplaySize();
    const Size size = getSize();
    // Centres the window: 600x480 on a 1920x1080 display gives (660, 300). A window larger than
    // the display gets a negative position.
    const Point position(static_cast<int>((displaySize.width() - size.width()) * 0.5f),
        static_cast<int>((displaySize.height() - size.height()) * 0.5f));
    m_position = position;
    // Puts a real size in place of the initial (-1, -1) before the first message arrives.
    storeUnmaximizedGeometry();

    try {
        m_native.choosePixelFormat();
    } catch (const NativeError& e) {
        g_logger.fatal(stdext::format("Could not find a suitable pixel format: {}", e.what()));
        return;
    }
    try {
        const Size minimum = getMinimumSize();
        m_native.createWindow(position.x, position.y, size.width(), size.height(), minimum.width(), minimum.height(),
            WINDOW_CLASS_NAME);
    } catch (const NativeError& e) {
        g_logger.fatal(stdext::format("Unable to create window: {}", e.what()));
        return;
    }
    // Kept for displayFatalError, which may run on another thread and passes it to the message
    // box.
    m_windowId = m_native.windowId();
    // The class cursor: shown while no other cursor is chosen.
    m_native.setCursor(m_defaultCursor);

    try {
        m_native.createContext();
    } catch (const NativeError& e) {
        g_logger.fatal(stdext::format("Unable to create GL context: {}", e.what()));
        return;
    }
    if (!makeCurrent())
        g_logger.fatal("Unable to make current GLX context");
}

void WIN32Window::terminate()
{
    {
        std::lock_guard lock(m_cursorMutex);
        // The window lets go of its cursor before the handles are freed. All of this happens while
        // the display is still open, since closeDisplay comes last.
        m_native.setCursor(0);
        m_native.freeCursor(m_defaultCursor);
        m_defaultCursor = 0;
        for (CursorFrames& cursor : m_cursors) {
            for (const NativeCursor frame : cursor.frames)
                m_native.freeCursor(frame);
        }
        // From here the ids handed out earlier are out of range, so a setMouseCursor event that
        // still runs returns without touching a freed handle.
        m_cursors.clear();
        for (const auto& [idc, cursor] : m_standardCursors)
            m_native.freeCursor(cursor);
        m_standardCursors.clear();
        m_currentCursor = 0;
        m_cursorIndex = -1;
    }
    // The context goes before its window, and the window before the display connection. A step
    // that reports failure is logged and the rest still run.
    if (!m_native.releaseContext())
        g_logger.error("Release of dc and rc failed.");
    if (!m_native.destroyWindow())
        g_logger.error("ERROR: Destroy window failed.");
    m_windowId = 0;
    m_native.closeDisplay();
}

bool WIN32Window::makeCurrent()
{
    if (!m_native.makeCurrent()) {
        g_logger.fatal("Unable to make current GLX context");
        return false;
    }
    return true;
}

Rect WIN32Window::getClientRect() const
{
    const Point pos = getPosition();
    const Size size = getSize();
    return Rect(pos.x, pos.y, size.width(), size.height());
}

// m_position is not touched here; windowProc stores it when the WM_MOVE arrives.
void WIN32Window::move(const Point& pos)
{
    // The client area keeps its extent; the window manager places the frame around it.
    g_mainDispatcher.addEventEx("Event", [this, pos] { m_native.setPosition(pos.x, pos.y); });
}

void WIN32Window::resize(const Size& size)
{
    g_mainDispatcher.addEventEx("Event", [this, size] {
        // Read when the event runs, so a minimum posted earlier counts. A size that is short in
        // either direction is dropped whole rather than clamped: with a 600x480 minimum, 800x400
        // does nothing.
        const Size minimum = getMinimumSize();
        if (size.width() < minimum.width() || size.height() < minimum.height())
            return;
        m_native.setSize(size.width(), size.height());
    });
}

void WIN32Window::show()
{
    g_mainDispatcher.addEventEx("Event", [this] {
        m_hidden = false;
        m_native.show(m_maximized);
    });
}

void WIN32Window::hide()
{
    g_mainDispatcher.addEventEx("Event", [this] {
        m_hidden = true;
        m_native.hide();
    });
}

void WIN32Window::maximize()
{
    g_mainDispatcher.addEventEx("Event", [this] {
        // A hidden window just records the wish, and show passes the flag on to the native window.
        if (m_hidden)
            m_maximized = true;
        else
            m_native.setMaximized(true);
    });
}

void WIN32Window::poll()
{
    StatScope scope(StatDraw, "PollWindow");
    // Repeats go before the new messages, so a key that goes down in this poll cannot also repeat
    // in it. The geometry is stored after the messages have updated the position, the size and the
    // maximized flag.
    repeatPressedKeys();
    m_native.poll([this](const WindowMessage& message) { windowProc(message); });
    storeUnmaximizedGeometry();
    animateCursor();
}

void WIN32Window::animateCursor()
{
    std::lock_guard lock(m_cursorMutex);
    // The range test covers the -1 that terminate sets.
    if (m_cursorIndex < 0 || m_cursorIndex >= static_cast<int>(m_cursors.size()))
        return;
    const CursorFrames& cursor = m_cursors[static_cast<size_t>(m_cursorIndex)];
    if (cursor.frames.size() <= 1)
        return;
    // The delay of the current frame is how long it stays up, in milliseconds. The timer restarts
    // from now, so a late poll still advances by one frame and skips none; with three frames,
    // frame 2 is followed by (2 + 1) % 3 = 0.
    if (g_clock.millis() - m_cursorTimerStart < cursor.delays[m_cursorFrame])
        return;
    m_cursorTimerStart = g_clock.millis();
    m_cursorFrame = (m_cursorFrame + 1) % cursor.frames.size();
    m_currentCursor = cursor.frames[m_cursorFrame];
    m_native.setCursor(m_currentCursor);
}

void WIN32Window::swapBuffers()
{
    m_native.swapBuffers();
}

void WIN32Window::showMouse()
{
    m_native.setPointerVisible(true);
}

void WIN32Window::hideMouse()
{
    m_native.setPointerVisible(false);
}

// Runs directly on the calling thread instead of going through g_mainDispatcher, so the box does
// not depend on the main thread still handling events.
void WIN32Window::displayFatalError(std::string_view message)
{
    // Standard error already has the text; the box is for the user in front of the screen.
    showMessageBox("FATAL ERROR", stdext::latin1ToUtf8(message), m_windowId.load());
}

// Builds one native cursor per frame, all with the same hot spot, and returns the index of the new
// entry as its id, or -1. Ids stay valid until terminate, because entries are otherwise only
// appended.
int WIN32Window::internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot)
{
    std::vector<std::pair<const Image*, uint32_t>> frames;
    // A still image counts as a single frame. Its delay of 0 is not read, as animateCursor skips
    // cursors with one frame. The list holds raw pointers, which stay valid because the caller's
    // image outlives it.
    if (image->getFrames().empty())
        frames.emplace_back(image.get(), 0);
    for (const Image::Frame& frame : image->getFrames())
        frames.emplace_back(frame.image.get(), frame.delay);

    CursorFrames cursor;
    for (const auto& [frame, delay] : frames) {
        // A 32x32 frame needs 32 * 32 * 4 = 4096 bytes of pixels. Negative sizes become 0 and are
        // refused, and the casts come before the multiplication so that it is not done in int.
        const size_t bytes = static_cast<size_t>(std::max(frame->getWidth(), 0)) * static_cast<size_t>(std::max(frame->getHeight(), 0)) * 4;
        const NativeCursor handle = frame->getBpp() == 4 && bytes > 0 && frame->getPixels().size() >= bytes
            ? m_native.createCursor(frame->getWidth(), frame->getHeight(),
                frame->getPixelData(), hotSpot.x, hotSpot.y)
            : 0;
        if (!handle) {
            g_logger.error("Failed to create colored cursor");
            // Frames made before the failure belong to no cursor.
            for (const NativeCursor made : cursor.frames)
                m_native.freeCursor(made);
            return -1;
        }
        cursor.frames.push_back(handle);
        cursor.delays.push_back(delay);
    }
    // The lock covers just the append: the native cursors are made without it, so loading does not
    // hold up the main thread's cursor calls. A stored cursor has at least one frame, which is
    // what lets setMouseCursor take front().
    std::lock_guard lock(m_cursorMutex);
    m_cursors.push_back(std::move(cursor));
    return static_cast<int>(m_cursors.size()) - 1;
}

int WIN32Window::getCursorCount()
{
    std::lock_guard lock(m_cursorMutex);
    return static_cast<int>(m_cursors.size());
}

void WIN32Window::setMouseCursor(int cursorId)
{
    g_mainDispatcher.addEventEx("Event", [this, cursorId] {
        std::lock_guard lock(m_cursorMutex);
        // The id is checked when the event runs, not when it is posted.
        if (cursorId < 0 || cursorId >= static_cast<int>(m_cursors.size()))
            return;
        m_cursorIndex = cursorId;
        // Choosing a cursor restarts its animation, even when it is already the current one.
        m_cursorFrame = 0;
        const CursorFrames& cursor = m_cursors[static_cast<size_t>(cursorId)];
        m_currentCursor = cursor.frames.front();
        if (cursor.frames.size() > 1)
            m_cursorTimerStart = g_clock.millis();
        m_native.setCursor(m_currentCursor);
        // Undoes an earlier hideMouse.
        m_native.setPointerVisible(true);
    });
}

void WIN32Window::restoreMouseCursor()
{
    g_mainDispatcher.addEventEx("Event", [this] {
        std::lock_guard lock(m_cursorMutex);
        // 0 stands for the default arrow. In that case there is nothing to change, and a hidden
        // pointer stays hidden.
        if (!m_currentCursor)
            return;
        m_currentCursor = 0;
        m_native.setCursor(m_defaultCursor);
        m_native.setPointerVisible(true);
    });
}

uint32_t WIN32Window::standardCursorFor(const std::string& name)
{
    // Built on the first call and shared afterwards. Names are matched exactly, so "Hand" is not
    // found and gets the arrow.
    static const std::unordered_map<std::string, uint32_t> cursors = {
        { "horizontal", IDC_SIZEWE },
        { "sizewe", IDC_SIZEWE },
        { "vertical", IDC_SIZENS },
        { "sizens", IDC_SIZENS },
        { "diagonal1", IDC_SIZENWSE },
        { "sizenwse", IDC_SIZENWSE },
        { "diagonal2", IDC_SIZENESW },
        { "sizenesw", IDC_SIZENESW },
        { "move", IDC_SIZEALL },
        { "sizeall", IDC_SIZEALL },
        { "text", IDC_IBEAM },
        { "ibeam", IDC_IBEAM },
        { "textselect", IDC_IBEAM },
        { "hand", IDC_HAND },
        { "pointer", IDC_HAND },
        { "link", IDC_HAND },
        { "linkselect", IDC_HAND },
        { "cross", IDC_CROSS },
        { "precision", IDC_CROSS },
        { "precisionselect", IDC_CROSS },
        { "wait", IDC_WAIT },
        { "hourglass", IDC_WAIT },
        { "no", IDC_NO },
        { "forbidden", IDC_NO },
        { "unavailable", IDC_NO },
        { "help", IDC_HELP },
        { "appstarting", IDC_APPSTARTING },
        { "uparrow", IDC_UPARROW },
    };
    const auto it = cursors.find(name);
    return it != cursors.end() ? it->second : IDC_ARROW;
}

void WIN32Window::setSystemCursor(const std::string& name)
{
    g_mainDispatcher.addEventEx("Event", [this, name] {
        const uint32_t idc = standardCursorFor(name);
        std::lock_guard lock(m_cursorMutex);
        // operator[] adds a 0 entry for a shape not loaded yet, so a shape is loaded once and
        // names such as "hand" and "link" share it. If loading fails, the entry stays 0, the shown
        // cursor is kept and a later call tries again.
        NativeCursor& cursor = m_standardCursors[idc];
        if (!cursor)
            cursor = m_native.loadStandardCursor(idc);
        if (!cursor)
            return;
        m_currentCursor = cursor;
        m_native.setCursor(cursor);
        m_native.setPointerVisible(true);
    });
}

void WIN32Window::setTitle(std::string_view title)
{
    // The view's text may be gone when the event runs, so the lambda owns a copy.
    g_mainDispatcher.addEventEx("Event", [this, text = std::string(title)] {
        m_native.setTitle(stdext::latin1ToUtf8(text));
    });
}

void WIN32Window::setMinimumSize(const Size& minimumSize)
{
    g_mainDispatcher.addEventEx("Event", [this, minimumSize] {
        m_minimumSize = minimumSize;
        m_native.setMinimumSize(minimumSize.width(), minimumSize.height());
    });
}

void WIN32Window::setFullscreen(bool fullscreen)
{
    if (m_fullscreen == fullscreen)
        return;
    // The flag changes before the event is posted, so a second call with the same value returns
    // early even if the first has not been carried out yet.
    m_fullscreen = fullscreen;
    g_mainDispatcher.addEventEx("Event", [this, fullscreen] { m_native.setFullscreen(fullscreen); });
}

void WIN32Window::setVerticalSync(bool enable)
{
    // Records the request, not whether the driver accepted it.
    m_verticalSync = enable;
    // Without a swap-control extension the driver's default stays, as on Windows.
    g_mainDispatcher.addEventEx("Event", [this, enable] { m_native.setSwapInterval(enable ? 1 : 0); });
}

void WIN32Window::setIcon(const std::string& iconFile)
{
    g_mainDispatcher.addEventEx("Event", [this, iconFile] {
        // The file is read on the main thread when the event runs. An image that cannot be loaded
        // or lacks 4 channels leaves the icon as it was.
        const ImagePtr image = Image::load(iconFile);
        if (!image) {
            g_logger.traceError("unable to load icon file {}", iconFile);
            return;
        }
        if (image->getBpp() != 4) {
            g_logger.error("The app icon must have 4 channels");
            return;
        }
        m_native.setIcon(image->getWidth(), image->getHeight(), image->getPixelData());
    });
}

void WIN32Window::setClipboardText(std::string_view text)
{
    // Converted in the capture, while the caller's text is still there, so the event holds its own
    // string.
    g_mainDispatcher.addEventEx("Event", [this, utf8 = stdext::latin1ToUtf8(text)] {
        m_native.setClipboardText(utf8);
    });
}

void WIN32Window::setTitleBarColor(const Color&)
{
    g_mainDispatcher.addEventEx("Event", [this] {
        // The title bar belongs to the X window manager, which offers no colour to clients.
        if (!m_native.hasWindow())
            g_logger.warning("Window not created yet, cannot set title bar color");
    });
}

Size WIN32Window::getDisplaySize()
{
    return Size(m_native.displayWidth(), m_native.displayHeight());
}

std::string WIN32Window::getClipboardText()
{
    // Waits on the calling thread, with CLIPBOARD_TIMEOUT_MS as the limit handed to the native
    // call. The conversion is the reverse of the one in setClipboardText.
    return stdext::utf8ToLatin1(m_native.getClipboardText(std::chrono::milliseconds(CLIPBOARD_TIMEOUT_MS)));
}

std::string WIN32Window::getPlatformType()
{
    return "X11-GLX";
}

bool WIN32Window::isKeyDown(uint32_t virtualKey) const
{
    // Answers from the key state carried by the message in hand, which windowProc stores, and not
    // from the keyboard as it is now. A key outside this list reads as up.
    switch (virtualKey) {
    case VK_CONTROL:
        return m_messageKeyState & KEYSTATE_CONTROL;
    case VK_SHIFT:
        return m_messageKeyState & KEYSTATE_SHIFT;
    case VK_MENU:
        return m_messageKeyState & KEYSTATE_ALT;
    case VK_LWIN:
    case VK_RWIN:
        return m_messageKeyState & KEYSTATE_WIN;
    case VK_NUMLOCK:
        return m_messageKeyState & KEYSTATE_NUMLOCK;
    default:
        return false;
    }
}

Fw::Key WIN32Window::translateVirtualKey(uint32_t virtualKey, int64_t keyData) const
{
    // The keypad's digits only type text.
    if ((virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) || virtualKey == VK_SEPARATOR)
        return Fw::KeyUnknown;

    // Without the extended flag a navigation code comes from the keypad: VK_LEFT gives KeyNumpad4
    // with Num Lock off and KeyUnknown with it on. With the flag it is the separate arrow key, and
    // m_keyMap turns it into KeyLeft.
    if (!(keyData & KEYDATA_EXTENDED)) {
        // The keypad's navigation keys, which come only while Num Lock is off.
        Fw::Key keypad = Fw::KeyUnknown;
        switch (virtualKey) {
        case VK_INSERT:
            keypad = Fw::KeyNumpad0;
            break;
        case VK_END:
            keypad = Fw::KeyNumpad1;
            break;
        case VK_DOWN:
            keypad = Fw::KeyNumpad2;
            break;
        case VK_NEXT:
            keypad = Fw::KeyNumpad3;
            break;
        case VK_LEFT:
            keypad = Fw::KeyNumpad4;
            break;
        case VK_CLEAR:
            keypad = Fw::KeyNumpad5;
            break;
        case VK_RIGHT:
            keypad = Fw::KeyNumpad6;
            break;
        case VK_HOME:
            keypad = Fw::KeyNumpad7;
            break;
        case VK_UP:
            keypad = Fw::KeyNumpad8;
            break;
        case VK_PRIOR:
            keypad = Fw::KeyNumpad9;
            break;
        default:
            break;
        }
        if (keypad != Fw::KeyUnknown)
            return isKeyDown(VK_NUMLOCK) ? Fw::KeyUnknown : keypad;
    }

    const auto it = m_keyMap.find(static_cast<int>(virtualKey));
    if (it == m_keyMap.end())
        return Fw::KeyUnknown;
    // KeyUnknown makes processKeyDown and processKeyUp return at once, so a modifier key leaves no
    // mark in m_keyInfo and sends no key event of its own.
    switch (it->second) {
    case Fw::KeyCtrl:
    case Fw::KeyShift:
    case Fw::KeyAlt:
    case Fw::KeyMeta:
        return Fw::KeyUnknown;
    default:
        return it->second;
    }
}

void WIN32Window::onMouseButton(Fw::MouseButton button, bool pressed)
{
    const int32_t bit = 1 << button;
    if (pressed) {
        m_inputEvent.reset(Fw::MousePressInputEvent);
        m_inputEvent.mouseButton = button;
        // Setting a bit here and clearing one on the logic thread are each a single atomic step,
        // so neither thread loses a change the other makes to a different button.
        m_mouseButtonStates |= bit;
    } else {
        m_inputEvent.reset(Fw::MouseReleaseInputEvent);
        m_inputEvent.mouseButton = button;
        // The logic thread sees the button released from the release event on.
        g_dispatcher.addEventEx("Event", [this, bit] { m_mouseButtonStates &= ~bit; });
    }
    handleInputEvent();
}

// Re-enters windowProc with a WM_CLOSE that keeps the key state. The recursion ends there, since
// WM_CLOSE does not come back here. Other messages get 0.
int64_t WIN32Window::defaultWindowProc(const WindowMessage& message)
{
    // Alt+F4 is the system's close request.
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && (message.keyState & KEYSTATE_ALT))
        return windowProc(WindowMessage{ WM_CLOSE, 0, 0, message.keyState });
    return 0;
}

int64_t WIN32Window::windowProc(const WindowMessage& message)
{
    // Stored first, because isKeyDown and translateVirtualKey answer from it for the rest of this
    // call. The modifiers are rebuilt from it on each message, so one released while another
    // window had the focus does not stick.
    m_messageKeyState = message.keyState;
    int modifiers = Fw::KeyboardNoModifier;
    if (isKeyDown(VK_CONTROL))
        modifiers |= Fw::KeyboardCtrlModifier;
    if (isKeyDown(VK_SHIFT))
        modifiers |= Fw::KeyboardShiftModifier;
    if (isKeyDown(VK_MENU))
        modifiers |= Fw::KeyboardAltModifier;
    if (isKeyDown(VK_LWIN) || isKeyDown(VK_RWIN))
        modifiers |= Fw::KeyboardMetaModifier;
    setKeyboardModifiers(modifiers);

    const uint64_t wParam = message.wParam;
    const int64_t lParam = message.lParam;
    switch (message.message) {
    case WM_MOVE:
        m_position = Point(static_cast<int16_t>(LOW_WORD(lParam)), static_cast<int16_t>(HIGH_WORD(lParam)));
        break;
    case WM_SIZE: {
        // Restoring and maximizing call the resize handler even when the size has not changed. A
        // minimized window stores no size, so getSize keeps the last visible one.
        bool forced = false;
        switch (wParam) {
        case SIZE_RESTORED:
            m_maximized = false;
            m_visible = true;
            forced = true;
            break;
        case SIZE_MINIMIZED:
            m_visible = false;
            break;
        case SIZE_MAXIMIZED:
            m_maximized = true;
            m_visible = true;
            forced = true;
            break;
        default:
            break;
        }
        if (m_visible && m_native.hasWindow())
            makeCurrent();
        const Size size(std::clamp(LOW_WORD(lParam), MIN_WIDTH, MAX_WIDTH),
            std::clamp(HIGH_WORD(lParam), MIN_HEIGHT, MAX_HEIGHT));
        if (m_visible && (forced || size != getSize())) {
            m_size = size;
            if (m_onResize)
                m_onResize(size);
        }
        break;
    }
    case WM_ACTIVATE:
        m_focused = wParam != 0;
        // Keys let go while another window has the focus send no key-up here, so the table is
        // emptied on gaining the focus as well as on losing it.
        releaseAllKeys();
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        releaseAllKeys();
        break;
    case WM_CLOSE:
        // A request only: the application decides whether the window goes.
        if (m_onClose)
            m_onClose();
        break;
    case WM_KEYDOWN:
        processKeyDown(translateVirtualKey(static_cast<uint32_t>(wParam), lParam));
        break;
    case WM_SYSKEYDOWN:
        // Alt+F4 becomes a close request and is not reported as a key press.
        if (wParam == VK_F4 && (modifiers & Fw::KeyboardAltModifier))
            return defaultWindowProc(message);
        processKeyDown(translateVirtualKey(static_cast<uint32_t>(wParam), lParam));
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        processKeyUp(translateVirtualKey(static_cast<uint32_t>(wParam), lParam));
        break;
    case WM_CHAR:
        // Codes below 32, such as backspace (8) and return (13), are not text. The rest fit in one
        // byte, so code 65 becomes the one-character string "A".
        if (wParam >= 32 && wParam <= 255) {
            m_inputEvent.reset(Fw::KeyTextInputEvent);
            m_inputEvent.keyText = std::string(1, static_cast<char>(wParam));
            handleInputEvent();
        }
        break;
    case WM_MOUSEMOVE: {
        m_inputEvent.reset(Fw::MouseMoveInputEvent);
        const Size size = getSize();
        const int rawX = LOW_WORD(lParam), rawY = HIGH_WORD(lParam);
        // Captured positions left or above the window arrive as large 16-bit values.
        const int x = std::min(rawX < 0x7FFF ? rawX : 0, size.width());
        const int y = std::min(rawY < 0x7FFF ? rawY : 0, size.height());
        // Turns window pixels into logical ones: in a window 800 wide, a raw x of 900 is held to
        // 800, and a density of 2 makes it 400. A raw x of 65531, which is -5 as a signed value,
        // has become 0.
        const float density = getDisplayDensity();
        const Point newPos(static_cast<int>(x / density), static_cast<int>(y / density));
        // Taken before setMousePosition overwrites it. The movement relies on reset leaving
        // mousePos as it was: from (100, 50) to (110, 45) it is (10, -5).
        const Point oldPos = m_inputEvent.mousePos;
        m_inputEvent.mouseMoved = Point(newPos.x - oldPos.x, newPos.y - oldPos.y);
        setMousePosition(newPos);
        handleInputEvent();
        break;
    }
    case WM_LBUTTONDOWN:
        onMouseButton(Fw::MouseLeftButton, true);
        break;
    case WM_LBUTTONUP:
        onMouseButton(Fw::MouseLeftButton, false);
        break;
    case WM_RBUTTONDOWN:
        onMouseButton(Fw::MouseRightButton, true);
        break;
    case WM_RBUTTONUP:
        onMouseButton(Fw::MouseRightButton, false);
        break;
    case WM_MBUTTONDOWN:
        onMouseButton(Fw::MouseMidButton, true);
        break;
    case WM_MBUTTONUP:
        onMouseButton(Fw::MouseMidButton, false);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: {
        // The high word tells which side button it is; values other than the two known ones make
        // no event.
        const int which = HIGH_WORD(static_cast<int64_t>(wParam));
        if (which != XBUTTON1 && which != XBUTTON2)
            return defaultWindowProc(message);
        onMouseButton(static_cast<Fw::MouseButton>(which + 3), message.message == WM_XBUTTONDOWN);
        break;
    }
    case WM_MOUSEWHEEL:
        m_inputEvent.reset(Fw::MouseWheelInputEvent);
        // The high word is signed: 0xFF88 is 65416, and -120 after the cast, which means down.
        m_inputEvent.wheelDirection = static_cast<int16_t>(HIGH_WORD(static_cast<int64_t>(wParam))) > 0 ? Fw::MouseWheelUp : Fw::MouseWheelDown;
        m_inputEvent.mouseButton = Fw::MouseMidButton;
        handleInputEvent();
        break;
    default:
        return defaultWindowProc(message);
    }

    // Listeners run after the handler and get m_inputEvent as the switch left it. They are called
    // for key messages and for messages that came with a modifier held, so a plain mouse move does
    // not reach them. Messages that returned from inside the switch do not get this far.
    const bool keyMessage = message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_SYSKEYDOWN || message.message == WM_SYSKEYUP;
    if (modifiers != Fw::KeyboardNoModifier || keyMessage)
        fireInputListeners();
    return 0;
}
