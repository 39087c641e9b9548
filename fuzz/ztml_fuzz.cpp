// ZTML text: parse, emit, parse again. The emitter writes values without quotes or escapes (only
// one that would read as an inline list goes in quotes) and variable definitions with ":", so a
// written text may read back differently (each reading takes off one layer of quotes, a blank);
// repeated reading and writing must settle on a text that reads back as itself, and never fail
// on what the emitter wrote. The emitter may refuse a tree it cannot write: then nothing is written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "framework/core/exception.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"
#include "fuzzsupport.h"

namespace {

ZTMLDocumentPtr read(const std::string& text)
{
    std::istringstream in(text);
    return ZTMLDocument::parse(in, "fuzz");
}

// Nothing when the emitter refuses the tree.
std::optional<std::string> write(const ZTMLDocument& document)
{
    try {
        return document.emit();
    } catch (const ZTMLException&) {
        return std::nullopt;
    }
}

[[noreturn]] void fail(const std::string& why, const std::string& written)
{
    const std::string report = why + ":\n" + written + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::abort();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZTMLDocumentPtr document;
    try {
        document = read(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const stdext::exception&) {
        return 0;
    }
    std::optional<std::string> written = write(*document);
    // A text that still changes loses quotes, blanks or a list form; a bound on the rounds
    // catches one that would never settle.
    const size_t rounds = written ? written->size() + 16 : 0;
    for (size_t round = 0; written; ++round) {
        if (round == rounds)
            fail("written text that never reads back as itself", *written);
        try {
            document = read(*written);
        } catch (const stdext::exception& e) {
            fail(std::string("written text that does not read back (") + e.what() + ")", *written);
        }
        std::optional<std::string> again = write(*document);
        if (again == written)
            return 0;
        written = std::move(again);
    }
    return 0;
}
