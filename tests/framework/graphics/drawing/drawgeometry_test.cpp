// The renderer's shapes, matrices and hash helpers, without OpenGL.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/coordsshapes.h"
#include "framework/graphics/drawing/drawhash.h"
#include "framework/graphics/drawing/transforms.h"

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
        coords::addRepeatedRects(buffer, c.dest, src);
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
    coords::addRepeatedRects(invalid, Rect(), src);
    coords::addRepeatedRects(invalid, Rect(0, 0, 5, 5), Rect());
    EXPECT_EQ(invalid.getVertexCount(), 0);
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
