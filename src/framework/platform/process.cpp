/*
 * Starts child programs with posix_spawnp and waits for, reaps or kills them by process id. An
 * ended child stays a zombie until waitProcess collects it, either called directly or on the
 * detached thread of reapWhenDone. Use one of the two for a child, as its status can be collected
 * only once.
 */
#include "framework/platform/process.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {

namespace {

// Owns the attribute object so that every return path destroys it.
class SpawnAttributes
{
public:
    SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attr) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            posix_spawnattr_destroy(&m_attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // Ignored signals (SIGPIPE) and blocked ones (the signal-waiting thread's) would otherwise
    // be inherited by the new program.
    bool resetSignals()
    {
        if (!m_ok)
            return false;
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        // The two signal sets take effect only when the flags name them, so all three calls have
        // to succeed.
        return posix_spawnattr_setsigdefault(&m_attr, &all) == 0 && posix_spawnattr_setsigmask(&m_attr, &none) == 0 && posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    }

    const posix_spawnattr_t* get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
    bool m_ok{ false };
};

}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& args)
{
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<std::string> texts;
    texts.reserve(args.size() + 1);
    texts.push_back(program);
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    // Pointers are taken only once texts is complete, because growing the vector could move the
    // strings they point into.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    if (!attributes.resetSignals()) {
        errno = ENOMEM;
        return -1;
    }
    pid_t pid = -1;
    // glibc reports a failed exec as the spawn's own error, so success means the program runs.
    const int error = posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
    // posix_spawnp returns its error instead of promising to set errno, so the code is copied
    // there for the caller.
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

int waitProcess(pid_t pid)
{
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    // This is the raw wait status, not the exit code: a child that calls exit(3) gives 768, which
    // WEXITSTATUS turns into 3.
    return result == pid ? status : -1;
}

bool reapWhenDone(pid_t pid)
{
    if (pid <= 0)
        return false;
    try {
        std::thread([pid] { waitProcess(pid); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool killProcess(pid_t pid)
{
    if (pid <= 0) {
        errno = EINVAL;
        return false;
    }
    return kill(pid, SIGKILL) == 0;
}

pid_t currentProcessId() { return getpid(); }

}
