// 10 KB of coloured text with a few text events set on a wrapping widget and recorded into the
// foreground UI pool, against the font's own work on the same plain text at the same width
// (wrapping, glyph positions and quads): what the widget's markup, runs, per-colour buffers and
// text-event regions add. Recording needs the pool's framebuffer and so an OpenGL context: run
// it under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/coordsbuffer.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/textwrapoptions.h"
#include "framework/platform/x11/nativewindow.h"
#include "framework/ui/declarations.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr size_t MARKUP_BYTES = 10 * 1024;
constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;
// The text box: wide enough for lines of some 50 glyphs, tall enough for all of them.
const Rect TEXT_BOX(0, 0, 400, 4000);

// Every fifth word coloured in one of four colours, every 50th a text event.
std::string makeMarkup()
{
    static const char* const words[] = { "north", "gate", "guard", "sells", "rope", "and", "torches", "to",
        "travellers", "who", "pay", "in", "gold" };
    static const char* const colors[] = { "#e0c060", "#60e080", "#8090ff", "#ff6060" };
    std::string markup;
    markup.reserve(MARKUP_BYTES + 64);
    for (size_t i = 0; markup.size() < MARKUP_BYTES; ++i) {
        const std::string word = words[(i * 5 + i / 4) % std::size(words)];
        if (i % 50 == 7)
            markup += "[text-event]" + word + "[/text-event]";
        else if (i % 5 == 2)
            markup += "{" + word + ", " + colors[i / 5 % std::size(colors)] + "}";
        else
            markup += word;
        markup += ' ';
    }
    return markup;
}

// Glyphs of three widths, as a ztfont would give them; layout never reads the texture's pixels.
BitmapFontPtr makeFont()
{
    auto font = std::make_shared<BitmapFont>("bench-text");
    font->setGlyphHeight(13);
    font->setFirstGlyph(32);
    font->setTexture(std::make_shared<Texture>());
    for (int code = 32; code < 256; ++code) {
        const int advance = code % 3 == 0 ? 5 : (code % 3 == 1 ? 7 : 9);
        font->setGlyphAdvance(uint8_t(code), advance);
        font->setGlyphSize(uint8_t(code), Size(advance - 1, 13));
        font->setGlyphTextureCoords(uint8_t(code), Rect((code % 16) * 16, (code / 16) * 16, advance - 1, 13));
    }
    return font;
}

class TextWidget : public UIWidget
{
public:
    explicit TextWidget(const BitmapFontPtr& font)
    {
        m_font = font;
        m_rect = TEXT_BOX;
        m_textAlign = Fw::AlignTopLeft;
        setFlag(FlagTextWrap, true);
    }
    size_t colorBuffers() const { return m_colorCoordsBuffers.size(); }
    size_t eventRegions() const { return m_textEventRegions.size(); }
};

// A hidden window with its OpenGL context and the draw pools, made once for the whole run.
class PoolContext
{
public:
    static bool ready()
    {
        static PoolContext* context = new PoolContext;
        return context->m_ready;
    }

private:
    PoolContext()
    {
        if (!std::getenv("DISPLAY"))
            return;
        try {
            m_window.openDisplay();
            m_window.choosePixelFormat();
            m_window.createWindow(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT, "VemrixTextBench");
            m_window.createContext();
            m_ready = m_window.makeCurrent();
        } catch (const x11::NativeError&) {
            return;
        }
        if (!m_ready)
            return;
        g_logger.setLevel(Fw::LogError);
        g_graphics.init();
        g_graphics.setViewport(Size(SCREEN_WIDTH, SCREEN_HEIGHT));
        g_painter = new Painter(Size(SCREEN_WIDTH, SCREEN_HEIGHT), Matrix3());
        g_drawPool.init(nullptr, nullptr);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(SCREEN_WIDTH, SCREEN_HEIGHT));
    }

    x11::NativeWindow m_window;
    bool m_ready{ false };
};

void BM_SetAndDrawColoredText(benchmark::State& state)
{
    if (!PoolContext::ready()) {
        state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
        return;
    }
    const std::string markup = makeMarkup();
    auto widget = std::make_shared<TextWidget>(makeFont());
    widget->setEventListener(EVENT_TEXT_CLICK);
    for (auto _ : state) {
        widget->setColoredText(markup, true);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { widget->draw(TEXT_BOX, DrawPoolType::FOREGROUND); });
        g_drawPool.get(DrawPoolType::FOREGROUND)->takeFrame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(markup.size()));
    state.counters["glyphs"] = static_cast<double>(widget->getDrawText().size());
    // What was drawn: a buffer per colour and a region per text event.
    state.counters["colours"] = static_cast<double>(widget->colorBuffers());
    state.counters["regions"] = static_cast<double>(widget->eventRegions());
}
BENCHMARK(BM_SetAndDrawColoredText)->Unit(benchmark::kMicrosecond);

// The floor: the font alone on the widget's plain text, at the widget's width.
void BM_FontLayoutOfThePlainText(benchmark::State& state)
{
    if (!PoolContext::ready()) {
        state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
        return;
    }
    const BitmapFontPtr font = makeFont();
    const auto widget = std::make_shared<TextWidget>(font);
    widget->setColoredText(makeMarkup(), true);
    const std::string plain = widget->getText();
    const TextWrapOptions options;
    std::vector<Point> positions;
    CoordsBuffer coords;
    Size box;
    for (auto _ : state) {
        const std::string wrapped = font->wrapText(plain, TEXT_BOX.width(), options);
        font->calculateGlyphsPositions(wrapped, Fw::AlignTopLeft, positions, &box);
        font->fillTextCoords(coords, wrapped, box, Fw::AlignTopLeft, TEXT_BOX, positions);
        benchmark::DoNotOptimize(coords.getVertexCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.counters["glyphs"] = static_cast<double>(plain.size());
}
BENCHMARK(BM_FontLayoutOfThePlainText)->Unit(benchmark::kMicrosecond);

} // namespace
