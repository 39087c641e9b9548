#include "xinit.h"

#include <X11/Xlib.h>

#include <atomic>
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

}

void initializeXlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(onXError);
    });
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
