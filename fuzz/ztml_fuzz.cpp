// ZTML text: parse, emit, parse again. The emitter writes values without quotes or escapes and
// variable definitions with ":", so the first emission may read back differently; from then on
// the text is in written form, and parsing and emitting it again must give the same text.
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
    const std::string normal = reparse(written);
    const std::string again = reparse(normal);
    if (again != normal) {
        std::fprintf(stderr, "written form:\n%s\nread and written again:\n%s\n", normal.c_str(), again.c_str());
        std::abort();
    }
    return 0;
}
