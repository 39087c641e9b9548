/*
 * Compares outfit colours with a table of expected channels, for indices inside the palette and on
 * both sides of it.
 */
#include <gtest/gtest.h>

#include "client/outfitpalette.h"

namespace {

struct Rgb
{
    int r, g, b;
};

TEST(OutfitPalette, ColoursComeOutInSinglePrecisionSteps)
{
    // The palette has seven rows of 19, so valid indices run from 0 to 132 and each row starts
    // with its grey. Index 78 gives 170 but index 80 gives 169 for the same two thirds of 255, a
    // rounding step that must stay.
    const std::pair<int, Rgb> rows[] = {
        // Greys of the seven rows.
        { 0, { 255, 255, 255 } },
        { 19, { 218, 218, 218 } },
        { 38, { 182, 182, 182 } },
        { 57, { 145, 145, 145 } },
        { 76, { 109, 109, 109 } },
        { 95, { 72, 72, 72 } },
        { 114, { 36, 36, 36 } },
        // Hues of each sector and row.
        { 1, { 255, 212, 191 } },
        { 3, { 255, 255, 191 } },
        { 9, { 191, 255, 255 } },
        { 39, { 191, 127, 95 } },
        { 58, { 191, 106, 63 } },
        { 115, { 127, 42, 0 } },
        { 132, { 127, 0, 0 } },
        { 77, { 255, 85, 0 } },
        { 78, { 255, 170, 0 } },
        { 80, { 169, 255, 0 } },
        { 81, { 84, 255, 0 } },
        { 84, { 0, 255, 170 } },
        { 86, { 0, 169, 255 } },
        { 94, { 255, 0, 0 } },
        // Outside the palette: the colour of index 0.
        { 133, { 255, 255, 255 } },
        { 200, { 255, 255, 255 } },
        { 255, { 255, 255, 255 } },
        { -1, { 255, 255, 255 } },
        { -133, { 255, 255, 255 } },
    };
    for (const auto& [index, rgb] : rows) {
        const Color color = getOutfitColor(index);
        // Red is the lowest byte and alpha the highest: 255, 212, 191 packs to 0xFFBFD4FF.
        const auto packed = static_cast<uint32_t>(rgb.r) | static_cast<uint32_t>(rgb.g) << 8 | static_cast<uint32_t>(rgb.b) << 16 | 0xFF000000u;
        EXPECT_EQ(color.rgba(), packed) << index;
        EXPECT_EQ(color.rF(), rgb.r / 255.0f) << index;
    }
}

} // namespace
