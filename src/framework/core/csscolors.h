#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace stdext {

// The packed RGBA value (red in the lowest byte, alpha 255) of one of the 148 named colours of
// CSS, looked up by its lower-case name.
std::optional<uint32_t> findCssColor(std::string_view lowerCaseName);

} // namespace stdext
