/*
 * Works out the power-of-two grid that holds a type's frames, where each frame lies in it and
 * which of a frame's pixels are visible. Sizes count sprite squares until frameCell turns them
 * into the pixel rectangle that computeFrameBounds scans. A frame's cell depends on the grid and
 * frame size, so both must be the ones the texture was laid out with. Nothing is kept between
 * calls.
 */
#include "client/data/thingtypetexturelayout.h"

#include <algorithm>
#include <limits>

#include "framework/graphics/images/image.h"

namespace thingtexture {

int nextPowerOfTwo(int value)
{
    int power = 1;
    // The second test ends the doubling at 2^30, because 2^31 does not fit in an int.
    while (power < value && power <= std::numeric_limits<int>::max() / 2)
        power *= 2;
    return power;
}

Size chooseGrid(int width, int height, int64_t frameCount, int spriteSize)
{
    const int64_t minWidth = nextPowerOfTwo(width);
    const int64_t minHeight = nextPowerOfTwo(height);
    // Saturated: a huge frame count must not wrap into a small requirement.
    const int64_t limit = std::numeric_limits<int64_t>::max() / (minWidth * minHeight);
    const int64_t needed = frameCount > limit ? std::numeric_limits<int64_t>::max() : minWidth * minHeight * frameCount;

    int64_t bestArea = 0, bestSum = 0;
    // Stays the result when no candidate is large enough; gridCapacity then tells how many frames
    // fit.
    Size best(spriteSize, spriteSize);
    // Both sides double from the rounded frame size, so each candidate holds a whole number of
    // rounded frames and comparing areas is enough. For five 1x1 frames and spriteSize 8, the
    // smallest sufficient area is 8: 1x8 has sum 9, 2x4 has sum 6, and 4x2 only ties, so 2x4 wins.
    for (int64_t a = minWidth; a <= spriteSize; a *= 2) {
        for (int64_t b = minHeight; b <= spriteSize; b *= 2) {
            const int64_t area = a * b;
            if (area < needed)
                continue;
            if (bestArea == 0 || area < bestArea || (area == bestArea && a + b < bestSum)) {
                bestArea = area;
                bestSum = a + b;
                best = Size(static_cast<int>(a), static_cast<int>(b));
            }
        }
    }
    return best;
}

int64_t gridCapacity(const Size& grid, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return int64_t(grid.width() / width) * (grid.height() / height);
}

Rect frameCell(int frame, const Size& grid, int width, int height, int spriteSize)
{
    // The inner max prevents a division by zero, the outer one a modulo by zero when the frame is
    // wider than the grid.
    const int columns = std::max(grid.width() / std::max(width, 1), 1);
    // Frames fill a row before the next begins: with 2 columns, 1x1 frames and spriteSize 32,
    // frame 5 is in column 1 of row 2, at pixel (32, 64).
    return Rect((frame % columns) * width * spriteSize, (frame / columns) * height * spriteSize, width * spriteSize,
        height * spriteSize);
}

FrameBounds computeFrameBounds(const Image& image, const Rect& cell)
{
    FrameBounds bounds;
    bounds.cellLeft = cell.left();
    bounds.cellTop = cell.top();
    bounds.cellRight = cell.right();
    bounds.cellBottom = cell.bottom();
    // Starts inverted, left at the right edge and top at the bottom edge, and stays so if no
    // visible pixel turns up.
    bounds.opaqueLeft = cell.right();
    bounds.opaqueTop = cell.bottom();
    bounds.opaqueRight = cell.left();
    bounds.opaqueBottom = cell.top();

    const int width = image.getWidth();
    const int bpp = image.getBpp();
    const uint8_t* pixels = image.getPixelData();
    bool found = false;
    if (bpp == 4) {
        const int top = std::max(cell.top(), 0), bottom = std::min(cell.bottom(), image.getHeight() - 1);
        const int left = std::max(cell.left(), 0), right = std::min(cell.right(), width - 1);
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                // The fourth byte of a pixel is its alpha, and any value above 0 counts as
                // visible. The index is computed in size_t so that large images do not overflow
                // int.
                if (pixels[(size_t(y) * width + x) * 4 + 3] == 0)
                    continue;
                if (!found) {
                    bounds.opaqueLeft = bounds.opaqueRight = x;
                    bounds.opaqueTop = bounds.opaqueBottom = y;
                    found = true;
                    continue;
                }
                bounds.opaqueLeft = std::min(bounds.opaqueLeft, x);
                bounds.opaqueRight = std::max(bounds.opaqueRight, x);
                // Rows are scanned downwards, so the latest hit is the lowest and the top set by
                // the first hit stays right.
                bounds.opaqueBottom = y;
            }
        }
    }
    bounds.offsetX = bounds.opaqueLeft - bounds.cellLeft;
    bounds.offsetY = bounds.opaqueTop - bounds.cellTop;
    return bounds;
}

} // namespace thingtexture
