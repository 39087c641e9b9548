/*
 * Creates and tears down the X window and carries the requested position, size, title, icon and
 * maximized or fullscreen state to it. createWindow has to succeed first, as the other calls send
 * nothing unless windowUp() holds. A state change takes one of three ways: a message to the window
 * manager for a mapped window, the state property for an unmapped one, or a direct move and resize
 * when no window manager runs. The setters end in XFlush, so their requests leave without waiting
 * for the next read of events.
 */
#include "nativewindowimpl.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <vector>

#include "latin1.h"
#include "xinit.h"

namespace x11 {

// The connection must be up and the visual already chosen, otherwise this throws before anything
// is created.
void NativeWindow::createWindow(int x, int y, int width, int height, int minWidth, int minHeight,
    std::string_view className)
{
    Display* d = m->display;
    if (!m->connected() || !m->visual)
        throw NativeError("no display or pixel format");

    // A window whose visual differs from the root's needs a colormap of that visual, or the server
    // answers BadMatch.
    m->colormap = XCreateColormap(d, m->root, m->visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = m->colormap;
    attributes.background_pixel = WhitePixel(d, m->screen);
    // Set explicitly because the default copies the parent's border pixmap, which is BadMatch when
    // the depths differ.
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask | ExposureMask;
    m->window = XCreateWindow(d, m->root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        m->visual->depth, InputOutput, m->visual->visual,
        CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (!m->window)
        throw NativeError("XCreateWindow failed");

    // With this protocol registered the window manager sends a client message on close instead of
    // cutting the connection.
    XSetWMProtocols(d, m->window, &m->wmDeleteWindow, 1);
    // XClassHint wants writable, terminated strings, and a string_view promises neither.
    std::string name(className);
    XClassHint classHint{ name.data(), name.data() };
    XSetClassHint(d, m->window, &classHint);
    m->minWidth = minWidth;
    m->minHeight = minHeight;
    m->updateSizeHints();

    // Held keys then send repeated presses without releases in between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);

    // The single zero bit serves as image and mask, so the cursor draws no pixel and is invisible.
    char none[1] = { 0 };
    Pixmap blank = XCreateBitmapFromData(d, m->window, none, 1, 1);
    XColor black{};
    m->blankCursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XFreePixmap(d, blank);

    // The clipboard is handed the window, so it is made after it and destroyWindow resets it
    // first.
    m->clipboard = std::make_unique<SelectionClipboard>(d, m->window, m->lost);
    m->reported = { x, y, width, height };
    // Waits until the server has handled the requests above, so their errors reach the error
    // handler before this returns.
    XSync(d, False);
}

// Returns false only when the server reported an error for the destruction. The display stays
// open, and the handles are cleared, so a second call finds nothing to free.
bool NativeWindow::destroyWindow()
{
    Display* d = m->display;
    if (!d)
        return true;
    m->clipboard.reset();
    bool destroyed = true;
    // After a loss the server took the window and its resources with it: only the client's side is left.
    if (!m->lost) {
        if (m->blankCursor)
            XFreeCursor(d, m->blankCursor);
        if (m->window) {
            // X errors arrive later than the request; the XSync brings them in while the trap is
            // still active.
            beginErrorTrap();
            XDestroyWindow(d, m->window);
            XSync(d, False);
            destroyed = !endErrorTrap();
        }
        if (m->colormap)
            XFreeColormap(d, m->colormap);
    }
    m->blankCursor = 0;
    m->window = 0;
    m->colormap = 0;
    // The visual is client memory and is freed even after a loss. createWindow throws until a new
    // one is chosen.
    if (m->visual) {
        XFree(m->visual);
        m->visual = nullptr;
    }
    m->mapped = false;
    return destroyed;
}

// The root's property names a check window, and that window's own property must name itself. A
// property left behind by an ended window manager fails the second probe, because its window is
// gone or does not point to itself.
bool NativeWindow::Impl::hasWindowManager() const
{
    const auto supportingWindow = [&](Window on, Window& out) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The window named by the root may no longer exist, and the trap keeps that error from
        // being reported.
        beginErrorTrap();
        const int status = XGetWindowProperty(display, on, netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type,
            &format, &count, &after, &data);
        XSync(display, False);
        const bool trapped = endErrorTrap();
        const bool ok = status == Success && !trapped && type == XA_WINDOW && format == 32 && count == 1;
        // Xlib returns format-32 items as C longs, which is the width of Window.
        if (ok)
            out = *reinterpret_cast<Window*>(data);
        if (data)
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

// Rewrites the whole list from both wishes, so changing one state keeps the other. With neither
// wanted, the list becomes empty.
void NativeWindow::Impl::writeStateProperty()
{
    std::vector<Atom> atoms;
    if (wantMaximized) {
        atoms.push_back(netWmStateMaxVert);
        atoms.push_back(netWmStateMaxHorz);
    }
    if (wantFullscreen)
        atoms.push_back(netWmStateFullscreen);
    XChangeProperty(display, window, netWmState, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// Asks the window manager to change the state of a mapped window; it listens on the root window,
// hence the target and masks of XSendEvent. A second atom of None means only one state changes.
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

// The attributes give a position relative to the parent, which may be the window manager's frame,
// so the origin is translated to root coordinates: a client area at 4,24 in a frame at 100,50
// gives 104,74.
Geometry NativeWindow::Impl::queryGeometry() const
{
    Geometry geometry;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes)) {
        geometry.width = attributes.width;
        geometry.height = attributes.height;
    }
    Window child = 0;
    // The request above waits for a reply and may be where the connection breaks, so it is checked
    // again.
    if (connected())
        XTranslateCoordinates(display, window, root, 0, 0, &geometry.x, &geometry.y, &child);
    return geometry;
}

void NativeWindow::show(bool maximized)
{
    if (!m->windowUp())
        return;
    // This comes before mapping, so that the window manager finds the state property when it first
    // handles the window.
    if (maximized)
        setMaximized(true);
    XMapRaised(m->display, m->window);
    // Without a window manager nobody gives the shown window the keyboard.
    m->focusOnMap = !m->hasWindowManager();
    XFlush(m->display);
}

void NativeWindow::hide()
{
    if (!m->windowUp())
        return;
    // Unlike a plain unmap, this also notifies the window manager, which then lets go of an
    // iconified window too.
    XWithdrawWindow(m->display, m->window, m->screen);
    XFlush(m->display);
}

void NativeWindow::setPosition(int x, int y)
{
    if (!m->windowUp())
        return;
    XMoveWindow(m->display, m->window, x, y);
    XFlush(m->display);
}

void NativeWindow::setSize(int width, int height)
{
    // The server refuses a zero size, and a negative one would turn into a huge unsigned number.
    if (!m->windowUp() || width <= 0 || height <= 0)
        return;
    XResizeWindow(m->display, m->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(m->display);
}

void NativeWindow::setMinimumSize(int width, int height)
{
    // Stored first because updateSizeHints reads it from here; createWindow sets it anew from its
    // own arguments.
    m->minWidth = width;
    m->minHeight = height;
    if (!m->windowUp())
        return;
    m->updateSizeHints();
    XFlush(m->display);
}

// A repeated request returns early, so beforeMaximize is not overwritten with the maximized
// geometry.
void NativeWindow::setMaximized(bool maximized)
{
    if (!m->windowUp() || m->wantMaximized == maximized)
        return;
    m->wantMaximized = maximized;
    if (m->hasWindowManager()) {
        // Once the window is mapped the window manager owns the state property and has to be
        // asked; before that it reads what we wrote.
        if (m->mapped)
            m->sendStateMessage(maximized, m->netWmStateMaxVert, m->netWmStateMaxHorz);
        else
            m->writeStateProperty();
    } else {
        // The state goes first so that the size that follows is reported as maximized.
        m->writeStateProperty();
        if (maximized) {
            m->beforeMaximize = m->queryGeometry();
            XMoveResizeWindow(m->display, m->window, 0, 0, static_cast<unsigned>(displayWidth()),
                static_cast<unsigned>(displayHeight()));
        } else if (m->beforeMaximize.width > 0) {
            const Geometry& g = m->beforeMaximize;
            XMoveResizeWindow(m->display, m->window, g.x, g.y, static_cast<unsigned>(g.width),
                static_cast<unsigned>(g.height));
        }
    }
    XFlush(m->display);
}

// Keeps its own saved geometry apart from beforeMaximize. Without a window manager, an 800x600
// window maximized to 1920x1080 and then made fullscreen saves 1920x1080 here, so leaving
// fullscreen returns to the maximized size.
void NativeWindow::setFullscreen(bool fullscreen)
{
    if (!m->windowUp() || m->wantFullscreen == fullscreen)
        return;
    m->wantFullscreen = fullscreen;
    if (m->hasWindowManager()) {
        if (m->mapped)
            m->sendStateMessage(fullscreen, m->netWmStateFullscreen, None);
        else
            m->writeStateProperty();
    } else {
        m->writeStateProperty();
        if (fullscreen) {
            m->beforeFullscreen = m->queryGeometry();
            XMoveResizeWindow(m->display, m->window, 0, 0, static_cast<unsigned>(displayWidth()),
                static_cast<unsigned>(displayHeight()));
            // No window manager is there to lift the window above others.
            XRaiseWindow(m->display, m->window);
        } else if (m->beforeFullscreen.width > 0) {
            const Geometry& g = m->beforeFullscreen;
            XMoveResizeWindow(m->display, m->window, g.x, g.y, static_cast<unsigned>(g.width),
                static_cast<unsigned>(g.height));
        }
    }
    XFlush(m->display);
}

void NativeWindow::setTitle(std::string_view utf8)
{
    if (!m->windowUp())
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

// The pixels must hold width * height * 4 bytes. The 4096 limit keeps the item count at 16777218
// or less, which fits the int that XChangeProperty takes.
void NativeWindow::setIcon(int width, int height, const uint8_t* rgba)
{
    if (!m->windowUp() || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return;
    // Format-32 properties hold C longs on the client side.
    std::vector<unsigned long> data(2 + static_cast<size_t>(width) * static_cast<size_t>(height));
    // The property holds width, height, then the pixels row by row: a 2x1 icon makes four items.
    data[0] = static_cast<unsigned long>(width);
    data[1] = static_cast<unsigned long>(height);
    for (size_t i = 0; i + 2 < data.size(); ++i) {
        const uint8_t* p = rgba + i * 4;
        // Reorders RGBA bytes into one ARGB number: 255, 128, 0 with alpha 255 becomes 0xFFFF8000.
        data[i + 2] = (static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
    }
    XChangeProperty(m->display, m->window, m->netWmIcon, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(m->display);
}

}
