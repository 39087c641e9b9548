#pragma once

#include <algorithm>
#include <cstdint>

#include "framework/core/coordsbuffer.h"
#include "framework/core/rect.h"

// Tiling as plainly as it reads, for the checks of the tiles that drawing keeps.
namespace tilingtest {

// Every tile of `src` laid over the whole of `dest` from its top-left, row by row, the last
// row and column cut, kept when it meets `view`.
inline CoordsBuffer plainTiling(const Rect& dest, const Rect& src, const Rect& view)
{
    CoordsBuffer buffer;
    const int64_t width = int64_t{ dest.right() } - dest.left() + 1, height = int64_t{ dest.bottom() } - dest.top() + 1;
    for (int64_t y = 0; y < height; y += src.height())
        for (int64_t x = 0; x < width; x += src.width()) {
            const int w = int(std::min<int64_t>(src.width(), width - x)), h = int(std::min<int64_t>(src.height(), height - y));
            const Rect tile(int(dest.left() + x), int(dest.top() + y), w, h);
            if (tile.intersects(view))
                buffer.addTexturedRect(tile, Rect(src.left(), src.top(), w, h));
        }
    return buffer;
}

// Cells of `tile` pixels needed to cover `extent` pixels.
inline int64_t cellsOver(int64_t extent, int64_t tile) { return (extent + tile - 1) / tile; }

// Tiles of the whole tiling of `dest`, as a double: over the whole range 1-pixel tiles number 2^64.
inline double wholeTiling(const Rect& dest, const Size& tile)
{
    return double(cellsOver(int64_t{ dest.right() } - dest.left() + 1, tile.width())) * double(cellsOver(int64_t{ dest.bottom() } - dest.top() + 1, tile.height()));
}

// At most the cells of a `seen` box, and one more on each edge.
inline int64_t cellsSeen(int64_t width, int64_t height, const Size& tile)
{
    return width <= 0 || height <= 0 ? 0 : (cellsOver(width, tile.width()) + 1) * (cellsOver(height, tile.height()) + 1);
}

}
