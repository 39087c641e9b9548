#include <algorithm>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <yaml.h>

#include "framework/ztml/ztmldocument.h"

namespace {

constexpr size_t DOCUMENT_SIZE = 1 << 20;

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

// A style-sheet-like document of about 1 MB: widgets with keyed values, inline lists, list
// items, text blocks, comments, null values and variable references. With grouping the widgets
// sit in groups of 64; without it they are all children of the root.
std::string makeDocument(bool grouped, const Syntax& syntax = ZTML_SYNTAX)
{
    std::string out;
    out.reserve(DOCUMENT_SIZE + 1024);
    out += syntax.variables;
    const std::string indent = grouped ? "  " : "";
    for (int i = 0; out.size() < DOCUMENT_SIZE; ++i) {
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

// Arg 1: widgets in groups of 64; arg 0: all widgets on the root (the unique rule's linear
// scan over the root's children then grows with the square of their number).
void BM_ZtmlParse(benchmark::State& state)
{
    const std::string& text = document(state.range(0) != 0);
    for (auto _ : state) {
        std::istringstream in(text);
        ZTMLDocumentPtr doc = ZTMLDocument::parse(in, "bench.ztui");
        benchmark::DoNotOptimize(doc);
        // Freeing the tree is not parsing.
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

// libyaml reading the grouped document's YAML twin into a yaml_document_t: the anchor the
// ZTML parse is held against.
void BM_LibyamlLoadDocument(benchmark::State& state)
{
    static const std::string text = makeDocument(true, YAML_SYNTAX);
    for (auto _ : state) {
        yaml_parser_t parser;
        yaml_document_t doc;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        const bool loaded = yaml_parser_load(&parser, &doc) != 0;
        yaml_parser_delete(&parser);
        benchmark::DoNotOptimize(doc);
        // Freeing the tree is not parsing, as above.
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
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

} // namespace

BENCHMARK(BM_ZtmlParse)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlLoadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBytesOnly)->Unit(benchmark::kMicrosecond);
