#pragma once

#include <string>

// A length in CSS pixels, as style texts write it.
inline std::string px(int pixels) { return std::to_string(pixels) + "px"; }
