#include "nativewindow.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "clipboard.h"
#include "keytranslation.h"
#include "latin1.h"
#include "xinit.h"

#ifndef GLX_CONTEXT_PROFILE_MASK_ARB
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB 0x00000002
#endif

namespace x11 {

namespace {

struct Geometry
{
    int x{ 0 }, y{ 0 }, width{ 0 }, height{ 0 };
};

}

struct NativeWindow::Impl
{
    Display* display{ nullptr };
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

NativeWindow::NativeWindow() : m(std::make_unique<Impl>()) {}

NativeWindow::~NativeWindow()
{
    releaseContext();
    destroyWindow();
    closeDisplay();
}

void NativeWindow::openDisplay()
{
    if(m->display)
        return;
    initializeXlib();
    m->display = XOpenDisplay(nullptr);
    if(!m->display) {
        const char* name = std::getenv("DISPLAY");
        throw NativeError(name && *name ? std::string("'") + name + "' cannot be opened"
                                        : std::string("DISPLAY is not set"));
    }
    m->windowThread = std::this_thread::get_id();
    m->screen = DefaultScreen(m->display);
    m->root = RootWindow(m->display, m->screen);

    Display* d = m->display;
    m->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
    m->wmDeleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    m->netWmState = XInternAtom(d, "_NET_WM_STATE", False);
    m->netWmStateMaxHorz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    m->netWmStateMaxVert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    m->netWmStateFullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    m->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    m->netWmIconName = XInternAtom(d, "_NET_WM_ICON_NAME", False);
    m->netWmIcon = XInternAtom(d, "_NET_WM_ICON", False);
    m->utf8String = XInternAtom(d, "UTF8_STRING", False);
    m->netSupportingWmCheck = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);

    int errorBase = 0;
    if(XRRQueryExtension(d, &m->randrEventBase, &errorBase))
        XRRSelectInput(d, m->root, RRScreenChangeNotifyMask);
    else
        m->randrEventBase = -1;
    updateDisplaySize();
    m->readModifierMasks();
}

void NativeWindow::updateDisplaySize()
{
    Display* d = m->display;
    int width = DisplayWidth(d, m->screen);
    int height = DisplayHeight(d, m->screen);
    if(m->randrEventBase >= 0) {
        if(XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, m->root)) {
            RROutput primary = XRRGetOutputPrimary(d, m->root);
            for(int i = -1; i < resources->noutput; ++i) {
                const RROutput output = i < 0 ? primary : resources->outputs[i];
                if(!output)
                    continue;
                XRROutputInfo* info = XRRGetOutputInfo(d, resources, output);
                bool found = false;
                if(info && info->connection == RR_Connected && info->crtc) {
                    if(XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, info->crtc)) {
                        if(crtc->width > 0 && crtc->height > 0) {
                            width = static_cast<int>(crtc->width);
                            height = static_cast<int>(crtc->height);
                            found = true;
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                if(info)
                    XRRFreeOutputInfo(info);
                if(found)
                    break;
            }
            XRRFreeScreenResources(resources);
        }
    }
    m_displayWidth = width;
    m_displayHeight = height;
}

void NativeWindow::choosePixelFormat()
{
    Display* d = m->display;
    int major = 0, minor = 0;
    if(!glXQueryVersion(d, &major, &minor) || (major == 1 && minor < 3))
        throw NativeError("the X server offers no GLX 1.3");

    for(const int alpha : { 8, 0 }) {
        const int attributes[] = { GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                   GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_DOUBLEBUFFER, True,
                                   GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, alpha,
                                   None };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(d, m->screen, attributes, &count);
        if(!configs)
            continue;
        // A visual of the screen's own depth: a 32-bit one would make the window translucent
        // under a compositing manager.
        int chosen = -1;
        for(int i = 0; i < count && chosen < 0; ++i) {
            XVisualInfo* info = glXGetVisualFromFBConfig(d, configs[i]);
            if(info && info->depth == DefaultDepth(d, m->screen))
                chosen = i;
            if(info)
                XFree(info);
        }
        if(chosen < 0 && count > 0)
            chosen = 0;
        if(chosen >= 0) {
            m->fbConfig = configs[chosen];
            m->visual = glXGetVisualFromFBConfig(d, m->fbConfig);
        }
        XFree(configs);
        if(m->visual)
            return;
    }
    throw NativeError("no double-buffered 8-bit RGB(A) GLX configuration");
}

void NativeWindow::createWindow(int x, int y, int width, int height, int minWidth, int minHeight,
                                std::string_view className)
{
    Display* d = m->display;
    if(!d || !m->visual)
        throw NativeError("no display or pixel format");

    m->colormap = XCreateColormap(d, m->root, m->visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = m->colormap;
    attributes.background_pixel = WhitePixel(d, m->screen);
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            StructureNotifyMask | FocusChangeMask | PropertyChangeMask | ExposureMask;
    m->window = XCreateWindow(d, m->root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                              m->visual->depth, InputOutput, m->visual->visual,
                              CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if(!m->window)
        throw NativeError("XCreateWindow failed");

    XSetWMProtocols(d, m->window, &m->wmDeleteWindow, 1);
    std::string name(className);
    XClassHint classHint{ name.data(), name.data() };
    XSetClassHint(d, m->window, &classHint);
    m->minWidth = minWidth;
    m->minHeight = minHeight;
    m->updateSizeHints();

    // Held keys then send repeated presses without releases in between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);

    char none[1] = { 0 };
    Pixmap blank = XCreateBitmapFromData(d, m->window, none, 1, 1);
    XColor black{};
    m->blankCursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XFreePixmap(d, blank);

    m->clipboard = std::make_unique<SelectionClipboard>(d, m->window);
    m->reported = { x, y, width, height };
    XSync(d, False);
}

void NativeWindow::createContext()
{
    Display* d = m->display;
    if(!m->window)
        throw NativeError("no window");
    const char* extensions = glXQueryExtensionsString(d, m->screen);
    using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    auto createAttribs = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if(createAttribs && extensions && std::strstr(extensions, "GLX_ARB_create_context_profile")) {
        // The renderer uses client-side arrays and GLSL without a version line.
        const int attributes[] = { GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None };
        beginErrorTrap();
        m->context = createAttribs(d, m->fbConfig, nullptr, True, attributes);
        XSync(d, False);
        if(endErrorTrap() && m->context) {
            glXDestroyContext(d, m->context);
            m->context = nullptr;
        }
    }
    if(!m->context)
        m->context = glXCreateNewContext(d, m->fbConfig, GLX_RGBA_TYPE, nullptr, True);
    if(!m->context)
        throw NativeError("glXCreateNewContext failed");
}

bool NativeWindow::makeCurrent()
{
    return m->context && glXMakeCurrent(m->display, m->window, m->context);
}

bool NativeWindow::releaseContext()
{
    if(!m->context)
        return true;
    const bool released = glXMakeCurrent(m->display, None, nullptr);
    glXDestroyContext(m->display, m->context);
    m->context = nullptr;
    return released;
}

bool NativeWindow::destroyWindow()
{
    Display* d = m->display;
    if(!d)
        return true;
    m->clipboard.reset();
    if(m->blankCursor) {
        XFreeCursor(d, m->blankCursor);
        m->blankCursor = 0;
    }
    bool destroyed = true;
    if(m->window) {
        beginErrorTrap();
        XDestroyWindow(d, m->window);
        XSync(d, False);
        destroyed = !endErrorTrap();
        m->window = 0;
    }
    if(m->colormap) {
        XFreeColormap(d, m->colormap);
        m->colormap = 0;
    }
    if(m->visual) {
        XFree(m->visual);
        m->visual = nullptr;
    }
    m->mapped = false;
    return destroyed;
}

void NativeWindow::closeDisplay()
{
    if(!m->display)
        return;
    XCloseDisplay(m->display);
    m->display = nullptr;
}

bool NativeWindow::hasWindow() const
{
    return m->window != 0;
}

unsigned long NativeWindow::windowId() const
{
    return m->window;
}

bool NativeWindow::Impl::hasWindowManager() const
{
    const auto supportingWindow = [&](Window on, Window& out) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        beginErrorTrap();
        const int status = XGetWindowProperty(display, on, netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type,
                                              &format, &count, &after, &data);
        XSync(display, False);
        const bool trapped = endErrorTrap();
        const bool ok = status == Success && !trapped && type == XA_WINDOW && format == 32 && count == 1;
        if(ok)
            out = *reinterpret_cast<Window*>(data);
        if(data)
            XFree(data);
        return ok;
    };
    Window check = 0, self = 0;
    return supportingWindow(root, check) && supportingWindow(check, self) && check == self;
}

void NativeWindow::Impl::updateSizeHints()
{
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PWinGravity | PPosition | USPosition;
    hints->min_width = minWidth;
    hints->min_height = minHeight;
    // The requested position is the client area's, not the frame's.
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

void NativeWindow::Impl::writeStateProperty()
{
    std::vector<Atom> atoms;
    if(wantMaximized) {
        atoms.push_back(netWmStateMaxVert);
        atoms.push_back(netWmStateMaxHorz);
    }
    if(wantFullscreen)
        atoms.push_back(netWmStateFullscreen);
    XChangeProperty(display, window, netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void NativeWindow::Impl::sendStateMessage(bool add, Atom first, Atom second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(first);
    event.xclient.data.l[2] = static_cast<long>(second);
    event.xclient.data.l[3] = 1;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void NativeWindow::Impl::readModifierMasks()
{
    XModifierKeymap* map = XGetModifierMapping(display);
    if(!map)
        return;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    const KeyCode altL = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode altR = XKeysymToKeycode(display, XK_Alt_R);
    const KeyCode superL = XKeysymToKeycode(display, XK_Super_L);
    const KeyCode superR = XKeysymToKeycode(display, XK_Super_R);
    for(int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for(int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            if(!code)
                continue;
            const unsigned mask = 1u << modifier;
            if(code == numLock)
                numLockMask = mask;
            else if(code == altL || code == altR)
                altMask = mask;
            else if(code == superL || code == superR)
                superMask = mask;
        }
    }
    XFreeModifiermap(map);
}

Geometry NativeWindow::Impl::queryGeometry() const
{
    Geometry geometry;
    XWindowAttributes attributes{};
    if(XGetWindowAttributes(display, window, &attributes)) {
        geometry.width = attributes.width;
        geometry.height = attributes.height;
    }
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &geometry.x, &geometry.y, &child);
    return geometry;
}

uint32_t NativeWindow::Impl::keyStateFromMask(unsigned mask) const
{
    uint32_t state = 0;
    if(mask & ControlMask)
        state |= KEYSTATE_CONTROL;
    if(mask & ShiftMask)
        state |= KEYSTATE_SHIFT;
    if(mask & altMask)
        state |= KEYSTATE_ALT;
    if(mask & superMask)
        state |= KEYSTATE_WIN;
    if(mask & numLockMask)
        state |= KEYSTATE_NUMLOCK;
    return state;
}

void NativeWindow::show(bool maximized)
{
    if(!m->window)
        return;
    if(maximized)
        setMaximized(true);
    XMapRaised(m->display, m->window);
    // Without a window manager nobody gives the shown window the keyboard.
    m->focusOnMap = !m->hasWindowManager();
    XFlush(m->display);
}

void NativeWindow::hide()
{
    if(!m->window)
        return;
    XWithdrawWindow(m->display, m->window, m->screen);
    XFlush(m->display);
}

void NativeWindow::setGeometry(int x, int y, int width, int height)
{
    if(!m->window || width <= 0 || height <= 0)
        return;
    XMoveResizeWindow(m->display, m->window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(m->display);
}

void NativeWindow::setMinimumSize(int width, int height)
{
    m->minWidth = width;
    m->minHeight = height;
    if(!m->window)
        return;
    m->updateSizeHints();
    XFlush(m->display);
}

void NativeWindow::setMaximized(bool maximized)
{
    if(!m->window || m->wantMaximized == maximized)
        return;
    m->wantMaximized = maximized;
    if(m->hasWindowManager()) {
        if(m->mapped)
            m->sendStateMessage(maximized, m->netWmStateMaxVert, m->netWmStateMaxHorz);
        else
            m->writeStateProperty();
    } else {
        // The state goes first so that the size that follows is reported as maximized.
        m->writeStateProperty();
        if(maximized) {
            m->beforeMaximize = m->queryGeometry();
            XMoveResizeWindow(m->display, m->window, 0, 0, static_cast<unsigned>(displayWidth()),
                              static_cast<unsigned>(displayHeight()));
        } else if(m->beforeMaximize.width > 0) {
            const Geometry& g = m->beforeMaximize;
            XMoveResizeWindow(m->display, m->window, g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height));
        }
    }
    XFlush(m->display);
}

void NativeWindow::setFullscreen(bool fullscreen)
{
    if(!m->window || m->wantFullscreen == fullscreen)
        return;
    m->wantFullscreen = fullscreen;
    if(m->hasWindowManager()) {
        if(m->mapped)
            m->sendStateMessage(fullscreen, m->netWmStateFullscreen, None);
        else
            m->writeStateProperty();
    } else {
        m->writeStateProperty();
        if(fullscreen) {
            m->beforeFullscreen = m->queryGeometry();
            XMoveResizeWindow(m->display, m->window, 0, 0, static_cast<unsigned>(displayWidth()),
                              static_cast<unsigned>(displayHeight()));
            XRaiseWindow(m->display, m->window);
        } else if(m->beforeFullscreen.width > 0) {
            const Geometry& g = m->beforeFullscreen;
            XMoveResizeWindow(m->display, m->window, g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height));
        }
    }
    XFlush(m->display);
}

void NativeWindow::setTitle(std::string_view utf8)
{
    if(!m->window)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    XChangeProperty(m->display, m->window, m->netWmName, m->utf8String, 8, PropModeReplace, bytes,
                    static_cast<int>(utf8.size()));
    XChangeProperty(m->display, m->window, m->netWmIconName, m->utf8String, 8, PropModeReplace, bytes,
                    static_cast<int>(utf8.size()));
    // For clients that read only the ICCCM name, which is Latin-1.
    const std::string latin1 = utf8ToLatin1(utf8);
    XChangeProperty(m->display, m->window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XFlush(m->display);
}

void NativeWindow::setIcon(int width, int height, const uint8_t* rgba)
{
    if(!m->window || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return;
    // Format-32 properties hold C longs on the client side.
    std::vector<unsigned long> data(2 + static_cast<size_t>(width) * static_cast<size_t>(height));
    data[0] = static_cast<unsigned long>(width);
    data[1] = static_cast<unsigned long>(height);
    for(size_t i = 0; i + 2 < data.size(); ++i) {
        const uint8_t* p = rgba + i * 4;
        data[i + 2] = (static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) |
                      (static_cast<unsigned long>(p[1]) << 8) | p[2];
    }
    XChangeProperty(m->display, m->window, m->netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(m->display);
}

bool NativeWindow::setSwapInterval(int interval)
{
    if(!m->context)
        return false;
    const char* extensions = glXQueryExtensionsString(m->display, m->screen);
    if(!extensions)
        return false;
    if(std::strstr(extensions, "GLX_EXT_swap_control")) {
        using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
        if(auto swap = reinterpret_cast<SwapIntervalEXT>(
               glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
            swap(m->display, m->window, interval);
            return true;
        }
    }
    if(std::strstr(extensions, "GLX_MESA_swap_control")) {
        using SwapIntervalMESA = int (*)(unsigned);
        if(auto swap = reinterpret_cast<SwapIntervalMESA>(
               glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            return swap(static_cast<unsigned>(interval)) == 0;
    }
    return false;
}

void NativeWindow::swapBuffers()
{
    if(m->context)
        glXSwapBuffers(m->display, m->window);
}

void NativeWindow::poll(const MessageHandler& handler)
{
    if(!m->display || !m->window)
        return;
    m->clipboard->serviceRequests();
    while(XPending(m->display)) {
        XEvent event;
        XNextEvent(m->display, &event);
        if(m->clipboard->handleEvent(event))
            continue;
        if(m->randrEventBase >= 0 && event.type == m->randrEventBase + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&event);
            updateDisplaySize();
            continue;
        }
        m->dispatch(event, handler);
    }
    m->clipboard->serviceRequests();
}

void NativeWindow::Impl::dispatch(XEvent& event, const MessageHandler& handler)
{
    switch(event.type) {
    case KeyPress:
    case KeyRelease:
        if(event.xkey.window == window)
            onKey(event.xkey, event.type == KeyPress, handler);
        break;
    case ButtonPress:
    case ButtonRelease:
        if(event.xbutton.window == window)
            onButton(event.xbutton, event.type == ButtonPress, handler);
        break;
    case MotionNotify:
        if(event.xmotion.window != window)
            break;
        lastTime = event.xmotion.time;
        keyState = keyStateFromMask(event.xmotion.state);
        pointerX = event.xmotion.x;
        pointerY = event.xmotion.y;
        emit(handler, WM_MOUSEMOVE, 0, makePointParam(pointerX, pointerY));
        break;
    case FocusIn:
    case FocusOut: {
        const XFocusChangeEvent& focus = event.xfocus;
        // Grabs (a menu, the window manager moving us) and focus inside our own window are
        // not activation changes.
        if(focus.window != window || focus.mode == NotifyGrab || focus.mode == NotifyUngrab ||
           focus.detail == NotifyInferior)
            break;
        const bool nowFocused = event.type == FocusIn;
        if(nowFocused == focused)
            break;
        focused = nowFocused;
        if(!focused)
            keyDown.fill(false);
        emit(handler, WM_ACTIVATE, focused ? WA_ACTIVE : WA_INACTIVE, 0);
        break;
    }
    case ConfigureNotify:
        if(event.xconfigure.window == window)
            onConfigure(handler);
        break;
    case MapNotify:
        if(event.xmap.window != window)
            break;
        mapped = true;
        onConfigure(handler);
        emitSize(handler, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
        if(focusOnMap) {
            focusOnMap = false;
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        break;
    case UnmapNotify:
        if(event.xunmap.window != window || !mapped)
            break;
        mapped = false;
        // Hidden and minimized alike: the window is no longer seen.
        emitSize(handler, SIZE_MINIMIZED);
        break;
    case PropertyNotify:
        if(event.xproperty.window == window && event.xproperty.atom == netWmState)
            onStateChange(handler);
        break;
    case ClientMessage:
        if(event.xclient.message_type == wmProtocols &&
           static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow)
            emit(handler, WM_CLOSE, 0, 0);
        break;
    case MappingNotify:
        if(event.xmapping.request != MappingPointer) {
            XRefreshKeyboardMapping(&event.xmapping);
            readModifierMasks();
        }
        break;
    default:
        break;
    }
}

void NativeWindow::Impl::onKey(XKeyEvent& event, bool press, const MessageHandler& handler)
{
    lastTime = event.time;
    if(!press && XEventsQueued(display, QueuedAfterReading)) {
        // Servers without detectable auto-repeat send a release right before each repeated
        // press, with the same time: that pair is a repeat, not a release.
        XEvent next;
        XPeekEvent(display, &next);
        if(next.type == KeyPress && next.xkey.window == window && next.xkey.keycode == event.keycode &&
           next.xkey.time == event.time)
            return;
    }

    char text[8] = {};
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&event, text, sizeof(text), &keysym, nullptr);
    const KeySym unshifted = XLookupKeysym(&event, 0);
    VirtualKey key = virtualKeyFromKeysym(isKeypadKeysym(keysym) ? keysym : unshifted);
    if(!key.code)
        key = virtualKeyFromKeysym(keysym);

    // X reports the modifiers before the event; Windows' key state already includes it.
    keyState = keyStateFromMask(event.state);
    uint32_t own = 0;
    switch(key.code) {
    case VK_CONTROL: own = KEYSTATE_CONTROL; break;
    case VK_SHIFT: own = KEYSTATE_SHIFT; break;
    case VK_MENU: own = KEYSTATE_ALT; break;
    case VK_LWIN:
    case VK_RWIN: own = KEYSTATE_WIN; break;
    default: break;
    }
    if(press)
        keyState |= own;
    else
        keyState &= ~own;
    if(press && key.code == VK_NUMLOCK)
        keyState |= KEYSTATE_NUMLOCK;

    const bool alt = (keyState & KEYSTATE_ALT) != 0;
    // Alt combinations and F10 are the system's keys; AltGr (Ctrl with Alt) is not.
    const bool system = (alt && !(keyState & KEYSTATE_CONTROL)) || key.code == VK_F10 ||
                        (key.code == VK_MENU && !press);
    const unsigned keycode = event.keycode & 0xFF;
    int64_t data = 1 | (static_cast<int64_t>((keycode - 8) & 0xFF) << 16);
    if(key.extended)
        data |= KEYDATA_EXTENDED;
    if(alt)
        data |= KEYDATA_ALTDOWN;

    if(press) {
        if(keyDown[keycode])
            data |= KEYDATA_PREVIOUS_DOWN;
        keyDown[keycode] = true;
        if(key.code)
            emit(handler, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key.code, data);
        const auto byte = static_cast<unsigned char>(text[0]);
        // Delete types nothing on Windows; X gives it the character 127.
        if(length == 1 && byte != 0x7F)
            emit(handler, system ? WM_SYSCHAR : WM_CHAR, byte, data);
    } else {
        keyDown[keycode] = false;
        if(key.code)
            emit(handler, system ? WM_SYSKEYUP : WM_KEYUP, key.code, data | KEYDATA_PREVIOUS_DOWN | KEYDATA_TRANSITION);
    }
}

void NativeWindow::Impl::onButton(const XButtonEvent& event, bool press, const MessageHandler& handler)
{
    lastTime = event.time;
    keyState = keyStateFromMask(event.state);
    // Windows reports the pointer's arrival before a click there.
    if(event.x != pointerX || event.y != pointerY) {
        pointerX = event.x;
        pointerY = event.y;
        emit(handler, WM_MOUSEMOVE, 0, makePointParam(pointerX, pointerY));
    }
    const int64_t position = makePointParam(event.x, event.y);
    switch(event.button) {
    case Button1: emit(handler, press ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, position); break;
    case Button2: emit(handler, press ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, position); break;
    case Button3: emit(handler, press ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, position); break;
    case Button4:
    case Button5: {
        if(!press)
            break;
        const int delta = event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
        emit(handler, WM_MOUSEWHEEL, (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16), position);
        break;
    }
    case 8:
    case 9: {
        const uint64_t which = event.button == 8 ? XBUTTON1 : XBUTTON2;
        emit(handler, press ? WM_XBUTTONDOWN : WM_XBUTTONUP, which << 16, position);
        break;
    }
    default: break; // horizontal scrolling has no message here
    }
}

void NativeWindow::Impl::onConfigure(const MessageHandler& handler)
{
    const Geometry now = queryGeometry();
    if(now.x != reported.x || now.y != reported.y) {
        reported.x = now.x;
        reported.y = now.y;
        emit(handler, WM_MOVE, 0, makePointParam(now.x, now.y));
    }
    if(now.width != reported.width || now.height != reported.height) {
        reported.width = now.width;
        reported.height = now.height;
        if(mapped)
            emitSize(handler, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    }
}

void NativeWindow::Impl::onStateChange(const MessageHandler& handler)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool horizontal = false, vertical = false;
    if(XGetWindowProperty(display, window, netWmState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                          &data) == Success &&
       data) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for(unsigned long i = 0; i < count; ++i) {
            horizontal |= atoms[i] == netWmStateMaxHorz;
            vertical |= atoms[i] == netWmStateMaxVert;
        }
    }
    if(data)
        XFree(data);
    const bool nowMaximized = horizontal && vertical;
    if(nowMaximized == maximized)
        return;
    maximized = nowMaximized;
    if(mapped) {
        onConfigure(handler);
        emitSize(handler, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    }
}

void NativeWindow::setClipboardText(std::string utf8)
{
    if(m->clipboard)
        m->clipboard->setText(std::move(utf8), CurrentTime);
}

std::string NativeWindow::getClipboardText(std::chrono::milliseconds timeout)
{
    if(!m->clipboard)
        return {};
    if(std::this_thread::get_id() == m->windowThread)
        return m->clipboard->readOnWindowThread(timeout);
    return m->clipboard->requestText(timeout);
}

NativeCursor NativeWindow::createCursor(int width, int height, const uint8_t* rgba, int hotX, int hotY)
{
    if(!m->display || width <= 0 || height <= 0)
        return 0;
    XcursorImage* image = XcursorImageCreate(width, height);
    if(!image)
        return 0;
    image->xhot = static_cast<XcursorDim>(std::clamp(hotX, 0, width - 1));
    image->yhot = static_cast<XcursorDim>(std::clamp(hotY, 0, height - 1));
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for(size_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba + i * 4;
        const unsigned a = p[3];
        // Xcursor wants premultiplied ARGB.
        image->pixels[i] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
    }
    const Cursor cursor = XcursorImageLoadCursor(m->display, image);
    XcursorImageDestroy(image);
    return cursor;
}

NativeCursor NativeWindow::loadStandardCursor(uint32_t idc)
{
    if(!m->display)
        return 0;
    struct Entry
    {
        uint32_t idc;
        const char* name;
        unsigned shape;
    };
    static constexpr Entry entries[] = {
        { IDC_ARROW, "left_ptr", XC_left_ptr },
        { IDC_IBEAM, "xterm", XC_xterm },
        { IDC_WAIT, "watch", XC_watch },
        { IDC_CROSS, "crosshair", XC_crosshair },
        { IDC_UPARROW, "center_ptr", XC_center_ptr },
        { IDC_SIZENWSE, "bottom_right_corner", XC_bottom_right_corner },
        { IDC_SIZENESW, "bottom_left_corner", XC_bottom_left_corner },
        { IDC_SIZEWE, "sb_h_double_arrow", XC_sb_h_double_arrow },
        { IDC_SIZENS, "sb_v_double_arrow", XC_sb_v_double_arrow },
        { IDC_SIZEALL, "fleur", XC_fleur },
        { IDC_NO, "crossed_circle", XC_X_cursor },
        { IDC_HAND, "hand2", XC_hand2 },
        { IDC_APPSTARTING, "left_ptr_watch", XC_watch },
        { IDC_HELP, "question_arrow", XC_question_arrow },
    };
    for(const Entry& entry : entries) {
        if(entry.idc != idc)
            continue;
        if(Cursor cursor = XcursorLibraryLoadCursor(m->display, entry.name))
            return cursor;
        return XCreateFontCursor(m->display, entry.shape);
    }
    return 0;
}

void NativeWindow::freeCursor(NativeCursor cursor)
{
    if(!m->display || !cursor)
        return;
    if(m->currentCursor == cursor)
        setCursor(0);
    XFreeCursor(m->display, cursor);
}

void NativeWindow::setCursor(NativeCursor cursor)
{
    m->currentCursor = cursor;
    if(!m->window || !m->pointerVisible)
        return;
    if(cursor)
        XDefineCursor(m->display, m->window, cursor);
    else
        XUndefineCursor(m->display, m->window);
    XFlush(m->display);
}

void NativeWindow::setPointerVisible(bool visible)
{
    m->pointerVisible = visible;
    if(!m->window)
        return;
    if(!visible)
        XDefineCursor(m->display, m->window, m->blankCursor);
    else if(m->currentCursor)
        XDefineCursor(m->display, m->window, m->currentCursor);
    else
        XUndefineCursor(m->display, m->window);
    XFlush(m->display);
}

}
