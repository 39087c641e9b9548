/*
 * Pins down when Event and ScheduledEvent run their callback, how they count cycles and when they
 * let the callback go. The tests drive events by hand through execute(), cancel() and nextCycle(),
 * and one of them also goes through an EventDispatcher. Release is observed through shared_ptr use
 * counts: a callback captures a token, so a count back at 1 means that the callback has been
 * destroyed. Where a callback needs its own event, the event is built empty first and assigned
 * afterwards, which keeps its address.
 */
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/services/event.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/scheduledevent.h"

namespace {

// A callback that counts its runs and holds a token, so a test can see when the event has
// released its callback.
struct Probe
{
    // The probe itself accounts for one use; a live callback adds another, so the count tells
    // whether a copy still exists.
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    Event::Callback callback() const
    {
        return [runs = runs] { ++*runs; };
    }
    bool callbackReleased() const { return runs.use_count() == 1; }
};

TEST(Event, RunsOnceAndReleasesItsCallback)
{
    Probe probe;
    Event event("Named", probe.callback());
    EXPECT_EQ(event.getName(), "Named");
    EXPECT_FALSE(event.isExecuted());

    event.execute();
    event.execute();

    EXPECT_EQ(*probe.runs, 1);
    EXPECT_TRUE(event.isExecuted());
    EXPECT_FALSE(event.isCanceled());
    EXPECT_TRUE(probe.callbackReleased());
}

TEST(Event, CancelledEventNeverRuns)
{
    Probe probe;
    Event event("Event", probe.callback());
    event.cancel();
    EXPECT_TRUE(probe.callbackReleased());

    event.execute();
    EXPECT_EQ(*probe.runs, 0);
    EXPECT_TRUE(event.isCanceled());
    EXPECT_FALSE(event.isExecuted());
}

TEST(Event, EmptyCallbackDoesNothing)
{
    Event event("Event", nullptr);
    event.execute();
    EXPECT_FALSE(event.isExecuted());
}

TEST(Event, CallbackMayCancelItsOwnEvent)
{
    // The callback needs the event's address, so an empty event is allocated first and assigned
    // into below; the object stays where it is. Capturing the raw pointer avoids a cycle in which
    // event and callback own each other.
    auto event = std::make_shared<Event>("Event", nullptr);
    auto state = std::make_shared<int>(0);
    *event = Event("Event", [event = event.get(), state] {
        event->cancel();
        // Still alive after the cancel released the event's copy of this callback.
        *state = 42;
    });
    event->execute();
    EXPECT_EQ(*state, 42);
    EXPECT_TRUE(event->isCanceled());
    EXPECT_EQ(state.use_count(), 1);
}

// Every way an event of each type lets go of its callback, with an owner that only the callback
// keeps alive and that cancels the event when it goes (a speech bubble does so with its pending
// expiry): the callback is destroyed once, the owner with it.
TEST(Event, EveryReleaseOfACallbackLetsItsOwnerCancelTheEventAgain)
{
    struct Owner
    {
        // Closes an ownership cycle: event holds callback, callback holds owner, owner holds
        // event. Only the event dropping its callback breaks it.
        EventPtr event;
        std::shared_ptr<int> destroyed;
        ~Owner()
        {
            if (event)
                event->cancel();
            ++*destroyed;
        }
    };
    struct Case
    {
        const char* what;
        // Makes the event with the callback, posted where the case needs it.
        std::function<EventPtr(EventDispatcher&, Event::Callback)> make;
        // What makes the event let go of its callback.
        std::function<void(EventDispatcher&, const EventPtr&)> release;
    };
    const auto plain = [](EventDispatcher&, Event::Callback callback) { return std::make_shared<Event>("Event", std::move(callback)); };
    const auto posted = [](EventDispatcher& dispatcher, Event::Callback callback) { return dispatcher.addEvent(std::move(callback)); };
    const auto scheduled = [](EventDispatcher&, Event::Callback callback) -> EventPtr { return std::make_shared<ScheduledEvent>("ScheduledEvent", std::move(callback), 0, 1); };
    const auto scheduledNow = [](EventDispatcher& dispatcher, Event::Callback callback) -> EventPtr { return dispatcher.scheduleEvent(std::move(callback), 0); };
    const auto cycling = [](EventDispatcher& dispatcher, Event::Callback callback) -> EventPtr { return dispatcher.cycleEvent(std::move(callback), 10); };

    const auto cancel = [](EventDispatcher&, const EventPtr& event) { event->cancel(); };
    const auto run = [](EventDispatcher&, const EventPtr& event) { event->execute(); };
    const auto runTwice = [](EventDispatcher&, const EventPtr& event) {
        event->execute();
        event->execute();
    };
    // The first run uses the only cycle, so nextCycle() is asked when none is left.
    const auto cycleAfterLast = [](EventDispatcher&, const EventPtr& event) {
        event->execute();
        // The downcast is valid because the table pairs this release only with an event made as a
        // ScheduledEvent.
        std::static_pointer_cast<ScheduledEvent>(event)->nextCycle();
    };
    const auto poll = [](EventDispatcher& dispatcher, const EventPtr&) { dispatcher.poll(); };
    const auto shutDown = [](EventDispatcher& dispatcher, const EventPtr&) {
        dispatcher.poll();
        dispatcher.shutdown();
    };
    const Case cases[] = {
        { "a plain event cancelled", plain, cancel },
        { "a plain event run", plain, run },
        { "a plain event run by its dispatcher", posted, poll },
        { "a scheduled event cancelled", scheduled, cancel },
        { "a scheduled event run past its cycles", scheduled, runTwice },
        { "a scheduled event asked for a cycle after its last", scheduled, cycleAfterLast },
        { "a scheduled event after its run by the dispatcher", scheduledNow, poll },
        { "a cycle event dropped by its dispatcher's shutdown", cycling, shutDown },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventDispatcher dispatcher;
        dispatcher.init(1);
        auto destroyed = std::make_shared<int>(0);
        auto owner = std::make_shared<Owner>(nullptr, destroyed);
        const EventPtr event = c.make(dispatcher, [owner] {});
        // Has to come after make, which needs the callback first, and before the reset, after
        // which the callback alone keeps the owner alive.
        owner->event = event;
        owner.reset();

        c.release(dispatcher, event);
        // A value of 0 would mean a leaked callback, 2 a second destruction. The counter is held
        // here too, so it outlives the owner.
        EXPECT_EQ(*destroyed, 1);
        EXPECT_TRUE(event->isCanceled());
        // Neither the owner nor the dispatcher may still hold the event.
        EXPECT_EQ(event.use_count(), 1);
    }
}

TEST(Event, ThrowingCallbackCountsAsRunAndIsReleased)
{
    auto token = std::make_shared<int>(0);
    Event event("Event", [token] { throw std::runtime_error("boom"); });
    EXPECT_THROW(event.execute(), std::runtime_error);
    EXPECT_TRUE(event.isExecuted());
    EXPECT_EQ(token.use_count(), 1);
}

TEST(ScheduledEvent, DueTimeCountsFromTheFrameClock)
{
    // Brings the frame clock up to date once; with no further update before the event is built,
    // both see the same time.
    g_clock.update();
    const int64_t now = g_clock.millis();
    ScheduledEvent event("ScheduledEvent", nullptr, 250, 1);
    // Due times are 32-bit while the clock value is held in 64, so the expected sum is narrowed in
    // the same way.
    EXPECT_EQ(event.ticks(), static_cast<int32_t>(now + 250));
    EXPECT_EQ(event.remainingTicks(), 250);
    EXPECT_EQ(event.delay(), 250);
    EXPECT_EQ(event.maxCycles(), 1);
    EXPECT_EQ(event.cyclesExecuted(), 0);
}

TEST(ScheduledEvent, TickDifferencesWrapAt32Bits)
{
    struct Case
    {
        int32_t a, b, diff;
    };
    // The extreme rows cross the 32-bit boundary: INT_MIN - INT_MAX is -4294967295, which wraps to
    // 1, so a tick just past the overflow still counts as one later.
    const Case cases[] = {
        { 10, 3, 7 },
        { 3, 10, -7 },
        { INT_MIN, INT_MAX, 1 },
        { INT_MAX, INT_MIN, -1 },
        { 0, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScheduledEvent::ticksDiff(c.a, c.b), c.diff) << c.a << " - " << c.b;
}

TEST(ScheduledEvent, OneShotRunsOnceThenReleases)
{
    Probe probe;
    ScheduledEvent event("ScheduledEvent", probe.callback(), 0, 1);

    event.execute();
    EXPECT_EQ(*probe.runs, 1);
    EXPECT_TRUE(event.isExecuted());
    EXPECT_EQ(event.cyclesExecuted(), 1);
    EXPECT_FALSE(event.nextCycle());
    EXPECT_TRUE(probe.callbackReleased());

    event.execute();
    EXPECT_EQ(*probe.runs, 1);
    // The cycle counter goes up with an execute() even when no callback is left to run.
    EXPECT_EQ(event.cyclesExecuted(), 2);
}

TEST(ScheduledEvent, CycleEventRearmsUntilCancelled)
{
    Probe probe;
    // A cycle limit of 0 means no limit: nextCycle() keeps agreeing until the event is cancelled.
    ScheduledEvent event("CycleEvent", probe.callback(), 40, 0);
    const int32_t first = event.ticks();

    for (int i = 1; i <= 3; ++i) {
        event.execute();
        ASSERT_TRUE(event.nextCycle());
        // The frame clock is not updated in this loop, so the due time must build on the previous
        // one: first + 40, + 80, + 120.
        EXPECT_EQ(event.ticks(), first + 40 * i);
    }
    EXPECT_EQ(*probe.runs, 3);
    EXPECT_EQ(event.cyclesExecuted(), 3);

    event.cancel();
    EXPECT_FALSE(event.nextCycle());
    event.execute();
    EXPECT_EQ(*probe.runs, 3);
    EXPECT_EQ(event.cyclesExecuted(), 4);
    EXPECT_TRUE(probe.callbackReleased());
}

TEST(ScheduledEvent, CancelledBeforeDueCountsACycleWithoutRunning)
{
    Probe probe;
    ScheduledEvent event("ScheduledEvent", probe.callback(), 100, 1);
    event.cancel();
    event.execute();
    EXPECT_EQ(*probe.runs, 0);
    EXPECT_TRUE(event.isCanceled());
    EXPECT_FALSE(event.isExecuted());
    EXPECT_EQ(event.cyclesExecuted(), 1);
}

TEST(ScheduledEvent, CycleEventCancellingItselfStops)
{
    auto event = std::make_shared<ScheduledEvent>("CycleEvent", nullptr, 0, 0);
    int runs = 0;
    *event = ScheduledEvent(
        "CycleEvent", [&runs, self = event.get()] {
            if (++runs == 2)
                self->cancel();
        },
        0, 0);

    // The first pass skips nextCycle(), as no cycle has run yet. Runs 1 and 2 happen at i = 0 and
    // 1; at i = 2 nextCycle() refuses because the callback has cancelled. The bound of 5 ends the
    // loop should that fail.
    for (int i = 0; i < 5 && (i == 0 || event->nextCycle()); ++i)
        event->execute();

    EXPECT_EQ(runs, 2);
    EXPECT_EQ(event->cyclesExecuted(), 2);
    EXPECT_TRUE(event->isCanceled());
}

TEST(ScheduledEvent, ThrowingOneShotIsNotRetried)
{
    int runs = 0;
    ScheduledEvent event(
        "ScheduledEvent", [&runs] {
            ++runs;
            throw std::runtime_error("boom");
        },
        0, 1);
    EXPECT_THROW(event.execute(), std::runtime_error);
    // The failed run still uses up the single cycle, which is why nextCycle() refuses and the
    // later execute() leaves runs at 1.
    EXPECT_EQ(event.cyclesExecuted(), 1);
    EXPECT_FALSE(event.nextCycle());
    event.execute();
    EXPECT_EQ(runs, 1);
}

TEST(ScheduledEvent, ThrowingCycleEventKeepsItsCallback)
{
    int runs = 0;
    ScheduledEvent event(
        "CycleEvent", [&runs] {
            ++runs;
            throw std::runtime_error("boom");
        },
        10, 0);
    EXPECT_THROW(event.execute(), std::runtime_error);
    // Unlike the one-shot, the callback survives its exception and throws again on the next cycle,
    // which brings runs to 2.
    ASSERT_TRUE(event.nextCycle());
    EXPECT_THROW(event.execute(), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

}
