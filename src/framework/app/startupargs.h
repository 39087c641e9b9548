#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line as the process entry and the application read it; the argument list holds
// the program path first.
namespace startupargs {

// The value of the first "--user-dir=" argument; nothing when there is none or it is empty.
std::optional<std::string> userDir(const std::vector<std::string>& args);
// True when an argument is exactly "--help", "-h" or "/?".
bool isHelpRequest(const std::vector<std::string>& args);
std::string usageText(std::string_view program);
// Every argument after the program path, each preceded by one space.
std::string startupOptions(const std::vector<std::string>& args);
// "-mobile" anywhere in the options text switches the device to a mobile one.
bool requestsMobile(std::string_view startupOptions);

}
