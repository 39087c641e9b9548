#include "framework/services/event.h"

#include <utility>

#include "framework/core/callbackrelease.h"

Event::Event(std::string name, Callback callback) :
    m_name(std::move(name)), m_callback(std::move(callback)) { }

void Event::execute()
{
    // Taken out first: the callback may cancel its own event, which must not destroy the
    // function object while it runs.
    Callback callback = std::exchange(m_callback, nullptr);
    if (m_canceled || m_executed || !callback)
        return;
    try {
        callback();
    } catch (...) {
        m_executed = true;
        throw;
    }
    m_executed = true;
}

void Event::cancel()
{
    m_canceled = true;
    // An owner that the callback keeps (a speech bubble keeps its pending expiry) may cancel
    // this event again from its destructor.
    releaseCallback(m_callback);
}
