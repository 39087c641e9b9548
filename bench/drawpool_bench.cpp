// 10,000 textured rectangles a frame: recording them into a draw pool and handing the frame
// over (the logic thread's share), and replaying the frame through the painter (the main
// thread's share). The replay needs an X display with OpenGL; run it under xvfb-run with
// LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software renderer. Without a display only the
// recording is measured.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "benchglcontext.h"
#include "framework/core/color.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"

namespace {

constexpr int RECTS = 10000;
constexpr int WIDTH = BenchGlContext::WIDTH;
constexpr int HEIGHT = BenchGlContext::HEIGHT;
constexpr int TILE = 8;

// A 100 × 100 grid of 8 × 8 tiles, each drawing one of the four 8 × 8 quarters of the texture.
void recordRects(DrawPool& pool, const TexturePtr& texture)
{
    DrawMethod method;
    for (int i = 0; i < RECTS; ++i) {
        method.dest = Rect((i % 100) * TILE, (i / 100) * TILE, TILE, TILE);
        method.src = Rect((i % 2) * TILE, ((i / 2) % 2) * TILE, TILE, TILE);
        pool.add(Color::white, texture, method);
    }
}

TexturePtr makeTexture()
{
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 37);
    return std::make_shared<Texture>(std::make_shared<Image>(Size(16, 16), 4, pixels.data()));
}

// Logic thread: one frame recorded into the light pool (no framebuffer of its own, so no
// frame is held back as unchanged), published, and taken so that its buffers come back.
void BM_RecordTexturedRects(benchmark::State& state)
{
    DrawPool pool(DrawPoolType::LIGHT);
    // Recording needs only the texture's identity.
    const auto texture = std::make_shared<Texture>();
    for (auto _ : state) {
        pool.beginFrame();
        recordRects(pool, texture);
        pool.publishFrame();
        pool.takeFrame();
    }
    state.SetItemsProcessed(state.iterations() * RECTS);
    state.counters["objects"] = static_cast<double>(pool.getRenderList().size());
}
BENCHMARK(BM_RecordTexturedRects)->Unit(benchmark::kMicrosecond);

// Main thread: the same frame replayed again (a pool without a framebuffer shows its last
// frame until a new one comes), waiting for the renderer to finish it.
void BM_ReplayTexturedRects(benchmark::State& state)
{
    BenchGlContext& context = BenchGlContext::get();
    if (!context.ready()) {
        state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
        return;
    }
    const TexturePtr texture = makeTexture();
    g_drawPool.preDraw(DrawPoolType::LIGHT, [&] { recordRects(*g_drawPool.getCurrentPool(), texture); });
    g_drawPool.draw();
    glFinish();
    for (auto _ : state) {
        g_drawPool.draw();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * RECTS);
    state.counters["drawCalls"] = static_cast<double>(g_drawPool.get(DrawPoolType::LIGHT)->getRenderList().size());
}
BENCHMARK(BM_ReplayTexturedRects)->Unit(benchmark::kMicrosecond);

// Both sides of a foreground-UI frame: recorded, handed over, replayed into the pool's
// framebuffer and its picture drawn to the screen.
void BM_UiFrameEndToEnd(benchmark::State& state)
{
    BenchGlContext& context = BenchGlContext::get();
    if (!context.ready()) {
        state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
        return;
    }
    const TexturePtr texture = makeTexture();
    DrawPool* ui = g_drawPool.get(DrawPoolType::FOREGROUND);
    ui->resize(Size(WIDTH, HEIGHT));
    for (auto _ : state) {
        // A repaint request lets the unchanged frame through, as an animation would.
        ui->repaint();
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND, [&] { recordRects(*g_drawPool.getCurrentPool(), texture); }, nullptr,
            Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * RECTS);
}
BENCHMARK(BM_UiFrameEndToEnd)->Unit(benchmark::kMicrosecond);

} // namespace
