// Layout and word wrapping of a 10 KB text: in a bitmap font (the per-code tables a ztfont
// document gives, made here without an image since layout never reads pixels) and in DejaVu Sans
// rasterised through FreeType (Debian package fonts-dejavu-core). Also one TrueType load.
#include <benchmark/benchmark.h>

#include <physfs.h>

#include <string>
#include <vector>

#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/resources/resourcemanager.h"

namespace {

constexpr size_t TEXT_BYTES = 10 * 1024;
constexpr int WRAP_WIDTH = 300;
const std::string FONT_DIR = "/usr/share/fonts/truetype/dejavu";

// Words of 2 to 11 letters, a paragraph break every 60 words.
std::string makeText()
{
    static const char* const words[] = { "the", "quick", "brown", "fox", "jumps", "over",
        "lazy", "dog", "Vemrix", "renders", "bitmap", "glyphs",
        "wrapping", "lines", "of", "text", "measurement", "atlas" };
    std::string text;
    text.reserve(TEXT_BYTES);
    for (size_t i = 0; text.size() < TEXT_BYTES; ++i) {
        // Scatters the words without a random generator: i = 0, 1, 2, 3 picks indices 0, 7, 14, 4.
        // The i / 3 term makes the sequence repeat after 27 words instead of 18.
        text += words[(i * 7 + i / 3) % std::size(words)];
        text += (i % 60 == 59) ? '\n' : ' ';
    }
    // The last word may overshoot the target, so the text is cut to exactly 10240 bytes, possibly
    // inside a word.
    text.resize(TEXT_BYTES);
    return text;
}

BitmapFontPtr makeBitmapFont()
{
    auto font = std::make_shared<BitmapFont>("bench-bitmap");
    font->setGlyphHeight(14);
    font->setFirstGlyph(32);
    font->setGlyphSpacing(Size(0, 0));
    font->setTexture(std::make_shared<Texture>());
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 32; code < 256; ++code) {
        // Widths run from 4 to 10, so lines depend on their letters: 'A' (65) is 6 wide and sits
        // at (16, 64) in a grid of 16 × 16 cells.
        const int width = 4 + code % 7;
        font->setGlyphSize(uint8_t(code), Size(width, 14));
        font->setGlyphAdvance(uint8_t(code), width);
        font->setGlyphTextureCoords(uint8_t(code), Rect((code % 16) * 16, (code / 16) * 16, width, 14));
    }
    return font;
}

// The file system and FreeType, started once for the whole program.
struct TrueTypeSetup
{
    TrueTypeSetup()
    {
        PHYSFS_init(nullptr);
        g_resources.addSearchPath(FONT_DIR);
        // g_graphics.init() is not called in this program, so the limit is set by hand before a
        // font is loaded.
        g_graphics.setMaxTextureSize(8192);
        TTFLoader::init();
    }
};

const BitmapFontPtr& trueTypeFont()
{
    // Must stay above the font: the statics are initialised in this order, and the load needs the
    // search path and FreeType. Whatever the first load gives is kept, even null, which layout and
    // wrap report as a skipped benchmark.
    static TrueTypeSetup setup;
    static const BitmapFontPtr font = TTFLoader::load("/DejaVuSans.ttf", 14, 0, Color::black);
    return font;
}

void layout(benchmark::State& state, const BitmapFontPtr& font)
{
    if (!font) {
        state.SkipWithError("font not loaded");
        return;
    }
    const std::string text = makeText();
    std::vector<Point> positions;
    Size box;
    for (auto _ : state) {
        // The vector and the box are reused across iterations, so after the first pass the
        // vector's capacity can serve again and allocation weighs little.
        font->calculateGlyphsPositions(text, Fw::AlignCenter, positions, &box);
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(box);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void wrap(benchmark::State& state, const BitmapFontPtr& font)
{
    if (!font) {
        state.SkipWithError("font not loaded");
        return;
    }
    const std::string text = makeText();
    const TextWrapOptions options;
    for (auto _ : state) {
        std::string wrapped = font->wrapText(text, WRAP_WIDTH, options);
        benchmark::DoNotOptimize(wrapped.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The font is built before layout starts its timed loop, so only the layout counts.
void BM_BitmapFontLayout(benchmark::State& state) { layout(state, makeBitmapFont()); }
void BM_BitmapFontWrap(benchmark::State& state) { wrap(state, makeBitmapFont()); }
void BM_TrueTypeFontLayout(benchmark::State& state) { layout(state, trueTypeFont()); }
void BM_TrueTypeFontWrap(benchmark::State& state) { wrap(state, trueTypeFont()); }

void BM_TrueTypeFontLoad(benchmark::State& state)
{
    // Called for its side effect: the one-time setup and a first load happen here, outside the
    // timed loop.
    trueTypeFont();
    for (auto _ : state) {
        BitmapFontPtr font = TTFLoader::load("/DejaVuSans.ttf", int(state.range(0)), int(state.range(1)), Color::black);
        if (!font) {
            state.SkipWithError("font not loaded");
            break;
        }
        benchmark::DoNotOptimize(font.get());
    }
}

} // namespace

BENCHMARK(BM_BitmapFontLayout);
BENCHMARK(BM_BitmapFontWrap);
BENCHMARK(BM_TrueTypeFontLayout);
BENCHMARK(BM_TrueTypeFontWrap);
// Each pair supplies the second and third arguments of TTFLoader::load; { 14, 0 } matches the font
// that trueTypeFont() loads.
BENCHMARK(BM_TrueTypeFontLoad)->Args({ 14, 0 })->Args({ 14, 2 })->Unit(benchmark::kMillisecond);
