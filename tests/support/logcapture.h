#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"

namespace testlog {

// Starts g_dispatcher once per test program, as the application does: from then on the logger
// hands its notifications to it.
inline void startDispatcherOnce()
{
    static const bool started = (g_dispatcher.init(1), true);
    (void)started;
}

// Installs a log callback. Notifications an earlier test left queued in the dispatcher are
// delivered to the callback before it first, or they would reach this one.
inline void setOnLogFresh(Logger::OnLogCallback onLog)
{
    g_dispatcher.poll();
    g_logger.setOnLog(std::move(onLog));
}

// While it lives, the logger calls its callback on the thread that logs, for tests that block
// inside the callback; afterwards the dispatcher carries the notifications again.
class DirectLogNotifications
{
public:
    DirectLogNotifications()
    {
        startDispatcherOnce();
        Logger::setEventPoster(nullptr);
    }
    ~DirectLogNotifications()
    {
        Logger::setEventPoster([](std::function<void()> call) { g_dispatcher.addEvent(std::move(call)); });
    }
    DirectLogNotifications(const DirectLogNotifications&) = delete;
    DirectLogNotifications& operator=(const DirectLogNotifications&) = delete;
};

// Collects the lines logged at `least` or above (warnings and errors by default) while it lives.
// Once g_dispatcher is initialised the logger hands its notifications to that dispatcher, so
// every look polls it first.
class LogCapture
{
public:
    explicit LogCapture(Fw::LogLevel least = Fw::LogWarning)
    {
        setOnLogFresh([this, least](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= least)
                m_lines.emplace_back(text);
        });
    }
    ~LogCapture() { g_logger.setOnLog(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines()
    {
        g_dispatcher.poll();
        return m_lines;
    }
    bool contains(std::string_view text) { return count(text) > 0; }
    size_t count(std::string_view text)
    {
        size_t n = 0;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    bool empty() { return lines().empty(); }
    std::string last() { return lines().empty() ? std::string() : m_lines.back(); }
    std::string all()
    {
        std::string text;
        for (const auto& line : lines())
            text += line + "\n";
        return text;
    }
    // The lines so far; they are forgotten.
    std::vector<std::string> take()
    {
        lines();
        return std::exchange(m_lines, {});
    }
    void clear() { take(); }

private:
    std::vector<std::string> m_lines;
};

} // namespace testlog
