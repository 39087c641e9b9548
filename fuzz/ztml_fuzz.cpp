// ZTML text: parse, emit, parse again. The emitter writes values without quotes or escapes and
// variable definitions with ":", so a written text may read back differently (each reading
// takes off one layer of quotes, a blank, a list form); repeated reading and writing must settle
// on a text that reads back as itself, and never fail on what the emitter wrote.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/core/exception.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlnode.h"
#include "fuzzsupport.h"

namespace {

std::string reparse(const std::string& text)
{
    std::istringstream in(text);
    return ZTMLDocument::parse(in, "fuzz")->emit();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string written;
    try {
        written = reparse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const stdext::exception&) {
        return 0;
    }
    // A text that still changes loses quotes, blanks or a list form; a bound on the rounds
    // catches one that would never settle.
    const size_t rounds = written.size() + 16;
    for (size_t round = 0; round < rounds; ++round) {
        const std::string again = reparse(written);
        if (again == written)
            return 0;
        written = again;
    }
    const std::string report = "written text that never reads back as itself:\n" + written + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::abort();
}
