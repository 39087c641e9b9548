// The renderer's shapes, matrices and hash helpers, without OpenGL.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/coordsshapes.h"
#include "framework/graphics/drawing/drawhash.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/tilingtestsupport.h"

namespace {

// A rectangle from its edges, right and bottom inclusive.
Rect edges(int left, int top, int right, int bottom)
{
    return Rect(left, top, right - left + 1, bottom - top + 1);
}

struct Quad
{
    float x1, y1, x2, y2;
};

// Reads the six-vertex rectangles back as their corners.
std::vector<Quad> quads(const std::vector<float>& floats)
{
    std::vector<Quad> result;
    for (size_t i = 0; i + 12 <= floats.size(); i += 12)
        result.push_back({ floats[i], floats[i + 1], floats[i + 10], floats[i + 11] });
    return result;
}

const Rect EVERYWHERE = Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX);

// Where a point lands as the shaders compute it: the stored rows are read transposed.
std::pair<float, float> apply(const Matrix3& m, float x, float y)
{
    return { x * m(0, 0) + y * m(1, 0) + m(2, 0), x * m(0, 1) + y * m(1, 1) + m(2, 1) };
}

} // namespace

TEST(CoordsShapes, RectangleWithoutSourceHasNoTextureCoordinates)
{
    CoordsBuffer buffer;
    coords::addRect(buffer, edges(0, 0, 9, 9));
    EXPECT_EQ(buffer.getVertexArray().size(), 12u);
    EXPECT_TRUE(buffer.getTextureCoordArray().empty());
    const std::vector<float> expected{ 0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 10, 10 };
    EXPECT_EQ(buffer.getVertexArray(), expected);
}

TEST(CoordsShapes, RepeatedRectanglesCutTheLastColumnAndRow)
{
    struct Case
    {
        Rect dest;
        std::vector<Quad> vertices;
        std::vector<Quad> textureCoords;
    };
    const Rect src(0, 0, 10, 10);
    const std::vector<Case> cases{
        { Rect(0, 0, 25, 10), { { 0, 0, 10, 10 }, { 10, 0, 20, 10 }, { 20, 0, 25, 10 } },
            { { 0, 0, 10, 10 }, { 0, 0, 10, 10 }, { 0, 0, 5, 10 } } },
        { Rect(5, 5, 20, 20), { { 5, 5, 15, 15 }, { 15, 5, 25, 15 }, { 5, 15, 15, 25 }, { 15, 15, 25, 25 } },
            { { 0, 0, 10, 10 }, { 0, 0, 10, 10 }, { 0, 0, 10, 10 }, { 0, 0, 10, 10 } } },
        { Rect(0, 0, 12, 3), { { 0, 0, 10, 3 }, { 10, 0, 12, 3 } }, { { 0, 0, 10, 3 }, { 0, 0, 2, 3 } } },
    };
    for (const Case& c : cases) {
        CoordsBuffer buffer;
        coords::addRepeatedRects(buffer, c.dest, src, EVERYWHERE);
        const auto vertices = quads(buffer.getVertexArray());
        const auto textureCoords = quads(buffer.getTextureCoordArray());
        ASSERT_EQ(vertices.size(), c.vertices.size()) << c.dest;
        ASSERT_EQ(textureCoords.size(), c.textureCoords.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_EQ(vertices[i].x1, c.vertices[i].x1);
            EXPECT_EQ(vertices[i].y1, c.vertices[i].y1);
            EXPECT_EQ(vertices[i].x2, c.vertices[i].x2);
            EXPECT_EQ(vertices[i].y2, c.vertices[i].y2);
            EXPECT_EQ(textureCoords[i].x2, c.textureCoords[i].x2);
            EXPECT_EQ(textureCoords[i].y2, c.textureCoords[i].y2);
        }
    }

    CoordsBuffer invalid;
    coords::addRepeatedRects(invalid, Rect(), src, EVERYWHERE);
    coords::addRepeatedRects(invalid, Rect(0, 0, 5, 5), Rect(), EVERYWHERE);
    coords::addRepeatedRects(invalid, Rect(0, 0, 5, 5), src, Rect());
    coords::addRepeatedRects(invalid, Rect(0, 0, 5, 5), src, Rect(5, 0, 10, 10));
    EXPECT_EQ(invalid.getVertexCount(), 0);
}

// A view that cuts the destination keeps the tiles that meet it, whole and in their places
// on the grid laid from the destination's corner, and drops the others.
TEST(CoordsShapes, RepeatedRectanglesKeepOnlyTheTilesMeetingTheView)
{
    const Rect src(4, 2, 10, 10);
    CoordsBuffer buffer;
    coords::addRepeatedRects(buffer, Rect(5, 5, 45, 25), src, edges(16, 14, 26, 40));
    const auto vertices = quads(buffer.getVertexArray());
    const std::vector<std::vector<float>> expected{ { 15, 5, 25, 15 }, { 25, 5, 35, 15 }, { 15, 15, 25, 25 }, { 25, 15, 35, 25 },
        { 15, 25, 25, 30 }, { 25, 25, 35, 30 } };
    ASSERT_EQ(vertices.size(), expected.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ((std::vector<float>{ vertices[i].x1, vertices[i].y1, vertices[i].x2, vertices[i].y2 }), expected[i]) << "tile " << i;
    // The last row is cut at the destination's bottom, its texture coordinates with it.
    const auto texels = quads(buffer.getTextureCoordArray());
    ASSERT_EQ(texels.size(), expected.size());
    EXPECT_EQ(texels.back().y1, 2);
    EXPECT_EQ(texels.back().y2, 7);
}

// Destinations grown tenfold up to the whole of int's range, tiles down to one pixel, views
// of a surface, of clip rectangles poking out of it, of one pixel and at both ends of the
// range: the tiles added are bounded by the cells of what can be seen (one more per edge),
// they are those of the whole tiling that meet the view, and a destination that lies in the
// view keeps every tile. The bound is asserted first, before anything else looks at a case.
TEST(CoordsShapes, RepeatedRectanglesCostWhatCanBeSeenWhateverTheDestinationsSize)
{
    const Size tiles[] = { Size(64, 48), Size(10, 10), Size(7, 3), Size(1, 1) };
    const Rect views[] = { Rect(0, 0, 120, 90), Rect(37, -20, 50, 300), Rect(100, 80, 1, 1),
        Rect::fromEdges(INT_MIN, INT_MIN, INT_MIN + 99, INT_MIN + 99), Rect(INT_MAX - 63, INT_MAX - 63, 64, 64) };
    std::vector<int64_t> extents;
    for (int64_t extent = 1; extent <= 1'000'000'000; extent *= 10)
        extents.push_back(extent);
    extents.push_back(int64_t{ 1 } << 32);
    // Destinations of an extent: grown from a corner, centred on the surface, from the low end
    // of the range, and a 300-pixel wide list that grows tall.
    const auto destinations = [](int64_t extent) {
        return std::vector<Rect>{ Rect::fromEdgesClamped(3, -5, 3 + extent - 1, -5 + extent - 1),
            Rect::fromEdgesClamped(100 - extent / 2, 80 - extent / 2, 100 - extent / 2 + extent - 1, 80 - extent / 2 + extent - 1),
            Rect::fromEdgesClamped(INT_MIN, INT_MIN, int64_t{ INT_MIN } + extent - 1, int64_t{ INT_MIN } + extent - 1),
            Rect::fromEdgesClamped(0, -extent / 2, 299, -extent / 2 + extent - 1) };
    };
    int checked = 0;
    for (const Size& tile : tiles)
        for (const Rect& view : views)
            for (const int64_t extent : extents)
                for (const Rect& dest : destinations(extent)) {
                    SCOPED_TRACE(testing::Message() << "tile " << tile.width() << "x" << tile.height() << ", view " << view << ", dest " << dest);
                    const Rect src(3, 1, tile.width(), tile.height());
                    CoordsBuffer buffer;
                    coords::addRepeatedRects(buffer, dest, src, view);
                    ASSERT_EQ(buffer.getVertexCount() % 6, 0);
                    ASSERT_EQ(buffer.getTextureCoordArray().size(), buffer.getVertexArray().size());
                    const int64_t added = buffer.getVertexCount() / 6;
                    const Rect seen = dest.intersection(view);
                    const int64_t bound = seen.isValid() ? tilingtest::cellsSeen(int64_t{ seen.right() } - seen.left() + 1, int64_t{ seen.bottom() } - seen.top() + 1, tile) : 0;
                    ASSERT_LE(added, bound);

                    const double whole = tilingtest::wholeTiling(dest, tile);
                    if (seen == dest) {
                        EXPECT_EQ(double(added), whole);
                    }
                    if (whole <= 20'000) {
                        const CoordsBuffer plain = tilingtest::plainTiling(dest, src, view);
                        EXPECT_EQ(buffer.getVertexArray(), plain.getVertexArray());
                        EXPECT_EQ(buffer.getTextureCoordArray(), plain.getTextureCoordArray());
                    }
                    // Near the origin floats hold the pixels exactly: the tiles cover what is
                    // seen of the destination once, row by row, each on the grid and inside it.
                    if (seen.isValid() && std::abs(int64_t{ view.left() }) < (1 << 20) && std::abs(int64_t{ view.top() }) < (1 << 20)) {
                        int64_t covered = 0;
                        const auto& v = buffer.getVertexArray();
                        const auto& t = buffer.getTextureCoordArray();
                        float lastX = -INFINITY, lastY = -INFINITY;
                        for (size_t i = 0; i < v.size(); i += 12) {
                            const Rect placed = Rect::fromEdges(int(v[i]), int(v[i + 1]), int(v[i + 10]) - 1, int(v[i + 11]) - 1);
                            ASSERT_TRUE(placed.intersects(seen)) << placed;
                            EXPECT_EQ(placed.intersection(dest), placed);
                            EXPECT_EQ((int64_t{ placed.left() } - dest.left()) % tile.width(), 0) << placed;
                            EXPECT_EQ((int64_t{ placed.top() } - dest.top()) % tile.height(), 0) << placed;
                            EXPECT_TRUE(v[i + 1] > lastY || (v[i + 1] == lastY && v[i] > lastX)) << placed;
                            lastX = v[i], lastY = v[i + 1];
                            EXPECT_EQ(Rect::fromEdges(int(t[i]), int(t[i + 1]), int(t[i + 10]) - 1, int(t[i + 11]) - 1), Rect(3, 1, placed.width(), placed.height()));
                            const Rect part = placed.intersection(seen);
                            covered += int64_t{ part.width() } * part.height();
                        }
                        EXPECT_EQ(covered, int64_t{ seen.width() } * seen.height());
                    }
                    ++checked;
                }
    EXPECT_EQ(checked, 4 * 5 * 11 * 4);
}

TEST(CoordsShapes, BoundingRectangleStripsCoverTheOutlineOnce)
{
    for (const int width : { 1, 2, 3 }) {
        CoordsBuffer buffer;
        coords::addBoundingRect(buffer, edges(0, 0, 9, 9), width);
        ASSERT_EQ(buffer.getVertexCount(), 24);
        EXPECT_TRUE(buffer.getTextureCoordArray().empty());

        int covered[10][10] = {};
        for (const Quad& q : quads(buffer.getVertexArray())) {
            for (int y = static_cast<int>(q.y1); y < static_cast<int>(q.y2); ++y)
                for (int x = static_cast<int>(q.x1); x < static_cast<int>(q.x2); ++x)
                    ++covered[y][x];
        }
        int outline = 0;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool onOutline = x < width || y < width || x >= 10 - width || y >= 10 - width;
                EXPECT_EQ(covered[y][x], onOutline ? 1 : 0) << "pixel " << x << "," << y << " width " << width;
                outline += covered[y][x];
            }
        }
        EXPECT_EQ(outline, 100 - (10 - 2 * width) * (10 - 2 * width));
    }
}

TEST(CoordsShapes, DrawMethodsBecomeTheirVertices)
{
    CoordsBuffer buffer;
    DrawMethod triangle;
    triangle.type = DrawMethod::TRIANGLE;
    triangle.a = Point(1, 2);
    triangle.b = Point(30, 4);
    triangle.c = Point(5, 60);
    coords::add(buffer, triangle);
    EXPECT_EQ(buffer.getVertexArray(), (std::vector<float>{ 1, 2, 30, 4, 5, 60 }));
    EXPECT_TRUE(buffer.getTextureCoordArray().empty());

    DrawMethod textured;
    textured.dest = Rect(10, 10, 4, 4);
    textured.src = Rect(2, 2, 4, 4);
    coords::add(buffer, textured);
    EXPECT_EQ(buffer.getVertexCount(), 9);
    EXPECT_EQ(buffer.getTextureCoordArray().size(), 12u);
}

TEST(RendererMatrices, OrthographicProjectionMapsPixelsToClipSpace)
{
    const Matrix3 projection = makeOrthoProjection(Size(800, 600));
    const auto [x0, y0] = apply(projection, 0, 0);
    EXPECT_FLOAT_EQ(x0, -1.f);
    EXPECT_FLOAT_EQ(y0, 1.f);
    const auto [x1, y1] = apply(projection, 800, 600);
    EXPECT_FLOAT_EQ(x1, 1.f);
    EXPECT_FLOAT_EQ(y1, -1.f);
    const auto [xc, yc] = apply(projection, 400, 300);
    EXPECT_NEAR(xc, 0.f, 1e-6);
    EXPECT_NEAR(yc, 0.f, 1e-6);
}

TEST(RendererMatrices, ProductAppliesTheRightOperandAfterTheLeft)
{
    // Translate by (10, 0), then rotate a quarter turn about the origin.
    const Matrix3 m = transforms::translation(10, 0) * transforms::rotation(static_cast<float>(M_PI / 2));
    const auto [x, y] = apply(m, 1, 0);
    EXPECT_NEAR(x, 0.f, 1e-4);
    EXPECT_NEAR(y, 11.f, 1e-4);

    const Matrix3 scaled = transforms::scale(2.f) * transforms::translation(3, 4);
    const auto [sx, sy] = apply(scaled, 1, 1);
    EXPECT_FLOAT_EQ(sx, 5.f);
    EXPECT_FLOAT_EQ(sy, 6.f);
}

TEST(RendererMatrices, IdentityHashIsTheDefaultMatrixHash)
{
    EXPECT_EQ(transforms::identityHash(), Matrix3().hash());
    EXPECT_NE(transforms::translation(1, 0).hash(), transforms::identityHash());
    // A zero of either sign hashes alike, so a product that yields -0 still equals the identity.
    const Matrix3 negativeZeros(1.f, -0.f, 0.f, -0.f, 1.f, -0.f, 0.f, 0.f, 1.f);
    EXPECT_EQ(negativeZeros.hash(), transforms::identityHash());
}

TEST(DrawHash, KnownValues)
{
    // 64-bit FNV-1a of the little-endian bytes.
    EXPECT_EQ(stdext::fnvHash(0.f), 0x4d25767f9dce13f5ULL);
    EXPECT_EQ(stdext::fnvHash(-0.f), 0x4d25767f9dce13f5ULL);
    EXPECT_EQ(stdext::fnvHash(uint32_t{ 0x8006 }), 0x61ed9e716561f053ULL);
    EXPECT_EQ(stdext::fnvHash(uint16_t{ 3 }), 0x835ee07b4ee5316ULL);

    uint64_t seed = 0;
    stdext::hashCombine(seed, uint32_t{ 0x8006 });
    EXPECT_EQ(seed, 0x61ed9e7203996a0cULL);

    EXPECT_EQ(stdext::pointHash(10, 20), 0x11839ff91fULL);
    EXPECT_EQ(stdext::pointHash(-3, 7), 0xffffffe813600215ULL);
    // The products wrap as 32-bit integers.
    EXPECT_EQ(stdext::pointHash(100000, -5), 0x2c04dd411fccULL);
}
