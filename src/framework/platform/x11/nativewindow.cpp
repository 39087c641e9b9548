/*
 * Opens and closes the connection to the X server, finds the primary monitor's size and watches
 * for close requests. openDisplay fills the shared Impl state that the other operations build on,
 * so it has to come before them. The server can vanish at any time, which sets the lost flag; code
 * that would talk to it checks that flag first. The monitor size is kept in atomics for readers on
 * other threads.
 */
#include "nativewindowimpl.h"

#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>

#include "xinit.h"

namespace x11 {

namespace {

// Carries the atoms to look for into the XCheckIfEvent callback, and the answer back out.
struct CloseScan
{
    Atom protocols;
    Atom deleteWindow;
    bool found{ false };
};

// Matches nothing, so that XCheckIfEvent only looks through the queue and takes no event.
Bool noteCloseRequest(Display*, XEvent* event, XPointer arg)
{
    auto* scan = reinterpret_cast<CloseScan*>(arg);
    if (event->type == ClientMessage && event->xclient.message_type == scan->protocols
        && static_cast<Atom>(event->xclient.data.l[0]) == scan->deleteWindow)
        scan->found = true;
    return False;
}

}

bool NativeWindow::waitForCloseRequest(std::chrono::microseconds timeout)
{
    // A fixed deadline, so events that wake the wait early do not prolong it.
    const auto end = std::chrono::steady_clock::now() + timeout;
    const Impl* window = m.get();
    if (!window->display) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    Display* display = window->display;
    pollfd connection{ ConnectionNumber(display), POLLIN, 0 };
    while (true) {
        // A broken connection is always readable: nothing more will come.
        if (!window->connected())
            return false;
        // Looks through what is queued and what the connection holds, without blocking.
        CloseScan scan{ window->wmProtocols, window->wmDeleteWindow };
        // Stays unfilled, since the predicate never accepts an event.
        XEvent unused;
        XCheckIfEvent(display, &unused, noteCloseRequest, reinterpret_cast<XPointer>(&scan));
        if (scan.found)
            return true;
        // Tested after the scan, so even a zero timeout looks through the queue once.
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        // ppoll wants whole seconds and the rest in nanoseconds: 1.5 s becomes 1 and 500000000.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{ static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count()) };
        // Data, a timeout and a signal all lead back to the scan, which alone decides; only a real
        // poll error gives up here.
        if (ppoll(&connection, 1, &wait, nullptr) < 0 && errno != EINTR)
            return false;
    }
}

NativeWindow::NativeWindow() :
    m(std::make_unique<Impl>()) { }

// The order matters: the context and the window both need the connection that closeDisplay ends.
NativeWindow::~NativeWindow()
{
    releaseContext();
    destroyWindow();
    closeDisplay();
}

void NativeWindow::openDisplay()
{
    // A second call keeps the connection that is already open.
    if (m->display)
        return;
    m->display = x11::openDisplay(m->lost);
    if (!m->display) {
        const char* name = std::getenv("DISPLAY");
        throw NativeError(name && *name ? std::string("'") + name + "' cannot be opened"
                                        : std::string("DISPLAY is not set"));
    }
    // getClipboardText compares the caller with this id to choose how it reads.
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
    if (XRRQueryExtension(d, &m->randrEventBase, &errorBase))
        XRRSelectInput(d, m->root, RRScreenChangeNotifyMask);
    else
        m->randrEventBase = -1;
    updateDisplaySize();
    m->readModifierMasks();
}

// Takes the first active monitor, the primary one if possible. Without RandR or an active output
// the size of the whole X screen stands in.
void NativeWindow::updateDisplaySize()
{
    if (!m->connected())
        return;
    Display* d = m->display;
    int width = DisplayWidth(d, m->screen);
    int height = DisplayHeight(d, m->screen);
    if (m->randrEventBase >= 0) {
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, m->root)) {
            RROutput primary = XRRGetOutputPrimary(d, m->root);
            // Index -1 stands for the primary output, so it is tried before the rest. It may be
            // None, which the check below skips.
            for (int i = -1; i < resources->noutput; ++i) {
                const RROutput output = i < 0 ? primary : resources->outputs[i];
                if (!output)
                    continue;
                XRROutputInfo* info = XRRGetOutputInfo(d, resources, output);
                bool found = false;
                // An output can be connected yet switched off; it then has no CRTC and no size.
                if (info && info->connection == RR_Connected && info->crtc) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, info->crtc)) {
                        if (crtc->width > 0 && crtc->height > 0) {
                            width = static_cast<int>(crtc->width);
                            height = static_cast<int>(crtc->height);
                            found = true;
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                // Freed before the break, so the successful pass releases it too.
                if (info)
                    XRRFreeOutputInfo(info);
                if (found)
                    break;
            }
            XRRFreeScreenResources(resources);
        }
    }
    // Stored once the search is over, so other threads do not see the whole-screen fallback in
    // passing.
    m_displayWidth = width;
    m_displayHeight = height;
}

void NativeWindow::closeDisplay()
{
    // A broken connection is not closed: that would talk to the server. Xlib's memory for it
    // stays reachable from here until the process ends.
    if (!m->display || m->lost)
        return;
    XCloseDisplay(m->display);
    // Makes connected() false, and a second call does nothing.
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

// Besides answering, it ends the clipboard reads that other threads wait for, which is why poll
// calls it even when it ignores the result.
bool NativeWindow::connectionLost()
{
    if (!m->lost)
        return false;
    if (m->clipboard)
        m->clipboard->abandonRequests();
    return true;
}

unsigned long NativeWindow::nextRequestSerial() const
{
    // Xlib keeps this counter itself, so looking at it sends nothing.
    return m->display ? XNextRequest(m->display) : 0;
}

}
