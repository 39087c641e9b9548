// A document of about 2,000 elements (100 sections of 19 items) with a style sheet of 500 rules:
// parsing, cascading, building and laying it out through g_html, beside loading the same widget
// tree (fixed heights, vertical boxes) from ztui and the same HTML and CSS in litehtml; and one
// relayout of each tree after its root's width changes, which is what a class change at the root
// comes to in this document.
//
// Then the same at growing sizes: 7, 67 and 667 chains of 150 nested blocks (about 1k, 10k and
// 100k elements), and flat lists of 1k, 10k, 30k, 65k and 100k blocks under one parent, the sheet
// inline, so that both engines read the very same bytes. g_html parses the text, applies the
// sheet, builds one widget per element and lays the widgets out (load); lays them out again after
// the root's width changes (relayout); and destroys the widgets with the document (destroy), Lua's
// collector having run first: a widget that Lua has seen goes when its last Lua reference is
// collected, and the share of the document that the timed destruction frees would otherwise
// depend on how recently the collector ran.
// litehtml parses the same text into its element tree, resolves the styles and renders it 800
// pixels wide (load); renders again after the root's CSS width changes (relayout); and frees its
// document (destroy).
// What freeing costs depends on the heap the allocator is left with, so both destroy benchmarks
// do the same work in each iteration, in the same order: g_html builds the document and destroys
// it, then litehtml builds it and frees it; one times g_html's destruction, the other litehtml's.
// Each side thus frees a document built in the same iteration, the other engine's garbage freed
// before it.
#include <benchmark/benchmark.h>
#include <litehtml.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <physfs.h>

#include "benchfolder.h"
#include "bindings/luaapi.h"
#include "framework/core/logger.h"
#include "framework/html/htmllayout.h"
#include "framework/html/htmlmanager.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"
#include "framework/services/eventdispatcher.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int SECTIONS = 100;
constexpr int ITEMS = 19;
constexpr int SHEET_SECTIONS = 25;
constexpr int SHEET_ITEMS = 20;

int itemHeight(int item) { return 4 + item % 5; }

std::string documentText()
{
    std::string html = "<html><div id=\"root\" class=\"page\">";
    for (int s = 0; s < SECTIONS; ++s) {
        html += "<div class=\"section s" + std::to_string(s % SHEET_SECTIONS) + "\">";
        for (int i = 0; i < ITEMS; ++i)
            html += "<div class=\"item i" + std::to_string(i) + "\"></div>";
        html += "</div>";
    }
    return html + "</div></html>";
}

// 500 rules, each matching the items of one column in a quarter of the sections.
std::string sheetText()
{
    std::string css = "* { width: auto; height: auto; }\ndiv { display: block; }\n.page { width: 800px; }\n";
    int rules = 3;
    for (int s = 0; s < SHEET_SECTIONS; ++s) {
        for (int i = 0; i < SHEET_ITEMS && rules < 500; ++i, ++rules)
            css += ".s" + std::to_string(s) + " .i" + std::to_string(i) + " { height: " + std::to_string(itemHeight(i)) + "px; }\n";
    }
    return css;
}

// The same tree in ztui: sections and items stacked by vertical boxes that fit their children.
std::string ztuiText()
{
    std::string text = "UIWidget\n  id: root\n  width: 800\n  layout:\n    type: verticalBox\n    fit-children: true\n";
    for (int s = 0; s < SECTIONS; ++s) {
        text += "\n  UIWidget\n    layout:\n      type: verticalBox\n      fit-children: true\n";
        for (int i = 0; i < ITEMS; ++i)
            text += "\n    UIWidget\n      height: " + std::to_string(itemHeight(i)) + "\n";
    }
    return text;
}

// ---- chains: load, relayout and destruction as the element count grows ------------------------

// A document shape: that many chains of that many nested blocks under the page.
struct Chains
{
    int count;
    int depth;
};
// About 1k, 10k and 100k elements in chains 150 deep; and flat lists of 1k to 100k blocks (chains
// one deep) under one parent, whose children a widget numbers in 16 bits: past 32,767 the
// numbers no longer tell a child's place.
constexpr Chains CHAIN_SHAPES[] = { { 7, 150 }, { 67, 150 }, { 667, 150 }, { 1000, 1 }, { 10000, 1 }, { 30000, 1 }, { 65000, 1 }, { 100000, 1 } };
constexpr int LEAF_HEIGHT = 10;

// Every tenth level above a leaf is padded by a pixel on the left: a leaf is that much narrower
// than the page.
int chainInset(const Chains& shape) { return (shape.depth + 8) / 10; }

std::string chainFile(const Chains& shape) { return "chains" + std::to_string(shape.count) + "x" + std::to_string(shape.depth) + ".html"; }

// The sheet inline, so both engines read the very same bytes.
std::string chainText(const Chains& shape)
{
    std::string html = "<style>* { width: auto; height: auto; }\ndiv { display: block; }\n.page { width: 800px; }\n"
                       ".l0 { padding-left: 1px; }\n.l3 > .l4 { margin-top: 1px; }\n.leaf { height: "
        + std::to_string(LEAF_HEIGHT) + "px; }\n</style><html><div id=\"root\" class=\"page\">";
    for (int c = 0; c < shape.count; ++c) {
        for (int d = 0; d < shape.depth; ++d) {
            if (d + 1 == shape.depth)
                html += "<div class=\"leaf\">";
            else
                html += "<div class=\"l" + std::to_string(d % 10) + "\">";
        }
        for (int d = 0; d < shape.depth; ++d)
            html += "</div>";
    }
    return html + "</div></html>";
}

int64_t chainElements(const Chains& shape) { return 1 + int64_t{ shape.count } * shape.depth; }

Chains shapeOf(const benchmark::State& state) { return { static_cast<int>(state.range(0)), static_cast<int>(state.range(1)) }; }

void drain()
{
    do {
        g_dispatcher.poll();
    } while (HtmlLayout::queuedCount() > 0 || HtmlLayout::flushScheduled());
}

// The Lua state, the UI manager, g_html and a module folder holding the document, made once.
bool ready()
{
    static const bool ok = [] {
        g_logger.setLevel(Fw::LogError);
        PHYSFS_init(program_invocation_name);
        const std::filesystem::path& dir = benchFolder("vemrix-html-bench");
        if (dir.empty())
            return false;
        std::filesystem::create_directories(dir / "modules" / "bench");
        std::ofstream(dir / "modules" / "bench" / "page.html") << "<link rel=\"stylesheet\" href=\"page.css\">" << documentText();
        std::ofstream(dir / "modules" / "bench" / "page.css") << sheetText();
        for (const Chains& shape : CHAIN_SHAPES)
            std::ofstream(dir / "modules" / "bench" / chainFile(shape)) << chainText(shape);
        std::ofstream(dir / "html.ztui") << "UIHTML < UIWidget\n  layout: anchor\n";
        if (!g_resources.addSearchPath(dir.string()))
            return false;
        g_dispatcher.init(1);
        g_lua.init();
        registerFrameworkLuaApi();
        g_ui.init();
        g_ui.resize(Size(800, 600));
        g_html.init();
        return g_ui.importStyle("/html.ztui", false);
    }();
    return ok;
}

bool haveEnvironment(benchmark::State& state)
{
    if (ready())
        return true;
    state.SkipWithError("the UI and the module folder could not be set up");
    return false;
}

// The first section's last item: the root's width, and the height its rule gives.
bool documentLaidOut(const UIWidgetPtr& root, int width)
{
    const UIWidgetPtr section = root && root->getChildCount() == SECTIONS ? root->getChildByIndex(1) : nullptr;
    const UIWidgetPtr item = section ? section->getLastChild() : nullptr;
    return item && item->getWidth() == width && item->getHeight() == itemHeight(ITEMS - 1);
}

using WidgetsLaidOut = std::function<bool(const UIWidgetPtr& root, int width)>;

// Each iteration loads the module's file through g_html, lays it out and destroys it; it times
// the load.
void htmlLoads(benchmark::State& state, const std::string& file, const WidgetsLaidOut& laidOut)
{
    for (auto _ : state) {
        const uint32_t id = g_html.load("bench", file, g_ui.getRootWidget());
        drain();
        state.PauseTiming();
        const UIWidgetPtr root = g_html.getRootWidget(id);
        const bool built = laidOut(root, 800);
        g_html.destroy(id);
        drain();
        const bool gone = root && root->isDestroyed() && root->getChildCount() == 0;
        state.ResumeTiming();
        if (!built || !gone) {
            state.SkipWithError("the document did not build, lay out or go");
            break;
        }
    }
}

void BM_HtmlLoadDocument(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    htmlLoads(state, "page.html", documentLaidOut);
    state.SetItemsProcessed(state.iterations() * (1 + SECTIONS * (1 + ITEMS)));
}
BENCHMARK(BM_HtmlLoadDocument)->Unit(benchmark::kMillisecond);

void BM_ZtuiLoadSameTree(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    const std::string text = ztuiText();
    for (auto _ : state) {
        const UIWidgetPtr root = g_ui.loadUIFromString(text, g_ui.getRootWidget());
        g_dispatcher.poll();
        state.PauseTiming();
        if (!root || root->getChildCount() != SECTIONS) {
            state.SkipWithError("the ztui tree did not load");
            break;
        }
        root->destroy();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (1 + SECTIONS * (1 + ITEMS)));
}
BENCHMARK(BM_ZtuiLoadSameTree)->Unit(benchmark::kMillisecond);

// Each iteration narrows or widens the root by 100 pixels and runs the relayout that follows:
// every block below it takes the new width.
template<typename Load, typename Resize, typename Settle>
void relayoutAfterRootWidthChange(benchmark::State& state, Load load, Resize resize, Settle settle, const WidgetsLaidOut& laidOut)
{
    const UIWidgetPtr root = load();
    if (!laidOut(root, 800)) {
        state.SkipWithError("the tree did not load");
        return;
    }
    int width = 800;
    for (auto _ : state) {
        width = width == 800 ? 700 : 800;
        resize(root, width);
        settle();
        state.PauseTiming();
        const bool followed = laidOut(root, width);
        state.ResumeTiming();
        if (!followed) {
            state.SkipWithError("the tree did not follow the root's width");
            break;
        }
    }
    root->destroy();
    settle();
}

// The same for a module's file loaded through g_html.
void htmlRelayouts(benchmark::State& state, const std::string& file, const WidgetsLaidOut& laidOut)
{
    uint32_t id = 0;
    relayoutAfterRootWidthChange(
        state,
        [&] {
            id = g_html.load("bench", file, g_ui.getRootWidget());
            drain();
            return g_html.getRootWidget(id);
        },
        [](const UIWidgetPtr& root, int width) { root->setWidth(std::to_string(width) + "px"); }, drain, laidOut);
    g_html.destroy(id);
    drain();
}

void BM_HtmlRelayoutAfterRootWidthChange(benchmark::State& state)
{
    if (haveEnvironment(state))
        htmlRelayouts(state, "page.html", documentLaidOut);
}
BENCHMARK(BM_HtmlRelayoutAfterRootWidthChange)->Unit(benchmark::kMillisecond);

void BM_ZtuiRelayoutAfterRootWidthChange(benchmark::State& state)
{
    if (!haveEnvironment(state))
        return;
    const std::string text = ztuiText();
    relayoutAfterRootWidthChange(
        state,
        [&] {
            const UIWidgetPtr root = g_ui.loadUIFromString(text, g_ui.getRootWidget());
            g_dispatcher.poll();
            return root;
        },
        [](const UIWidgetPtr& root, int width) { root->setRectWidth(width); }, [] { g_dispatcher.poll(); }, documentLaidOut);
}
BENCHMARK(BM_ZtuiRelayoutAfterRootWidthChange)->Unit(benchmark::kMillisecond);

// ---- litehtml, the anchor ------------------------------------------------------------------

// Just enough of a host for litehtml to lay out: a fixed-width font metric, nothing drawn.
class MeasuringContainer final : public litehtml::document_container
{
public:
    static constexpr int GLYPH_WIDTH = 8;
    static constexpr int FONT_SIZE = 16;

    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style, unsigned int, litehtml::font_metrics* fm) override
    {
        if (fm) {
            fm->height = size;
            fm->ascent = size * 4 / 5;
            fm->descent = size - fm->ascent;
            fm->x_height = size / 2;
        }
        return 1;
    }
    void delete_font(litehtml::uint_ptr) override { }
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override { return GLYPH_WIDTH * static_cast<int>(std::char_traits<char>::length(text)); }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color, const litehtml::position&) override { }
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return FONT_SIZE; }
    const litehtml::tchar_t* get_default_font_name() const override { return "monospace"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override { }
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override { }
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override { sz.width = sz.height = 0; }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override { }
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override { }
    void set_caption(const litehtml::tchar_t*) override { }
    void set_base_url(const litehtml::tchar_t*) override { }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override { }
    void set_cursor(const litehtml::tchar_t*) override { }
    void transform_text(litehtml::tstring&, litehtml::text_transform) override { }
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override { }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override { }
    void del_clip() override { }
    void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, 800, 600); }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&, const std::shared_ptr<litehtml::document>&) override { return nullptr; }
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = 800;
        media.height = media.device_height = 600;
        media.color = 8;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }
};

// litehtml ships no master sheet in the library: the display of the elements the document uses.
constexpr const char* LITEHTML_MASTER_CSS = "html, body, div { display: block; } head, style { display: none; }";

struct LitehtmlPage
{
    MeasuringContainer container;
    litehtml::context context;
    litehtml::document::ptr document;

    LitehtmlPage() { context.load_master_stylesheet(LITEHTML_MASTER_CSS); }

    // The same HTML and CSS as page.html and page.css, the sheet inline.
    void load(const std::string& text)
    {
        document = litehtml::document::createFromString(text.c_str(), &container, &context);
        document->render(800);
    }
    litehtml::element::ptr root() const { return document ? document->root()->select_one("#root") : nullptr; }
};

std::string litehtmlText() { return "<html><head><style>" + sheetText() + "</style></head><body>" + documentText().substr(6, std::string::npos) + "</body>"; }

bool litehtmlLaidOut(const litehtml::element::ptr& root, int width)
{
    if (!root || root->get_children_count() != SECTIONS)
        return false;
    const litehtml::element::ptr item = root->get_child(0)->get_child(ITEMS - 1);
    return item && item->width() == width && item->height() == itemHeight(ITEMS - 1);
}

using ElementsLaidOut = std::function<bool(const litehtml::element::ptr& root, int width)>;

// Each iteration reads the text into a new document, renders it and frees it; it times the load.
void litehtmlLoads(benchmark::State& state, const std::string& text, const ElementsLaidOut& laidOut)
{
    for (auto _ : state) {
        auto page = std::make_unique<LitehtmlPage>();
        page->load(text);
        state.PauseTiming();
        const bool built = laidOut(page->root(), 800);
        page.reset();
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError("litehtml did not build or lay out the document");
            break;
        }
    }
}

// The root's width set as its computed CSS width, then the document laid out again: layout
// only, the styles stay resolved.
void litehtmlRelayouts(benchmark::State& state, const std::string& text, const ElementsLaidOut& laidOut)
{
    LitehtmlPage page;
    page.load(text);
    const litehtml::element::ptr root = page.root();
    if (!laidOut(root, 800)) {
        state.SkipWithError("litehtml did not build or lay out the document");
        return;
    }
    int width = 800;
    for (auto _ : state) {
        width = width == 800 ? 700 : 800;
        litehtml::css_length length;
        length.set_value(static_cast<float>(width), litehtml::css_units_px);
        root->set_css_width(length);
        page.document->render(800);
        state.PauseTiming();
        const bool followed = laidOut(root, width);
        state.ResumeTiming();
        if (!followed) {
            state.SkipWithError("litehtml's blocks did not follow the root's width");
            break;
        }
    }
}

void BM_LitehtmlLoadDocument(benchmark::State& state)
{
    litehtmlLoads(state, litehtmlText(), litehtmlLaidOut);
    state.SetItemsProcessed(state.iterations() * (1 + SECTIONS * (1 + ITEMS)));
}
BENCHMARK(BM_LitehtmlLoadDocument)->Unit(benchmark::kMillisecond);

void BM_LitehtmlRelayoutAfterRootWidthChange(benchmark::State& state) { litehtmlRelayouts(state, litehtmlText(), litehtmlLaidOut); }
BENCHMARK(BM_LitehtmlRelayoutAfterRootWidthChange)->Unit(benchmark::kMillisecond);

// ---- chains in both engines --------------------------------------------------------------------

template<typename Node, typename FirstChild>
Node leafOf(Node node, int depth, FirstChild firstChild)
{
    for (int d = 0; node && d < depth; ++d)
        node = firstChild(node);
    return node;
}

// The first chain's leaf: the page's width less the padding above it, and the sheet's height.
WidgetsLaidOut chainsLaidOut(const Chains& shape)
{
    return [shape](const UIWidgetPtr& root, int width) {
        if (!root || root->getChildCount() != shape.count)
            return false;
        const UIWidgetPtr leaf = leafOf(root, shape.depth, [](const UIWidgetPtr& w) { return w->getChildByIndex(1); });
        return leaf && leaf->getWidth() == width - chainInset(shape) && leaf->getHeight() == LEAF_HEIGHT;
    };
}

ElementsLaidOut litehtmlChainsLaidOut(const Chains& shape)
{
    return [shape](const litehtml::element::ptr& root, int width) {
        if (!root || root->get_children_count() != static_cast<size_t>(shape.count))
            return false;
        const litehtml::element::ptr leaf = leafOf(root, shape.depth, [](const litehtml::element::ptr& e) { return e->get_children_count() > 0 ? e->get_child(0) : nullptr; });
        return leaf && leaf->width() == width - chainInset(shape) && leaf->height() == LEAF_HEIGHT;
    };
}

void setChainCounters(benchmark::State& state)
{
    const int64_t elements = chainElements(shapeOf(state));
    state.counters["elements"] = static_cast<double>(elements);
    state.SetItemsProcessed(state.iterations() * elements);
}

void BM_HtmlLoadChains(benchmark::State& state)
{
    const Chains shape = shapeOf(state);
    if (haveEnvironment(state))
        htmlLoads(state, chainFile(shape), chainsLaidOut(shape));
    setChainCounters(state);
}

void BM_HtmlRelayoutChains(benchmark::State& state)
{
    const Chains shape = shapeOf(state);
    if (haveEnvironment(state))
        htmlRelayouts(state, chainFile(shape), chainsLaidOut(shape));
    setChainCounters(state);
}


void BM_LitehtmlLoadChains(benchmark::State& state)
{
    const Chains shape = shapeOf(state);
    litehtmlLoads(state, chainText(shape), litehtmlChainsLaidOut(shape));
    setChainCounters(state);
}

void BM_LitehtmlRelayoutChains(benchmark::State& state)
{
    const Chains shape = shapeOf(state);
    litehtmlRelayouts(state, chainText(shape), litehtmlChainsLaidOut(shape));
    setChainCounters(state);
}

enum class Freeing
{
    Html,
    Litehtml
};

// Each iteration builds and destroys the document in g_html, then builds and frees it in
// litehtml; only the side named is timed, the other is the same work in the same place.
void destroysBoth(benchmark::State& state, Freeing timed)
{
    const Chains shape = shapeOf(state);
    if (!haveEnvironment(state))
        return;
    const WidgetsLaidOut laidOut = chainsLaidOut(shape);
    const ElementsLaidOut litehtmlLaidOut = litehtmlChainsLaidOut(shape);
    const std::string file = chainFile(shape);
    const std::string text = chainText(shape);
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t id = g_html.load("bench", file, g_ui.getRootWidget());
        drain();
        const UIWidgetPtr root = g_html.getRootWidget(id);
        const bool built = laidOut(root, 800);
        g_lua.collectGarbage();
        if (timed == Freeing::Html)
            state.ResumeTiming();
        g_html.destroy(id);
        drain();
        if (timed == Freeing::Html)
            state.PauseTiming();
        const bool gone = root && root->isDestroyed() && root->getChildCount() == 0;

        auto page = std::make_unique<LitehtmlPage>();
        page->load(text);
        const bool litehtmlBuilt = litehtmlLaidOut(page->root(), 800);
        if (timed == Freeing::Litehtml)
            state.ResumeTiming();
        page.reset();
        if (timed == Freeing::Litehtml)
            state.PauseTiming();
        state.ResumeTiming();
        if (!built || !gone || !litehtmlBuilt) {
            state.SkipWithError("a document did not build, lay out or go");
            break;
        }
    }
    setChainCounters(state);
}

void BM_HtmlDestroyChains(benchmark::State& state) { destroysBoth(state, Freeing::Html); }

void BM_LitehtmlDestroyChains(benchmark::State& state) { destroysBoth(state, Freeing::Litehtml); }

void chainShapes(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({ "chains", "depth" });
    for (const Chains& shape : CHAIN_SHAPES)
        bench->Args({ shape.count, shape.depth });
    bench->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_HtmlLoadChains)->Apply(chainShapes);
BENCHMARK(BM_LitehtmlLoadChains)->Apply(chainShapes);
BENCHMARK(BM_HtmlRelayoutChains)->Apply(chainShapes);
BENCHMARK(BM_LitehtmlRelayoutChains)->Apply(chainShapes);
BENCHMARK(BM_HtmlDestroyChains)->Apply(chainShapes);
BENCHMARK(BM_LitehtmlDestroyChains)->Apply(chainShapes);

}
