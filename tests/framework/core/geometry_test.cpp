/*
 * Exercises the point, size and rectangle templates, the clamped sums, the 3x3 matrix and the
 * vertex buffer, comparing results with hand-worked numbers or with 64-bit arithmetic. The range
 * tests go through forExtremeRects, which passes a rectangle together with its four edges as
 * int64_t, so a check can work out the expected edges without overflow and then narrow them with
 * held() or test them with fits(). Rectangles keep inclusive edges: a width is right - left + 1,
 * and the buffer adds one to reach the outer corner. The tests share constants and helpers but no
 * mutable state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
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
    // A default size is -1 by -1, so it can be told from a real 0 by 0 size, while a default point
    // is the origin.
    EXPECT_EQ(TSize<int>(), TSize<int>(-1, -1));
    EXPECT_EQ(TSize<int>(5), TSize<int>(5, 5));
    TSize<float> size(1.5f, 2.f);
    size.setHeight(4.f);
    EXPECT_EQ(size, TSize<float>(1.5f, 4.f));
    TPoint<float> point(1.f, 2.f);
    point.setY(-3.f);
    EXPECT_EQ(point, TPoint<float>(1.f, -3.f));
    const TRect<int> rect;
    // Left and top start at 0, right and bottom at -1, which makes the width -1 - 0 + 1 = 0.
    EXPECT_EQ(rect.right(), -1);
    EXPECT_EQ(rect.bottom(), -1);
    EXPECT_TRUE(rect.isNull());
}

TEST(Rect, EdgesAreInclusive)
{
    const TRect<int> rect(10, 20, 5, 3);
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    // The right edge is the last column inside: 10 + 5 - 1 = 14, and the bottom is 20 + 3 - 1 =
    // 22.
    EXPECT_EQ(rect.right(), 14);
    EXPECT_EQ(rect.bottom(), 22);
    EXPECT_EQ(rect.width(), 5);
    EXPECT_EQ(rect.height(), 3);
    EXPECT_EQ(rect.size(), TSize<int>(5, 3));
    EXPECT_TRUE(rect.isValid());

    // Zero extents put the far edges at 0 + 0 - 1 = -1, the same edges a default rectangle has, so
    // this one is null too.
    const TRect<int> empty(0, 0, 0, 0);
    EXPECT_EQ(empty.right(), -1);
    EXPECT_EQ(empty.bottom(), -1);
    EXPECT_TRUE(empty.isNull());
    EXPECT_FALSE(empty.isValid());

    TRect<int> resized(3, 4, 1, 1);
    // The setters move the far edge and leave left and top in place.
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
    // Integer division truncates: 3 / 2 = 1 and -3 / 2 = -1. A right shift would round the
    // negative centre down to -2.
    EXPECT_EQ(rect.center(), TPoint<int>(1, -1));
}

TEST(Rect, IntersectsIncludesSharedEdges)
{
    const TRect<int> left(0, 0, 10, 10);
    // The first rectangle ends at column 9 and the second starts at 10, so they touch without
    // sharing a pixel. One more column of width, as in the next check, makes column 10 common to
    // both.
    EXPECT_FALSE(left.intersects(TRect<int>(10, 0, 10, 10)));
    EXPECT_TRUE(TRect<int>(0, 0, 11, 10).intersects(TRect<int>(10, 0, 10, 10)));
    EXPECT_FALSE(left.intersects(TRect<int>(0, 10, 10, 10)));
    EXPECT_TRUE(left.intersects(TRect<int>(9, 9, 1, 1)));
    EXPECT_TRUE(TRect<int>(9, 9, 1, 1).intersects(left));
}

TEST(Rect, BindMovesInsideKeepingTheSize)
{
    const TRect<int> area(0, 0, 100, 100);

    // Covers 90 to 139 on both axes; the area ends at 99, so it moves by 99 - 139 = -40 and starts
    // at 50.
    TRect<int> rect(90, 90, 50, 50);
    rect.bind(area);
    EXPECT_EQ(rect, TRect<int>(50, 50, 50, 50));

    rect = TRect<int>(-20, -30, 10, 10);
    rect.bind(area);
    EXPECT_EQ(rect, TRect<int>(0, 0, 10, 10));

    // The far edge is fitted first, 30..229 to -100..99, and the near edge after it, giving
    // 0..199. The later step wins, which is why an oversized rectangle lines up with the left
    // side.
    rect = TRect<int>(30, 5, 200, 10);
    rect.bind(area);
    EXPECT_EQ(rect, TRect<int>(0, 5, 200, 10)) << "too wide: aligned left, overhanging right";

    // A null area has nothing to bind to, and a null rectangle has no extent to place; in both
    // cases bind() must leave its object as it was.
    rect = TRect<int>(150, 150, 10, 10);
    rect.bind(TRect<int>());
    EXPECT_EQ(rect, TRect<int>(150, 150, 10, 10));
    TRect<int> null;
    null.bind(area);
    EXPECT_EQ(null, TRect<int>());
}

TEST(Geometry, StreamForms)
{
    // The text form holds x, y, width and height, not the far edges, and any run of blanks
    // separates the numbers.
    std::istringstream in("1 2 30 40  5 6  -7 8");
    TRect<int> rect;
    TSize<int> size;
    TPoint<int> point;
    in >> rect >> size >> point;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(rect, TRect<int>(1, 2, 30, 40));
    EXPECT_EQ(size, TSize<int>(5, 6));
    EXPECT_EQ(point, TPoint<int>(-7, 8));

    // Two numbers parse before the x stops the read. The target must still keep all its old
    // values, so the reader may assign only after the last number has been read.
    std::istringstream broken("1 2 x 4");
    TRect<int> kept(9, 9, 9, 9);
    broken >> kept;
    EXPECT_TRUE(broken.fail());
    EXPECT_EQ(kept, TRect<int>(9, 9, 9, 9));

    std::ostringstream out;
    out << TRect<int>(1, 2, 30, 40) << '|' << TSize<int>(5, 6) << '|' << TPoint<int>(-7, 8);
    EXPECT_EQ(out.str(), "1 2 30 40|5 6|-7 8");
}

// Coordinates near the ends of int's range, where layouts leave widgets that huge lengths pushed
// far out, and the values either side of the usual ones.
const int64_t EXTREMES[] = { INT_MIN, INT_MIN + 1, -(int64_t{ 1 } << 31) + 9, -(1 << 24), -2, -1, 0, 1, 2, 1 << 24, INT_MAX - 9, INT_MAX - 1, INT_MAX };

// The expected result after saturation. It stays an int64_t so that callers compare before
// narrowing: INT_MAX + 1 comes back as INT_MAX.
int64_t held(int64_t value) { return std::clamp<int64_t>(value, INT_MIN, INT_MAX); }
bool fits(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// Every rectangle whose edges are extremes; the y axis takes the x edges in another order, so
// both axes meet each pair.
template<typename Check>
void forExtremeRects(Check&& check)
{
    constexpr size_t n = std::size(EXTREMES);
    // Thirteen extremes give 13 * 13 = 169 calls. The edges come in any order, so many rectangles
    // have right < left and a check has to hold for those as well.
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) {
            // Adding a constant modulo n only permutes the indices, so no pair is lost on the y
            // axis. For a = b = 0 the x edges are both INT_MIN, while the y edges are -1 and -(1
            // << 24).
            const int64_t l = EXTREMES[a], r = EXTREMES[b], t = EXTREMES[(a + 5) % n], bo = EXTREMES[(b + 3) % n];
            check(Rect::fromEdges(int(l), int(t), int(r), int(bo)), l, t, r, bo);
        }
}

// A move that keeps the size: exact where both edges still fit, else as far as the range allows,
// the far edge at its end.
void expectMovedKeepingSize(int64_t start, int64_t end, int64_t by, int movedStart, int movedEnd)
{
    // Subtracted in 64 bits, because the distance between two ints can exceed an int. A failure
    // here returns from this helper only, and the caller goes on.
    ASSERT_EQ(int64_t{ movedEnd } - movedStart, end - start);
    if (fits(start + by) && fits(end + by)) {
        EXPECT_EQ(movedStart, start + by);
        return;
    }
    // The cut move must go the requested way or stay put, and fall short of the request. Edges
    // 0..9 moved by INT_MAX shift by INT_MAX - 9, which brings the far edge exactly to INT_MAX.
    const int64_t shift = movedStart - start;
    EXPECT_TRUE(by > 0 ? shift >= 0 && shift < by : shift <= 0 && shift > by) << shift << " for " << by;
    // With inverted edges the start may be the one further out, so the larger or smaller of the
    // two is tested rather than always the end.
    EXPECT_EQ(by > 0 ? std::max(movedStart, movedEnd) : std::min(movedStart, movedEnd), by > 0 ? INT_MAX : INT_MIN);
}

TEST(Rect, ExtentsCentresAndEdgesFromSizesHoldAtTheIntRange)
{
    forExtremeRects([](const Rect& rect, int64_t l, int64_t t, int64_t r, int64_t b) {
        SCOPED_TRACE(testing::Message() << l << ' ' << t << ' ' << r << ' ' << b);
        // From INT_MIN to INT_MAX the true width is 2^32, which has to be reported as INT_MAX
        // instead of wrapping to 0.
        EXPECT_EQ(rect.width(), held(r - l + 1));
        EXPECT_EQ(rect.height(), held(b - t + 1));
        EXPECT_EQ(rect.size(), Size(int(held(r - l + 1)), int(held(b - t + 1))));
        // The edges are added before halving, which needs 64 bits: INT_MAX + INT_MAX overflows an
        // int although its half fits again.
        EXPECT_EQ(rect.center(), Point(int((l + r) / 2), int((t + b) / 2)));
        // Null needs both axes to be exactly one short. With l at INT_MIN the matching right edge
        // is no int, so no null rectangle exists there.
        EXPECT_EQ(rect.isNull(), r == l - 1 && b == t - 1);
        for (const int64_t extent : EXTREMES) {
            // The constructor takes extents, negative ones included, and clamps the far edge: left
            // 0 with extent INT_MIN would end at INT_MIN - 1 and is held at INT_MIN.
            EXPECT_EQ(Rect(int(l), int(t), int(extent), int(extent)), Rect::fromEdges(int(l), int(t), int(held(l + extent - 1)), int(held(t + extent - 1))));
            Rect resized = rect;
            resized.setWidth(int(extent));
            resized.setHeight(int(extent));
            EXPECT_EQ(resized, Rect::fromEdges(int(l), int(t), int(held(l + extent - 1)), int(held(t + extent - 1))));
        }
        // The text form writes what the reader reads back, where the reader can.
        std::ostringstream text;
        text << rect;
        // The text carries width and height, so the far edges can be rebuilt only where neither
        // extent was clamped.
        if (r - l + 1 == rect.width() && b - t + 1 == rect.height()) {
            Rect read;
            std::istringstream in(text.str());
            EXPECT_TRUE(in >> read);
            EXPECT_EQ(read, rect);
        }
    });
}

TEST(Rect, MovesKeepTheSizeAndStopAtTheIntRange)
{
    forExtremeRects([](const Rect& rect, int64_t l, int64_t t, int64_t r, int64_t b) {
        SCOPED_TRACE(testing::Message() << l << ' ' << t << ' ' << r << ' ' << b);
        // Some distances lie outside int. Going from INT_MAX to INT_MIN takes a move of
        // -UINT32_MAX, so translated() has to accept 64-bit arguments.
        for (const int64_t by : { int64_t{ INT_MIN } * 2, int64_t{ INT_MIN }, int64_t{ -10 }, int64_t{ 0 }, int64_t{ 7 }, int64_t{ INT_MAX }, int64_t{ UINT32_MAX } }) {
            // Opposite signs send the two axes towards opposite ends of the range in one call.
            const Rect moved = rect.translated(by, -by);
            expectMovedKeepingSize(l, r, by, moved.left(), moved.right());
            expectMovedKeepingSize(t, b, -by, moved.top(), moved.bottom());
        }
        for (const int64_t to : EXTREMES) {
            Rect moved = rect;
            // Moving to a position counts as a move by to - l. With edges 0..INT_MAX and a target
            // of 2 nothing can shift, so left stays at 0 instead of reaching 2.
            moved.moveTo(int(to), int(to));
            expectMovedKeepingSize(l, r, to - l, moved.left(), moved.right());
            expectMovedKeepingSize(t, b, to - t, moved.top(), moved.bottom());
            Rect far = rect;
            far.moveRight(int(to));
            far.moveBottom(int(to));
            expectMovedKeepingSize(l, r, to - r, far.left(), far.right());
            expectMovedKeepingSize(t, b, to - b, far.top(), far.bottom());
        }
    });
}

TEST(Rect, InsetsAndBindingHoldAtTheIntRange)
{
    forExtremeRects([](const Rect& rect, int64_t l, int64_t t, int64_t r, int64_t b) {
        SCOPED_TRACE(testing::Message() << l << ' ' << t << ' ' << r << ' ' << b);
        // A rectangle worked out in 64 bits, cut to this one.
        for (const int64_t by : { int64_t{ -3 }, int64_t{ INT_MAX } }) {
            // With by = -3 the left and right edges are cut, with INT_MAX the top. A top beyond
            // int's range is also greater than the bottom, so the narrowing below happens only to
            // values that fit.
            const int64_t cl = std::max(l - by, l), ct = std::max(t + by, t), cr = std::min(r + by, r), cb = std::min(b * 2, b);
            EXPECT_EQ(rect.intersection(l - by, t + by, r + by, b * 2), cl <= cr && ct <= cb ? Rect::fromEdges(int(cl), int(ct), int(cr), int(cb)) : Rect());
        }
        // Here each edge is clamped by itself, so the size may change, unlike in the moves above.
        EXPECT_EQ(Rect::fromEdgesClamped(l - r, t + b, r + r, b - t), Rect::fromEdges(int(held(l - r)), int(held(t + b)), int(held(r + r)), int(held(b - t))));
        for (const int64_t by : EXTREMES) {
            // The expected edges fit arguments given in the order top, right, bottom, left, with
            // negative insets growing the rectangle; expanded() takes the same order with the
            // signs turned round.
            EXPECT_EQ(rect.inset(by, -by, by, -by), Rect::fromEdges(int(held(l - by)), int(held(t + by)), int(held(r + by)), int(held(b - by))));
            EXPECT_EQ(rect.expanded(by, by, -by, -by), Rect::fromEdges(int(held(l + by)), int(held(t - by)), int(held(r + by)), int(held(b - by))));
        }
        // Bound into each extreme rectangle: the steps in 64 bits where they end inside the range,
        // else still the same size.
        forExtremeRects([&](const Rect& area, int64_t al, int64_t at, int64_t ar, int64_t ab) {
            if (rect.isNull() || area.isNull())
                return;
            int64_t el = l, et = t, er = r, eb = b;
            // The far edges are pulled in first and the near edges pushed out afterwards, the same
            // order as in the small bind test. Swapping the steps would align oversized rectangles
            // to the right and bottom.
            if (ar < er)
                el += ar - er, er = ar;
            if (ab < eb)
                et += ab - eb, eb = ab;
            if (el < al)
                er += al - el, el = al;
            if (et < at)
                eb += at - et, et = at;
            Rect bound = rect;
            bound.bind(area);
            ASSERT_EQ(int64_t{ bound.right() } - bound.left(), r - l);
            ASSERT_EQ(int64_t{ bound.bottom() } - bound.top(), b - t);
            // INT_MIN..INT_MAX bound into 0..2 would end at 2^32 - 1, so its position has no exact
            // answer and the size checks above have to do.
            if (fits(el) && fits(er) && fits(et) && fits(eb)) {
                EXPECT_EQ(bound, Rect::fromEdges(int(el), int(et), int(er), int(eb))) << "in " << area;
            }
        });
    });
}

TEST(Rect, FloatRectanglesComputeAsWritten)
{
    RectF rect(0.5f, 1.25f, 2.f, 3.f);
    // The inclusive edge applies to floats as well: 0.5 + 2 - 1 = 1.5.
    EXPECT_EQ(rect.right(), 1.5f);
    EXPECT_EQ(rect.width(), 2.f);
    // Floats are not clamped to int's range, and at 1e30 the old 0.5 is lost in rounding.
    rect.translate(1e30f, -0.25f);
    EXPECT_EQ(rect.left(), 1e30f);
    EXPECT_EQ(rect.top(), 1.f);
    EXPECT_EQ(RectF(0, 0, 4, 4).inset(1, 1, 1, 1), RectF::fromEdges(1, 1, 2, 2));
}

TEST(SaturatedSum, SumsAndContentExtentsHoldAtTheIntRange)
{
    for (const int64_t a : EXTREMES)
        for (const int64_t b : EXTREMES) {
            EXPECT_EQ(sumClamped(int(a), int(b)), held(a + b));
            // Only the final total may be clamped. For a = 1 and b = INT_MAX the sum is 2;
            // clamping after each term would give INT_MAX, then 0, then 1.
            EXPECT_EQ(sumClamped(int(a), int(b), -int64_t{ b }, int(a)), held(a + b - b + a));
            // The total is -b, so b = INT_MIN gives 2^31 and is held at INT_MAX.
            EXPECT_EQ(lessPaddings(int(a), int(b), int(a)), held(a - b - a));
        }
}

// The right and bottom corners lie one past the last pixel, also for the last pixel of the range.
TEST(CoordsBuffer, CornersOfRectanglesAtTheIntRange)
{
    forExtremeRects([](const Rect& rect, int64_t l, int64_t t, int64_t r, int64_t b) {
        CoordsBuffer buffer;
        buffer.addTexturedRect(rect, rect);
        // One is added in 64 bits before the conversion; for r = INT_MAX the corner is 2^31, which
        // a float holds exactly.
        const auto x1 = float(l), y1 = float(t), x2 = float(r + 1), y2 = float(b + 1);
        const std::vector<float> corners{ x1, y1, x2, y1, x1, y2, x1, y2, x2, y1, x2, y2 };
        EXPECT_EQ(buffer.getVertexArray(), corners);
        // Vertices are written for inverted rectangles too, but texture coordinates only for a
        // valid source.
        EXPECT_EQ(buffer.getTextureCoordArray(), rect.isValid() ? corners : std::vector<float>{});
    });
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
        // Each float is hashed by its own four bytes and folded into the seed in argument order;
        // the shifts of the running seed make that order count.
        const uint64_t h = stdext::hash_bytes(&value, sizeof(value));
        seed ^= h + 0x9E3779B9u + (seed << 6) + (seed >> 2);
    }
    const Matrix3 m(2, -1.5f, 0, 0.25f, 1, 3, 7, 8, 1);
    EXPECT_EQ(m.hash(), seed);
    EXPECT_NE(m.hash(), Matrix3().hash());
    // This matrix holds the same three ones and six zeros as the identity, so a combine that
    // ignored order would give equal hashes.
    EXPECT_NE(Matrix3(0, 1, 0, 1, 0, 0, 0, 0, 1).hash(), Matrix3().hash()) << "order matters";
}

TEST(Matrix3, NegativeZeroHashesAsZero)
{
    // -0.f equals 0.f but has another sign bit, so hashing the raw bytes would separate equal
    // matrices. Zeros must lose their sign before they are hashed.
    EXPECT_EQ(Matrix3(1, -0.f, 0, 0, 1, -0.f, -0.f, 0, 1).hash(), Matrix3().hash());
}

TEST(Matrix3, ProductIsRowByColumnWithAFreshHash)
{
    // The offset sits in the last row, so the left factor applies first: the translation is scaled
    // too, and 5 and 6 become 10 and 12.
    const Matrix3 translate(1, 0, 0, 0, 1, 0, 5, 6, 1);
    const Matrix3 scale(2, 0, 0, 0, 2, 0, 0, 0, 1);
    const Matrix3 product = translate * scale;
    const Matrix3 expected(2, 0, 0, 0, 2, 0, 10, 12, 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(product(i, j), expected(i, j)) << i << ',' << j;
    // The product must carry the hash of its own values, not one left over from a factor.
    EXPECT_EQ(product.hash(), expected.hash());
    EXPECT_EQ((Matrix3() * translate).hash(), translate.hash());

    const Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Matrix3 b(9, 8, 7, 6, 5, 4, 3, 2, 1);
    const Matrix3 ab = a * b;
    // Row 0 of a times column 0 of b: 1 * 9 + 2 * 6 + 3 * 3 = 30.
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
    // The corners are 10 + 32 = 42 and 20 + 16 = 36. The second triangle repeats the bottom-left
    // and top-right points of the first.
    EXPECT_EQ(buffer.getVertexArray(), (std::vector<float>{ 10, 20, 42, 20, 10, 36, 10, 36, 42, 20, 42, 36 }));
    EXPECT_EQ(buffer.getTextureCoordArray(), (std::vector<float>{ 64, 0, 96, 0, 64, 16, 64, 16, 96, 0, 96, 16 }));
    // Counts points, not floats: twelve floats make six vertices.
    EXPECT_EQ(buffer.getVertexCount(), 6);
}

TEST(CoordsBuffer, InvalidSourceAddsVerticesOnly)
{
    CoordsBuffer buffer;
    TRect<int> flipped(0, 0, 4, 4);
    flipped.setBottom(-5);
    // One source has no width and the other ends above its top. Both are skipped for texture
    // coordinates, while each destination still adds twelve floats.
    buffer.addTexturedRect(TRect<int>(0, 0, 4, 4), TRect<int>(3, 3, 0, 4));
    buffer.addTexturedRect(TRect<int>(0, 0, 4, 4), flipped);
    EXPECT_EQ(buffer.getVertexArray().size(), 24u);
    EXPECT_TRUE(buffer.getTextureCoordArray().empty());

    // A null destination has right + 1 = 0, so its corners coincide at the origin.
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
    // Five rectangles take 5 * 12 = 60 of the 64 floats. The sixth needs 72, so the room grows by
    // half, to 96.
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
    // One raw point plus the six of the rectangle.
    EXPECT_EQ(a.getVertexCount(), 7);
    EXPECT_EQ(a.getVertexArray()[0], 1.f);
    EXPECT_EQ(a.getVertexArray()[2], 0.f) << "appended points follow the raw ones";
    EXPECT_EQ(a.getTextureCoordArray().size(), 14u);

    // clear() empties the arrays but keeps their storage, so refilling to the same size needs no
    // allocation.
    const size_t room = a.getVertexArray().capacity();
    a.clear();
    EXPECT_EQ(a.getVertexCount(), 0);
    EXPECT_TRUE(a.getTextureCoordArray().empty());
    EXPECT_EQ(a.getVertexArray().capacity(), room);
}
