#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace recordfile {

// The folder of packet recordings, relative to the current directory.
constexpr std::string_view FOLDER = "records";

// The path of a recording inside the folder, or nothing (logged) when the name is not a plain
// file name: recordings are never read or written outside the folder.
std::optional<std::filesystem::path> pathOf(std::string_view file);

} // namespace recordfile
