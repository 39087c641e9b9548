/*
 * Crashes forked child processes on purpose and checks both what they print to stderr and the
 * crashreport.log they leave behind. Each death test calls prepareChild in the child, which moves
 * into the test's own folder and installs the handler before a crash function raises the signal.
 * The parent then matches the stderr pattern, splits the log with readReports and, where a frame's
 * parts matter, takes the line apart with parseFrame. The folder is the shared state, so several
 * children of one test append to the same log. The table test for exception names needs no child,
 * since it passes signal values straight in.
 */
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "framework/core/crashhandler.h"
#include "framework/platform/directories.h"
#include "framework/platform/fatalsignals.h"

// Exported and never inlined, so that the report can name them.
__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crashWithBadWrite()
{
    // The volatile read hides the value from the optimizer, which could otherwise see a constant
    // bad pointer and replace or drop the write. An address this close to zero is normally
    // unmapped, so the store raises SIGSEGV.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// The tests look for this name with its parameter list, "crashWithDivision(int)", so changing the
// signature also changes the expected text.
__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) int crashWithDivision(int divisor)
{
    // Both operands go through volatile variables so the division really runs at run time; with a
    // zero divisor it traps and the process gets SIGFPE.
    volatile int dividend = 7;
    volatile int zero = divisor;
    return dividend / zero;
}

// Nothing changes this value, but because it is volatile the compiler has to read it at each level
// and cannot conclude that the recursion has no end.
volatile int g_crashDepth = 0;

// Recurses until the stack is used up. The addition after the recursive call needs this level's
// frame, so the call cannot become a tail jump that would loop without using stack.
__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) int crashWithRecursion(int depth)
{
    // Makes each level take at least 512 bytes, so the stack limit is reached after fewer calls.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_crashDepth >= 0)
        return crashWithRecursion(depth + 1) + frame[0];
    return frame[0];
}

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Not exported: the report can only name the file that holds it.
__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crashInHiddenFunction()
{
    volatile uintptr_t address = 0x20;
    *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crashByJumpingNowhere()
{
    using Function = void (*)();
    // Calling this address moves the instruction pointer itself to 0x1000, so the first frame
    // belongs to no loaded module and must be reported as "Unknown".
    volatile uintptr_t address = 0x1000;
    reinterpret_cast<Function>(address)();
}

// The header test expects these values word for word, some of them joined: "GCC 12" and "x64"
// become "GCC 12 - x64", and "0.000" and "desenv" become "0.000 (desenv)". Change both places
// together.
CrashReportInfo testInfo()
{
    return { "VemrixTest", "4.x", "GCC 12", "x64", "Dec 13 2026", "Release", "0.000", "desenv" };
}

// Takes the place of a real dialog and prints title and message in brackets to stderr, where a
// death test's pattern can see whether and when it was called.
void showDialog(const char* title, const char* message)
{
    const std::string text = std::string("dialog [") + title + "] [" + message + "]\n";
    os::writeAll(STDERR_FILENO, text.data(), text.size());
}

// Runs in the forked child of a death test.
void prepareChild(const fs::path& dir)
{
    // Without the zero limit, each deliberate crash could leave a core file in the working
    // directory.
    const rlimit noCore{ 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    // The report is written to the current directory, so the child has to change into the test
    // folder first. Exit code 99 is not a death by signal, so a failed setup fails the
    // KilledBySignal check instead of passing for a crash.
    if (chdir(dir.c_str()) != 0 || !installCrashHandler(testInfo()))
        _exit(99);
}

// The header keeps its first line "== application crashed" and its last line "  backtrace:", so
// the tests can address fields by fixed index, such as 8 for the exception. Frames stay raw text
// for parseFrame.
struct Report
{
    std::vector<std::string> header;
    std::vector<std::string> frames;
};

// Splits the log into reports: header lines up to "  backtrace:", then frame lines up to the empty line.
std::vector<Report> readReports(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<Report> reports;
    bool inFrames = false;
    for (std::string line; std::getline(in, line);) {
        // A title line starts a new report whatever state the previous one was in, so a report cut
        // short does not swallow the next.
        if (line == "== application crashed") {
            reports.emplace_back();
            inFrames = false;
        }
        // Lines before the first title belong to no report and are dropped; back() below needs at
        // least one entry.
        if (reports.empty())
            continue;
        if (inFrames) {
            // An empty line is skipped but does not leave the frame state; the next title line
            // does that.
            if (!line.empty())
                reports.back().frames.push_back(line);
            continue;
        }
        reports.back().header.push_back(line);
        // Tested after the push, so the "  backtrace:" line itself still counts as header.
        inFrames = line == "  backtrace:";
    }
    return reports;
}

// Lower-case digits and the empty text are both refused.
bool isUpperHex(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// One backtrace line: "    N: module(symbol+0xoffset) [0xADDRESS]" or "    N: module [0xADDRESS]".
struct FrameLine
{
    bool valid{ false };
    std::string number;
    std::string module;
    std::string symbol;
    std::string offset;
    std::string address;
};

// Works from both ends of the line. For "    0: Unknown [0x0000000000001000]", 35 characters long,
// the colon is at 5 and the address part starts at 35 - 21 = 14, which leaves "0" as number and
// the 7 characters from position 7, "Unknown", as module. A line that does not fit returns with
// valid still false, though some fields may already be filled.
FrameLine parseFrame(const std::string& line)
{
    FrameLine frame;
    constexpr std::string_view indent = "    ";
    const size_t colon = line.find(": ");
    // The tail has a fixed width of 21: " [0x" is 4 characters, the address 16 and "]" 1. The size
    // check keeps the unsigned subtraction from wrapping on shorter lines.
    const size_t addressStart = line.size() >= 21 ? line.size() - 21 : std::string::npos;
    if (line.rfind(indent, 0) != 0 || colon == std::string::npos || addressStart == std::string::npos || line.compare(addressStart, 4, " [0x") != 0 || line.back() != ']')
        return frame;
    frame.number = line.substr(indent.size(), colon - indent.size());
    frame.address = line.substr(addressStart + 4, 16);
    std::string middle = line.substr(colon + 2, addressStart - colon - 2);
    // The first "(" ends the module and the last "+0x" ends the symbol, so parentheses inside a
    // symbol survive: "prog(crashWithBadWrite()+0x1c)" gives "prog", "crashWithBadWrite()" and
    // "1c".
    const size_t open = middle.find('(');
    if (open != std::string::npos && middle.back() == ')') {
        const std::string inner = middle.substr(open + 1, middle.size() - open - 2);
        const size_t plus = inner.rfind("+0x");
        if (plus == std::string::npos)
            return frame;
        frame.symbol = inner.substr(0, plus);
        frame.offset = inner.substr(plus + 3);
        middle.resize(open);
    }
    frame.module = middle;
    // Addresses must be upper-case hex but offsets lower-case. The offset is only checked when
    // there is a symbol, because the short form has neither.
    frame.valid = !frame.number.empty() && frame.number.find_first_not_of("0123456789") == std::string::npos && isUpperHex(frame.address) && !frame.module.empty() && (frame.symbol.empty() || (!frame.offset.empty() && frame.offset.find_first_not_of("0123456789abcdef") == std::string::npos));
    return frame;
}

// "Mmm dd yyyy hh:mm:ss"
bool isCrashDate(std::string_view text)
{
    // Any three letters in a row without a space in this list form a month name; the space test
    // below rejects pieces such as "n F" that span two names.
    static constexpr std::string_view months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    static constexpr std::string_view shape = "Mmm dd dddd dd:dd:dd";
    if (text.size() != shape.size() || months.find(text.substr(0, 3)) == std::string_view::npos || text.substr(0, 3).find(' ') != std::string_view::npos)
        return false;
    // A "d" in the shape demands a digit and any other character must match exactly, so a
    // one-digit day needs its zero: "Dec 03" fits, "Dec  3" does not.
    for (size_t i = 3; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

// A file that cannot be opened gives the empty text, which the caller's size check catches.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fast style only forks, so the child inherits m_dir. A child that ran the program
        // anew would build a different folder name from its own process id.
        GTEST_FLAG_SET(death_test_style, "fast");
        // The path is made canonical because the current directory is reported with symbolic links
        // resolved, and the expected messages contain this path. Process id and test name keep
        // parallel runs apart.
        m_dir = fs::canonical(fs::temp_directory_path()) / ("vemrix-crash-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_report = m_dir / "crashreport.log";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    fs::path m_report;
};

TEST(CrashExceptionNameTest, SignalsAndCodesGetTheReportNames)
{
    struct Case
    {
        int signal;
        int code;
        uintptr_t faultAddress;
        const char* name;
    };
    // Serves as the stack pointer for the table. Faults at sp - 8 and sp + 4096 count as stack
    // overflow, while one 1 MiB below is an ordinary access violation.
    const uintptr_t sp = 0x7FFD00100000;
    const Case cases[] = {
        { SIGSEGV, SEGV_MAPERR, 0, "Access violation" },
        { SIGSEGV, SEGV_ACCERR, 0x55550000, "Access violation" },
        { SIGSEGV, SEGV_MAPERR, sp - 8, "Stack overflow" },
        { SIGSEGV, SEGV_ACCERR, sp + 4096, "Stack overflow" },
        { SIGSEGV, SEGV_MAPERR, sp - 1024 * 1024, "Access violation" },
        { SIGBUS, BUS_ADRALN, 0, "Datatype misalignment" },
        { SIGBUS, BUS_ADRERR, 0, "In page error" },
        { SIGBUS, BUS_OBJERR, 0, "In page error" },
        { SIGILL, ILL_ILLOPC, 0, "Illegal instruction" },
        { SIGILL, ILL_PRVOPC, 0, "Privileged instruction" },
        { SIGILL, ILL_PRVREG, 0, "Privileged instruction" },
        { SIGFPE, FPE_INTDIV, 0, "Integer divide by zero" },
        { SIGFPE, FPE_INTOVF, 0, "Integer overflow" },
        { SIGFPE, FPE_FLTDIV, 0, "Float divide by zero" },
        { SIGFPE, FPE_FLTOVF, 0, "Float overflow" },
        { SIGFPE, FPE_FLTUND, 0, "Float underflow" },
        { SIGFPE, FPE_FLTRES, 0, "Float inexact result" },
        { SIGFPE, FPE_FLTINV, 0, "Float invalid operation" },
        { SIGFPE, FPE_FLTSUB, 0, "Array bounds exceeded" },
        { SIGFPE, SI_USER, 0, "Unknown exception" },
        { SIGABRT, SI_TKILL, 0, "Unknown exception" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(crashExceptionName(c.signal, c.code, c.faultAddress, sp), c.name) << c.signal << " " << c.code;
}

TEST_F(CrashHandlerTest, ReportHasTheHeaderAndNamesTheCrashingFunction)
{
    // Set before the fork so that the child inherits it, and reset afterwards so that later tests
    // do not.
    setCrashDialog(showDialog);
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            crashWithBadWrite();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "== application crashed.*Crash report saved to file " + m_report.string() + ".*dialog \\[Application crashed\\] \\[The application has crashed.\n\nA crash report has been written to:\n" + m_report.string() + "\\]");
    setCrashDialog(nullptr);

    const std::string text = readAll(m_report);
    ASSERT_GE(text.size(), 2u);
    // The log ends with the "]" of the last frame, its newline and one empty line that closes the
    // report.
    EXPECT_EQ(text.substr(text.size() - 3), "]\n\n");
    const auto reports = readReports(m_report);
    ASSERT_EQ(reports.size(), 1u);
    const Report& report = reports[0];
    ASSERT_EQ(report.header.size(), 11u);
    EXPECT_EQ(report.header[0], "== application crashed");
    EXPECT_EQ(report.header[1], "app name: VemrixTest");
    EXPECT_EQ(report.header[2], "app version: 4.x");
    EXPECT_EQ(report.header[3], "build compiler: GCC 12 - x64");
    EXPECT_EQ(report.header[4], "build date: Dec 13 2026");
    EXPECT_EQ(report.header[5], "build type: Release");
    EXPECT_EQ(report.header[6], "build revision: 0.000 (desenv)");
    ASSERT_EQ(report.header[7].rfind("crash date: ", 0), 0u);
    EXPECT_TRUE(isCrashDate(report.header[7].substr(12))) << report.header[7];
    // SIGSEGV is signal 11, printed as eight hex digits.
    EXPECT_EQ(report.header[8], "exception: Access violation (0x0000000B)");
    const std::string addressPrefix = "exception address: 0x";
    ASSERT_EQ(report.header[9].rfind(addressPrefix, 0), 0u);
    const std::string address = report.header[9].substr(addressPrefix.size());
    // This address has at least eight digits while frame addresses have sixteen, so the two are
    // compared as numbers further down.
    EXPECT_TRUE(isUpperHex(address) && address.size() >= 8) << report.header[9];
    EXPECT_EQ(report.header[10], "  backtrace:");

    ASSERT_GE(report.frames.size(), 2u);
    const std::string program = os::executablePath();
    for (size_t i = 0; i < report.frames.size(); ++i) {
        const FrameLine frame = parseFrame(report.frames[i]);
        ASSERT_TRUE(frame.valid) << report.frames[i];
        EXPECT_EQ(frame.number, std::to_string(i));
    }
    const FrameLine first = parseFrame(report.frames[0]);
    EXPECT_EQ(first.module, program);
    EXPECT_EQ(first.symbol, "crashWithBadWrite()");
    // The first frame is the faulting instruction itself.
    EXPECT_EQ(std::stoull(first.address, nullptr, 16), std::stoull(address, nullptr, 16));
    // The caller, this test, is on the stack below it.
    EXPECT_THAT(report.frames[1], HasSubstr(program));
}

TEST_F(CrashHandlerTest, LaterCrashesAreAppended)
{
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            crashWithBadWrite();
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash report saved");
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            crashWithDivision(0);
        },
        ::testing::KilledBySignal(SIGFPE), "Crash report saved");
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "Crash report saved");

    const auto reports = readReports(m_report);
    ASSERT_EQ(reports.size(), 3u);
    ASSERT_GE(reports[0].header.size(), 9u);
    ASSERT_GE(reports[1].header.size(), 9u);
    ASSERT_GE(reports[2].header.size(), 9u);
    EXPECT_EQ(reports[0].header[8], "exception: Access violation (0x0000000B)");
    EXPECT_EQ(reports[1].header[8], "exception: Integer divide by zero (0x00000008)");
    EXPECT_EQ(reports[2].header[8], "exception: Unknown exception (0x00000006)");
    ASSERT_FALSE(reports[1].frames.empty());
    EXPECT_THAT(reports[1].frames[0], HasSubstr("(crashWithDivision(int)+0x"));
    ASSERT_FALSE(reports[2].frames.empty());
    // abort() raises the signal from deeper inside the C library, so its own name may not be in
    // frame 0 and all frames are searched.
    bool namesAbort = false;
    for (const std::string& frame : reports[2].frames)
        namesAbort = namesAbort || frame.find("(abort+0x") != std::string::npos;
    EXPECT_TRUE(namesAbort);
}

// Can only pass if the handler runs on a separate signal stack, since the normal one has no room
// left when the fault arrives.
TEST_F(CrashHandlerTest, StackOverflowIsReported)
{
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            crashWithRecursion(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "exception: Stack overflow \\(0x0000000B\\).*Crash report saved");
    const auto reports = readReports(m_report);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_FALSE(reports[0].frames.empty());
    EXPECT_THAT(reports[0].frames[0], HasSubstr("(crashWithRecursion(int)+0x"));
}

TEST_F(CrashHandlerTest, FramesWithoutSymbolOrModuleUseTheShortForm)
{
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            crashInHiddenFunction();
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash report saved");
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            crashByJumpingNowhere();
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash report saved");

    const auto reports = readReports(m_report);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_FALSE(reports[0].frames.empty());
    // The function has internal linkage, so the frame must still parse and name the program, but
    // with an empty symbol.
    const FrameLine hidden = parseFrame(reports[0].frames[0]);
    EXPECT_TRUE(hidden.valid) << reports[0].frames[0];
    EXPECT_EQ(hidden.number, "0");
    EXPECT_EQ(hidden.module, os::executablePath());
    EXPECT_EQ(hidden.symbol, "");
    ASSERT_FALSE(reports[1].frames.empty());
    EXPECT_EQ(reports[1].frames[0], "    0: Unknown [0x0000000000001000]");
    EXPECT_EQ(reports[1].header[9], "exception address: 0x00001000");
}

// The child enters the folder and installs the handler while it still exists, then removes it, so
// the lookup of the current directory fails at crash time. The "$" in the pattern proves that
// nothing, a dialog included, follows the failure message.
TEST_F(CrashHandlerTest, NoCurrentDirectoryMeansNoFileAndNoDialog)
{
    const fs::path gone = m_dir / "gone";
    setCrashDialog(showDialog);
    EXPECT_EXIT(
        {
            fs::create_directories(gone);
            prepareChild(gone);
            fs::remove(gone);
            crashWithBadWrite();
        },
        ::testing::KilledBySignal(SIGSEGV), "== application crashed.*crashWithBadWrite.*\nFailed to get current directory for crash report\n$");
    setCrashDialog(nullptr);
    // Also shows that the report was not written to the parent folder instead.
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(CrashHandlerTest, UnopenableReportIsSaidSoAndTheUserStillTold)
{
    // A folder in the report's place cannot be opened for writing, not even by root.
    fs::create_directory(m_report);
    setCrashDialog(showDialog);
    EXPECT_EXIT(
        {
            prepareChild(m_dir);
            crashWithBadWrite();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "== application crashed.*\nFailed to save crash report to " + m_report.string() + "\n.*dialog \\[Application crashed\\]");
    setCrashDialog(nullptr);
    // Nothing may have been written inside the folder that blocks the report's name.
    EXPECT_TRUE(fs::is_empty(m_report));
}

}
