#include "xinit.h"

#include <poll.h>

#include <cstdio>
#include <mutex>

#include "nativewindow.h"

namespace x11 {

namespace {

std::mutex g_reporterMutex;
NativeWindow::ErrorReporter g_reporter;
// Traps are taken by the window thread only (context creation, probing foreign windows).
std::atomic<bool> g_trapping{ false };
std::atomic<bool> g_trapped{ false };

int onXError(Display* display, XErrorEvent* error)
{
    if (g_trapping) {
        g_trapped = true;
        return 0;
    }
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    char line[400];
    std::snprintf(line, sizeof(line), "X error: %s (request %d.%d, resource 0x%lx)", text, error->request_code,
        error->minor_code, error->resourceid);
    std::lock_guard lock(g_reporterMutex);
    if (g_reporter)
        g_reporter(line);
    else
        std::fprintf(stderr, "%s\n", line);
    return 0;
}

// Xlib's own handler prints its diagnosis; the owner of the connection reports the loss.
int onIOError(Display*)
{
    return 0;
}

// Called instead of exit(): ending the process from inside an X call would run the static
// destructors under the threads that still use the objects.
void onConnectionLost(Display*, void* lost)
{
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

}

void initializeXlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onIOError);
    });
}

Display* openDisplay(std::atomic<bool>& lost)
{
    initializeXlib();
    lost = false;
    Display* display = XOpenDisplay(nullptr);
    if (display)
        XSetIOErrorExitHandler(display, onConnectionLost, &lost);
    return display;
}

bool nextEvent(Display* display, const std::atomic<bool>& lost, XEvent& event)
{
    while (!lost) {
        // A queued event is taken without reading; XNextEvent on an empty queue of a broken
        // connection would read past its end.
        if (XPending(display) > 0) {
            XNextEvent(display, &event);
            return true;
        }
        if (lost)
            break;
        pollfd connection{ ConnectionNumber(display), POLLIN, 0 };
        ::poll(&connection, 1, -1);
    }
    return false;
}

void beginErrorTrap()
{
    g_trapped = false;
    g_trapping = true;
}

bool endErrorTrap()
{
    g_trapping = false;
    return g_trapped.exchange(false);
}

void NativeWindow::setErrorReporter(ErrorReporter reporter)
{
    std::lock_guard lock(g_reporterMutex);
    g_reporter = std::move(reporter);
}

}
