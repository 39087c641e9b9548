#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Completes a self-update at start-up (main thread, before anything else is set up): among the executables
// in the running one's folder whose name up to the first "-" (case-insensitively) and whose extension equal
// its own, the newest survives (the running file wins ties). When that is another file, it is started with
// the same arguments (the argument list holds the program path first) and true is returned: the caller
// ends. Only after a successful start are the other siblings deleted; a failed start deletes nothing and
// returns false, and start-up goes on with the running file.
// Throws std::filesystem::filesystem_error ("status", "directory_iterator::operator++") on a system error.
bool selfUpdateHandOver(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
