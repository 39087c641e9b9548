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
// - 100 widgets of 64 × 48 pixels with a repeated 4 × 4 image (192 tiles each), inside the
//   window, each moved by a pixel every frame so that it builds its tiles again, beside their
//   floor: the same tiles built by a plain loop into a buffer per widget and recorded into the
//   same pool without widgets; and the same widgets unmoved, the whole tree recorded every frame,
//   so that each reuses the tiles it built;
// - a list 100,000 pixels tall with a repeated 16 × 16 image, scrolled by a pixel every frame
//   across the window: what a big widget of which only the window shows costs.
// Only recording is measured, but the pool's framebuffer needs an OpenGL context: run it under
// xvfb-run with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bindings/luaapi.h"
#include "framework/core/clock.h"
#include "framework/core/color.h"
#include "framework/core/coordsbuffer.h"
#include "framework/core/logger.h"
#include "framework/core/rect.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/image.h"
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

// A widget showing a texture given to it, repeated over it.
class TiledWidget : public UIWidget
{
public:
    void tile(const TexturePtr& texture)
    {
        m_imageTexture = texture;
        setImageRepeated(true);
    }
    int64_t tiles() const { return m_imageCoordsBuffer ? m_imageCoordsBuffer->getVertexCount() / 6 : 0; }
};

constexpr int TILED_COLUMNS = 10;
constexpr int TILED_ROWS = 10;
constexpr int TILED_WIDGETS = TILED_COLUMNS * TILED_ROWS;
constexpr int TILED_WIDTH = 64;
constexpr int TILED_HEIGHT = 48;
constexpr int SMALL_TILE = 4;

Rect tiledRect(int i, int shift) { return Rect((i % TILED_COLUMNS) * 80 + 8 + shift, (i / TILED_COLUMNS) * 60 + 6, TILED_WIDTH, TILED_HEIGHT); }

TexturePtr tileTexture(int size) { return std::make_shared<Texture>(std::make_shared<Image>(Size(size, size), 4)); }

// Widgets with a repeated image under the root, for as long as it lives.
class ShownTiles
{
public:
    ShownTiles(int count, int tileSize, const std::function<Rect(int)>& place)
    {
        static const bool declared = (g_lua.declareClass<TiledWidget, UIWidget>(), true);
        (void)declared;
        const TexturePtr texture = tileTexture(tileSize);
        for (int i = 0; i < count; ++i) {
            auto widget = std::make_shared<TiledWidget>();
            widget->setRect(place(i));
            widget->tile(texture);
            g_ui.getRootWidget()->addChild(widget);
            m_widgets.push_back(widget);
        }
        g_dispatcher.poll();
    }
    ~ShownTiles()
    {
        for (const auto& widget : m_widgets)
            widget->destroy();
        g_dispatcher.poll();
    }
    const std::vector<std::shared_ptr<TiledWidget>>& widgets() const { return m_widgets; }
    // The tiles the widgets built for their last frame.
    int64_t tiles() const
    {
        int64_t tiles = 0;
        for (const auto& widget : m_widgets)
            tiles += widget->tiles();
        return tiles;
    }

private:
    std::vector<std::shared_ptr<TiledWidget>> m_widgets;
};

// Each widget moved by a pixel and back, the frame recorded.
void recordMovedTiles(benchmark::State& state, const ShownTiles& shown, int dx, int dy)
{
    int shift = 1;
    for (auto _ : state) {
        for (const auto& widget : shown.widgets()) {
            const Rect& rect = widget->getRect();
            widget->setRect(Rect(rect.x() + shift * dx, rect.y() + shift * dy, rect.width(), rect.height()));
        }
        shift = -shift;
        g_dispatcher.poll();
        UIEnvironment::recordFrame();
    }
    state.counters["tiles"] = static_cast<double>(shown.tiles());
}

void BM_RecordMovedRepeatedImages(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    const ShownTiles shown(TILED_WIDGETS, SMALL_TILE, [](int i) { return tiledRect(i, 0); });
    recordMovedTiles(state, shown, 1, 0);
    state.SetItemsProcessed(state.iterations() * TILED_WIDGETS);
}
BENCHMARK(BM_RecordMovedRepeatedImages)->Unit(benchmark::kMicrosecond);

// The floor: the same tiles, moved the same way, built by a plain loop into a buffer per widget
// and recorded into the same pool.
void BM_RecordRepeatedTilesPlain(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    const TexturePtr texture = tileTexture(SMALL_TILE);
    std::vector<CoordsBufferPtr> buffers;
    for (int i = 0; i < TILED_WIDGETS; ++i)
        buffers.push_back(std::make_shared<CoordsBuffer>());
    int shift = 1;
    const auto draw = [&] {
        for (int i = 0; i < TILED_WIDGETS; ++i) {
            const Rect dest = tiledRect(i, shift);
            CoordsBuffer& buffer = *buffers[i];
            buffer.clear();
            for (int y = 0; y < dest.height(); y += SMALL_TILE)
                for (int x = 0; x < dest.width(); x += SMALL_TILE) {
                    const int w = std::min(SMALL_TILE, dest.width() - x), h = std::min(SMALL_TILE, dest.height() - y);
                    buffer.addTexturedRect(Rect(dest.left() + x, dest.top() + y, w, h), Rect(0, 0, w, h));
                }
            g_drawPool.addTexturedCoordsBuffer(texture, buffers[i]);
        }
    };
    for (auto _ : state) {
        UIEnvironment::recordFrame([&draw] { g_drawPool.preDraw(DrawPoolType::FOREGROUND, draw); });
        shift = shift == 1 ? 0 : 1;
    }
    state.SetItemsProcessed(state.iterations() * TILED_WIDGETS);
    int64_t tiles = 0;
    for (const auto& buffer : buffers)
        tiles += buffer->getVertexCount() / 6;
    state.counters["tiles"] = static_cast<double>(tiles);
}
BENCHMARK(BM_RecordRepeatedTilesPlain)->Unit(benchmark::kMicrosecond);

// Unmoved: the whole tree recorded every frame, each widget's tiles reused.
void BM_RecordUnmovedRepeatedImages(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    const ShownTiles shown(TILED_WIDGETS, SMALL_TILE, [](int i) { return tiledRect(i, 0); });
    for (auto _ : state) {
        g_ui.invalidateDrawing();
        UIEnvironment::recordFrame();
    }
    state.SetItemsProcessed(state.iterations() * TILED_WIDGETS);
    state.counters["tiles"] = static_cast<double>(shown.tiles());
}
BENCHMARK(BM_RecordUnmovedRepeatedImages)->Unit(benchmark::kMicrosecond);

void BM_RecordScrolledTallRepeatedList(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    const ShownTiles shown(1, 16, [](int) { return Rect(0, -50'000, WIDTH, 100'000); });
    recordMovedTiles(state, shown, 0, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordScrolledTallRepeatedList)->Unit(benchmark::kMicrosecond);

} // namespace
