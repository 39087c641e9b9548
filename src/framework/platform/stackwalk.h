#pragma once

#include <cstdint>

namespace os {

// Loads, ahead of any crash, what the first stack walk would otherwise load inside a signal
// handler (the unwinder library), and remembers the program's own path. Main thread, at start-up.
void prepareStackWalk();

// Return addresses on the calling thread's stack, innermost first. Async-signal-safe once
// prepareStackWalk has run.
int captureStack(uintptr_t* frames, int capacity);

// Signal handler: the interrupted thread's stack, starting at the interrupted instruction
// (the handler's own frames are left out). An instruction address outside mapped memory is
// the only frame: the unwinder would read the code there and fault.
int captureInterruptedStack(uintptr_t* frames, int capacity, uintptr_t programCounter);

struct FrameSymbol
{
    // Full path of the file that holds the address; null when no loaded file holds it.
    const char* module{ nullptr };
    // Readable name of the function that holds the address; null when the file does not name it.
    // Lives in a buffer of the walker that the next call overwrites.
    const char* symbol{ nullptr };
    // Address minus the start of that function.
    uintptr_t offset{ 0 };
};

// Signal handler: names the file and the function that hold address. Not async-signal-safe:
// the loader's lookup takes the loader's lock and demangling allocates. Only functions that the
// file exports get a name: executables must be linked with -rdynamic.
FrameSymbol describeAddress(uintptr_t address);

}
