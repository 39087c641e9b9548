#pragma once

#include <csignal>
#include <cstdint>
#include <string>

// The application's facts written at the head of a crash report.
struct CrashReportInfo
{
    std::string appName;
    std::string appVersion;
    std::string buildCompiler;
    std::string buildArch;
    std::string buildDate;
    std::string buildType;
    std::string buildRevision;
    std::string buildCommit;
};

// Tells the user where the report went (title, message). The window layer installs one; it is
// called on the crashing thread, from inside its signal handler.
using CrashDialog = void (*)(const char* title, const char* message);

// Makes crashHandler the handler of the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
// run on an alternate stack of the calling thread. The texts are copied into fixed buffers now,
// since nothing should be allocated once the process has crashed; calling again updates them.
// Main thread at start-up; later updates from the logic thread. False when the system refused.
bool installCrashHandler(const CrashReportInfo& info);

void setCrashDialog(CrashDialog dialog);

// Appends a report of the crash to "crashreport.log" in the current directory, writes it to
// standard error, tells the user, then lets the signal end the process as it would have.
void crashHandler(int signal, siginfo_t* info, void* context);

// The report's name for a fatal signal, refined by its code; a segmentation fault at an address
// near the stack pointer is a stack overflow.
const char* crashExceptionName(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer);
