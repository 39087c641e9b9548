#pragma once

#include <array>

#include "framework/core/color.h"

// The colour of an outfit colour index: 7 rows of 19 (a grey, then 18 hues), each row with its own
// saturation and brightness. Indexes outside 0..132 give the colour of index 0 (white).
Color getOutfitColor(int index);

// getOutfitColor of every value an outfit's index byte can hold, worked out once: each creature's
// outfit looks up four.
const std::array<Color, 256>& outfitByteColors();
