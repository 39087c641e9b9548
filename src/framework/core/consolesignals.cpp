/*
 * Blocks SIGINT and SIGTERM in the calling thread, then starts a thread that waits for them and
 * passes them to the handler. The block comes first so that the new thread inherits it, as sigwait
 * needs. stop() sets the stopping flag before it sends the waking SIGTERM, so waitLoop() returns
 * without calling the handler, and unblocks the signals only after the join.
 */
#include "framework/core/consolesignals.h"

#include <csignal>
#include <system_error>

#include <pthread.h>

#include "framework/core/callbackrelease.h"
#include "framework/core/logger.h"

namespace {

sigset_t consoleSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}

bool ConsoleSignals::start(Handler handler)
{
    // While the thread runs, another start keeps the first handler and ignores the new one.
    if (m_thread.joinable())
        return true;
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = consoleSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_handler = std::move(handler);
    m_stopping = false;
    try {
        m_thread = std::thread([this] { waitLoop(); });
    } catch (const std::system_error& e) {
        g_logger.error("Unable to start the console signal thread: {}", e.what());
        return false;
    }
    return true;
}

void ConsoleSignals::waitLoop()
{
    const sigset_t set = consoleSignalSet();
    while (true) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        if (m_stopping)
            return;
        if (m_handler)
            m_handler(signal);
    }
}

void ConsoleSignals::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    // Wakes the thread's sigwait; the signal is blocked everywhere else.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
    const sigset_t set = consoleSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Last: the handler may hold the last reference to whatever owns these signals.
    releaseCallback(m_handler);
}
