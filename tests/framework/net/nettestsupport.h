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
#include "support/logcapture.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/gamesessionhooks.h"

namespace nettest {

inline std::string bytes(std::initializer_list<uint8_t> list) { return std::string(list.begin(), list.end()); }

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

using LogCapture = testlog::LogCapture;

} // namespace nettest
