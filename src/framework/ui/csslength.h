#pragma once

#include <string_view>

struct CssLength;

// Reads "auto", "fit-content", a number with "px", "em" or "%", or a bare number (pixels);
// surrounding white space and case do not matter. Any other text gives false and leaves
// `length` as it was.
bool parseCssLength(std::string_view text, CssLength& length);

// The same for widths and heights, which cannot be negative.
bool parseCssSize(std::string_view text, CssLength& length);
