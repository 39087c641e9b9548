#pragma once

#include <string>

namespace os {

// Hands target, as one argument, to the desktop's opener (xdg-open, from xdg-utils).
// True when the opener was started; what it then does with the target is its own business.
bool openWithDesktop(const std::string& target);

}
