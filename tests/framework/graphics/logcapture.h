#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/logger.h"
#include "framework/core/services/eventdispatcher.h"

// Collects the warnings and errors logged while it lives. Once g_dispatcher is initialised (other
// suites of this program do that) the logger hands its notifications to that dispatcher, so they
// are read after a poll.
namespace imagetest {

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
    ~LogCapture()
    {
        lines();
        g_logger.setOnLog(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines()
    {
        g_dispatcher.poll();
        return m_lines;
    }
    bool contains(std::string_view needle)
    {
        for (const auto& line : lines())
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }

private:
    std::vector<std::string> m_lines;
};

}
