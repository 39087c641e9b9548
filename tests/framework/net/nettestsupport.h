#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/gamesessionhooks.h"

namespace nettest {

// One pass of the logic loop as far as networking sees it.
inline void pass()
{
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    g_clock.update();
}

// Runs passes until `done` holds or the limit passes; the limit is generous for loaded
// machines and sanitizer builds, and never reached when things work.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void pumpFor(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The game session's client version and world name as the networking core reads them.
class SessionScope
{
public:
    explicit SessionScope(uint16_t clientVersion, std::string worldName = "Testworld")
    {
        GameSessionHooks::setClientVersionProvider([clientVersion] { return clientVersion; });
        GameSessionHooks::setWorldNameProvider([worldName] { return worldName; });
    }
    ~SessionScope()
    {
        GameSessionHooks::setClientVersionProvider(nullptr);
        GameSessionHooks::setWorldNameProvider(nullptr);
    }
};

// Every warning and error logged while it lives. The logger hands its notifications to the
// logic dispatcher, so each look polls it first.
class LogCapture
{
public:
    LogCapture()
    {
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogWarning)
                m_lines.emplace_back(text);
        });
    }
    ~LogCapture() { g_logger.setOnLog({}); }

    const std::vector<std::string>& lines()
    {
        g_dispatcher.poll();
        return m_lines;
    }
    bool contains(std::string_view text)
    {
        g_dispatcher.poll();
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    size_t count(std::string_view text)
    {
        g_dispatcher.poll();
        size_t n = 0;
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    std::string all()
    {
        g_dispatcher.poll();
        std::string text;
        for (const auto& line : m_lines)
            text += line + "\n";
        return text;
    }

private:
    std::vector<std::string> m_lines;
};

} // namespace nettest
