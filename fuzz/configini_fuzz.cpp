// config.ini as the virtual file system gives it to the start-up.
#include <cstdint>

#include "framework/services/configini.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::VirtualFolder::instance().write("config.ini", data, size);
    PublicConfig config;
    readConfigIni("/config.ini", config);
    return 0;
}
