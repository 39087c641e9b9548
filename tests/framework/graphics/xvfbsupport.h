/*
 * Runs child processes for tests under time limits: one-off commands whose output is captured, and
 * an X server that lives as long as its owner object. Both fork, exec and hear from the child
 * through a pipe, then poll for its exit and use SIGKILL if it lingers. The server has to be
 * started before a test connects to X, because that is when DISPLAY is set for the whole process.
 * A separate polling loop lets a test drive its own event step until a condition holds.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct CommandResult
{
    // Stays -1 when the pipes can't be made, and is -1 as well for a child that died from a
    // signal.
    int exitCode{ -1 };
    std::string output;
};

namespace xvfbsupport {

// Polls with WNOHANG, since waitpid itself has no time limit. True means the child is reaped and
// status is filled; after a timeout it is still unreaped, and the caller has to kill it and wait
// for it.
inline bool waitForExit(pid_t pid, int& status, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}

// Runs a program with an argument vector (no shell), feeding it the input; kills it after the
// timeout (exit code -1 then).
inline CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    CommandResult result;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 copies don't inherit close-on-exec, so after exec the child holds the pipe ends
        // only as its stdin and stdout.
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec failed. _exit keeps the forked copy of the test program from
        // running exit handlers or flushing buffered output a second time.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, read would never report end of file.
    close(out[1]);
    if (!input.empty())
        [[maybe_unused]]
        auto written = write(in[1], input.data(), input.size());
    close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{ out[0], POLLIN, 0 };
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = read(out[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The floor of 100 ms lets a child that closed its output just before the deadline still exit
    // by itself: 3 ms left becomes 100.
    if (!xvfbsupport::waitForExit(pid, status, std::max(left, std::chrono::milliseconds(100)))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Steps until done answers true or the timeout passes; returns done's last answer.
inline bool waitUntil(const std::function<bool()>& done, const std::function<void()>& step,
    std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A private X server for window tests, on a display number it picks itself.
class XvfbServer
{
public:
    static bool installed() { return xvfbsupport::onPath("Xvfb"); }

    // Starts the server and points DISPLAY at it; false when it did not come up in time.
    bool start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // The death signal set in the child follows the thread that forks, not the whole process,
        // so start has to be called from a thread that lives as long as the server is needed.
        m_pid = fork();
        if (m_pid == 0) {
            // The server must not outlive a crashed test nor hold its output open: ctest would
            // wait for it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            const int fd = dup(fds[1]); // without close-on-exec
            const std::string fdText = std::to_string(fd);
            execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        // With the parent's write end closed, a server that dies early shows as end of file at
        // once instead of after 20 seconds.
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The server writes its number and a newline once it has a display, for instance "99\n",
        // which becomes ":99". Without the newline the number may be cut short, so that counts as
        // failure below.
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{ fds[0], POLLIN, 0 };
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                break;
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty() || number.back() != '\n') {
            stop();
            return false;
        }
        number.pop_back();
        m_display = ":" + number;
        setenv("DISPLAY", m_display.c_str(), 1);
        return true;
    }

    void stop()
    {
        // Covers a server never started, a failed fork and a second call. kill with -1 would
        // signal every process the user may reach.
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        if (!xvfbsupport::waitForExit(m_pid, status, std::chrono::seconds(5))) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    const std::string& display() const { return m_display; }
    ~XvfbServer() { stop(); }

private:
    pid_t m_pid{ -1 };
    std::string m_display;
};
