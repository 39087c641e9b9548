#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/core/color.h"

class BitmapFont;
class CachedText;
class FontManager;
class TTFLoader;
struct TextWrapOptions;

using BitmapFontPtr = std::shared_ptr<BitmapFont>;

// Colour runs of a coloured text: (start byte index, colour), in increasing start order.
using TextColorRuns = std::vector<std::pair<int32_t, Color>>;
