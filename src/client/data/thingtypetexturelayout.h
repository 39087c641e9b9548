#pragma once

#include <cstdint>

#include "client/data/thingtype.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"

class Image;

// The layout of a thing type's phase texture: how many sprite squares it spans, where each
// frame sits in it and which part of a frame holds pixels. Pure functions, any thread.
namespace thingtexture {

// The smallest power of two not below value (1 for values below 1).
int nextPowerOfTwo(int value);

// The texture size in sprite squares (a columns wide, b rows high) for frames of width x height
// squares; the smallest square-ish power-of-two grid that holds them, else spriteSize x spriteSize.
Size chooseGrid(int width, int height, int64_t frameCount, int spriteSize);

// How many frames fit in the grid; 0 when a frame is wider or higher than the grid.
int64_t gridCapacity(const Size& grid, int width, int height);

// The pixel rectangle of one frame's cell.
Rect frameCell(int frame, const Size& grid, int width, int height, int spriteSize);

// The cell, its opaque part (inverted when the cell has no visible pixel) and the opaque
// offset, read from the image; parts of the cell outside the image count as transparent.
FrameBounds computeFrameBounds(const Image& image, const Rect& cell);

} // namespace thingtexture
