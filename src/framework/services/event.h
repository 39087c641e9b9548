#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/lua/luaobject.h"

// A named callback that runs at most once. Dispatchers hand events between threads; an event
// is executed and cancelled on the thread that polls its dispatcher. Scripts hold events too.
class Event : public LuaObject
{
public:
    using Callback = std::function<void()>;

    static constexpr const char* DEFAULT_NAME = "Event";

    Event(std::string name, Callback callback);
    Event(const Event&) = default;
    Event(Event&&) noexcept = default;
    Event& operator=(const Event&) = default;
    Event& operator=(Event&&) noexcept = default;
    virtual ~Event() = default;

    // A callback that throws still counts as run; the exception reaches the caller.
    virtual void execute();
    void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }
    const std::string& getName() const { return m_name; }

protected:
    std::string m_name;
    Callback m_callback;
    bool m_canceled{ false };
    bool m_executed{ false };
};

using EventPtr = std::shared_ptr<Event>;
