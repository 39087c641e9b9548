#include "framework/core/demangle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace stdext {

namespace {
// Shared with the type display names of the Lua layer; one caller at a time.
char g_demangleBuffer[1024];
}

const char* demangleName(const char* name) noexcept
{
    if (!name) {
        g_demangleBuffer[0] = '\0';
        return g_demangleBuffer;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const char* text = status == 0 && demangled ? demangled : name;
    const size_t length = std::min(std::strlen(text), sizeof(g_demangleBuffer) - 1);
    std::memcpy(g_demangleBuffer, text, length);
    g_demangleBuffer[length] = '\0';
    std::free(demangled);
    return g_demangleBuffer;
}

} // namespace stdext
