// Reading ZTML: a style-sheet-like document of 1 MB parsed into a tree, with its widgets in groups
// and all on the root, beside libyaml loading the document's YAML twin into a yaml_document_t; and
// UI style files of 1, 4 and 16 MB (every style a child of the root) imported by g_ui.importStyle,
// which parses the file and makes each declaration a style (a copy of its base with the
// declaration merged in), beside the parse of the same bytes alone and libyaml loading their YAML
// twin. Lines read and bytes scanned give the floor. Variables: a document of n references, one
// to each of the caller's n variables, where each variable is defined by the next one (a chain
// of n to follow), beside the same document and as many variables each defined by its value (the
// same lines, lookups and bytes without a chain); n = 1000, 4000 and 16000, so that the ratio
// shows whether resolving grows with the chain or with the document.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <physfs.h>
#include <yaml.h>

#include "benchfolder.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ui/uimanager.h"
#include "framework/ztml/ztmldocument.h"

namespace {

constexpr size_t MEGABYTE = 1 << 20;
constexpr size_t DOCUMENT_SIZE = MEGABYTE;

// How one document is spelled in ZTML and in YAML. YAML cannot mix keys and list items in one
// node, so its state node is a list of one-key maps and items; its variables are plain keys.
struct Syntax
{
    const char* variables;
    const char* comment;
    const char* widgetEnd;
    const char* stateKeyItem;
    const char* scriptKey;
};
constexpr Syntax ZTML_SYNTAX{ "&accent: #ff8800\n&margin: 4\n", "// widget ", "\n", "", "@onClick" };
constexpr Syntax YAML_SYNTAX{ "accent: \"#ff8800\"\nmargin: 4\n", "# widget ", ":\n", "- ", "\"@onClick\"" };

// A style-sheet-like document of about `size` bytes: widgets with keyed values, inline lists, list
// items, text blocks, comments, null values and variable references. With grouping the widgets
// sit in groups of 64; without it they are all children of the root, as the styles of a file are.
std::string makeDocument(bool grouped, const Syntax& syntax = ZTML_SYNTAX, size_t size = DOCUMENT_SIZE)
{
    std::string out;
    out.reserve(size + 1024);
    out += syntax.variables;
    const std::string indent = grouped ? "  " : "";
    for (int i = 0; out.size() < size; ++i) {
        const std::string n = std::to_string(i);
        if (grouped && i % 64 == 0)
            out += "Group" + std::to_string(i / 64) + ":\n";
        out += indent + syntax.comment + n + "\n";
        out += indent + "Widget" + n + " < UIWidget" + syntax.widgetEnd;
        out += indent + "  id: widget" + n + "\n";
        out += indent + "  size: 120 " + n + "\n";
        out += indent + "  color: $accent\n";
        out += indent + "  margin-left: $margin\n";
        out += indent + "  anchors.top: parent.top\n";
        out += indent + "  image-source: /images/ui/button_" + n + ".png\n";
        out += indent + "  tags: [ alpha, beta, gamma ]\n";
        out += indent + "  hidden: ~\n";
        out += indent + "  $pressed:\n";
        out += indent + "    " + syntax.stateKeyItem + "image-clip: 0 22 " + n + " 22\n";
        out += indent + "    - first item\n";
        out += indent + "    - second: item\n";
        out += indent + "  " + syntax.scriptKey + ": |\n";
        out += indent + "    local w = self:getChildById('widget" + n + "')\n";
        out += indent + "    w:setVisible(not w:isVisible())\n";
        out += "\n";
    }
    return out;
}

const std::string& document(bool grouped)
{
    static const std::string groupedText = makeDocument(true);
    static const std::string flatText = makeDocument(false);
    return grouped ? groupedText : flatText;
}

void setByteCounters(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Each iteration parses the text into a tree; freeing the tree is not parsing.
void parses(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        std::istringstream in(text);
        ZTMLDocumentPtr doc = ZTMLDocument::parse(in, "bench.ztui");
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    setByteCounters(state, text.size());
}

// Each iteration has libyaml read the text into a yaml_document_t; freeing it is not parsing.
void libyamlLoads(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        yaml_parser_t parser;
        yaml_document_t doc;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        const bool loaded = yaml_parser_load(&parser, &doc) != 0;
        yaml_parser_delete(&parser);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        const bool filled = loaded && yaml_document_get_root_node(&doc) != nullptr;
        if (loaded)
            yaml_document_delete(&doc);
        state.ResumeTiming();
        if (!filled) {
            state.SkipWithError("libyaml did not load the document");
            break;
        }
    }
    setByteCounters(state, text.size());
}

// Arg 1: widgets in groups of 64; arg 0: all widgets on the root.
void BM_ZtmlParse(benchmark::State& state) { parses(state, document(state.range(0) != 0)); }

// libyaml reading the grouped document's YAML twin: the anchor the ZTML parse is held against.
void BM_LibyamlLoadDocument(benchmark::State& state)
{
    static const std::string text = makeDocument(true, YAML_SYNTAX);
    libyamlLoads(state, text);
}

// The same stream and line reads the parser does, and nothing else.
void BM_ReadLinesOnly(benchmark::State& state)
{
    const std::string& text = document(true);
    for (auto _ : state) {
        std::istringstream in(text);
        std::string line;
        size_t total = 0;
        while (std::getline(in, line))
            total += line.size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// One pass over the bytes in memory.
void BM_ScanBytesOnly(benchmark::State& state)
{
    const std::string& text = document(true);
    for (auto _ : state) {
        const auto lines = std::count(text.begin(), text.end(), '\n');
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// ---- style files of growing size ----------------------------------------------------------------

constexpr int STYLE_FILE_MEGABYTES[] = { 1, 4, 16 };

std::string styleFile(int megabytes) { return "styles" + std::to_string(megabytes) + ".ztui"; }

const std::string& styleText(int megabytes)
{
    static std::string texts[std::size(STYLE_FILE_MEGABYTES)];
    const size_t slot = static_cast<size_t>(std::find(std::begin(STYLE_FILE_MEGABYTES), std::end(STYLE_FILE_MEGABYTES), megabytes) - std::begin(STYLE_FILE_MEGABYTES));
    if (texts[slot].empty())
        texts[slot] = makeDocument(false, ZTML_SYNTAX, static_cast<size_t>(megabytes) * MEGABYTE);
    return texts[slot];
}

// The virtual file system with a folder holding the style files, made once.
bool styleFilesReady()
{
    static const bool ok = [] {
        g_logger.setLevel(Fw::LogError);
        PHYSFS_init(program_invocation_name);
        const std::filesystem::path& dir = benchFolder("vemrix-ztml-bench");
        if (dir.empty())
            return false;
        for (const int megabytes : STYLE_FILE_MEGABYTES)
            std::ofstream(dir / styleFile(megabytes), std::ios::binary) << styleText(megabytes);
        return g_resources.addSearchPath(dir.string());
    }();
    return ok;
}

void BM_UiImportStyle(benchmark::State& state)
{
    const int megabytes = static_cast<int>(state.range(0));
    if (!styleFilesReady()) {
        state.SkipWithError("the style files could not be written");
        return;
    }
    std::string path = styleFile(megabytes);
    path.insert(path.begin(), '/');
    for (auto _ : state) {
        const bool imported = g_ui.importStyle(path, false);
        state.PauseTiming();
        const bool found = imported && g_ui.getStyle("Widget0") && g_ui.getStyle("widget0");
        state.ResumeTiming();
        if (!found) {
            state.SkipWithError("the styles were not imported");
            break;
        }
    }
    g_ui.clearStyles();
    setByteCounters(state, styleText(megabytes).size());
}

void BM_ZtmlParseStyleFile(benchmark::State& state) { parses(state, styleText(static_cast<int>(state.range(0)))); }

void BM_LibyamlLoadStyleFile(benchmark::State& state) { libyamlLoads(state, makeDocument(false, YAML_SYNTAX, static_cast<size_t>(state.range(0)) * MEGABYTE)); }

void styleFileSizes(benchmark::internal::Benchmark* bench)
{
    for (const int megabytes : STYLE_FILE_MEGABYTES)
        bench->Arg(megabytes);
    bench->Unit(benchmark::kMillisecond);
}

// ---- variable chains ----------------------------------------------------------------------------

std::string referencesTo(int count)
{
    std::string text = "uses\n";
    for (int i = 0; i < count; ++i)
        text += "  u" + std::to_string(i) + ": $v" + std::to_string(i) + "\n";
    return text;
}

ZTMLVariableMap variables(int count, bool chained)
{
    ZTMLVariableMap map;
    for (int i = 0; i < count; ++i)
        map["v" + std::to_string(i)] = chained ? "$v" + std::to_string(i + 1) : "end";
    map["v" + std::to_string(count)] = "end";
    return map;
}

void resolves(benchmark::State& state, bool chained)
{
    const int count = static_cast<int>(state.range(0));
    const std::string text = referencesTo(count);
    const ZTMLVariableMap map = variables(count, chained);
    for (auto _ : state) {
        std::istringstream in(text);
        ZTMLDocumentPtr doc = ZTMLDocument::parse(in, "bench.ztml", map);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        const bool resolved = doc->at("uses")->at("u0")->rawValue() == "end";
        doc.reset();
        state.ResumeTiming();
        if (!resolved) {
            state.SkipWithError("the references did not resolve");
            break;
        }
    }
    setByteCounters(state, text.size());
}

void BM_ZtmlVariableChain(benchmark::State& state) { resolves(state, true); }

// The anchor: every variable holds its value.
void BM_ZtmlVariableValues(benchmark::State& state) { resolves(state, false); }

} // namespace

BENCHMARK(BM_ZtmlVariableChain)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZtmlVariableValues)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiImportStyle)->Apply(styleFileSizes);
BENCHMARK(BM_ZtmlParseStyleFile)->Apply(styleFileSizes);
BENCHMARK(BM_LibyamlLoadStyleFile)->Apply(styleFileSizes);
BENCHMARK(BM_ZtmlParse)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlLoadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBytesOnly)->Unit(benchmark::kMicrosecond);
