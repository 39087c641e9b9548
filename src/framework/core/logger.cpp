#include "framework/core/logger.h"

#include <unistd.h>

#include <ctime>
#include <iostream>
#include <utility>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "framework/core/thread.h"

Logger g_logger;

namespace {

constexpr std::string_view CONSOLE_PATTERN = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";
constexpr std::string_view FILE_PATTERN = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";

// Installed by the dispatcher at start-up and removed at its shutdown while other threads may
// be logging: they take a reference under the lock and post through that.
std::mutex s_eventPosterMutex;
std::shared_ptr<const Logger::EventPoster> s_eventPoster;
// Set by the dispatcher's shutdown; guarded by the poster's lock.
bool s_notificationsEnded = false;
thread_local Logger::LineHold* t_lineHold = nullptr;

std::shared_ptr<const Logger::EventPoster> eventPoster()
{
    std::lock_guard lock(s_eventPosterMutex);
    return s_eventPoster;
}
std::shared_ptr<spdlog::sinks::basic_file_sink_mt> s_logFileSink;
// Once a fatal message was shown, only warnings and worse pass (destructors log during exit).
std::atomic<bool> s_fatalLogged{ false };

std::string_view fallbackPrefix(Fw::LogLevel level)
{
    switch (level) {
    case Fw::LogWarning:
        return "WARNING: ";
    case Fw::LogError:
        return "ERROR: ";
    case Fw::LogFatal:
        return "FATAL ERROR: ";
    default:
        return {};
    }
}

// A pretty-printed signature reduces to its qualified name.
std::string_view functionName(std::string_view function)
{
    std::string_view name = function.substr(0, function.find('('));
    if (const auto blank = name.rfind(' '); blank != std::string_view::npos)
        name.remove_prefix(blank + 1);
    return name;
}

}

std::shared_ptr<spdlog::logger> Logger::getSpdLogger()
{
    static const std::shared_ptr<spdlog::logger> consoleLogger = []() -> std::shared_ptr<spdlog::logger> {
        try {
            // Colour codes only where a terminal shows them, never into a pipe or a file. Decided on
            // standard output itself: the terminal's name (TERM) is often missing where it is one.
            const auto colours = isatty(STDOUT_FILENO) ? spdlog::color_mode::always : spdlog::color_mode::never;
            auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colours);
            sink->set_pattern(std::string(CONSOLE_PATTERN));
            auto logger = std::make_shared<spdlog::logger>("Vemrix", std::move(sink));
            logger->set_level(spdlog::level::trace);
            logger->flush_on(spdlog::level::warn);
            spdlog::set_default_logger(logger);
            return logger;
        } catch (...) {
            // Creation failure is silent by design: every message then goes to standard error.
            return nullptr;
        }
    }();
    return consoleLogger;
}

void Logger::setEventPoster(EventPoster poster)
{
    auto installed = poster ? std::make_shared<const EventPoster>(std::move(poster)) : nullptr;
    std::lock_guard lock(s_eventPosterMutex);
    s_eventPoster.swap(installed);
    s_notificationsEnded = false;
}

void Logger::endNotifications()
{
    std::shared_ptr<const EventPoster> removed;
    std::lock_guard lock(s_eventPosterMutex);
    s_eventPoster.swap(removed);
    s_notificationsEnded = true;
}

bool Logger::repostToLogicThread(std::function<void()> call)
{
    const int16_t logicThread = g_logicThreadId.load();
    if (logicThread == -1 || static_cast<uint16_t>(logicThread) == stdext::getThreadId())
        return false;
    const auto poster = eventPoster();
    if (!poster)
        return false; // no dispatcher to hand it to: log on the calling thread
    (*poster)(std::move(call));
    return true;
}

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (level < Fw::LogInfo || level < m_level.load() || (s_fatalLogged && level < Fw::LogWarning))
        return;

    if (repostToLogicThread([this, level, text = std::string(message)] { log(level, text); }))
        return;
    if ((level == Fw::LogWarning || level == Fw::LogError) && t_lineHold && t_lineHold->take(level, message))
        return;

    bool wroteToStderr = false;
    {
        std::lock_guard lock(m_mutex);

        const auto consoleLogger = getSpdLogger();
        std::string output;
        if (consoleLogger) {
            output = message;
            consoleLogger->log(static_cast<spdlog::level::level_enum>(level), "{}", output);
            if (level >= Fw::LogError)
                consoleLogger->flush();
        } else {
            output = std::string(fallbackPrefix(level)).append(message);
            std::cerr << output << std::endl;
            wroteToStderr = true;
        }

        if (m_outFile.is_open() && m_outFile.good())
            m_outFile << output << std::endl;

        const int64_t when = std::time(nullptr);
        m_logMessages.push_back({ level, output, when });
        if (m_logMessages.size() > MAX_KEPT_MESSAGES)
            m_logMessages.pop_front();

        if (m_onLog)
            notifyOnLog(level, output, when);
    }

    if (level == Fw::LogFatal)
        fatalExit(message, wroteToStderr);
}

Logger::LineHold* Logger::setThreadLineHold(LineHold* hold) { return std::exchange(t_lineHold, hold); }

void Logger::notifyOnLog(Fw::LogLevel level, const std::string& text, int64_t when)
{
    // The callback set when the event runs is called, not the one set now; a copy is called
    // so that a callback may replace itself.
    auto notify = [this, level, text, when] {
        if (const OnLogCallback onLog = m_onLog)
            onLog(level, text, when);
    };
    std::shared_ptr<const EventPoster> poster;
    {
        std::lock_guard lock(s_eventPosterMutex);
        if (s_notificationsEnded)
            return;
        poster = s_eventPoster;
    }
    if (poster)
        (*poster)(std::move(notify));
    else
        notify();
}

void Logger::fatalExit(std::string_view message, bool wroteToStderr)
{
    // Standard error stands in for the message box; the fallback output already put it there.
    if (!wroteToStderr)
        std::cerr << fallbackPrefix(Fw::LogFatal) << message << std::endl;
    if (m_fatalDisplay)
        m_fatalDisplay(message);
    s_fatalLogged = true;
    if (m_processExit)
        m_processExit(-1);
    std::exit(-1);
}

void Logger::flush()
{
    if (const auto consoleLogger = getSpdLogger())
        consoleLogger->flush();
    std::lock_guard lock(m_mutex);
    if (m_outFile.is_open())
        m_outFile.flush();
    std::cout.flush();
    std::cerr.flush();
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    if (repostToLogicThread([this, level, text = std::string(message), func = std::string(function)] {
            logFunc(level, text, func);
        }))
        return;

    std::string text(message);
    const std::string_view name = functionName(function);
    if (!name.empty()) {
        if (m_traceback)
            text += m_traceback();
        text.append("\nat:").append("\n\t[C++]: ").append(name);
    }
    log(level, text);
}

void Logger::setLogFile(std::string_view file)
{
    if (repostToLogicThread([this, path = std::string(file)] { setLogFile(path); }))
        return;

    std::lock_guard lock(m_mutex);
    // Linux takes the UTF-8 path bytes as they are, so the path is opened unconverted.
    const std::string path(file);

    if (const auto consoleLogger = getSpdLogger()) {
        try {
            auto fileSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
            fileSink->set_pattern(std::string(FILE_PATTERN));

            auto& sinks = consoleLogger->sinks();
            std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(s_logFileSink));
            s_logFileSink = std::move(fileSink);
            sinks.push_back(s_logFileSink);
            consoleLogger->flush();
            return;
        } catch (const spdlog::spdlog_ex& e) {
            error("Unable to save log to '{}' using spdlog: {}", path, e.what());
        }
    }
    openFallbackFile(path);
}

void Logger::openFallbackFile(std::string_view file)
{
    // Reopening an open stream would fail and leave it unusable, losing the old file too.
    if (m_outFile.is_open())
        m_outFile.close();
    m_outFile.clear();
    m_outFile.open(std::string(file), std::ios::out | std::ios::app);
    if (!m_outFile.is_open() || !m_outFile.good())
        error("Unable to save log to '{}'", file);
    else
        m_outFile.flush();
}

void Logger::fireOldMessages()
{
    std::unique_lock lock(m_mutex);
    if (!m_onLog)
        return;
    // Messages logged by the callback during the replay are kept but not replayed.
    const std::deque<LogMessage> messages = m_logMessages;
    const OnLogCallback onLog = m_onLog;
    lock.unlock();
    for (const auto& message : messages)
        onLog(message.level, message.message, message.when);
}
