#include "framework/services/eventdispatcher.h"
#include "framework/services/deferredposts.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <thread>
#include <utility>

#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/core/statscope.h"
#include "framework/core/thread.h"

EventDispatcher g_dispatcher;
EventDispatcher g_mapDispatcher;
EventDispatcher g_mainDispatcher;

namespace {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Room a burst left in a list: more than this many times both what it reserves and what its
// last use needed. A flood that goes on keeps its room; the first poll after it gives it back.
constexpr size_t BURST_ROOM_FACTOR = 4;

template<typename T>
bool holdsBurstRoom(const std::vector<T>& list, size_t used)
{
    return list.capacity() > BURST_ROOM_FACTOR * std::max(used, EventDispatcher::RESERVED_EVENTS);
}

// An emptied list of the polling thread gives back what a burst grew and keeps `reserved`.
template<typename T>
void shrinkEmptied(std::vector<T>& list, size_t used, size_t reserved)
{
    if (!list.empty() || !holdsBurstRoom(list, used))
        return;
    std::vector<T> fresh;
    fresh.reserve(reserved);
    list.swap(fresh);
}

// Moves the source's items to the end of the target; swaps first when the source is the
// bigger one, so that the larger vector is never copied.
template<typename T>
void takeOver(std::vector<T>& target, std::vector<T>& source)
{
    if (source.empty())
        return;
    if (target.size() < source.size())
        target.swap(source);
    target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
    source.clear();
}

}

EventDispatcher::ThreadContext::ThreadContext()
{
    events.reserve(RESERVED_EVENTS);
    scheduledEvents.reserve(RESERVED_EVENTS);
}

void EventDispatcher::ThreadContext::lock()
{
    while (locked.exchange(true, std::memory_order_acquire)) {
        while (locked.load(std::memory_order_relaxed))
            cpuRelax();
    }
}

EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::init(size_t threadContexts)
{
    if (threadContexts == 0)
        throw stdext::exception("EventDispatcher::init: at least one thread context is needed");
    for (size_t i = 0; i < threadContexts; ++i)
        m_threads.push_back(std::make_unique<ThreadContext>());
    // Threads that exist already (the console-signal thread) see the contexts through this.
    m_initialized.store(true, std::memory_order_release);

    // From now on log calls of other threads, and the scripts' log notifications, run as
    // events of the logic dispatcher.
    if (this == &g_dispatcher) {
        Logger::setEventPoster([](std::function<void()> call) { g_dispatcher.addEvent(std::move(call)); });
        Platform::setDelayedRunner(
            [](std::function<void()> task, int delayMs) { g_dispatcher.scheduleEvent(std::move(task), delayMs); });
    }
}

void EventDispatcher::releaseBurstRoom(ThreadContext& context)
{
    std::vector<EventPtr> events;
    events.reserve(RESERVED_EVENTS);
    std::vector<Event> deferredEvents;
    std::vector<ScheduledEventPtr> scheduledEvents;
    scheduledEvents.reserve(RESERVED_EVENTS);
    context.lock();
    if (context.events.empty() && holdsBurstRoom(context.events, 0))
        context.events.swap(events);
    if (context.deferredEvents.empty() && holdsBurstRoom(context.deferredEvents, 0))
        context.deferredEvents.swap(deferredEvents);
    if (context.scheduledEvents.empty() && holdsBurstRoom(context.scheduledEvents, 0))
        context.scheduledEvents.swap(scheduledEvents);
    context.unlock();
}

size_t EventDispatcher::getRoom()
{
    size_t room = m_eventList.capacity() + m_deferredEventList.capacity();
    for (const auto& context : m_threads) {
        context->lock();
        room += context->events.capacity() + context->deferredEvents.capacity() + context->scheduledEvents.capacity();
        context->unlock();
    }
    return room;
}

EventDispatcher::ThreadContext& EventDispatcher::currentContext()
{
    // Before init there is nothing to post to: refuse instead of dividing by zero.
    if (!m_initialized.load(std::memory_order_acquire))
        throw stdext::exception("EventDispatcher: event posted before init");
    return *m_threads[stdext::getThreadId() % m_threads.size()];
}

template<typename T, typename Item>
bool EventDispatcher::queueUnlessDisabled(std::vector<T>& queue, Item&& item)
{
    // A refused item stays with the caller, so that its callback is not destroyed under the lock.
    if (m_disabled.load(std::memory_order_relaxed))
        return false;
    queue.push_back(std::forward<Item>(item));
    return true;
}

EventPtr EventDispatcher::addEventEx(std::string name, Event::Callback callback)
{
    if (m_disabled.load(std::memory_order_acquire))
        return std::make_shared<Event>(Event::DEFAULT_NAME, nullptr);

    if (this == &g_mainDispatcher && stdext::getThreadId() == g_mainThreadId) {
        // An empty callback throws std::bad_function_call to the poster, as calling it would.
        callback();
        return std::make_shared<Event>(Event::DEFAULT_NAME, nullptr);
    }

    auto& context = currentContext();
    auto event = std::make_shared<Event>(std::move(name), std::move(callback));
    context.lock();
    const bool queued = queueUnlessDisabled(context.events, event);
    context.unlock();
    if (!queued)
        return std::make_shared<Event>(Event::DEFAULT_NAME, nullptr);
    return event;
}

bool EventDispatcher::postEvent(EventPtr event)
{
    if (m_disabled.load(std::memory_order_acquire))
        return false;

    if (this == &g_mainDispatcher && stdext::getThreadId() == g_mainThreadId) {
        event->execute();
        return false;
    }

    auto& context = currentContext();
    context.lock();
    const bool queued = queueUnlessDisabled(context.events, std::move(event));
    context.unlock();
    return queued;
}

ScheduledEventPtr EventDispatcher::scheduleEventEx(std::string name, Event::Callback callback, int32_t delay)
{
    return scheduleCycles(std::move(name), std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEventEx(std::string name, Event::Callback callback, int32_t delay)
{
    return scheduleCycles(std::move(name), std::move(callback), delay, 0);
}

ScheduledEventPtr EventDispatcher::scheduleCycles(std::string name, Event::Callback callback, int32_t delay, int32_t maxCycles)
{
    if (m_disabled.load(std::memory_order_acquire))
        return std::make_shared<ScheduledEvent>(std::move(name), nullptr, delay, maxCycles);

    auto& context = currentContext();
    auto event = std::make_shared<ScheduledEvent>(name, std::move(callback), delay, maxCycles);
    context.lock();
    const bool queued = queueUnlessDisabled(context.scheduledEvents, event);
    context.unlock();
    if (!queued)
        return std::make_shared<ScheduledEvent>(std::move(name), nullptr, delay, maxCycles);
    return event;
}

namespace {
thread_local uint64_t t_deferredPosts = 0;
}

uint64_t deferredEventsPostedHere() { return t_deferredPosts; }

void EventDispatcher::deferEventEx(std::string name, Event::Callback callback)
{
    ++t_deferredPosts;
    if (m_disabled.load(std::memory_order_acquire))
        return;

    auto& context = currentContext();
    Event event(std::move(name), std::move(callback));
    context.lock();
    queueUnlessDisabled(context.deferredEvents, std::move(event));
    context.unlock();
}

namespace {
// Logs the failure of the event being handled; called from a catch block.
[[gnu::cold]] void logEventFailure(std::string_view name)
{
    try {
        throw;
    } catch (const std::exception& e) {
        g_logger.error("Event '{}' failed: {}", name, e.what());
    } catch (...) {
        g_logger.error("Event '{}' failed: unknown exception", name);
    }
}
}

void runAsEvent(std::string_view name, const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        logEventFailure(name);
    }
}

// The event is called directly, not through a function object: a crowd leaving posts one each.
void EventDispatcher::run(Event& event)
{
    StatScope scope(StatEvent, event.getName());
    try {
        event.execute();
    } catch (...) {
        logEventFailure(event.getName());
    }
}

void EventDispatcher::mergeEvents()
{
    for (const auto& context : m_threads) {
        context->lock();
        const size_t events = context->events.size();
        const size_t scheduled = context->scheduledEvents.size();
        takeOver(m_eventList, context->events);
        for (auto& event : context->scheduledEvents)
            m_scheduledEventList.insert(std::move(event));
        context->scheduledEvents.clear();
        const bool grown = holdsBurstRoom(context->events, events) || holdsBurstRoom(context->scheduledEvents, scheduled);
        context->unlock();
        if (grown)
            releaseBurstRoom(*context);
    }
}

void EventDispatcher::executeEvents()
{
    if (m_eventList.empty())
        return;
    // Callbacks post to the contexts, never to this list, so it cannot change under the loop.
    for (const auto& event : m_eventList)
        run(*event);
    const size_t used = m_eventList.size();
    m_eventList.clear();
    shrinkEmptied(m_eventList, used, RESERVED_EVENTS);
}

void EventDispatcher::executeScheduledEvents()
{
    // One reading of the frame clock for the whole walk.
    const int64_t now = g_clock.millis();
    while (!m_scheduledEventList.empty()) {
        auto first = m_scheduledEventList.begin();
        if ((*first)->dueMillis() > now)
            break;
        // Out of the set before it runs: re-arming changes the key the set is ordered by.
        ScheduledEventPtr event = *first;
        m_scheduledEventList.erase(first);

        run(*event);
        // Re-armed events go back through this thread's context, so a cycle event runs at
        // most once per poll.
        if (event->nextCycle()) {
            auto& context = currentContext();
            context.lock();
            context.scheduledEvents.push_back(std::move(event));
            context.unlock();
        }
    }
}

void EventDispatcher::executeDeferredEvents()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(m_deferBudgetMicros);
    int passes = 0;
    while (true) {
        for (auto& event : m_deferredEventList)
            run(event);
        const size_t used = m_deferredEventList.size();
        m_deferredEventList.clear();
        shrinkEmptied(m_deferredEventList, used, 0);

        for (const auto& context : m_threads) {
            context->lock();
            const size_t deferred = context->deferredEvents.size();
            takeOver(m_deferredEventList, context->deferredEvents);
            const bool grown = holdsBurstRoom(context->deferredEvents, deferred);
            context->unlock();
            if (grown)
                releaseBurstRoom(*context);
        }

        // What was taken over when the loop stops runs first at the next poll.
        if (m_deferredEventList.empty())
            break;
        if (++passes >= MAX_DEFER_PASSES)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
}

void EventDispatcher::poll()
{
    StatScope scope(this == &g_dispatcher ? StatLoop : StatDraw, "PollDispatcher");
    mergeEvents();
    executeEvents();
    executeScheduledEvents();
    executeDeferredEvents();
}

void EventDispatcher::shutdown()
{
    // Log notifications queued from now on would never run; called in place they would run
    // scripts on any thread, even after the Lua state has closed.
    if (this == &g_dispatcher)
        Logger::endNotifications();

    // Threads that never stop posting must not hold shutdown forever: after a bounded number of
    // rounds what is still queued is dropped with the rest.
    for (int round = 0; round < MAX_SHUTDOWN_ROUNDS; ++round) {
        executeEvents();
        mergeEvents();
        if (m_eventList.empty())
            break;
    }

    // The contexts stay allocated: other threads may be posting right now, and a poster that
    // read "enabled" just before this still indexes into them. Each is emptied under its lock
    // after the flag is set, and a poster that takes the lock later sees the flag there.
    m_disabled.store(true, std::memory_order_release);
    // A dropped event will never run: cancelling releases its callback, and with it an owner
    // that holds the event itself (a creature keeps its pending walk step), which would
    // otherwise keep both alive.
    const auto cancelAll = [](const auto& events) {
        for (const auto& event : events)
            event->cancel();
    };
    cancelAll(m_eventList);
    cancelAll(m_scheduledEventList);
    m_eventList.clear();
    m_scheduledEventList.clear();
    m_deferredEventList.clear();
    for (const auto& context : m_threads) {
        std::vector<EventPtr> events;
        std::vector<Event> deferredEvents;
        std::vector<ScheduledEventPtr> scheduledEvents;
        context->lock();
        events.swap(context->events);
        deferredEvents.swap(context->deferredEvents);
        scheduledEvents.swap(context->scheduledEvents);
        context->unlock();
        // Dropped outside the lock: what a callback holds may post again as it goes.
        cancelAll(events);
        cancelAll(scheduledEvents);
    }
}
