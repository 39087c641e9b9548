/*
 * Starts real child processes through os::spawnProcess and checks what reaches them and how they
 * end: exit codes, arguments, signal state, killing and collecting. Tests that need only the
 * result go through exitCodeOf, which spawns, waits and decodes the wait status; the others hold
 * the process id themselves. Where a child has to report what it saw, it writes a file in the
 * folder of the test, which is read after the wait has returned.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>

#include "framework/platform/process.h"

namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vemrix-process-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::vector<std::string> readLines(const fs::path& file)
    {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_dir;
};

// Both failure values lie outside 0 to 255, the range of a real exit code: -1000 means the spawn
// failed, -2000 that the child did not exit normally, for example because a signal ended it.
int exitCodeOf(const std::string& program, const std::vector<std::string>& args)
{
    const pid_t pid = os::spawnProcess(program, args);
    if (pid < 0)
        return -1000;
    const int status = os::waitProcess(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
}

TEST_F(ProcessTest, ChildRunsAndReportsItsExitCode)
{
    struct Case
    {
        std::string program;
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        { "/bin/true", {}, 0 },
        { "/bin/false", {}, 1 },
        { "/bin/sh", { "-c", "exit 3" }, 3 },
        // A bare name is found on PATH.
        { "sh", { "-c", "exit 5" }, 5 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(exitCodeOf(c.program, c.args), c.exitCode) << c.program;
}

TEST_F(ProcessTest, ArgumentsArriveUnchangedWithoutAShell)
{
    const fs::path out = m_dir / "args.txt";
    const std::vector<std::string> passed = {
        "a b",
        "\"quoted\" and 'single'",
        "$HOME; echo injected | cat `id`",
        "",
        "--user-dir=x",
        "*",
    };
    // With "sh -c" the first argument after the script becomes $0, so the output path travels
    // there and "$@" holds just the strings under test. Each is printed on a line of its own, so
    // none of them may contain a newline.
    std::vector<std::string> args = { "-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0\"", out.string() };
    args.insert(args.end(), passed.begin(), passed.end());
    ASSERT_EQ(exitCodeOf("/bin/sh", args), 0);
    EXPECT_EQ(readLines(out), passed);
}

TEST_F(ProcessTest, MissingProgramIsAFailureWithErrno)
{
    for (const std::string program : { "/nonexistent/program", "vemrix-no-such-program", "" }) {
        // Cleared on each round, or the ENOENT of the round before could satisfy the check.
        errno = 0;
        EXPECT_EQ(os::spawnProcess(program, {}), -1) << program;
        EXPECT_EQ(errno, ENOENT) << program;
    }
    const fs::path notExecutable = m_dir / "plain.txt";
    // A stream creates its file without execute permission, hence EACCES rather than ENOENT below.
    std::ofstream(notExecutable) << "text";
    EXPECT_EQ(os::spawnProcess(notExecutable.string(), {}), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(ProcessTest, ChildDoesNotInheritIgnoredOrBlockedSignals)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigset_t previousMask;
    // Blocked and ignored signals both survive an exec, so they are set up here for the spawn to
    // undo. The mask belongs to this thread, which is also the one that spawns.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    const auto previousPipe = signal(SIGPIPE, SIG_IGN);

    const fs::path out = m_dir / "status.txt";
    const int code = exitCodeOf("/bin/sh", { "-c", "grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$0\"", out.string() });

    // Restored before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would run with the changed signal state.
    signal(SIGPIPE, previousPipe);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_EQ(code, 0);

    const auto lines = readLines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SigBlk:\t0000000000000000");
    // Bit n-1 stands for signal n. The C library keeps its own internal signals (32 and 33)
    // ignored in children it spawns; the standard ones must all be back at their defaults.
    ASSERT_EQ(lines[1].rfind("SigIgn:\t", 0), 0u) << lines[1];
    // The digits after the 8 characters of "SigIgn:\t" are hexadecimal. The mask below keeps
    // signals 1 to 31; a SIGPIPE (13) still ignored would show up as 0x1000.
    const uint64_t ignored = std::stoull(lines[1].substr(8), nullptr, 16);
    EXPECT_EQ(ignored & 0x7FFFFFFFu, 0u) << lines[1];
}

TEST_F(ProcessTest, KillEndsTheChildAndRefusesGroupIds)
{
    // Sleeps long enough to be still running when the kill arrives.
    const pid_t pid = os::spawnProcess("/bin/sleep", { "30" });
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(os::killProcess(pid));
    const int status = os::waitProcess(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // 0 and -1 would signal our own group or every process we may signal.
    EXPECT_FALSE(os::killProcess(0));
    EXPECT_FALSE(os::killProcess(-1));
    // waitProcess has already collected this child, so its id must be refused as well.
    EXPECT_FALSE(os::killProcess(pid));
}

TEST_F(ProcessTest, ReapedChildLeavesNoZombie)
{
    const pid_t pid = os::spawnProcess("/bin/true", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(os::reapWhenDone(pid));
    // Once collected, the id is no longer our child.
    bool collected = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!collected && std::chrono::steady_clock::now() < deadline) {
        int status;
        // WNOHANG returns 0 while the child still runs, and -1 with ECHILD once there is no such
        // child left to wait for.
        collected = waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
        if (!collected)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(collected);
    EXPECT_EQ(os::currentProcessId(), getpid());
}

}
