#pragma once

#include "framework/core/color.h"

// The colour of an outfit colour index: 7 rows of 19 (a grey, then 18 hues), each row with its own
// saturation and brightness. Indexes outside 0..132 give the colour of index 0 (white).
Color getOutfitColor(int index);
