#pragma once

#include <string>

namespace os {

// The temporary folder ($TMPDIR and its kin, else /tmp), ending in "/"; empty when it is not a folder.
std::string temporaryDirectory();
// The current directory as the system gives it (no trailing "/" except for the root); empty on failure.
std::string currentDirectory();
// The running program's file (/proc/self/exe); empty on failure.
std::string executablePath();

}
