/*
 * Turns the name of a recording into a path under the records folder, refusing names that could
 * lead elsewhere.
 */
#include "framework/net/recordfile.h"

#include "framework/core/logger.h"

namespace recordfile {

std::optional<std::filesystem::path> pathOf(std::string_view file)
{
    // The explicit length 3 keeps the NUL in the set of refused characters; without it the view
    // would end before the NUL.
    const bool plain = !file.empty() && file != "." && file != ".." && file.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    if (!plain) {
        g_logger.error("invalid record file name '{}': only a plain file name inside '{}' is allowed", file, FOLDER);
        return std::nullopt;
    }
    return std::filesystem::path(FOLDER) / std::filesystem::path(std::string(file));
}

} // namespace recordfile
