#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "windowmessage.h"

namespace x11 {

using NativeCursor = unsigned long;

// Standard cursors by their Windows numbers.
constexpr uint32_t IDC_ARROW = 32512;
constexpr uint32_t IDC_IBEAM = 32513;
constexpr uint32_t IDC_WAIT = 32514;
constexpr uint32_t IDC_CROSS = 32515;
constexpr uint32_t IDC_UPARROW = 32516;
constexpr uint32_t IDC_SIZENWSE = 32642;
constexpr uint32_t IDC_SIZENESW = 32643;
constexpr uint32_t IDC_SIZEWE = 32644;
constexpr uint32_t IDC_SIZENS = 32645;
constexpr uint32_t IDC_SIZEALL = 32646;
constexpr uint32_t IDC_NO = 32648;
constexpr uint32_t IDC_HAND = 32649;
constexpr uint32_t IDC_APPSTARTING = 32650;
constexpr uint32_t IDC_HELP = 32651;

class NativeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one top-level X11 window with its GLX context. Every member runs on the thread that
// opened the display (the window thread) unless its comment says otherwise. Creation steps
// throw NativeError with the reason; the other operations do nothing while no window exists.
class NativeWindow
{
public:
    using MessageHandler = std::function<void(const WindowMessage&)>;
    using ErrorReporter = std::function<void(const std::string&)>;

    NativeWindow();
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Where X protocol errors go (they do not end the process). Set before openDisplay.
    static void setErrorReporter(ErrorReporter reporter);

    // Steps of creation, in this order.
    void openDisplay();
    void choosePixelFormat();
    void createWindow(int x, int y, int width, int height, int minWidth, int minHeight, std::string_view className);
    void createContext();
    bool makeCurrent();

    // Steps of teardown; each returns false when its release failed, the others still run.
    bool releaseContext();
    bool destroyWindow();
    void closeDisplay();

    bool hasWindow() const;
    unsigned long windowId() const;

    // The connection to the X server broke (the server ended); the clipboard reads that other
    // threads wait for then end empty. From then on no operation asks anything of the server:
    // they do nothing, creation steps throw, and the teardown steps only forget the server's
    // resources.
    bool connectionLost();
    // The serial of the next request on the display (0 without one): tells whether anything was
    // sent between two looks.
    unsigned long nextRequestSerial() const;

    void show(bool maximized);
    void hide();
    // Client-area position in screen coordinates, and its size; each leaves the other as the
    // server has it, so a move queued right after a resize keeps the new size.
    void setPosition(int x, int y);
    void setSize(int width, int height);
    void setMinimumSize(int width, int height);
    void setMaximized(bool maximized);
    void setFullscreen(bool fullscreen);
    void setTitle(std::string_view utf8);
    // Pixels RGBA, rows top to bottom.
    void setIcon(int width, int height, const uint8_t* rgba);
    bool setSwapInterval(int interval);
    void swapBuffers();

    // Any thread: the primary monitor's size, known once the display is open (0 × 0 before).
    int displayWidth() const { return m_displayWidth.load(); }
    int displayHeight() const { return m_displayHeight.load(); }

    // Turns every pending X event into window messages for the handler.
    void poll(const MessageHandler& handler);

    // Window thread: waits up to `timeout` for a close request (WM_DELETE_WINDOW) and tells
    // whether one is queued. Every event stays queued, in order, for poll; other events do not
    // end the wait. Without an open display it only sleeps.
    bool waitForCloseRequest(std::chrono::microseconds timeout);

    void setClipboardText(std::string utf8);
    // Any thread: the clipboard's text, or empty when there is none or its owner does not
    // answer within the timeout.
    std::string getClipboardText(std::chrono::milliseconds timeout);

    // Pixels RGBA, rows top to bottom; 0 when the cursor cannot be made.
    NativeCursor createCursor(int width, int height, const uint8_t* rgba, int hotX, int hotY);
    NativeCursor loadStandardCursor(uint32_t idc);
    void freeCursor(NativeCursor cursor);
    void setCursor(NativeCursor cursor);
    void setPointerVisible(bool visible);

private:
    void updateDisplaySize();

    struct Impl;
    std::unique_ptr<Impl> m;
    std::atomic<int> m_displayWidth{ 0 };
    std::atomic<int> m_displayHeight{ 0 };
};

// A modal box with the text and an OK button, on a display connection of its own so that any
// thread may call it; returns when the user closes it, or false at once when no display can
// be opened and when the display goes away while it is shown. The box stays above the owner window when one is given.
bool showMessageBox(std::string_view title, std::string_view utf8Text, unsigned long ownerWindow);

}
