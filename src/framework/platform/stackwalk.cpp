/*
 * Captures call stacks with glibc's backtrace and resolves addresses to module and function names
 * through dladdr. prepareStackWalk comes first, because it fills the page size and program path
 * that later calls read from file-level statics. The capture functions write raw addresses into
 * the caller's array; describeAddress then resolves one address per call.
 */
#include "framework/platform/stackwalk.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

namespace os {

namespace {

char s_programPath[PATH_MAX];
char s_symbol[1024];
uintptr_t s_pageSize = 4096;

void copyText(char* target, size_t capacity, const char* text)
{
    const size_t length = strnlen(text, capacity - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// The loader names the program itself by argv[0], which may be relative or a bare name.
bool isProgramName(const char* name)
{
    return name[0] == '\0' || (program_invocation_name && std::strcmp(name, program_invocation_name) == 0);
}

bool isMapped(uintptr_t address)
{
    unsigned char resident;
    // mincore takes only page-aligned addresses, so the offset bits are masked off: with 4096-byte
    // pages 0x401234 becomes 0x401000. The mask relies on the page size being a power of two.
    void* page = reinterpret_cast<void*>(address & ~(s_pageSize - 1));
    // Fails with ENOMEM exactly when the page belongs to no mapping.
    return mincore(page, 1, &resident) == 0;
}

}

void prepareStackWalk()
{
    void* frames[2];
    backtrace(frames, 2);
    if (const long pageSize = sysconf(_SC_PAGESIZE); pageSize > 0)
        s_pageSize = static_cast<uintptr_t>(pageSize);
    // readlink writes no terminator, hence the spare byte. On failure it returns -1 and the path
    // becomes empty, which makes describeAddress keep the loader's name.
    const ssize_t length = readlink("/proc/self/exe", s_programPath, sizeof(s_programPath) - 1);
    s_programPath[length > 0 ? length : 0] = '\0';
}

int captureStack(uintptr_t* frames, int capacity)
{
    static_assert(sizeof(void*) == sizeof(uintptr_t));
    return backtrace(reinterpret_cast<void**>(frames), capacity);
}

int captureInterruptedStack(uintptr_t* frames, int capacity, uintptr_t programCounter)
{
    if (capacity <= 0)
        return 0;
    if (!isMapped(programCounter)) {
        frames[0] = programCounter;
        return 1;
    }
    const int count = captureStack(frames, capacity);
    for (int first = 0; first < count; ++first) {
        if (frames[first] != programCounter)
            continue;
        // If the interrupted instruction is at index 3 of 10 frames, the last 7 move to the front.
        // The ranges can overlap, so memcpy would not do.
        std::memmove(frames, frames + first, static_cast<size_t>(count - first) * sizeof(uintptr_t));
        return count - first;
    }
    return count;
}

FrameSymbol describeAddress(uintptr_t address)
{
    FrameSymbol frame;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0)
        return frame;
    if (info.dli_fname)
        frame.module = isProgramName(info.dli_fname) && s_programPath[0] ? s_programPath : info.dli_fname;
    if (info.dli_sname && info.dli_saddr) {
        int status = 0;
        // Fails for names that are not mangled, such as plain C functions; the raw name is then
        // used. The result is malloc'ed, so it is copied to the static buffer and freed.
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        copyText(s_symbol, sizeof(s_symbol), status == 0 && demangled ? demangled : info.dli_sname);
        std::free(demangled);
        frame.symbol = s_symbol;
        frame.offset = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    }
    return frame;
}

}
