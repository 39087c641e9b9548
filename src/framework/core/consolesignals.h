#pragma once

#include <atomic>
#include <functional>
#include <thread>

// SIGINT and SIGTERM are taken by a thread of ours (sigwait) instead of a signal handler, so
// the code they trigger may lock and allocate. SIGPIPE is ignored process-wide: a closed peer
// is reported by the write that failed.
class ConsoleSignals
{
public:
    using Handler = std::function<void(int signal)>;

    ~ConsoleSignals() { stop(); }

    // Main thread, before it starts other threads (they inherit the blocked mask). The handler
    // runs on the signal thread. False when the thread cannot be made.
    bool start(Handler handler);
    // Main thread: ends the signal thread and gives both signals their default handling back.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

private:
    void waitLoop();

    Handler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stopping{ false };
};
