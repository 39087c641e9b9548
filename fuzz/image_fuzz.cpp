// Every image format the loader recognises (PNG and APNG, JPEG, GIF), from memory.
#include <cstdint>

#include "framework/graphics/images/image.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Image::loadFromMemory(data, size);
    return 0;
}
