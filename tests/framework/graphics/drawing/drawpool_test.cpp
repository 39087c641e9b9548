// Recording, batching and the frame hand-over of a draw pool, without OpenGL: the pools
// here have no framebuffer and the textures no OpenGL object.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/tilingtestsupport.h"

namespace {

const Rect SOURCE(0, 0, 8, 8);

size_t vertexFloats(const DrawObject& object)
{
    return object.coords ? object.coords->getVertexArray().size() : 0;
}

void drawTextured(DrawPool& pool, const TexturePtr& texture, const Rect& dest, const Color& color = Color::white)
{
    DrawMethod method;
    method.dest = dest;
    method.src = SOURCE;
    pool.add(color, texture, method);
}

void drawFilled(DrawPool& pool, const Rect& dest, const Color& color)
{
    DrawMethod method;
    method.dest = dest;
    pool.add(color, nullptr, method);
}

// The points of rectangles as a buffer of their own would hold them.
std::vector<float> pointsOf(std::initializer_list<Rect> rects, bool textured = false)
{
    CoordsBuffer buffer;
    for (const Rect& rect : rects)
        buffer.addTexturedRect(rect, textured ? SOURCE : Rect());
    return textured ? buffer.getTextureCoordArray() : buffer.getVertexArray();
}

std::vector<float> vertices(const DrawObject& object)
{
    const auto points = object.coords->getVertexArray();
    return { points.begin(), points.end() };
}

// Every vertex or texture coordinate of the frame being recorded, in draw order.
std::vector<float> framePoints(const DrawPool& pool, bool texels)
{
    std::vector<float> points;
    for (int order = FIRST; order < LAST_DRAW_ORDER; ++order)
        for (const DrawObject& object : pool.getObjects(static_cast<DrawOrder>(order)))
            if (object.coords) {
                const auto part = texels ? object.coords->getTextureCoordArray() : object.coords->getVertexArray();
                points.insert(points.end(), part.begin(), part.end());
            }
    return points;
}

// Where a point lands as the shaders compute it: the stored rows are read transposed.
std::pair<double, double> landing(const Matrix3& m, double x, double y)
{
    return { x * m(0, 0) + y * m(1, 0) + m(2, 0), x * m(0, 1) + y * m(1, 1) + m(2, 1) };
}

} // namespace

TEST(DrawPoolBatching, EqualStatesShareAnObjectAndAColourChangeStartsANewOne)
{
    DrawPool pool(DrawPoolType::FOREGROUND);
    const auto texture = std::make_shared<Texture>();
    drawTextured(pool, texture, Rect(0, 0, 8, 8));
    drawTextured(pool, texture, Rect(20, 5, 8, 8));

    const auto& objects = pool.getObjects(FIRST);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(vertexFloats(objects[0]), 24u);
    EXPECT_EQ(objects[0].coords->getTextureCoordArray().size(), 24u);
    // Not uploaded yet: the state keeps the texture so that the replay can create it.
    EXPECT_EQ(objects[0].state.texture, texture);

    drawTextured(pool, texture, Rect(40, 5, 8, 8), Color::red);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1].state.color.rgba(), Color::red.rgba());
    EXPECT_NE(objects[0].state.hash, objects[1].state.hash);

    // Another texture is another state too.
    drawTextured(pool, std::make_shared<Texture>(), Rect(60, 5, 8, 8), Color::red);
    EXPECT_EQ(objects.size(), 3u);
}

TEST(DrawPoolBatching, GroupingPoolsMergeEqualStatesAcrossTheFrame)
{
    struct Case
    {
        DrawPoolType type;
        std::vector<size_t> floatsPerObject;
    };
    const std::vector<Case> cases{
        { DrawPoolType::CREATURE_INFORMATION, { 24, 12 } },
        { DrawPoolType::FOREGROUND_MAP, { 24, 12 } },
        { DrawPoolType::MAP, { 12, 12, 12 } },
        { DrawPoolType::LIGHT, { 12, 12, 12 } },
    };
    for (const Case& c : cases) {
        DrawPool pool(c.type);
        drawFilled(pool, Rect(0, 0, 4, 4), Color::red);
        drawFilled(pool, Rect(10, 0, 4, 4), Color::blue);
        drawFilled(pool, Rect(20, 0, 4, 4), Color::red);
        const auto& objects = pool.getObjects(FIRST);
        ASSERT_EQ(objects.size(), c.floatsPerObject.size()) << int(c.type);
        for (size_t i = 0; i < objects.size(); ++i)
            EXPECT_EQ(vertexFloats(objects[i]), c.floatsPerObject[i]) << int(c.type) << " object " << i;
    }
}

TEST(DrawPoolBatching, ClipRectanglesOfOneCornerButAnotherSizeAreDifferentStates)
{
    DrawPool pool(DrawPoolType::LIGHT);
    pool.setClipRect(Rect(10, 10, 50, 50));
    drawFilled(pool, Rect(0, 0, 100, 100), Color::red);
    pool.setClipRect(Rect(10, 10, 80, 80));
    drawFilled(pool, Rect(0, 0, 100, 100), Color::red);

    const auto& objects = pool.getObjects(FIRST);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].state.clipRect, Rect(10, 10, 50, 50));
    EXPECT_EQ(objects[1].state.clipRect, Rect(10, 10, 80, 80));
}

TEST(DrawPoolBatching, TexturedDrawingNeedsASourceOrPreparedCoordinates)
{
    DrawPool pool(DrawPoolType::LIGHT);
    const auto texture = std::make_shared<Texture>();
    pool.setOpacity(0.5f, true);
    DrawMethod method;
    method.dest = Rect(0, 0, 8, 8);
    pool.add(Color::white, texture, method);
    EXPECT_TRUE(pool.getObjects(FIRST).empty());
    // Dropped, yet the one-shot opacity is spent.
    EXPECT_FLOAT_EQ(pool.getOpacity(), 1.f);

    pool.add(Color::white, texture, method, std::make_shared<CoordsBuffer>());
    EXPECT_TRUE(pool.getObjects(FIRST).empty());

    auto prepared = std::make_shared<CoordsBuffer>();
    prepared->addTexturedRect(Rect(0, 0, 8, 8), SOURCE);
    prepared->addTexturedRect(Rect(8, 0, 8, 8), SOURCE);
    pool.add(Color::white, texture, method, prepared);
    ASSERT_EQ(pool.getObjects(FIRST).size(), 1u);
    EXPECT_EQ(vertexFloats(pool.getObjects(FIRST)[0]), 24u);
    // The caller keeps its buffer; the pool copied the vertices.
    EXPECT_NE(pool.getObjects(FIRST)[0].coords->getStore(), prepared.get());
    prepared->clear();
    EXPECT_EQ(vertexFloats(pool.getObjects(FIRST)[0]), 24u);
}

TEST(DrawPoolState, OnlyOnceSettersRestoreTheValueFromBeforeTheFirstCall)
{
    DrawPool pool(DrawPoolType::LIGHT);
    pool.setOpacity(0.8f);
    pool.setOpacity(0.5f, true);
    pool.setOpacity(0.25f, true);
    pool.setClipRect(Rect(1, 2, 3, 4), true);
    pool.setCompositionMode(CompositionMode::ADD, true);
    pool.setBlendEquation(0x800B, true);
    EXPECT_FLOAT_EQ(pool.getOpacity(), 0.25f);

    drawFilled(pool, Rect(0, 0, 4, 4), Color::red);
    const PoolState& drawn = pool.getObjects(FIRST)[0].state;
    EXPECT_FLOAT_EQ(drawn.opacity, 0.25f);
    EXPECT_EQ(drawn.compositionMode, CompositionMode::ADD);
    EXPECT_EQ(drawn.blendEquation, 0x800Bu);

    EXPECT_FLOAT_EQ(pool.getOpacity(), 0.8f);
    EXPECT_EQ(pool.getClipRect(), Rect());
    EXPECT_EQ(pool.getCompositionMode(), CompositionMode::NORMAL);
    EXPECT_EQ(pool.getBlendEquation(), PoolState::DEFAULT_BLEND_EQUATION);

    // Without a drawing the reset alone restores.
    pool.setOpacity(0.1f, true);
    pool.resetOnlyOnceParameters();
    EXPECT_FLOAT_EQ(pool.getOpacity(), 0.8f);
}

TEST(DrawPoolState, ScaleFactorReplacesTheTransformOnlyWhenItChanges)
{
    DrawPool pool(DrawPoolType::MAP);
    pool.translate(5, 7);
    const uint64_t translated = pool.getTransformMatrix().hash();
    pool.setScaleFactor(1.f);
    EXPECT_EQ(pool.getTransformMatrix().hash(), translated);

    pool.setScaleFactor(2.f);
    EXPECT_EQ(pool.getTransformMatrix().hash(), transforms::scale(2.f).hash());
    pool.setScaleFactor(2.f);
    EXPECT_EQ(pool.getTransformMatrix().hash(), transforms::scale(2.f).hash());

    pool.pushTransformMatrix();
    pool.rotate(Point(10, 10), 1.f);
    EXPECT_NE(pool.getTransformMatrix().hash(), transforms::scale(2.f).hash());
    pool.popTransformMatrix();
    EXPECT_EQ(pool.getTransformMatrix().hash(), transforms::scale(2.f).hash());
    // A pop without a push is refused.
    pool.popTransformMatrix();
    EXPECT_EQ(pool.getTransformMatrix().hash(), transforms::scale(2.f).hash());

    // A new frame starts from the identity and factor 1.
    pool.beginFrame();
    EXPECT_EQ(pool.getTransformMatrix().hash(), transforms::identityHash());
    EXPECT_FLOAT_EQ(pool.getScaleFactor(), 1.f);
}

TEST(DrawPoolHandOver, ListsJoinInDrawOrderWithTheMapActionInTheMiddle)
{
    DrawPool map(DrawPoolType::MAP);
    std::vector<int> order;
    const auto mark = [&order](int n) { return [&order, n] { order.push_back(n); }; };

    map.setDrawOrder(FIFTH);
    drawFilled(map, Rect(0, 0, 4, 4), Color(0xff000005u));
    map.setDrawOrder(FOURTH);
    drawFilled(map, Rect(0, 0, 4, 4), Color(0xff000004u));
    map.addAction(mark(3));
    map.setDrawOrder(SECOND);
    drawFilled(map, Rect(0, 0, 4, 4), Color(0xff000002u));
    map.setDrawOrder(FIRST);
    drawFilled(map, Rect(0, 0, 4, 4), Color(0xff000001u));
    map.setDrawOrder(static_cast<DrawOrder>(9));
    EXPECT_EQ(map.getDrawOrder(), FIRST);
    map.publishFrame();

    const auto& next = map.getNextList();
    ASSERT_EQ(next.size(), 5u);
    EXPECT_EQ(next[0].state.color.rgba(), 0xff000001u);
    EXPECT_EQ(next[1].state.color.rgba(), 0xff000002u);
    EXPECT_TRUE(next[2].action);
    EXPECT_EQ(next[3].state.color.rgba(), 0xff000004u);
    EXPECT_EQ(next[4].state.color.rgba(), 0xff000005u);

    // Elsewhere actions go to the first list.
    DrawPool ui(DrawPoolType::FOREGROUND);
    ui.setDrawOrder(THIRD);
    drawFilled(ui, Rect(0, 0, 4, 4), Color::red);
    ui.addAction(mark(1));
    EXPECT_EQ(ui.getObjects(FIRST).size(), 1u);
    EXPECT_EQ(ui.getObjects(THIRD).size(), 1u);
}

TEST(DrawPoolHandOver, EqualStatesMeetingAtAJoinAreMerged)
{
    DrawPool pool(DrawPoolType::LIGHT);
    drawFilled(pool, Rect(0, 0, 4, 4), Color::red);
    pool.setDrawOrder(THIRD);
    drawFilled(pool, Rect(10, 0, 4, 4), Color::red);
    drawFilled(pool, Rect(20, 0, 4, 4), Color::blue);
    pool.publishFrame();

    ASSERT_EQ(pool.getNextList().size(), 2u);
    EXPECT_EQ(vertexFloats(pool.getNextList()[0]), 24u);
    EXPECT_EQ(pool.getNextList()[1].state.color.rgba(), Color::blue.rgba());
    for (int order = FIRST; order < LAST_DRAW_ORDER; ++order)
        EXPECT_TRUE(pool.getObjects(static_cast<DrawOrder>(order)).empty());
}

TEST(DrawPoolHandOver, TakenFramesAreReplayedUntilANewOneComesAndTheirBuffersAreReused)
{
    DrawPool pool(DrawPoolType::FOREGROUND_MAP);
    pool.beginFrame();
    drawFilled(pool, Rect(0, 0, 4, 4), Color::red);
    const CoordsBuffer* firstBuffer = pool.getObjects(FIRST)[0].coords->getStore();
    pool.publishFrame();
    EXPECT_TRUE(pool.isFrameReady());
    EXPECT_FALSE(pool.canRepaint());

    EXPECT_TRUE(pool.takeFrame());
    EXPECT_FALSE(pool.isFrameReady());
    EXPECT_FALSE(pool.takeFrame());
    ASSERT_EQ(pool.getRenderList().size(), 1u);

    // The main thread keeps replaying its frame until it takes another; the frame it gives
    // back is freed on this side at the next publish, and its buffer comes back empty.
    pool.beginFrame();
    drawFilled(pool, Rect(0, 0, 4, 4), Color::blue);
    pool.publishFrame();
    ASSERT_TRUE(pool.takeFrame());
    pool.beginFrame();
    drawFilled(pool, Rect(0, 0, 4, 4), Color::blue);
    drawFilled(pool, Rect(8, 0, 4, 4), Color::blue);
    pool.publishFrame();
    ASSERT_TRUE(pool.takeFrame());
    pool.beginFrame();
    drawFilled(pool, Rect(0, 0, 4, 4), Color::green);
    EXPECT_EQ(pool.getObjects(FIRST)[0].coords->getStore(), firstBuffer);
    EXPECT_EQ(vertexFloats(pool.getObjects(FIRST)[0]), 12u);
    pool.discardFrame();
    EXPECT_TRUE(pool.getObjects(FIRST).empty());
    // Discarding leaves the frame of the main thread alone.
    EXPECT_EQ(pool.getRenderList()[0].state.color.rgba(), Color::blue.rgba());
}

TEST(DrawPoolHandOver, RepaintRequestMovesTheClockBackAndMarksTheStatus)
{
    DrawPool pool(DrawPoolType::FOREGROUND);
    pool.publishFrame();
    pool.takeFrame();
    const int64_t last = pool.getLastRepaint();
    pool.getFrameStatus().add(42);
    pool.beginFrame();
    const uint64_t previous = pool.getFrameStatus().getPrevious();

    pool.repaint();
    EXPECT_EQ(pool.getLastRepaint(), last - 1000);
    EXPECT_EQ(pool.getFrameStatus().getCurrent(), FrameStatus::REPAINT_REQUESTED);
    EXPECT_TRUE(pool.canRepaint());
    // The requested repaint keeps the previous status for the next comparison.
    pool.beginFrame();
    EXPECT_EQ(pool.getFrameStatus().getPrevious(), previous);
    EXPECT_EQ(pool.getFrameStatus().getCurrent(), 0u);
}

TEST(DrawPoolHandOver, RefreshDelaysAndTheShaderDelay)
{
    DrawPool light(DrawPoolType::LIGHT);
    EXPECT_EQ(light.getEffectiveRefreshDelay(), 0);
    EXPECT_FALSE(light.canRepaint());

    DrawPool ui(DrawPoolType::FOREGROUND);
    EXPECT_EQ(ui.getEffectiveRefreshDelay(), 100);
    DrawPool grouped(DrawPoolType::CREATURE_INFORMATION);
    EXPECT_EQ(grouped.getEffectiveRefreshDelay(), 2);

    ui.setEnable(false);
    EXPECT_FALSE(ui.canRepaint());
}

TEST(FrameStatus, RepeatsAreIgnoredAndTheRepaintMarkKeepsThePreviousValue)
{
    FrameStatus status;
    EXPECT_TRUE(status.add(7));
    EXPECT_FALSE(status.add(7));
    EXPECT_TRUE(status.add(8));
    const uint64_t value = status.getCurrent();
    EXPECT_NE(value, 0u);
    status.startFrame();
    EXPECT_EQ(status.getPrevious(), value);
    status.add(7);
    status.add(8);
    EXPECT_TRUE(status.isUnchanged());

    status.requestRepaint();
    status.startFrame();
    EXPECT_EQ(status.getPrevious(), value);

    status.setKeepHashes(true);
    status.add(99);
    EXPECT_TRUE(status.hasHash(99));
    status.startFrame();
    EXPECT_FALSE(status.hasHash(99));
}

// The logic side records and publishes while the main side takes and reads: every frame
// arrives once, whole and in order.
TEST(DrawPoolHandOver, FramesCrossThreadsWhole)
{
    constexpr uint32_t FRAMES = 3000;
    DrawPool pool(DrawPoolType::LIGHT);
    std::atomic<bool> failed{ false };

    std::thread recorder([&pool] {
        for (uint32_t frame = 1; frame <= FRAMES; ++frame) {
            while (pool.isFrameReady())
                std::this_thread::yield();
            pool.beginFrame();
            for (uint32_t i = 0; i < frame % 7 + 1; ++i)
                drawFilled(pool, Rect(int(i), 0, 4, 4), Color(0xff000000u | frame));
            pool.publishFrame();
        }
    });

    uint32_t seen = 0;
    uint32_t firstBad = 0;
    while (seen < FRAMES) {
        if (!pool.takeFrame()) {
            std::this_thread::yield();
            continue;
        }
        ++seen;
        const auto& frame = pool.getRenderList();
        bool whole = frame.size() == 1 && frame[0].state.color.rgba() == (0xff000000u | seen) && vertexFloats(frame[0]) == 12u * (seen % 7 + 1);
        // Rectangle i starts at x = i: a store shared with another frame would show its points.
        for (uint32_t i = 0; whole && i < seen % 7 + 1; ++i)
            whole = frame[0].coords->getVertexArray()[12 * i] == static_cast<float>(i);
        if (!whole) {
            if (!failed)
                firstBad = seen;
            failed = true;
        }
    }
    recorder.join();
    EXPECT_FALSE(failed) << "frame " << firstBad;
    EXPECT_EQ(seen, FRAMES);
}

// A frame's objects slice shared per-order stores: each must still hold exactly the points it
// was given, in order, whatever was recorded around it.
TEST(DrawPoolSharedStores, ObjectsHoldTheirOwnPointsThroughInterleavingSplitsAndJoins)
{
    DrawPool pool(DrawPoolType::MAP);
    const auto texture = std::make_shared<Texture>();
    const Rect r1(0, 0, 4, 4), r2(10, 0, 4, 4), r3(20, 0, 4, 4), b1(30, 0, 4, 4), s1(40, 0, 4, 4), t1(50, 0, 8, 8);

    drawFilled(pool, r1, Color::red);
    pool.setDrawOrder(SECOND);
    drawFilled(pool, s1, Color::green);
    pool.setDrawOrder(FIRST);
    drawFilled(pool, r2, Color::red);
    // Flushed: red {r1, r2}, green {s1}. What follows lands in the same two stores behind them.
    pool.flush();
    drawTextured(pool, texture, t1);
    pool.setDrawOrder(SECOND);
    drawFilled(pool, r3, Color::green);
    pool.setDrawOrder(FIRST);
    drawFilled(pool, b1, Color::blue);
    pool.flush();
    pool.setDrawOrder(FIRST);
    drawFilled(pool, r3, Color::blue);
    pool.publishFrame();

    struct Expected
    {
        uint32_t color;
        std::vector<float> points;
        std::vector<float> textureCoords;
    };
    const std::vector<Expected> expected{
        { Color::red.rgba(), pointsOf({ r1, r2 }), {} },
        { Color::green.rgba(), pointsOf({ s1 }), {} },
        { Color::white.rgba(), pointsOf({ t1 }), pointsOf({ t1 }, true) },
        { Color::blue.rgba(), pointsOf({ b1 }), {} },
        { Color::green.rgba(), pointsOf({ r3 }), {} },
        { Color::blue.rgba(), pointsOf({ r3 }), {} },
    };
    const auto& frame = pool.getNextList();
    ASSERT_EQ(frame.size(), expected.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(frame[i].state.color.rgba(), expected[i].color) << "object " << i;
        EXPECT_EQ(vertices(frame[i]), expected[i].points) << "object " << i;
        const auto textureCoords = frame[i].coords->getTextureCoordArray();
        EXPECT_EQ(std::vector<float>(textureCoords.begin(), textureCoords.end()), expected[i].textureCoords) << "object " << i;
    }
}

TEST(DrawPoolSharedStores, JoinAtAFlushMovesARunThatOthersFollowedToTheEnd)
{
    DrawPool pool(DrawPoolType::MAP);
    const Rect r1(0, 0, 4, 4), r2(10, 0, 4, 4), b1(20, 0, 4, 4);
    drawFilled(pool, r1, Color::red);
    pool.flush();
    // The flushed red run is followed in its store by r2 and b1; r2 joins it.
    drawFilled(pool, r2, Color::red);
    drawFilled(pool, b1, Color::blue);
    pool.publishFrame();

    const auto& frame = pool.getNextList();
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(vertices(frame[0]), pointsOf({ r1, r2 }));
    EXPECT_EQ(vertices(frame[1]), pointsOf({ b1 }));
}

TEST(DrawPoolSharedStores, AnyStateChangeSplitsARunAndEqualStatesAfterItStartAnother)
{
    const std::vector<std::pair<const char*, std::function<void(DrawPool&)>>> changes{
        { "opacity", [](DrawPool& pool) { pool.setOpacity(0.5f); } },
        { "clip", [](DrawPool& pool) { pool.setClipRect(Rect(0, 0, 10, 10)); } },
        { "composition", [](DrawPool& pool) { pool.setCompositionMode(CompositionMode::ADD); } },
        { "blend equation", [](DrawPool& pool) { pool.setBlendEquation(0x800B); } },
        { "transform", [](DrawPool& pool) { pool.translate(3, 4); } },
    };
    const Rect r1(0, 0, 4, 4), r2(10, 0, 4, 4), r3(20, 0, 4, 4), r4(30, 0, 4, 4);
    for (const auto& [name, change] : changes) {
        DrawPool pool(DrawPoolType::FOREGROUND);
        drawFilled(pool, r1, Color::red);
        drawFilled(pool, r2, Color::red);
        change(pool);
        drawFilled(pool, r3, Color::red);
        pool.beginFrame();
        drawFilled(pool, r4, Color::red);
        const auto& objects = pool.getObjects(FIRST);
        ASSERT_EQ(objects.size(), 3u) << name;
        EXPECT_EQ(vertices(objects[0]), pointsOf({ r1, r2 })) << name;
        EXPECT_EQ(vertices(objects[1]), pointsOf({ r3 })) << name;
        EXPECT_EQ(vertices(objects[2]), pointsOf({ r4 })) << name;
        EXPECT_EQ(objects[0].state.hash, objects[2].state.hash) << name;
    }
}

TEST(DrawPoolSharedStores, LaterFramesReuseTheStoresRoomAndShowNoPointsOfEarlierOnes)
{
    DrawPool pool(DrawPoolType::MAP);
    const auto record = [&pool](int rects, const Color& color) {
        pool.beginFrame();
        for (int i = 0; i < rects; ++i)
            drawFilled(pool, Rect(i * 10, 0, 4, 4), color);
        pool.publishFrame();
        EXPECT_TRUE(pool.takeFrame());
    };
    // Three frames fill the three stores that rotate between recording and replay.
    for (const Color& color : { Color::red, Color::green, Color::blue })
        record(100, color);
    const CoordsBuffer* store = pool.getRenderList()[0].coords->getStore();
    const float* room = store->getVertexArray().data();
    const size_t capacity = store->getVertexArray().capacity();

    // The same store again, with fewer points: none of the 100 rectangles before may show.
    record(3, Color::red);
    record(3, Color::green);
    record(2, Color::yellow);
    const auto& frame = pool.getRenderList();
    ASSERT_EQ(frame.size(), 1u);
    ASSERT_EQ(frame[0].coords->getStore(), store);
    EXPECT_EQ(frame[0].state.color.rgba(), Color::yellow.rgba());
    EXPECT_EQ(vertices(frame[0]), pointsOf({ Rect(0, 0, 4, 4), Rect(10, 0, 4, 4) }));
    EXPECT_EQ(store->getVertexArray().size(), 24u);
    EXPECT_EQ(store->getVertexArray().data(), room);
    EXPECT_EQ(store->getVertexArray().capacity(), capacity);
}

// A repeated rectangle grown tenfold up to the whole of int's range, with tiles down to one
// pixel, records the tiles that can show: on the screen, inside a clip rectangle (also one set
// for one drawing, one reaching out of the screen and one off it), under a move, a turn and a
// scale (also one to nothing), and in a temporary framebuffer. Their number is bounded by the
// cells of the part of the plane that shows (a few pixels wider under a transform), asserted
// before anything else; without a transform they are the tiles of the whole tiling that meet
// it, all of them when the rectangle lies inside it, and under one every tile whose centre
// lands on the screen is kept.
TEST(DrawPoolTiling, RepeatedRectanglesCostWhatTheSurfaceClipAndTransformLetShow)
{
    const Size previousViewport = g_graphics.getViewport();
    g_graphics.setViewport(Size(200, 150));
    struct Scenario
    {
        const char* name;
        std::function<void(DrawPool&)> set;
        // What shows on the surface, and how large that is in the drawing's own coordinates.
        Rect shown;
        Size seen;
        // Under a transform that rounds: a few pixels more on each side, and the tiles kept are
        // checked by where they land.
        bool rounded;
        // Where that part lies in the drawing's coordinates: the rectangles grow around it.
        Point middle{ 100, 75 };
    };
    const Scenario scenarios[] = {
        { "the screen", [](DrawPool&) {}, Rect(0, 0, 200, 150), Size(200, 150), false },
        { "a clip rectangle", [](DrawPool& pool) { pool.setClipRect(Rect(50, 40, 30, 20)); }, Rect(50, 40, 30, 20), Size(30, 20), false },
        { "a clip rectangle for one drawing", [](DrawPool& pool) { pool.setClipRect(Rect(10, 10, 5, 5), true); }, Rect(10, 10, 5, 5), Size(5, 5), false },
        { "a clip rectangle reaching out", [](DrawPool& pool) { pool.setClipRect(Rect(-100, 100, 150, 500)); }, Rect::fromEdges(0, 100, 49, 149), Size(50, 50), false },
        { "a clip rectangle off the screen", [](DrawPool& pool) { pool.setClipRect(Rect(500, 500, 10, 10)); }, Rect(), Size(0, 0), false },
        { "a temporary framebuffer", [](DrawPool& pool) {
             pool.setClipRect(Rect(0, 0, 5, 5));
             pool.bindFrameBuffer(Size(40, 30));
         },
            Rect(0, 0, 40, 30), Size(40, 30), false },
        { "moved", [](DrawPool& pool) { pool.translate(-1000, 37); }, Rect(0, 0, 200, 150), Size(200, 150), true, Point(1100, 38) },
        { "turned", [](DrawPool& pool) { pool.rotate(Point(100, 75), 0.5f); }, Rect(0, 0, 200, 150), Size(250, 250), true },
        { "scaled", [](DrawPool& pool) { pool.setScaleFactor(2.f); }, Rect(0, 0, 200, 150), Size(100, 75), true, Point(50, 37) },
        { "scaled to nothing", [](DrawPool& pool) { pool.setScaleFactor(0.f); }, Rect(), Size(0, 0), false },
    };
    const auto texture = std::make_shared<Texture>();
    DrawPool pool(DrawPoolType::LIGHT);
    int drawn = 0;
    for (const Size tile : { Size(16, 16), Size(1, 1) })
        for (const Scenario& scenario : scenarios)
            for (int64_t extent = 1; extent <= (int64_t{ 1 } << 32); extent = extent < 1'000'000'000 ? extent * 10 : int64_t{ 1 } << 32) {
                const int64_t left = scenario.middle.x - extent / 2, top = scenario.middle.y - extent / 2;
                for (const Rect& dest : { Rect::fromEdgesClamped(-3, 2, -3 + extent - 1, 2 + extent - 1),
                         Rect::fromEdgesClamped(left, top, left + extent - 1, top + extent - 1) }) {
                    SCOPED_TRACE(testing::Message() << scenario.name << ", tile " << tile.width() << ", dest " << dest);
                    pool.beginFrame();
                    scenario.set(pool);
                    const Matrix3 transform = pool.getTransformMatrix();
                    DrawMethod method;
                    method.type = DrawMethod::REPEATED_RECT;
                    method.dest = dest;
                    method.src = Rect(2, 3, tile.width(), tile.height());
                    pool.add(Color::white, texture, method);
                    const std::vector<float> vertices = framePoints(pool, false);
                    ASSERT_EQ(vertices.size() % 12, 0u);
                    const auto added = int64_t(vertices.size() / 12);
                    // A few pixels more on each side under a transform: its rounding.
                    const int64_t slack = scenario.rounded ? 8 : 0;
                    ASSERT_LE(added, tilingtest::cellsSeen(scenario.seen.width() + slack, scenario.seen.height() + slack, tile));

                    const double whole = tilingtest::wholeTiling(dest, tile);
                    if (!scenario.rounded && scenario.shown.intersection(dest) == dest) {
                        EXPECT_EQ(double(added), whole);
                    }
                    if (whole <= 20'000) {
                        const CoordsBuffer plain = tilingtest::plainTiling(dest, method.src, scenario.rounded ? Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX) : scenario.shown);
                        const std::vector<float>& all = plain.getVertexArray();
                        if (!scenario.rounded) {
                            EXPECT_EQ(vertices, all);
                            EXPECT_EQ(framePoints(pool, true), plain.getTextureCoordArray());
                        } else {
                            std::set<std::pair<float, float>> kept;
                            for (size_t i = 0; i < vertices.size(); i += 12)
                                kept.insert({ vertices[i], vertices[i + 1] });
                            for (size_t i = 0; i < all.size(); i += 12) {
                                const auto [x, y] = landing(transform, (double(all[i]) + all[i + 10]) / 2, (double(all[i + 1]) + all[i + 11]) / 2);
                                if (x >= 0 && x < 200 && y >= 0 && y < 150) {
                                    EXPECT_TRUE(kept.contains({ all[i], all[i + 1] })) << "tile at " << all[i] << "," << all[i + 1] << " lands at " << x << "," << y;
                                }
                            }
                        }
                    }
                    pool.discardFrame();
                    ++drawn;
                }
                if (extent == (int64_t{ 1 } << 32))
                    break;
            }
    EXPECT_EQ(drawn, 2 * 10 * 11 * 2);
    g_graphics.setViewport(previousViewport);
}
