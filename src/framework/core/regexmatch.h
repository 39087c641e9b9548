#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace stdext {

// One row per match, searched again in the text after each match: the whole match, then every
// capture group ("" for a group that took no part). The engine runs in linear time, so no text
// can drive it into deep recursion. A pattern that does not compile, or a search that runs out
// of memory, ends the listing with the rows found so far.
std::vector<std::vector<std::string>> regexMatch(std::string_view text, std::string_view pattern);

inline constexpr size_t MAX_REGEX_MATCHES = 10000;

} // namespace stdext
