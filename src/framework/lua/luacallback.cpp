#include "framework/lua/luacallback.h"

#include <algorithm>
#include <deque>

#include "framework/core/logger.h"
#include "framework/lua/luaexception.h"

namespace {

constexpr std::string_view EXPIRED_FUNCTION = "attempt to call an expired lua function from C++,did you forget to hold a reference for that function?";

// Texts of the failure reports logged so far whose copy has not come back to a callback. The
// logger keeps as many messages, so a burst of failures in one dispatcher round fits.
std::deque<std::string> g_pendingReports;

void rememberReport(std::string text)
{
    if (g_pendingReports.size() >= Logger::MAX_KEPT_MESSAGES)
        g_pendingReports.pop_front();
    g_pendingReports.push_back(std::move(text));
}

} // namespace

namespace luacallback_detail {

bool isOwnReport(std::string_view text)
{
    if (g_pendingReports.empty() || text.empty())
        return false;
    // The logger may put a level prefix in front of the text.
    const auto it = std::find_if(g_pendingReports.begin(), g_pendingReports.end(),
        [text](const std::string& report) { return text.ends_with(report); });
    if (it == g_pendingReports.end())
        return false;
    g_pendingReports.erase(it);
    return true;
}

CallbackCall::CallbackCall(int weakRef, bool handlesOwnReport) :
    m_weakRef(weakRef), m_handlesOwnReport(handlesOwnReport)
{
    if (g_lua.hasState())
        m_top = g_lua.stackSize();
}

CallbackCall::~CallbackCall()
{
    // Also on an exception of a push: the caller's stack stays as it was.
    if (m_top >= 0 && g_lua.hasState() && g_lua.stackSize() > m_top)
        g_lua.pop(g_lua.stackSize() - m_top);
}

bool CallbackCall::pushFunction()
{
    // Once the state is closed every function has gone with it.
    if (m_top >= 0) {
        g_lua.getWeakRef(m_weakRef);
        if (g_lua.isFunction())
            return true;
        g_lua.pop();
    }
    reportFailure({}, stdext::format("Lua function callback failed: {}", LuaException::errorText(EXPIRED_FUNCTION, 0)));
    return false;
}

void CallbackCall::call(int numArgs)
{
    std::string error;
    const int results = g_lua.tryProtectedCall(numArgs, -1, error);
    if (results >= 0) {
        g_lua.pop(results);
        return;
    }
    reportFailure(stdext::format("Lua exception: {}", error),
        stdext::format("Lua function callback failed: {}", LuaException::errorText(error, -1)));
}

void CallbackCall::reportFailure(std::string luaLine, std::string callbackLine)
{
    if (m_top >= 0 && g_lua.stackSize() > m_top)
        g_lua.pop(g_lua.stackSize() - m_top);
    // Reporting it again would hand the report back to the same failing callback.
    if (m_handlesOwnReport)
        return;
    // Remembered before they are logged: the logger may hand them back at once.
    if (!luaLine.empty())
        rememberReport(luaLine);
    rememberReport(callbackLine);
    if (!luaLine.empty())
        g_logger.error(luaLine);
    g_logger.error(callbackLine);
}

} // namespace luacallback_detail
