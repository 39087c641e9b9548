// Downloaded .xz, .lzma and .lz bodies.
#include <cstdint>
#include <string>

#include "framework/resources/resourcemanager.h"
#include "fuzzsupport.h"

// Decompresses the raw input in memory and ignores what comes back, so a run fails only by
// crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string out;
    ResourceManager::decompressLzma(std::string_view(reinterpret_cast<const char*>(data), size), out);
    return 0;
}
