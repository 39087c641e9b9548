// A window of 1,000 widgets described in ztui: loading and creating it, and recording the
// foreground UI pool per frame with nothing changed and with every widget moved; beside them,
// the same number of plain rectangles recorded straight into the pool, the floor that the
// widget tree's own work adds to. Only recording is measured, but the pool's framebuffer needs
// an OpenGL context: run it under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bindings/luaapi.h"
#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/core/rect.h"
#include "framework/core/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/lua/luainterface.h"
#include "framework/platform/x11/nativewindow.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int COLUMNS = 40;
constexpr int ROWS = 25;
constexpr int WIDGETS = COLUMNS * ROWS;
constexpr int CELL = 20;
constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

// A main widget holding a grid of small bordered widgets, each placed by its own position.
std::string windowText()
{
    std::string text = "Cell < UIWidget\n  size: 18 18\n  background-color: #3060a0\n  border: 1 #c0d0f0\n\n"
                       "UIWidget\n  id: window\n  size: 800 500\n  background-color: #101010\n";
    for (int i = 0; i < WIDGETS; ++i) {
        text += "\n  Cell\n    id: cell" + std::to_string(i) + "\n    pos: " + std::to_string((i % COLUMNS) * CELL) + " " + std::to_string((i / COLUMNS) * CELL) + "\n";
    }
    return text;
}

// The Lua state, the UI manager and the draw pools, made once for the whole run.
class UIEnvironment
{
public:
    static UIEnvironment& get()
    {
        static UIEnvironment* environment = new UIEnvironment;
        return *environment;
    }

    bool ready() const { return m_ready; }
    const std::string& text() const { return m_text; }

    // One frame of the foreground UI pool as the logic loop records it; the frame is taken back
    // as the main thread would, so that its buffers are reused.
    static void recordFrame()
    {
        g_ui.render(DrawPoolType::FOREGROUND);
        g_drawPool.get(DrawPoolType::FOREGROUND)->takeFrame();
    }

private:
    UIEnvironment() :
        m_text(windowText())
    {
        if (!std::getenv("DISPLAY"))
            return;
        try {
            m_window.openDisplay();
            m_window.choosePixelFormat();
            m_window.createWindow(0, 0, WIDTH, HEIGHT, WIDTH, HEIGHT, "VemrixWidgetsBench");
            m_window.createContext();
            if (!m_window.makeCurrent())
                return;
        } catch (const x11::NativeError&) {
            return;
        }
        g_graphics.init();
        g_graphics.setViewport(Size(WIDTH, HEIGHT));
        g_painter = new Painter(Size(WIDTH, HEIGHT), Matrix3());
        g_drawPool.init(nullptr, nullptr);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));

        g_logger.setLevel(Fw::LogError);
        g_dispatcher.init(1);
        g_lua.init();
        registerFrameworkLuaApi();
        g_ui.init();
        g_ui.resize(Size(WIDTH, HEIGHT));
        g_dispatcher.poll();
        m_ready = true;
    }

    x11::NativeWindow m_window;
    std::string m_text;
    bool m_ready{ false };
};

// The environment, or a skipped benchmark without one.
bool haveEnvironment(benchmark::State& state)
{
    if (UIEnvironment::get().ready())
        return true;
    state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
    return false;
}

void BM_LoadAndCreateWindow(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    UIEnvironment& environment = UIEnvironment::get();
    for (auto _ : state) {
        UIWidgetPtr window = g_ui.loadUIFromString(environment.text(), g_ui.getRootWidget());
        state.PauseTiming();
        if (!window || window->getChildCount() != WIDGETS) {
            state.SkipWithError("the window did not load");
            break;
        }
        window->destroy();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (WIDGETS + 1));
}
BENCHMARK(BM_LoadAndCreateWindow)->Unit(benchmark::kMillisecond);

// A window of the grid, shown under the root widget for the recording benchmarks.
class ShownWindow
{
public:
    ShownWindow() :
        m_window(g_ui.loadUIFromString(UIEnvironment::get().text(), g_ui.getRootWidget()))
    {
        g_dispatcher.poll();
    }
    ~ShownWindow()
    {
        if (m_window)
            m_window->destroy();
        g_dispatcher.poll();
    }
    const UIWidgetPtr& widget() const { return m_window; }

private:
    UIWidgetPtr m_window;
};

void BM_RecordUnchangedWindow(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    ShownWindow shown;
    if (!shown.widget() || shown.widget()->getChildCount() != WIDGETS) {
        state.SkipWithError("the window did not load");
        return;
    }
    UIEnvironment::recordFrame();
    for (auto _ : state)
        UIEnvironment::recordFrame();
    state.SetItemsProcessed(state.iterations() * WIDGETS);
    state.counters["objects"] = static_cast<double>(g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().size());
}
BENCHMARK(BM_RecordUnchangedWindow)->Unit(benchmark::kMicrosecond);

void BM_RecordWindowWithEveryWidgetMoved(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    ShownWindow shown;
    if (!shown.widget() || shown.widget()->getChildCount() != WIDGETS) {
        state.SkipWithError("the window did not load");
        return;
    }
    int shift = 1;
    for (auto _ : state) {
        for (const UIWidgetPtr& child : shown.widget()->getChildren()) {
            const Rect& rect = child->getRect();
            child->setRect(Rect(rect.x() + shift, rect.y(), rect.width(), rect.height()));
        }
        shift = -shift;
        // The geometry events that the moves queue run before the frame, as in the logic loop.
        g_dispatcher.poll();
        UIEnvironment::recordFrame();
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
BENCHMARK(BM_RecordWindowWithEveryWidgetMoved)->Unit(benchmark::kMicrosecond);

// The floor: one filled rectangle per widget, recorded into the same pool without widgets.
void BM_RecordPlainRects(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    int shift = 0;
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [shift] {
            for (int i = 0; i < WIDGETS; ++i)
                g_drawPool.addFilledRect(Rect((i % COLUMNS) * CELL + shift, (i / COLUMNS) * CELL, CELL - 2, CELL - 2), Color(0xFFA06030u));
        });
        g_drawPool.get(DrawPoolType::FOREGROUND)->takeFrame();
        shift ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
BENCHMARK(BM_RecordPlainRects)->Unit(benchmark::kMicrosecond);

} // namespace
