#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "framework/core/coordsbuffer.h"
#include "framework/core/hash.h"
#include "framework/core/matrix.h"
#include "framework/core/rect.h"

namespace {

TEST(Geometry, DefaultsAndComponents)
{
    EXPECT_EQ(TPoint<int>(), TPoint<int>(0, 0));
    EXPECT_EQ(TSize<int>(), TSize<int>(-1, -1));
    EXPECT_EQ(TSize<int>(5), TSize<int>(5, 5));
    TSize<float> size(1.5f, 2.f);
    size.setHeight(4.f);
    EXPECT_EQ(size, TSize<float>(1.5f, 4.f));
    TPoint<float> point(1.f, 2.f);
    point.setY(-3.f);
    EXPECT_EQ(point, TPoint<float>(1.f, -3.f));
    const TRect<int> rect;
    EXPECT_EQ(rect.right(), -1);
    EXPECT_EQ(rect.bottom(), -1);
    EXPECT_TRUE(rect.isNull());
}

TEST(Rect, EdgesAreInclusive)
{
    const TRect<int> rect(10, 20, 5, 3);
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    EXPECT_EQ(rect.right(), 14);
    EXPECT_EQ(rect.bottom(), 22);
    EXPECT_EQ(rect.width(), 5);
    EXPECT_EQ(rect.height(), 3);
    EXPECT_EQ(rect.size(), TSize<int>(5, 3));
    EXPECT_TRUE(rect.isValid());

    const TRect<int> empty(0, 0, 0, 0);
    EXPECT_EQ(empty.right(), -1);
    EXPECT_EQ(empty.bottom(), -1);
    EXPECT_TRUE(empty.isNull());
    EXPECT_FALSE(empty.isValid());

    TRect<int> resized(3, 4, 1, 1);
    resized.setWidth(10);
    resized.setHeight(2);
    EXPECT_EQ(resized, TRect<int>(3, 4, 10, 2));
}

TEST(Rect, CenterRoundsTowardsZero)
{
    TRect<int> rect;
    rect.setLeft(0);
    rect.setRight(3);
    rect.setTop(-3);
    rect.setBottom(0);
    EXPECT_EQ(rect.center(), TPoint<int>(1, -1));
}

TEST(Rect, IntersectsIncludesSharedEdges)
{
    const TRect<int> left(0, 0, 10, 10);
    EXPECT_FALSE(left.intersects(TRect<int>(10, 0, 10, 10)));
    EXPECT_TRUE(TRect<int>(0, 0, 11, 10).intersects(TRect<int>(10, 0, 10, 10)));
    EXPECT_FALSE(left.intersects(TRect<int>(0, 10, 10, 10)));
    EXPECT_TRUE(left.intersects(TRect<int>(9, 9, 1, 1)));
    EXPECT_TRUE(TRect<int>(9, 9, 1, 1).intersects(left));
}

TEST(Rect, BindMovesInsideKeepingTheSize)
{
    const TRect<int> area(0, 0, 100, 100);

    TRect<int> rect(90, 90, 50, 50);
    rect.bind(area);
    EXPECT_EQ(rect, TRect<int>(50, 50, 50, 50));

    rect = TRect<int>(-20, -30, 10, 10);
    rect.bind(area);
    EXPECT_EQ(rect, TRect<int>(0, 0, 10, 10));

    rect = TRect<int>(30, 5, 200, 10);
    rect.bind(area);
    EXPECT_EQ(rect, TRect<int>(0, 5, 200, 10)) << "too wide: aligned left, overhanging right";

    rect = TRect<int>(150, 150, 10, 10);
    rect.bind(TRect<int>());
    EXPECT_EQ(rect, TRect<int>(150, 150, 10, 10));
    TRect<int> null;
    null.bind(area);
    EXPECT_EQ(null, TRect<int>());
}

TEST(Geometry, StreamForms)
{
    std::istringstream in("1 2 30 40  5 6  -7 8");
    TRect<int> rect;
    TSize<int> size;
    TPoint<int> point;
    in >> rect >> size >> point;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(rect, TRect<int>(1, 2, 30, 40));
    EXPECT_EQ(size, TSize<int>(5, 6));
    EXPECT_EQ(point, TPoint<int>(-7, 8));

    std::istringstream broken("1 2 x 4");
    TRect<int> kept(9, 9, 9, 9);
    broken >> kept;
    EXPECT_TRUE(broken.fail());
    EXPECT_EQ(kept, TRect<int>(9, 9, 9, 9));

    std::ostringstream out;
    out << TRect<int>(1, 2, 30, 40) << '|' << TSize<int>(5, 6) << '|' << TPoint<int>(-7, 8);
    EXPECT_EQ(out.str(), "1 2 30 40|5 6|-7 8");
}

TEST(Matrix3, DefaultIsTheIdentity)
{
    const Matrix3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m(i, j), i == j ? 1.f : 0.f);
    EXPECT_EQ(m.hash(), Matrix3(1, 0, 0, 0, 1, 0, 0, 0, 1).hash());
    // Worked out independently of this code base.
    EXPECT_EQ(m.hash(), 0xFAA7C3620757880CULL);
}

TEST(Matrix3, HashFollowsTheCombineRule)
{
    const float values[9] = { 2, -1.5f, 0, 0.25f, 1, 3, 7, 8, 1 };
    uint64_t seed = 0;
    for (const float value : values) {
        const uint64_t h = stdext::hash_bytes(&value, sizeof(value));
        seed ^= h + 0x9E3779B9u + (seed << 6) + (seed >> 2);
    }
    const Matrix3 m(2, -1.5f, 0, 0.25f, 1, 3, 7, 8, 1);
    EXPECT_EQ(m.hash(), seed);
    EXPECT_NE(m.hash(), Matrix3().hash());
    EXPECT_NE(Matrix3(0, 1, 0, 1, 0, 0, 0, 0, 1).hash(), Matrix3().hash()) << "order matters";
}

TEST(Matrix3, NegativeZeroHashesAsZero)
{
    EXPECT_EQ(Matrix3(1, -0.f, 0, 0, 1, -0.f, -0.f, 0, 1).hash(), Matrix3().hash());
}

TEST(Matrix3, ProductIsRowByColumnWithAFreshHash)
{
    const Matrix3 translate(1, 0, 0, 0, 1, 0, 5, 6, 1);
    const Matrix3 scale(2, 0, 0, 0, 2, 0, 0, 0, 1);
    const Matrix3 product = translate * scale;
    const Matrix3 expected(2, 0, 0, 0, 2, 0, 10, 12, 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(product(i, j), expected(i, j)) << i << ',' << j;
    EXPECT_EQ(product.hash(), expected.hash());
    EXPECT_EQ((Matrix3() * translate).hash(), translate.hash());

    const Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Matrix3 b(9, 8, 7, 6, 5, 4, 3, 2, 1);
    const Matrix3 ab = a * b;
    EXPECT_EQ(ab(0, 0), 30.f);
    EXPECT_EQ(ab(1, 2), 4 * 7 + 5 * 4 + 6 * 1.f);
    EXPECT_EQ(ab(2, 1), 7 * 8 + 8 * 5 + 9 * 2.f);
}

TEST(CoordsBuffer, TexturedRectGivesTwoTrianglesOfOuterCorners)
{
    CoordsBuffer buffer;
    const TRect<int> dest(10, 20, 32, 16);
    const TRect<int> src(64, 0, 32, 16);
    buffer.addTexturedRect(dest, src);
    EXPECT_EQ(buffer.getVertexArray(), (std::vector<float>{ 10, 20, 42, 20, 10, 36, 10, 36, 42, 20, 42, 36 }));
    EXPECT_EQ(buffer.getTextureCoordArray(), (std::vector<float>{ 64, 0, 96, 0, 64, 16, 64, 16, 96, 0, 96, 16 }));
    EXPECT_EQ(buffer.getVertexCount(), 6);
}

TEST(CoordsBuffer, InvalidSourceAddsVerticesOnly)
{
    CoordsBuffer buffer;
    TRect<int> flipped(0, 0, 4, 4);
    flipped.setBottom(-5);
    buffer.addTexturedRect(TRect<int>(0, 0, 4, 4), TRect<int>(3, 3, 0, 4));
    buffer.addTexturedRect(TRect<int>(0, 0, 4, 4), flipped);
    EXPECT_EQ(buffer.getVertexArray().size(), 24u);
    EXPECT_TRUE(buffer.getTextureCoordArray().empty());

    buffer.addTexturedRect(TRect<int>(), TRect<int>(7, 8, 1, 1));
    const std::vector<float> nullDest(buffer.getVertexArray().begin() + 24, buffer.getVertexArray().end());
    EXPECT_EQ(nullDest, (std::vector<float>(12, 0.f))) << "a null dest still adds six points at its corner";
    EXPECT_EQ(buffer.getTextureCoordArray(), (std::vector<float>{ 7, 8, 8, 8, 7, 9, 7, 9, 8, 8, 8, 9 }));
}

TEST(CoordsBuffer, ArraysStartWithRoomForFiveRectsAndGrowByHalf)
{
    CoordsBuffer buffer;
    EXPECT_EQ(buffer.getVertexArray().capacity(), 64u);
    EXPECT_EQ(buffer.getTextureCoordArray().capacity(), 64u);
    const TRect<int> rect(0, 0, 1, 1);
    for (int i = 0; i < 5; ++i)
        buffer.addTexturedRect(rect, rect);
    EXPECT_EQ(buffer.getVertexArray().capacity(), 64u);
    buffer.addTexturedRect(rect, rect);
    EXPECT_EQ(buffer.getVertexArray().capacity(), 96u);
    EXPECT_EQ(buffer.getTextureCoordArray().capacity(), 96u);
    EXPECT_EQ(buffer.getVertexCount(), 36);
}

} // namespace

TEST(CoordsBuffer, RawPointsAppendAndClearKeepRoom)
{
    CoordsBuffer a;
    a.addVertex(1, 2);
    a.addTextureCoord(3, 4);
    CoordsBuffer b;
    b.addTexturedRect(TRect<int>(0, 0, 2, 2), TRect<int>(0, 0, 2, 2));
    a.append(b);
    EXPECT_EQ(a.getVertexCount(), 7);
    EXPECT_EQ(a.getVertexArray()[0], 1.f);
    EXPECT_EQ(a.getVertexArray()[2], 0.f) << "appended points follow the raw ones";
    EXPECT_EQ(a.getTextureCoordArray().size(), 14u);

    const size_t room = a.getVertexArray().capacity();
    a.clear();
    EXPECT_EQ(a.getVertexCount(), 0);
    EXPECT_TRUE(a.getTextureCoordArray().empty());
    EXPECT_EQ(a.getVertexArray().capacity(), room);
}
