#pragma once

// Lua functions handed to native code as std::function<void(Args...)> callbacks. The callback
// holds only the id of a weak reference: it does not keep the function alive, and a call after
// the function was collected fails with "attempt to call an expired lua function ...". Failures
// are logged as "Lua function callback failed: {}" and never reach the native caller.
//
// A callback that receives log lines (the logger's onLog) would receive the lines of its own
// failure report and fail on them again without end; a failure while handling a line of an
// earlier failure report is therefore not reported again.
//
// Lua thread only.

#include <concepts>
#include <functional>
#include <string>
#include <string_view>

#include "framework/lua/luainterface.h"

namespace luacallback_detail {

// True, once, when `text` is (or ends with) the text of a failure report that has not been
// handed back to a callback yet.
bool isOwnReport(std::string_view text);

template<typename T>
bool carriesOwnReport(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return isOwnReport(std::string_view(value));
    else
        return false;
}

// One call of a callback: pushes the function, runs it with the arguments pushed in between,
// drops its results, reports a failure and leaves the stack as it found it.
class CallbackCall
{
public:
    CallbackCall(int weakRef, bool handlesOwnReport);
    ~CallbackCall();
    CallbackCall(const CallbackCall&) = delete;
    CallbackCall& operator=(const CallbackCall&) = delete;

    // Pushes the function; false (with the failure reported) when it has expired.
    bool pushFunction();
    void call(int numArgs);

private:
    void reportFailure(std::string luaLine, std::string callbackLine);

    int m_weakRef;
    bool m_handlesOwnReport;
    int m_top{ -1 };
};

} // namespace luacallback_detail

template<typename... Args>
class LuaFunctionCallback
{
public:
    explicit LuaFunctionCallback(int weakRef) :
        m_weakRef(weakRef) { }

    void operator()(Args... args) const
    {
        luacallback_detail::CallbackCall call(m_weakRef, (false || ... || luacallback_detail::carriesOwnReport(args)));
        if (call.pushFunction())
            call.call(g_lua.pushValues(args...));
    }

    int weakRef() const { return m_weakRef; }

private:
    int m_weakRef;
};

// A function becomes a callback under a new weak reference, nil an empty callback; any other
// value fails. The stack is left as it was.
template<typename... Args>
bool luavalue_cast(int index, std::function<void(Args...)>& callback)
{
    if (g_lua.isFunction(index)) {
        g_lua.pushValue(index);
        callback = LuaFunctionCallback<Args...>(g_lua.weakReference());
        return true;
    }
    if (g_lua.isNil(index)) {
        callback = nullptr;
        return true;
    }
    return false;
}
