#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "framework/core/rect.h"
#include "framework/graphics/window/platformwindow.h"
#include "framework/platform/x11/nativewindow.h"

// The window of the program. Its window procedure (windowProc) handles Windows-style message
// records (kinds and virtual keys) that the X11 layer beneath makes of the X events, so the
// key translation and message handling are written once, against those records.
//
// Threads: init, terminate, poll, swapBuffers, showMouse, hideMouse and windowProc run on
// the main thread. The window operations below that change the native window are posted to
// g_mainDispatcher and may be called from any thread; displayFatalError, getDisplaySize,
// getClipboardText, loadMouseCursor and the getters may be called from any thread.
class WIN32Window : public PlatformWindow
{
public:
    static constexpr const char* WINDOW_CLASS_NAME = "BASED_ON_ZARVIA_GAME_ENGINE";
    static constexpr int MIN_WIDTH = 32, MAX_WIDTH = 7680;
    static constexpr int MIN_HEIGHT = 32, MAX_HEIGHT = 4320;
    // The longest a clipboard read waits for the clipboard's owner.
    static constexpr int CLIPBOARD_TIMEOUT_MS = 2000;

    WIN32Window();
    ~WIN32Window() = default;

    void init() override;
    void terminate() override;
    void move(const Point& pos) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(std::string_view message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setSystemCursor(const std::string& name) override;
    void setTitle(std::string_view title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& iconFile) override;
    void setClipboardText(std::string_view text) override;
    void setTitleBarColor(const Color& color) override;
    Size getDisplaySize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override;
    int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot) override;

    // Main thread: sleeps up to `timeout` unless a close request arrives first (true then); the
    // request stays queued for poll.
    bool waitForCloseRequest(std::chrono::microseconds timeout) { return m_native.waitForCloseRequest(timeout); }

    // Main thread: the X server went away. The window then asks nothing of it any more; the
    // program cannot go on without it.
    bool isDisplayLost() { return m_native.connectionLost(); }

    // Handles one window message; the X11 layer delivers them inside poll.
    int64_t windowProc(const x11::WindowMessage& message);
    Fw::Key translateVirtualKey(uint32_t virtualKey, int64_t keyData) const;
    Rect getClientRect() const;
    bool makeCurrent();

    int getCursorCount();
    int getCurrentCursorIndex() const { return m_cursorIndex; }
    size_t getCurrentCursorFrame() const { return m_cursorFrame; }
    bool isHidden() const { return m_hidden; }

private:
    struct CursorFrames
    {
        std::vector<x11::NativeCursor> frames;
        std::vector<uint32_t> delays;
    };

    // What GetKeyState reports for the message being handled.
    bool isKeyDown(uint32_t virtualKey) const;
    // The system's part of a message the window leaves alone.
    int64_t defaultWindowProc(const x11::WindowMessage& message);
    void onMouseButton(Fw::MouseButton button, bool pressed);
    void animateCursor();
    static uint32_t standardCursorFor(const std::string& name);

    x11::NativeWindow m_native;
    std::atomic<unsigned long> m_windowId{ 0 };
    uint32_t m_messageKeyState{ 0 };

    // Cursors are loaded on the logic thread and shown on the main thread.
    std::mutex m_cursorMutex;
    std::vector<CursorFrames> m_cursors;
    std::unordered_map<uint32_t, x11::NativeCursor> m_standardCursors;
    x11::NativeCursor m_defaultCursor{ 0 };
    x11::NativeCursor m_currentCursor{ 0 };
    int m_cursorIndex{ -1 };
    size_t m_cursorFrame{ 0 };
    int64_t m_cursorTimerStart{ 0 };

    std::atomic<bool> m_hidden{ true };
};

extern WIN32Window g_window;
