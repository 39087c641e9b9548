#pragma once

#include <X11/Xlib.h>

#include <atomic>

namespace x11 {

// Makes Xlib safe for several threads and installs the error handlers; runs once, before the
// process opens its first display.
void initializeXlib();

// Opens the default display. When its connection breaks, Xlib returns to its caller instead of
// ending the process, and `lost` becomes true; it must outlive the display. Once it is true,
// nothing may be asked of the display: a read would wait for what never comes.
Display* openDisplay(std::atomic<bool>& lost);

// Blocks until an event is queued and takes it; false (no event) once the connection is lost.
bool nextEvent(Display* display, const std::atomic<bool>& lost, XEvent& event);

// While a trap is active, X errors are counted instead of reported.
void beginErrorTrap();
// Ends the trap (after an XSync) and tells whether an error came in.
bool endErrorTrap();

}
