// ZTML text: parse, emit, parse again; the second tree must emit the same text as the first.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/core/exception.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlnode.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string first;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        first = ZTMLDocument::parse(in, "fuzz")->emit();
    } catch (const stdext::exception&) {
        return 0;
    }
    std::istringstream again(first);
    const std::string second = ZTMLDocument::parse(again, "fuzz")->emit();
    if (second != first)
        std::abort();
    return 0;
}
