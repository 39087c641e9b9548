/*
 * Checks that fatal signals reach an installed handler on an alternate stack and still end the
 * process with the same signal. Each crash happens in a death-test child, which installs the
 * handler, provokes the signal and reports through stderr; the parent matches that text and the
 * signal that killed the child.
 */
#include <csignal>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "framework/platform/fatalsignals.h"

namespace {

// Being volatile, it has to be read on each call, so the compiler cannot treat the recursion below
// as endless and change it.
volatile int g_depth = 0;

void say(const char* text) { os::writeAll(STDERR_FILENO, text, std::strlen(text)); }

void reportingHandler(int signal, siginfo_t*, void* context)
{
    stack_t current{};
    // A null first argument only queries the current state; SS_ONSTACK is set while the caller
    // runs on the alternate stack.
    sigaltstack(nullptr, &current);
    say((current.ss_flags & SS_ONSTACK) ? "handled on the alternate stack\n" : "handled on the thread stack\n");
    say(os::contextProgramCounter(context) != 0 && os::contextStackPointer(context) != 0 ? "context read\n" : "no context\n");
    os::endWithDefaultAction(signal);
}

void prepareChild()
{
    // The children die on purpose, and a zero limit keeps them from leaving core files.
    const rlimit noCore{ 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    if (!os::installFatalSignalHandler(reportingHandler))
        _exit(99);
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void writeToBadAddress()
{
    // The volatile variable hides the constant from the compiler, so the write really happens and
    // faults.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) int recurseForever(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Adding frame[0] after the call keeps each frame in use, so the recursion cannot become a
    // loop that never fills the stack.
    if (g_depth >= 0)
        return recurseForever(depth + 1) + frame[0];
    return frame[0];
}

class FatalSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(FatalSignalsTest, FaultIsHandledOnTheAlternateStackThenEndsTheProcess)
{
    EXPECT_EXIT(
        {
            prepareChild();
            writeToBadAddress();
        },
        ::testing::KilledBySignal(SIGSEGV), "handled on the alternate stack\ncontext read\n");
}

TEST_F(FatalSignalsTest, StackOverflowStillReachesTheHandler)
{
    // An overflowed stack has no room for the handler's own frame, so this passes only with the
    // alternate stack.
    EXPECT_EXIT(
        {
            prepareChild();
            recurseForever(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "handled on the alternate stack");
}

TEST_F(FatalSignalsTest, SentSignalEndsTheProcessAfterTheHandler)
{
    // Unlike a fault, a raised signal does not come back by itself once the handler returns.
    for (int signal : { SIGABRT, SIGBUS, SIGILL, SIGFPE }) {
        // If the signal did not end the child, _exit(0) would, and the match on the killing signal
        // would fail.
        EXPECT_EXIT(
            {
                prepareChild();
                raise(signal);
                _exit(0);
            },
            ::testing::KilledBySignal(signal), "handled on the alternate stack")
            << signal;
    }
}

TEST_F(FatalSignalsTest, OtherThreadsGetTheirOwnSignalStack)
{
    EXPECT_TRUE(os::installSignalStack());
    // A repeated call on the same thread must succeed too.
    EXPECT_TRUE(os::installSignalStack());
    stack_t current{};
    ASSERT_EQ(sigaltstack(nullptr, &current), 0);
    EXPECT_EQ(current.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(current.ss_size, 64u * 1024);
}

}
