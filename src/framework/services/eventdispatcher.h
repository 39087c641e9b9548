#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <absl/container/btree_set.h>

#include "framework/services/event.h"
#include "framework/services/scheduledevent.h"

// Collects events from any thread and runs them on the one thread that polls it. Posting
// touches only the poster's own context, under a spin lock held for one append; the lists
// behind the contexts belong to the polling thread.
class EventDispatcher
{
public:
    static constexpr const char* DEFER_NAME = "DeferEvent";
    static constexpr size_t RESERVED_EVENTS = 2000;
    static constexpr int MAX_DEFER_PASSES = 64;
    // Rounds in which shutdown runs what other threads post while it drains.
    static constexpr int MAX_SHUTDOWN_ROUNDS = 16;
    static constexpr int64_t DEFER_BUDGET_MICROS = 4000;

    EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    ~EventDispatcher();

    // One context per worker-pool thread; the application passes the pool's size.
    void init(size_t threadContexts);

    // Any thread. On g_mainDispatcher the main thread runs the callback at once.
    EventPtr addEvent(Event::Callback callback) { return addEventEx(Event::DEFAULT_NAME, std::move(callback)); }
    EventPtr addEventEx(std::string name, Event::Callback callback);
    // Any thread. Queues an event the caller made, so that one object can be posted again once
    // it has run. False when it was not queued: refused after shutdown, or, on g_mainDispatcher
    // from the main thread, run at once.
    bool postEvent(EventPtr event);
    // Any thread. Due by the frame clock, delay milliseconds from now.
    ScheduledEventPtr scheduleEvent(Event::Callback callback, int32_t delay)
    {
        return scheduleEventEx(ScheduledEvent::DEFAULT_NAME, std::move(callback), delay);
    }
    ScheduledEventPtr scheduleEventEx(std::string name, Event::Callback callback, int32_t delay);
    // Any thread. Repeats every delay milliseconds until cancelled.
    ScheduledEventPtr cycleEvent(Event::Callback callback, int32_t delay)
    {
        return cycleEventEx(ScheduledEvent::DEFAULT_CYCLE_NAME, std::move(callback), delay);
    }
    ScheduledEventPtr cycleEventEx(std::string name, Event::Callback callback, int32_t delay);
    // Any thread. Runs late in the next poll; cannot be cancelled.
    void deferEvent(Event::Callback callback) { deferEventEx(DEFER_NAME, std::move(callback)); }
    void deferEventEx(std::string name, Event::Callback callback);

    // The polling thread only.
    void poll();
    // The polling thread only: runs every pending plain event, drops the rest, and disables
    // the dispatcher for good. Other threads may go on posting meanwhile and after: their
    // events never run.
    void shutdown();

    // The polling thread only. Real time that one poll's deferred passes may take; tests set it
    // so that the passes do not depend on how fast a loaded machine runs them.
    void setDeferBudgetMicros(int64_t micros) { m_deferBudgetMicros = micros; }
    // The polling thread only: how many events the lists and contexts have room for. A list that
    // a burst grew gives its room back at the first poll that needs a fraction of it.
    size_t getRoom();

private:
    // Whole cache lines of its own, so posters on different threads do not contend.
    struct alignas(64) ThreadContext
    {
        ThreadContext();
        void lock();
        void unlock() { locked.store(false, std::memory_order_release); }

        std::vector<EventPtr> events;
        std::vector<Event> deferredEvents;
        std::vector<ScheduledEventPtr> scheduledEvents;
        std::atomic<bool> locked{ false };
    };

    // Equal due times keep their insertion order: the multiset inserts after equal keys.
    struct DueOrder
    {
        bool operator()(const ScheduledEventPtr& a, const ScheduledEventPtr& b) const { return a->dueMillis() < b->dueMillis(); }
    };

    ThreadContext& currentContext();
    // A context's lists that a burst grew get their reserved room back; the grown ones are freed
    // after the lock is released.
    static void releaseBurstRoom(ThreadContext& context);
    // Under the context's lock: queues the item unless shutdown has begun.
    template<typename T, typename Item>
    bool queueUnlessDisabled(std::vector<T>& queue, Item&& item);
    ScheduledEventPtr scheduleCycles(std::string name, Event::Callback callback, int32_t delay, int32_t maxCycles);
    void mergeEvents();
    void executeEvents();
    void executeScheduledEvents();
    void executeDeferredEvents();
    // Runs one event; a callback that throws is logged so that the loop goes on.
    static void run(Event& event);

    std::atomic<bool> m_disabled{ false };
    std::atomic<bool> m_initialized{ false };
    std::vector<std::unique_ptr<ThreadContext>> m_threads;
    std::vector<EventPtr> m_eventList;
    std::vector<Event> m_deferredEventList;
    absl::btree_multiset<ScheduledEventPtr, DueOrder> m_scheduledEventList;
    int64_t m_deferBudgetMicros{ DEFER_BUDGET_MICROS };
};

// Logic thread: game logic, UI and Lua; the only dispatcher scripts see.
extern EventDispatcher g_dispatcher;
// Changes of the map's texts and tiles, drained by the map drawing.
extern EventDispatcher g_mapDispatcher;
// Main thread: window and OpenGL work.
extern EventDispatcher g_mainDispatcher;
