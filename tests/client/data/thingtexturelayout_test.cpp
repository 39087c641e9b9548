// The phase-texture grid, the frame cells and the frame bounds read from an image.
#include <gtest/gtest.h>

#include "client/data/thingtexturesupport.h"
#include "client/data/thingtypetexturelayout.h"

namespace {

struct GridCase
{
    const char* name;
    int width, height;
    int64_t frames;
    Size grid;
    int64_t capacity;
};

} // namespace

TEST(ThingTextureLayout, GridIsTheSmallestSquarishPowerOfTwoGridThatHoldsTheFrames)
{
    const GridCase cases[] = {
        { "one frame", 1, 1, 1, Size(1, 1), 1 },
        { "item with four patterns", 1, 1, 4, Size(2, 2), 4 },
        // 16 x 8 has the same area and sum but is met later.
        { "2x2 creature, 4 directions, masks", 2, 2, 20, Size(8, 16), 32 },
        { "wide thing: equal areas, first met wins", 2, 1, 3, Size(2, 4), 4 },
        { "three frames of a 1x1 round up", 1, 1, 3, Size(2, 2), 4 },
        { "3x3 thing uses 4x4 cells", 3, 3, 2, Size(4, 8), 2 },
        // No grid holds these: the largest grid is answered and the caller refuses it.
        { "255x255x255 patterns", 1, 1, int64_t(255) * 255 * 255 * 5, Size(32, 32), 1024 },
        { "wider than the largest texture", 64, 1, 1, Size(32, 32), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Size grid = thingtexture::chooseGrid(c.width, c.height, c.frames, 32);
        EXPECT_EQ(grid, c.grid);
        EXPECT_EQ(thingtexture::gridCapacity(grid, c.width, c.height), c.capacity);
    }
}

TEST(ThingTextureLayout, FramesFillTheGridRowByRow)
{
    // Four 1x1 frames in a 2x2 grid.
    const Point small[] = { { 0, 0 }, { 32, 0 }, { 0, 32 }, { 32, 32 } };
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(thingtexture::frameCell(frame, Size(2, 2), 1, 1, 32), Rect(small[frame].x, small[frame].y, 32, 32)) << frame;

    // 2x2 frames in an 8x16 grid: four columns of 64 pixels.
    EXPECT_EQ(thingtexture::frameCell(3, Size(8, 16), 2, 2, 32), Rect(192, 0, 64, 64));
    EXPECT_EQ(thingtexture::frameCell(5, Size(8, 16), 2, 2, 32), Rect(64, 64, 64, 64));
    EXPECT_EQ(thingtexture::frameCell(19, Size(8, 16), 2, 2, 32), Rect(192, 256, 64, 64));
}

TEST(ThingTextureLayout, FrameBoundsHoldEveryVisiblePixelOfTheCellOnly)
{
    // A 64x32 image: two 32x32 cells. The left cell has pixels at (5, 3), (20, 9) and a faint one
    // (alpha 1) at (7, 30); the right cell is empty except for a pixel of alpha 0 with colour.
    auto image = spriteWith(64, { { Rect(5, 3, 1, 1), 0xFF0000FFu }, { Rect(20, 9, 1, 1), 0xFF00FF00u }, { Rect(7, 30, 1, 1), 0x01FFFFFFu }, { Rect(40, 10, 1, 1), 0x00FFFFFFu } });

    const FrameBounds left = thingtexture::computeFrameBounds(*image, Rect(0, 0, 32, 32));
    EXPECT_EQ(opaqueRect(left), Rect::fromEdges(5, 3, 20, 30));
    EXPECT_EQ(left.offsetX, 5);
    EXPECT_EQ(left.offsetY, 3);
    EXPECT_EQ(Rect::fromEdges(left.cellLeft, left.cellTop, left.cellRight, left.cellBottom), Rect(0, 0, 32, 32));

    // An empty cell keeps the inverted rectangle: no area, drawn as nothing.
    const FrameBounds right = thingtexture::computeFrameBounds(*image, Rect(32, 0, 32, 32));
    EXPECT_EQ(opaqueRect(right), Rect::fromEdges(63, 31, 32, 0));
    EXPECT_FALSE(opaqueRect(right).isValid());
    EXPECT_EQ(right.offsetX, 31);
    EXPECT_EQ(right.offsetY, 31);

    // A cell reaching past the image (a custom image smaller than the grid) reads only the image.
    const FrameBounds outside = thingtexture::computeFrameBounds(*image, Rect(0, 32, 64, 64));
    EXPECT_FALSE(opaqueRect(outside).isValid());
}
