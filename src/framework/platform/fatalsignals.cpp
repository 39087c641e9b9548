/*
 * Catches fatal signals on a separate stack and gives the handler the tools to report them and end
 * the process. The signal actions hold for the whole process, but an alternate stack belongs to
 * one thread, so each further thread has to call installSignalStack itself. A handler reads the
 * context and writes its report first and calls endWithDefaultAction last.
 */
#include "framework/platform/fatalsignals.h"

#include <algorithm>
#include <cerrno>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace os {

namespace {

// Room for the report code, the unwinder, the symbol lookup and the sanitizers' interceptors.
constexpr size_t MIN_SIGNAL_STACK = 256 * 1024;

class SignalStack
{
public:
    bool install()
    {
        if (m_memory)
            return true;
        const long systemMinimum = sysconf(_SC_SIGSTKSZ);
        // sysconf gives -1 when it has no value, which must not turn into a huge size_t. A system
        // minimum of 8192 leaves the size at 262144.
        m_size = std::max(MIN_SIGNAL_STACK, systemMinimum > 0 ? static_cast<size_t>(systemMinimum) : 0);
        void* memory = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = m_size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, m_size);
            return false;
        }
        // Recorded only once the kernel has taken the stack, so a failed install can be tried
        // again and the destructor releases only a registered stack.
        m_memory = memory;
        return true;
    }

    ~SignalStack()
    {
        if (!m_memory)
            return;
        // Switched off before the unmapping; otherwise a late signal on this thread would run on
        // memory that is gone.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_memory, m_size);
    }

private:
    void* m_memory{ nullptr };
    size_t m_size{ 0 };
};

thread_local SignalStack t_signalStack;

}

bool installSignalStack() { return t_signalStack.install(); }

bool installFatalSignalHandler(FatalSignalHandler handler)
{
    if (!installSignalStack())
        return false;
    struct sigaction action
    { };
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault inside the handler then ends the process instead of re-entering it.
    sigemptyset(&action.sa_mask);
    for (int signal : FATAL_SIGNALS)
        sigaddset(&action.sa_mask, signal);
    for (int signal : FATAL_SIGNALS) {
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

void endWithDefaultAction(int signal)
{
    struct sigaction action
    { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Blocked until the handler returns; a faulting instruction would also fault again, but a
    // signal sent by kill or raise would not.
    raise(signal);
}

uintptr_t contextProgramCounter(const void* context)
{
    // 0 stands for a null context as well as for a processor other than x86-64 and AArch64.
    if (!context)
        return 0;
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->pc);
#else
    (void)machine;
    return 0;
#endif
}

uintptr_t contextStackPointer(const void* context)
{
    if (!context)
        return 0;
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->sp);
#else
    (void)machine;
    return 0;
#endif
}

long currentThreadId() { return syscall(SYS_gettid); }

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a short write, say 60 of 100 bytes, the next round writes the remaining 40 from
        // the advanced pointer.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}
