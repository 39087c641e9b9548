// ZTML text: parse, emit, parse again. The second tree must hold what the first one held: the same
// tags, flags and values (ZTMLNode::value(), what every reader of a node takes), node for node; the
// emitter must take every tree that the parser gives, write only lines that a settings file may
// hold, and write the second tree as the same text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "framework/core/exception.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlemitter.h"
#include "framework/ztml/ztmlescape.h"
#include "framework/ztml/ztmlnode.h"
#include "fuzzsupport.h"

namespace {

ZTMLDocumentPtr read(const std::string& text)
{
    std::istringstream in(text);
    return ZTMLDocument::parse(in, "fuzz");
}

[[noreturn]] void fail(const std::string& why, const std::string& written)
{
    const std::string report = why + ":\n" + written + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::abort();
}

// Where the trees first differ ("/" and the child positions), empty when they do not.
std::string difference(const ZTMLNode& first, const ZTMLNode& second, const std::string& where)
{
    if (first.tag() != second.tag())
        return where + ": tag";
    if (first.value() != second.value())
        return where + ": value";
    if (first.isUnique() != second.isUnique() || first.isNull() != second.isNull())
        return where + ": flags";
    if (first.size() != second.size())
        return where + ": number of children";
    for (size_t i = 0; i < first.size(); ++i) {
        const std::string inside = difference(*first.atIndex(static_cast<int>(i)), *second.atIndex(static_cast<int>(i)), where + "/" + std::to_string(i));
        if (!inside.empty())
            return inside;
    }
    return {};
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZTMLDocumentPtr first;
    try {
        first = read(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const stdext::exception&) {
        return 0;
    }
    if (const std::string why = ZTMLEmitter::whyNotWritable(*first, 0); !why.empty())
        fail("a parsed tree the emitter cannot write (" + why + ")", first->emit());

    std::string written;
    try {
        written = first->emit();
    } catch (const stdext::exception& e) {
        fail(std::string("a parsed tree the emitter refuses (") + e.what() + ")", "");
    }
    if (!ztmlIsPlainText(written, true))
        fail("written text with a control character or a byte that is not UTF-8", written);

    ZTMLDocumentPtr second;
    try {
        second = read(written);
    } catch (const stdext::exception& e) {
        fail(std::string("written text that does not read back (") + e.what() + ")", written);
    }
    if (const std::string where = difference(*first, *second, ""); !where.empty())
        fail("written text that reads back as another tree (at " + where + ")", written);
    if (second->emit() != written)
        fail("the tree read back is written as another text", written);
    return 0;
}
