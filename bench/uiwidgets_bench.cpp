// A window of 1,000 bordered widgets described in ztui: loading and creating it, and recording
// the foreground UI pool frame after frame as the logic loop does, the clock stepping 1/60 s a
// frame as in a running client (so the pool's periodic refresh falls due as it would there):
// - with nothing changed: the figure is what a frame of an idle window costs, refreshes included;
//   the counter "handed_over" is the share of frames that gave the main thread a new picture;
// - with nothing changed but a text edit whose cursor blinks: what the refresh of a window with
//   one time-driven widget costs;
// - with every widget moved, beside its floor: the same drawings recorded straight into the pool
//   without widgets. Each moved cell draws its border colour over its whole box and its
//   background inside the border, two rectangles, and the window its background, so the floor
//   records the same 2,001 distinct rectangles in the same colours and draw objects, moved by
//   the same pixel every frame, with the same clock.
// Only recording is measured, but the pool's framebuffer needs an OpenGL context: run it under
// xvfb-run with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bindings/luaapi.h"
#include "framework/core/clock.h"
#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/core/rect.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/lua/luainterface.h"
#include "framework/platform/x11/nativewindow.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitextedit.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int COLUMNS = 40;
constexpr int ROWS = 25;
constexpr int WIDGETS = COLUMNS * ROWS;
constexpr int CELL = 20;
constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr int64_t FRAME_MICROS = 1'000'000 / 60;
// The colours of windowText's window, cells and borders.
constexpr uint32_t WINDOW_RGBA = 0xff101010u;
constexpr uint32_t CELL_RGBA = 0xffa06030u;
constexpr uint32_t BORDER_RGBA = 0xfff0d0c0u;

// Where the window lies: at the root's corner, as large as its grid.
Rect windowRect() { return Rect(0, 0, COLUMNS * CELL, ROWS * CELL); }

// A main widget holding a grid of small bordered widgets, each placed by its own position.
std::string windowText()
{
    const Rect window = windowRect();
    std::string text = "Cell < UIWidget\n  size: 18 18\n  background-color: #3060a0\n  border: 1 #c0d0f0\n\n";
    text += "UIWidget\n  id: window\n  size: " + std::to_string(window.width()) + " " + std::to_string(window.height()) + "\n  background-color: #101010\n";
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

    // One frame of the foreground UI pool as the logic loop records it, the clock one frame on;
    // the frame is taken back as the main thread would, so that its buffers are reused. True
    // when the frame handed a new picture over.
    static bool recordFrame()
    {
        return recordFrame([] { g_ui.render(DrawPoolType::FOREGROUND); });
    }

    template<typename Record>
    static bool recordFrame(const Record& record)
    {
        g_clock.setFrameMicros(g_clock.micros() + FRAME_MICROS);
        DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
        g_drawPool.beginRound();
        record();
        g_drawPool.endRound();
        return pool->takeFrame();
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
    // Nothing without the environment.
    ShownWindow() :
        m_window(UIEnvironment::get().ready() ? g_ui.loadUIFromString(UIEnvironment::get().text(), g_ui.getRootWidget()) : nullptr)
    {
        if (m_window)
            g_dispatcher.poll();
    }
    ~ShownWindow()
    {
        if (!m_window)
            return;
        m_window->destroy();
        g_dispatcher.poll();
    }
    const UIWidgetPtr& widget() const { return m_window; }

private:
    UIWidgetPtr m_window;
};

// The window shown, or a skipped benchmark.
bool showWindow(benchmark::State& state, const ShownWindow& shown)
{
    if (!haveEnvironment(state))
        return false;
    if (!shown.widget() || shown.widget()->getChildCount() != WIDGETS) {
        state.SkipWithError("the window did not load");
        return false;
    }
    return true;
}

// Frames recorded unchanged after a first one, with the share of them that handed a picture over.
void recordUnchangedFrames(benchmark::State& state)
{
    UIEnvironment::recordFrame();
    int64_t handedOver = 0;
    for (auto _ : state)
        handedOver += UIEnvironment::recordFrame() ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * WIDGETS);
    state.counters["handed_over"] = benchmark::Counter(static_cast<double>(handedOver), benchmark::Counter::kAvgIterations);
}

void BM_RecordUnchangedWindow(benchmark::State& state)
{
    const ShownWindow shown;
    if (showWindow(state, shown))
        recordUnchangedFrames(state);
}
BENCHMARK(BM_RecordUnchangedWindow)->Unit(benchmark::kMicrosecond);

// A text edit with a font of fixed glyphs; layout and drawing never read the texture's pixels.
class BlinkingEdit : public UITextEdit
{
public:
    BlinkingEdit()
    {
        auto font = std::make_shared<BitmapFont>("bench-edit");
        font->setGlyphHeight(13);
        font->setFirstGlyph(32);
        font->setTexture(std::make_shared<Texture>(Size(256, 256)));
        for (int code = 32; code < 256; ++code) {
            font->setGlyphAdvance(uint8_t(code), 8);
            font->setGlyphSize(uint8_t(code), Size(7, 13));
            font->setGlyphTextureCoords(uint8_t(code), Rect((code % 16) * 16, (code / 16) * 16, 7, 13));
        }
        m_font = font;
    }
};

void BM_RecordUnchangedWindowWithABlinkingCursor(benchmark::State& state)
{
    const ShownWindow shown;
    if (!showWindow(state, shown))
        return;
    static const bool declared = (g_lua.declareClass<BlinkingEdit, UITextEdit>(), true);
    (void)declared;
    auto edit = std::make_shared<BlinkingEdit>();
    edit->setRect(Rect(10, 520, 300, 20));
    edit->setColor(Color::white);
    g_ui.getRootWidget()->addChild(edit);
    edit->setText("a line being typed");
    edit->focus();
    g_dispatcher.poll();
    if (edit->isActive())
        recordUnchangedFrames(state);
    else
        state.SkipWithError("the text edit did not take the focus");
    edit->destroy();
    g_dispatcher.poll();
}
BENCHMARK(BM_RecordUnchangedWindowWithABlinkingCursor)->Unit(benchmark::kMicrosecond);

void BM_RecordWindowWithEveryWidgetMoved(benchmark::State& state)
{
    const ShownWindow shown;
    if (!showWindow(state, shown))
        return;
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
    state.counters["objects"] = static_cast<double>(g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().size());
}
BENCHMARK(BM_RecordWindowWithEveryWidgetMoved)->Unit(benchmark::kMicrosecond);

// The floor: the window's background, then each cell's box in its border colour, then each
// cell's inside in its background colour, recorded into the same pool without widgets.
void BM_RecordPlainRects(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    const Rect window = windowRect();
    int shift = 1;
    const auto draw = [&window, &shift] {
        g_drawPool.addFilledRect(window, Color(WINDOW_RGBA));
        const auto cell = [&window, &shift](int i, int inset) {
            return Rect(window.x() + (i % COLUMNS) * CELL + shift + inset, window.y() + (i / COLUMNS) * CELL + inset, CELL - 2 - 2 * inset, CELL - 2 - 2 * inset);
        };
        for (int i = 0; i < WIDGETS; ++i)
            g_drawPool.addFilledRect(cell(i, 0), Color(BORDER_RGBA));
        for (int i = 0; i < WIDGETS; ++i)
            g_drawPool.addFilledRect(cell(i, 1), Color(CELL_RGBA));
    };
    for (auto _ : state) {
        UIEnvironment::recordFrame([&draw] { g_drawPool.preDraw(DrawPoolType::FOREGROUND, draw); });
        shift = shift == 1 ? 0 : 1;
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
    state.counters["objects"] = static_cast<double>(g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().size());
}
BENCHMARK(BM_RecordPlainRects)->Unit(benchmark::kMicrosecond);

} // namespace
