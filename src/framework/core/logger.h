#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace spdlog {
class logger;
}

namespace Fw {
// Same numbers as the sink library's levels, so a level passes to it unchanged.
enum LogLevel : uint8_t
{
    LogTrace = 0,
    LogDebug = 1,
    LogInfo = 2,
    LogWarning = 3,
    LogError = 4,
    LogFatal = 5,
};
}

struct LogMessage
{
    Fw::LogLevel level;
    std::string message;
    int64_t when;
};

class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    // Hooks that layers above the core install (the core knows neither windows nor Lua).
    using FatalDisplay = std::function<void(std::string_view)>;
    using TracebackProvider = std::function<std::string()>;
    // Hands a callback to the logic thread's event queue (g_dispatcher's addEvent, name "Event").
    using EventPoster = std::function<void(std::function<void()>)>;
    // Must not return; std::exit follows if it does.
    using ProcessExit = std::function<void(int)>;

    static constexpr size_t MAX_KEPT_MESSAGES = 1000;

    // Takes the warnings and errors logged on one thread for a while, before anything writes
    // them: a component that reads a peer's input decides afterwards what of it reaches the log.
    class LineHold
    {
    public:
        // True when the hold keeps the line: it is not written.
        virtual bool take(Fw::LogLevel level, std::string_view message) = 0;

    protected:
        ~LineHold() = default;
    };

    void log(Fw::LogLevel level, std::string_view message);
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view function);

    void debug(std::string_view what) { log(Fw::LogDebug, what); }
    void info(std::string_view what) { log(Fw::LogInfo, what); }
    void warning(std::string_view what) { log(Fw::LogWarning, what); }
    void error(std::string_view what) { log(Fw::LogError, what); }
    void fatal(std::string_view what) { log(Fw::LogFatal, what); }

    template<typename... Args>
    requires(sizeof...(Args) > 0) void debug(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogDebug, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void info(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogInfo, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void warning(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogWarning, fmt::format(f, std::forward<Args>(args)...)); }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void error(fmt::format_string<Args...> f, Args&&... args) { log(Fw::LogError, fmt::format(f, std::forward<Args>(args)...)); }

    void traceError(std::string_view what) { logFunc(Fw::LogError, what, __PRETTY_FUNCTION__); }
    void traceWarning(std::string_view what) { logFunc(Fw::LogWarning, what, __PRETTY_FUNCTION__); }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void traceError(fmt::format_string<Args...> f, Args&&... args) { logFunc(Fw::LogError, fmt::format(f, std::forward<Args>(args)...), __PRETTY_FUNCTION__); }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void traceDebug(fmt::format_string<Args...> f, Args&&... args) { logFunc(Fw::LogDebug, fmt::format(f, std::forward<Args>(args)...), __PRETTY_FUNCTION__); }

    void setLogFile(std::string_view file);
    void setOnLog(OnLogCallback onLog) { m_onLog = std::move(onLog); }
    void fireOldMessages();
    void setLevel(Fw::LogLevel level) { m_level = level; }
    Fw::LogLevel getLevel() const { return m_level; }

    // Any thread; created once, empty for the rest of the process when creation failed.
    static std::shared_ptr<spdlog::logger> getSpdLogger();

    // Any thread. The event dispatcher installs this at its init. While no poster is installed,
    // calls from other threads are logged directly and the onLog callback is called from inside
    // log(), since there is no queue to defer either to.
    static void setEventPoster(EventPoster poster);
    // Any thread. The event dispatcher's shutdown: removes the poster, and from then on the onLog
    // callback is not called for new messages, on any thread. Nothing is left to hand them to the
    // logic thread, and what the callback belongs to (a script, the Lua state) goes next: called
    // in place it would run on whatever thread logs, after the state has closed, and report each
    // failure by logging again. Setting a poster, or none, calls it again as described above.
    static void endNotifications();

    // The calling thread's hold from now on (nullptr: none); returns the one it replaces.
    static LineHold* setThreadLineHold(LineHold* hold);

    // The application installs how a fatal message ends the process (std::exit until then).
    void setProcessExit(ProcessExit processExit) { m_processExit = std::move(processExit); }
    // Any thread: pushes what the console, the log file and the fallback file hold to the system.
    void flush();

    // The window layer installs the "FATAL ERROR" box; without it the message goes only to standard error.
    void setFatalDisplay(FatalDisplay display) { m_fatalDisplay = std::move(display); }
    // The Lua layer installs the traceback of the running native call (empty when none runs).
    void setTracebackProvider(TracebackProvider provider) { m_traceback = std::move(provider); }

private:
    // Thread rule: true when `call` was handed to the logic thread and the caller must return.
    bool repostToLogicThread(std::function<void()> call);
    void notifyOnLog(Fw::LogLevel level, const std::string& text, int64_t when);
    [[noreturn]] void fatalExit(std::string_view message, bool wroteToStderr);
    void openFallbackFile(std::string_view file);

    std::deque<LogMessage> m_logMessages;
    OnLogCallback m_onLog;
    std::ofstream m_outFile;
    // Read on the calling thread before the thread rule, written by scripts on the logic thread.
    std::atomic<Fw::LogLevel> m_level{ Fw::LogDebug };
    FatalDisplay m_fatalDisplay;
    TracebackProvider m_traceback;
    ProcessExit m_processExit;
    // Serialises callers while no logic thread is recorded (start-up, shut-down). Recursive
    // because setLogFile and the direct onLog call may log again on the same thread.
    std::recursive_mutex m_mutex;
};

extern Logger g_logger;
