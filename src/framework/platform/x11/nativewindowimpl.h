#pragma once

// The state that the parts of NativeWindow share: display and window lifecycle
// (nativewindow.cpp), GLX context (glxcontext.cpp), window-manager state (windowstate.cpp),
// event translation (windowevents.cpp) and cursors (cursors.cpp).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <GL/glx.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "clipboard.h"
#include "nativewindow.h"

namespace x11 {

struct Geometry
{
    int x{ 0 }, y{ 0 }, width{ 0 }, height{ 0 };
};

struct NativeWindow::Impl
{
    Display* display{ nullptr };
    // Set by Xlib when the connection breaks. The display is kept then, never asked again.
    std::atomic<bool> lost{ false };
    int screen{ 0 };
    Window root{ 0 };
    Window window{ 0 };
    Colormap colormap{ 0 };
    GLXFBConfig fbConfig{ nullptr };
    XVisualInfo* visual{ nullptr };
    GLXContext context{ nullptr };
    std::thread::id windowThread;
    std::unique_ptr<SelectionClipboard> clipboard;

    Atom wmProtocols{}, wmDeleteWindow{}, netWmState{}, netWmStateMaxHorz{}, netWmStateMaxVert{},
        netWmStateFullscreen{}, netWmName{}, netWmIconName{}, netWmIcon{}, utf8String{}, netSupportingWmCheck{};

    unsigned altMask{ Mod1Mask }, superMask{ Mod4Mask }, numLockMask{ Mod2Mask };
    int randrEventBase{ -1 };

    std::array<bool, 256> keyDown{};
    uint32_t keyState{ 0 };
    Time lastTime{ CurrentTime };

    bool mapped{ false };
    bool maximized{ false };
    bool focused{ false };
    bool focusOnMap{ false };
    // Desired window-manager states, written to _NET_WM_STATE.
    bool wantMaximized{ false };
    bool wantFullscreen{ false };
    Geometry reported{ -1, -1, 0, 0 };
    int minWidth{ 0 }, minHeight{ 0 };
    Geometry beforeMaximize, beforeFullscreen;
    int pointerX{ -1 }, pointerY{ -1 };

    NativeCursor blankCursor{ 0 };
    NativeCursor currentCursor{ 0 };
    bool pointerVisible{ true };

    // Every operation asks one of these before it talks to the server.
    bool connected() const { return display && !lost; }
    bool windowUp() const { return window && connected(); }

    bool hasWindowManager() const;
    void writeStateProperty();
    void sendStateMessage(bool add, Atom first, Atom second);
    void readModifierMasks();
    void updateSizeHints();
    Geometry queryGeometry() const;
    uint32_t keyStateFromMask(unsigned mask) const;
    void dispatch(XEvent& event, const MessageHandler& handler);
    void onKey(XKeyEvent& event, bool press, const MessageHandler& handler);
    void onButton(const XButtonEvent& event, bool press, const MessageHandler& handler);
    void onConfigure(const MessageHandler& handler);
    void onStateChange(const MessageHandler& handler);
    void emit(const MessageHandler& handler, uint32_t message, uint64_t wParam, int64_t lParam) const
    {
        handler(WindowMessage{ message, wParam, lParam, keyState });
    }
    void emitSize(const MessageHandler& handler, uint64_t kind) const
    {
        emit(handler, WM_SIZE, kind, (static_cast<int64_t>(reported.height & 0xFFFF) << 16) | (reported.width & 0xFFFF));
    }
};

}
