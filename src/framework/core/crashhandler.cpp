/*
 * Writes a crash report from inside a fatal signal handler, to standard error and to a file in the
 * working directory, then lets the signal take its default action. installCrashHandler() prepares
 * what the handler will need: the build details in static buffers, the unwinder and the time zone.
 * At a crash the header goes out first, then one line per stack frame, then the closing messages
 * and the optional dialog. The static buffers have no lock; s_handlingThread lets a single thread
 * through to use them.
 */
#include "framework/core/crashhandler.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "framework/core/logger.h"
#include "framework/platform/fatalsignals.h"
#include "framework/platform/stackwalk.h"

// Everything below runs inside a signal handler: fixed buffers, write(2), no formatting library.
namespace {

constexpr int MAX_FRAMES = 512;
// Distance in bytes between the faulting address and the stack pointer, on either side, up to
// which a SIGSEGV is reported as a stack overflow.
constexpr uintptr_t STACK_OVERFLOW_REACH = 64 * 1024;
constexpr const char* REPORT_FILE = "crashreport.log";
constexpr const char* DIALOG_TITLE = "Application crashed";

// Text buffer without allocation. It holds at most Capacity - 1 characters, stays null-terminated
// after each call and silently cuts what does not fit.
template<size_t Capacity>
class FixedText
{
public:
    void clear()
    {
        m_size = 0;
        m_text[0] = '\0';
    }

    // The text must not be null.
    FixedText& add(const char* text) { return add(text, std::strlen(text)); }
    FixedText& add(const char* text, size_t length)
    {
        // One byte stays reserved for the terminator. With a capacity of 256 and 250 characters
        // held, 5 more fit, and a longer text loses its end.
        const size_t room = Capacity - 1 - m_size;
        const size_t taken = length < room ? length : room;
        std::memcpy(m_text + m_size, text, taken);
        m_size += taken;
        m_text[m_size] = '\0';
        return *this;
    }

    // minDigits pads with zeros and never shortens: 11 with 8 digits in upper case gives
    // "0000000B".
    FixedText& addHex(uintptr_t value, int minDigits, bool upperCase)
    {
        return addNumber(value, 16, minDigits, upperCase ? "0123456789ABCDEF" : "0123456789abcdef");
    }

    FixedText& addDecimal(uint64_t value, int minDigits = 1) { return addNumber(value, 10, minDigits, "0123456789"); }

    const char* text() const { return m_text; }
    size_t size() const { return m_size; }

private:
    // Digits written without allocation: the crash report runs inside a signal handler.
    FixedText& addNumber(uint64_t value, unsigned base, int minDigits, const char* digits)
    {
        // Digits come out lowest first and are copied back in reverse. 64 places are enough for a
        // 64-bit value in any base from 2 up.
        char reversed[64];
        int count = 0;
        // Runs at least once, so that zero is written as "0".
        do {
            reversed[count++] = digits[value % base];
            value /= base;
        } while (value != 0);
        for (int i = count; i < minDigits; ++i)
            add("0", 1);
        while (count > 0)
            add(&reversed[--count], 1);
        return *this;
    }

    char m_text[Capacity]{};
    size_t m_size{ 0 };
};

// Copies of the strings given at install, so that the handler need not touch a std::string.
struct FixedInfo
{
    FixedText<256> appName;
    FixedText<256> appVersion;
    FixedText<256> buildCompiler;
    FixedText<256> buildArch;
    FixedText<256> buildDate;
    FixedText<256> buildType;
    FixedText<256> buildRevision;
    FixedText<256> buildCommit;
};

FixedInfo s_info;
std::atomic<CrashDialog> s_dialog{ nullptr };
// Id of the thread that is writing the report, 0 while there is none. It is not reset, since the
// process ends after the report.
std::atomic<long> s_handlingThread{ 0 };

// The buffers from here on are static so that they take no room on the stack the handler runs on.
FixedText<8192> s_header;
FixedText<PATH_MAX + 2048> s_line;
FixedText<PATH_MAX + 256> s_message;
char s_directory[PATH_MAX];
FixedText<PATH_MAX + 32> s_reportPath;
uintptr_t s_frames[MAX_FRAMES];

template<size_t Capacity>
void copyInto(FixedText<Capacity>& target, const std::string& text)
{
    target.clear();
    target.add(text.data(), text.size());
}

// "%b %d %Y %H:%M:%S" in the C locale, which the application runs in.
template<size_t Capacity>
void addCrashDate(FixedText<Capacity>& out)
{
    static constexpr const char* MONTHS[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const time_t now = time(nullptr);
    // If the conversion fails, the date in the report stays empty and the rest goes on.
    struct tm local;
    // Not async-signal-safe: takes the time-zone lock (the zone itself was loaded at install).
    if (!localtime_r(&now, &local))
        return;
    // tm_mon counts from 0 and so indexes the table directly; tm_year counts from 1900.
    out.add(MONTHS[local.tm_mon]).add(" ").addDecimal(local.tm_mday, 2).add(" ").addDecimal(local.tm_year + 1900);
    out.add(" ").addDecimal(local.tm_hour, 2).add(":").addDecimal(local.tm_min, 2).add(":").addDecimal(local.tm_sec, 2);
}

// The address shown is the program counter that the handler passes in, not the memory address that
// caused the fault.
void buildHeader(int signal, const char* exceptionName, uintptr_t address)
{
    s_header.clear();
    s_header.add("== application crashed\napp name: ").add(s_info.appName.text());
    s_header.add("\napp version: ").add(s_info.appVersion.text());
    s_header.add("\nbuild compiler: ").add(s_info.buildCompiler.text()).add(" - ").add(s_info.buildArch.text());
    s_header.add("\nbuild date: ").add(s_info.buildDate.text());
    s_header.add("\nbuild type: ").add(s_info.buildType.text());
    s_header.add("\nbuild revision: ").add(s_info.buildRevision.text()).add(" (").add(s_info.buildCommit.text()).add(")");
    s_header.add("\ncrash date: ");
    addCrashDate(s_header);
    s_header.add("\nexception: ").add(exceptionName).add(" (0x").addHex(static_cast<uintptr_t>(signal), 8, true).add(")");
    s_header.add("\nexception address: 0x").addHex(address, 8, true);
    s_header.add("\n  backtrace:\n");
}

// A frame without a known symbol shows just the module and the address; one without a module shows
// "Unknown".
void buildFrameLine(int number, uintptr_t address)
{
    const os::FrameSymbol frame = os::describeAddress(address);
    s_line.clear();
    s_line.add("    ").addDecimal(static_cast<uint64_t>(number)).add(": ").add(frame.module ? frame.module : "Unknown");
    if (frame.symbol)
        s_line.add("(").add(frame.symbol).add("+0x").addHex(frame.offset, 1, false).add(")");
    s_line.add(" [0x").addHex(address, 16, true).add("]\n");
}

// Standard error always, the report file when it is open; false when the file write failed.
bool emit(int reportFd, const char* text, size_t size)
{
    os::writeAll(STDERR_FILENO, text, size);
    // With no file open this returns true, so the caller has to account for a missing file itself.
    // A failed write to standard error is not reported.
    return reportFd < 0 || os::writeAll(reportFd, text, size);
}

// Neither text may come from s_message, which is cleared before they are added.
void emitLine(const char* first, const char* second)
{
    s_message.clear();
    s_message.add(first).add(second).add("\n");
    os::writeAll(STDERR_FILENO, s_message.text(), s_message.size());
}

}

// Returns string literals, so the handler gets a name without allocating.
const char* crashExceptionName(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer)
{
    switch (signal) {
    case SIGSEGV: {
        // Subtracts the smaller from the larger because the unsigned difference would otherwise
        // wrap to a huge number.
        const uintptr_t distance = faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        // A fault 4096 bytes below the stack pointer counts as an overflow. A null fault address
        // or an unknown stack pointer (0) remains an access violation.
        if (faultAddress != 0 && stackPointer != 0 && distance <= STACK_OVERFLOW_REACH)
            return "Stack overflow";
        return "Access violation";
    }
    case SIGBUS:
        return code == BUS_ADRALN ? "Datatype misalignment" : "In page error";
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? "Privileged instruction" : "Illegal instruction";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "Integer divide by zero";
        case FPE_INTOVF:
            return "Integer overflow";
        case FPE_FLTDIV:
            return "Float divide by zero";
        case FPE_FLTOVF:
            return "Float overflow";
        case FPE_FLTUND:
            return "Float underflow";
        case FPE_FLTRES:
            return "Float inexact result";
        case FPE_FLTINV:
            return "Float invalid operation";
        case FPE_FLTSUB:
            return "Array bounds exceeded";
        default:
            return "Unknown exception";
        }
    default:
        return "Unknown exception";
    }
}

bool installCrashHandler(const CrashReportInfo& info)
{
    copyInto(s_info.appName, info.appName);
    copyInto(s_info.appVersion, info.appVersion);
    copyInto(s_info.buildCompiler, info.buildCompiler);
    copyInto(s_info.buildArch, info.buildArch);
    copyInto(s_info.buildDate, info.buildDate);
    copyInto(s_info.buildType, info.buildType);
    copyInto(s_info.buildRevision, info.buildRevision);
    copyInto(s_info.buildCommit, info.buildCommit);

    // Loads the unwinder and the time zone now rather than inside the handler.
    os::prepareStackWalk();
    tzset();
    // Installed last, so that a crash arriving right afterwards finds the details already copied.
    if (!os::installFatalSignalHandler(crashHandler)) {
        g_logger.error("Unable to install the crash handler");
        return false;
    }
    return true;
}

// The dialog is called from inside the signal handler, after the report has been written; null
// turns it off.
void setCrashDialog(CrashDialog dialog) { s_dialog.store(dialog); }

void crashHandler(int signal, siginfo_t* info, void* context)
{
    const long self = os::currentThreadId();
    long expected = 0;
    // The first thread to crash stores its id. For the others the exchange puts the holder's id in
    // `expected`: the same id means that the report itself crashed, so the process ends instead of
    // starting over. The strong form matters, as a spurious failure would send the first thread
    // into the endless wait.
    if (!s_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            os::endWithDefaultAction(signal);
            return;
        }
        // Another thread is writing its report and will end the process.
        for (;;)
            pause();
    }

    const uintptr_t programCounter = os::contextProgramCounter(context);
    const uintptr_t stackPointer = os::contextStackPointer(context);
    // Without signal details both values are 0, which turns a SIGSEGV into an access violation.
    const int code = info ? info->si_code : 0;
    const uintptr_t faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    buildHeader(signal, crashExceptionName(signal, code, faultAddress, stackPointer), programCounter);

    const bool haveDirectory = getcwd(s_directory, sizeof(s_directory)) != nullptr;
    int reportFd = -1;
    if (haveDirectory) {
        const size_t length = std::strlen(s_directory);
        s_reportPath.clear();
        s_reportPath.add(s_directory, length);
        // Avoids a double slash when the working directory is the root.
        if (length == 0 || s_directory[length - 1] != '/')
            s_reportPath.add("/");
        s_reportPath.add(REPORT_FILE);
        // Appends, so reports from earlier crashes stay in the file.
        reportFd = open(s_reportPath.text(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }

    // The header is out before the walk, which a wrecked stack can still bring down.
    bool saved = reportFd >= 0;
    // emit() stands to the left of && so that each piece is still written after an earlier one has
    // failed.
    saved = emit(reportFd, s_header.text(), s_header.size()) && saved;
    const int frameCount = os::captureInterruptedStack(s_frames, MAX_FRAMES, programCounter);
    // A zero address ends the trace early.
    for (int i = 0; i < frameCount && s_frames[i] != 0; ++i) {
        buildFrameLine(i, s_frames[i]);
        saved = emit(reportFd, s_line.text(), s_line.size()) && saved;
    }
    // The empty line separates this report from the next one appended to the file.
    saved = emit(reportFd, "\n", 1) && saved;
    // Closing can report a write error that was delayed, so its result counts too.
    if (reportFd >= 0)
        saved = close(reportFd) == 0 && saved;

    // Without a directory there is no path to name, so the report went to standard error alone and
    // the dialog is skipped.
    if (!haveDirectory) {
        emitLine("Failed to get current directory for crash report", "");
        os::endWithDefaultAction(signal);
        return;
    }
    emitLine(saved ? "Crash report saved to file " : "Failed to save crash report to ", s_reportPath.text());

    s_message.clear();
    s_message.add("The application has crashed.\n\nA crash report has been written to:\n").add(s_reportPath.text());
    os::writeAll(STDERR_FILENO, s_message.text(), s_message.size());
    // Written separately to keep the newline out of s_message, which the dialog shows next.
    os::writeAll(STDERR_FILENO, "\n", 1);
    // Loaded once, so the pointer that was checked is the one called.
    if (const CrashDialog dialog = s_dialog.load())
        dialog(DIALOG_TITLE, s_message.text());
    os::endWithDefaultAction(signal);
}
