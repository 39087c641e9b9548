#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

// What a crash report needs from the system. Everything marked "signal handler" avoids
// allocation and locks where Linux lets it; the exceptions are named where they occur.
namespace os {

using FatalSignalHandler = void (*)(int signal, siginfo_t* info, void* context);

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
inline constexpr int FATAL_SIGNALS[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

// Runs handler on an alternate stack for every fatal signal, with all of them blocked while it
// runs, and gives the calling thread its alternate stack. False when the system refused.
bool installFatalSignalHandler(FatalSignalHandler handler);

// Gives the calling thread an alternate signal stack (released when the thread ends), so that a
// stack overflow on that thread can still be reported. Any thread; once per thread is enough.
bool installSignalStack();

// Signal handler: puts the signal's default action back and raises it again, so that the
// process ends as the signal would have ended it once the handler returns.
void endWithDefaultAction(int signal);

// Signal handler: the interrupted instruction and stack pointer from the handler's context.
uintptr_t contextProgramCounter(const void* context);
uintptr_t contextStackPointer(const void* context);

// Signal handler: the calling thread's id.
long currentThreadId();

// Signal handler: writes all of data to fd, retrying short writes; false on error.
bool writeAll(int fd, const char* data, size_t size);

}
