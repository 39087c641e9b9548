/*
 * Builds the outfit palette from a grey ramp and an HSV-to-RGB conversion, then answers lookups
 * from two stored tables. The first call to outfitByteColors fills its 256 entries through
 * getOutfitColor, whose own first call works out the 133 palette colours. Later calls compute
 * nothing.
 */
#include "client/outfitpalette.h"

#include <array>

namespace {

constexpr int PALETTE_COLUMNS = 19;
constexpr int PALETTE_ROWS = 7;
constexpr int PALETTE_SIZE = PALETTE_COLUMNS * PALETTE_ROWS;

struct RowTone
{
    float saturation;
    float value;
};

constexpr std::array<RowTone, PALETTE_ROWS> ROW_TONES{ {
    { 0.25f, 1.0f },
    { 0.25f, 0.75f },
    { 0.5f, 0.75f },
    { 0.667f, 0.75f },
    { 1.0f, 1.0f },
    { 1.0f, 0.75f },
    { 1.0f, 0.5f },
} };

// Whole steps of 1/255. Everything here stays in single precision: some neighbouring hues differ
// by one step (170 against 169) only because of it.
uint32_t toByte(float component)
{
    // The cast truncates instead of rounding: 0.75 * 255 = 191.25 gives 191.
    return static_cast<uint32_t>(static_cast<int>(component * 255.0f)) & 0xFF;
}

Color makeColor(float red, float green, float blue)
{
    // Red goes into the lowest byte; alpha, the top byte, is fixed at opaque.
    return Color(toByte(red) | toByte(green) << 8 | toByte(blue) << 16 | 0xFF000000u);
}

Color paletteColor(int index)
{
    const int row = index / PALETTE_COLUMNS;
    const int column = index % PALETTE_COLUMNS;

    if (column == 0) {
        // Row 0 gives 1.0 (white) and row 6 gives 1/7, byte 36, so the greys stop short of black.
        const float grey = 1.0f - static_cast<float>(row) / static_cast<float>(PALETTE_ROWS);
        return makeColor(grey, grey, grey);
    }

    const auto [s, v] = ROW_TONES[row];
    const auto h = static_cast<float>(static_cast<double>(column) / 18.0);
    const double wide = h;
    const float m = (1.0f - s) * v;
    const float d = v - m;
    const float t = h * 6.0f;

    if (wide < 1.0 / 6.0)
        return makeColor(v, d * 6.0f * h + m, m);
    if (wide < 1.0 / 3.0)
        return makeColor(v - d * (t - 1.0f), v, m);
    if (h < 0.5f)
        return makeColor(m, v, d * (t - 2.0f) + m);
    if (wide < 2.0 / 3.0)
        return makeColor(m, v - d * (t - 3.0f), v);
    // Column 15 lands here: as a float, 5/6 rounds to just under the double it is compared with.
    if (wide < 5.0 / 6.0)
        return makeColor(d * (t - 4.0f) + m, m, v);
    // Column 18 has hue 1.0, so t is 6 and blue falls to about m: red again.
    return makeColor(v, m, v - d * (t - 5.0f));
}

} // namespace

Color getOutfitColor(int index)
{
    // Worked out once: every creature a map area brings asks for four.
    static const std::array<Color, PALETTE_SIZE> palette = [] {
        std::array<Color, PALETTE_SIZE> colors;
        for (int i = 0; i < PALETTE_SIZE; ++i)
            colors[i] = paletteColor(i);
        return colors;
    }();
    if (index < 0 || index >= PALETTE_SIZE)
        index = 0;
    return palette[index];
}

const std::array<Color, 256>& outfitByteColors()
{
    static const std::array<Color, 256> colors = [] {
        std::array<Color, 256> byteColors;
        for (size_t i = 0; i < byteColors.size(); ++i)
            byteColors[i] = getOutfitColor(static_cast<int>(i));
        return byteColors;
    }();
    return colors;
}
