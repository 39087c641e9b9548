#pragma once

namespace x11 {

// Makes Xlib safe for several threads and installs the error handler; runs once, before the
// process opens its first display.
void initializeXlib();

// While a trap is active, X errors are counted instead of reported.
void beginErrorTrap();
// Ends the trap (after an XSync) and tells whether an error came in.
bool endErrorTrap();

}
