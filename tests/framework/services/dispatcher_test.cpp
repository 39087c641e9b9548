/*
 * Exercises the event dispatcher from posting through polling to shutdown, with its plain,
 * scheduled and deferred events. Most tests post callbacks that leave a trace, move the frame
 * clock if a due time matters, poll, and compare what ran and in which order. Thread tests post
 * from workers while the test thread polls or shuts down. The last tests work on process-wide
 * objects (the global dispatchers, the statistics and the logger), so hooks that refer to a test's
 * locals have to be taken off before the test ends.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/core/thread.h"

namespace {

using namespace std::chrono_literals;

// Waits until real time has reached `millis`, then samples the frame clock there.
void advanceFrameClockTo(int64_t millis)
{
    // The limit turns a stuck clock into a failure instead of a hang. A failed ASSERT returns from
    // this helper only; the calling test goes on.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Clock::realMillis() < millis) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(200us);
    }
    g_clock.update();
}

// Counts from the last sampled frame time, not from real time now. An event scheduled in the
// current frame with a delay of 10 is therefore due after advancing by 10.
void advanceFrameClockBy(int64_t millis) { advanceFrameClockTo(g_clock.millis() + millis); }

// Keeps a measured scope above zero microseconds, so that its report is not empty.
void spinFor(std::chrono::microseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) { }
}

// Deferred passes then end at the pass limit only, so what one poll runs does not depend on how
// fast a loaded machine gets through it.
constexpr int64_t UNBOUNDED_DEFER_BUDGET = int64_t(3600) * 1000 * 1000;

// Gives each test its own initialized dispatcher and an empty `order`. Callbacks made by record()
// keep a pointer to the fixture, so they may run only while it exists.
class Dispatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dispatcher.init(3);
        // Set after init and before any event is posted; a test that wants the time budget to
        // matter sets its own.
        dispatcher.setDeferBudgetMicros(UNBOUNDED_DEFER_BUDGET);
        // Samples the clock so that delays count from the start of this test and not from a frame
        // time left by an earlier one.
        g_clock.update();
    }

    // Records the order in which callbacks run.
    Event::Callback record(std::string what)
    {
        // The closure owns its text and copies it on each run, so a repeating event can record the
        // same name again and again.
        return [this, what = std::move(what)] { order.push_back(what); };
    }

    EventDispatcher dispatcher;
    std::vector<std::string> order;
};

TEST_F(Dispatcher, PlainEventsRunAtNextPollInPostingOrder)
{
    dispatcher.addEvent(record("a"));
    dispatcher.addEventEx("Named", record("b"));
    // Posting alone must not run anything here, unlike on the main dispatcher, which runs events
    // of its own thread at once.
    EXPECT_TRUE(order.empty());

    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("a", "b"));
    // A second poll shows that both events were used up by the first.
    dispatcher.poll();
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(Dispatcher, EventPostedDuringPollRunsAtTheNextPoll)
{
    dispatcher.addEvent([this] {
        order.push_back("outer");
        // Posted while the plain events are being run, so it must wait; otherwise an event that
        // reposts itself could keep one poll from ending.
        dispatcher.addEvent(record("inner"));
    });
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("outer"));
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("outer", "inner"));
}

TEST_F(Dispatcher, RunsPlainThenDueThenDeferredEvents)
{
    // Posted in the reverse of the expected order, so that posting order cannot produce the result
    // by chance.
    dispatcher.deferEvent(record("deferred"));
    dispatcher.scheduleEvent(record("scheduled"), 0);
    dispatcher.addEvent(record("plain"));
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("plain", "scheduled", "deferred"));
}

TEST_F(Dispatcher, ScheduledEventWaitsForTheFrameClock)
{
    auto event = dispatcher.scheduleEvent(record("due"), 30);
    dispatcher.poll();
    EXPECT_TRUE(order.empty());

    // Real time passing is not enough: only a clock update makes the event due.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Lets real time pass the due time while g_clock keeps its old sample. The poll after it must
    // still find the event not due.
    while (Clock::realMillis() < g_clock.millis() + 30) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(200us);
    }
    dispatcher.poll();
    EXPECT_TRUE(order.empty());
    EXPECT_GT(event->remainingTicks(), 0);

    g_clock.update();
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("due"));
    EXPECT_TRUE(event->isExecuted());
    EXPECT_EQ(event->cyclesExecuted(), 1);
}

TEST_F(Dispatcher, EqualDueTimesRunInSchedulingOrder)
{
    // "early" sits between two events with equal delays: sorting by due time must move it to the
    // front and leave "a" before "b".
    dispatcher.scheduleEvent(record("a"), 10);
    dispatcher.scheduleEvent(record("early"), 0);
    dispatcher.scheduleEvent(record("b"), 10);
    dispatcher.poll();
    // Merged at a later poll, yet due at the same time: goes after its peers.
    dispatcher.scheduleEvent(record("c"), 10);
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("early"));

    // The frame clock has not moved since the first event was scheduled, so "a", "b" and "c" share
    // one due time, and this step makes all three due together.
    advanceFrameClockBy(10);
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("early", "a", "b", "c"));
}

// A delay near the 32-bit limit must not wrap its due time ahead of nearer events: the far
// event would hold up every other one.
TEST_F(Dispatcher, AFarEventDoesNotHoldUpNearerOnes)
{
    // With the frame clock at 5, the due time is 5 + 2147483647, which wraps to -2147483644 in 32
    // bits and would sort ahead of "near".
    auto far = dispatcher.scheduleEvent(record("far"), INT32_MAX);
    dispatcher.scheduleEvent(record("near"), 10);
    dispatcher.poll();
    advanceFrameClockBy(10);
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("near"));
    EXPECT_GT(far->remainingTicks(), 0);
    far->cancel();
}

TEST_F(Dispatcher, ZeroDelayScheduleRunsOnceAndZeroDelayCycleRunsEveryPoll)
{
    auto once = dispatcher.scheduleEvent(record("once"), 0);
    // Declared ahead of the event because the callback refers to it; it is assigned before the
    // first run, since a cycle event runs only in a poll.
    ScheduledEventPtr cycle;
    cycle = dispatcher.cycleEvent([&] {
        order.push_back("cycle");
        // Ends a dispatcher that ran the event again within one poll, instead of hanging.
        if (order.size() > 10)
            cycle->cancel();
    },
        0);
    for (int i = 0; i < 3; ++i)
        dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("once", "cycle", "cycle", "cycle"));
    EXPECT_EQ(once->cyclesExecuted(), 1);
    EXPECT_EQ(cycle->cyclesExecuted(), 3);
    // Zero stands for no limit on the runs; a one-shot event has 1.
    EXPECT_EQ(cycle->maxCycles(), 0);
    cycle->cancel();
}

TEST_F(Dispatcher, OverdueCycleEventCatchesUpOneRunPerPoll)
{
    auto cycle = dispatcher.cycleEvent(record("tick"), 5);
    // No poll happens meanwhile, so the runs due after 5, 10, 15, 20 and 25 ms are all
    // outstanding. Each poll then makes up one of them, which keeps a long stall from turning into
    // a burst within a single poll.
    advanceFrameClockBy(25);
    EXPECT_LT(cycle->remainingTicks(), 0);

    dispatcher.poll();
    EXPECT_EQ(order.size(), 1u);
    dispatcher.poll();
    EXPECT_EQ(order.size(), 2u);
    cycle->cancel();
}

TEST_F(Dispatcher, CancelledScheduledEventIsDroppedWhenItsTurnComes)
{
    // The use count tells whether the callback still exists: one for this variable, one more for
    // each closure that holds a copy.
    auto token = std::make_shared<int>(0);
    auto event = dispatcher.scheduleEvent([this, token] { order.push_back("ran"); }, 5);
    // The event is taken over from the posted ones before it is cancelled, so the cancel meets an
    // event that is already waiting for its due time.
    dispatcher.poll();
    event->cancel();
    // Cancelling frees the callback right away, although the event itself stays queued until it is
    // due.
    EXPECT_EQ(token.use_count(), 1);

    advanceFrameClockBy(5);
    dispatcher.poll();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(event->isCanceled());
    EXPECT_FALSE(event->isExecuted());
    // The count goes up when the event's turn comes, even though the callback did not run. Use
    // isExecuted() to learn whether it did.
    EXPECT_EQ(event->cyclesExecuted(), 1);
}

TEST_F(Dispatcher, CycleEventThatCancelsItselfStops)
{
    ScheduledEventPtr cycle;
    int runs = 0;
    cycle = dispatcher.cycleEvent([&] {
        // Cancels from inside the running callback. The third run still counts, and the three
        // polls left over must do nothing.
        if (++runs == 3)
            cycle->cancel();
    },
        0);
    for (int i = 0; i < 6; ++i)
        dispatcher.poll();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(cycle->cyclesExecuted(), 3);
}

TEST_F(Dispatcher, LastRunReleasesTheCallback)
{
    auto token = std::make_shared<int>(0);
    auto once = dispatcher.scheduleEvent([token] {}, 0);
    auto plain = dispatcher.addEvent([token] {});
    // One count for the variable and one for each of the two closures.
    EXPECT_EQ(token.use_count(), 3);
    dispatcher.poll();
    // Both event handles are still held here, so the callbacks were freed by their last run and
    // not by the destruction of the events.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_TRUE(once->isExecuted());
    EXPECT_TRUE(plain->isExecuted());
}

TEST_F(Dispatcher, DeferredEventPostedByDeferredEventRunsInTheSamePoll)
{
    dispatcher.deferEvent([this] {
        order.push_back("first");
        // The deferred event gets its turn in a later pass of this poll, but the plain events of
        // this poll are already done, so "plain" waits for the next one.
        dispatcher.deferEvent(record("second"));
        dispatcher.addEvent(record("plain"));
    });
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("first", "second"));
    dispatcher.poll();
    EXPECT_THAT(order, ::testing::ElementsAre("first", "second", "plain"));
}

// The pass limit or a spent budget ends a poll's passes; the event taken over last runs first at
// the next poll, so none is lost. The first pass of the first poll only takes the event over.
TEST_F(Dispatcher, SelfRepostingDeferredEventIsBoundedPerPollAndNeverLost)
{
    struct Case
    {
        const char* name;
        int64_t budgetMicros;
        int firstPoll;
        int laterPolls;
    };
    // Each pass runs the event taken over by the pass before it. The first pass has nothing to run
    // yet, which costs the first poll one run: MAX_DEFER_PASSES - 1 in the first row. With no
    // budget a poll ends after one pass, so the first poll runs nothing and each later poll runs
    // one event.
    const Case cases[] = {
        { "pass limit", UNBOUNDED_DEFER_BUDGET, EventDispatcher::MAX_DEFER_PASSES - 1, EventDispatcher::MAX_DEFER_PASSES },
        { "budget spent after each pass", 0, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatcher.setDeferBudgetMicros(c.budgetMicros);
        // Each row runs its chain to the end, which leaves nothing queued for the next row on the
        // same dispatcher.
        constexpr int TOTAL = 300;
        int runs = 0;
        std::function<void()> repost = [&] {
            if (++runs < TOTAL)
                dispatcher.deferEvent(repost);
        };
        dispatcher.deferEvent(repost);

        dispatcher.poll();
        EXPECT_EQ(runs, c.firstPoll);
        int polls = 1;
        while (runs < TOTAL) {
            // Enough for the slowest row: with no budget, poll n brings the total to n - 1, so the
            // 300th run happens in poll 301, which is entered with `polls` at 300.
            ASSERT_LE(polls, TOTAL) << "deferred events stopped running";
            const int before = runs;
            dispatcher.poll();
            ++polls;
            // The minimum covers the last poll, where fewer runs may be left than a full poll
            // makes.
            ASSERT_EQ(runs - before, std::min(c.laterPolls, TOTAL - before)) << "poll " << polls;
        }
        EXPECT_EQ(runs, TOTAL);
    }
}

TEST_F(Dispatcher, ThrowingCallbackIsLoggedAndTheLoopGoesOn)
{
    std::vector<std::string> logged;
    // The hook refers to a local vector, and the logger outlives the test, so the hook is removed
    // below before anything can fail or return.
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t) {
        if (level == Fw::LogError)
            logged.emplace_back(text);
    });

    // Each kind of event throws something different (the project's exception, a standard one and a
    // plain int) and is followed by a healthy event of its own kind, which must still run.
    dispatcher.addEventEx("Broken", [] { throw stdext::exception("plain failure"); });
    dispatcher.addEvent(record("plain after"));
    auto once = dispatcher.scheduleEventEx(
        "BrokenOnce", [this] {
            order.push_back("once");
            throw std::runtime_error("scheduled failure");
        },
        0);
    dispatcher.scheduleEvent(record("scheduled after"), 0);
    dispatcher.deferEventEx("BrokenDefer", [] { throw 7; });
    dispatcher.deferEvent(record("deferred after"));

    dispatcher.poll();
    // A second poll shows that an event that threw is not tried again: "once" is recorded a single
    // time.
    dispatcher.poll();
    g_logger.setOnLog(nullptr);

    EXPECT_THAT(order, ::testing::ElementsAre("plain after", "once", "scheduled after", "deferred after"));
    EXPECT_EQ(once->cyclesExecuted(), 1);
    // All three entries contain "Broken", so the order is pinned by the two longer names. The int
    // carries no message, so only the event's name is checked for it.
    EXPECT_THAT(logged, ::testing::ElementsAre(::testing::HasSubstr("Broken"), ::testing::HasSubstr("BrokenOnce"), ::testing::HasSubstr("BrokenDefer")));
    EXPECT_THAT(logged[0], ::testing::HasSubstr("plain failure"));
    EXPECT_THAT(logged[1], ::testing::HasSubstr("scheduled failure"));
}

TEST_F(Dispatcher, EventsPostedFromManyThreadsAllRunInPerThreadOrder)
{
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 2000;
    std::vector<std::vector<int>> seen(THREADS);
    std::vector<int> deferred(THREADS, 0);
    std::vector<int> scheduled(THREADS, 0);
    std::atomic<int> finishedPosters{ 0 };

    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        // `t` is captured by value because the loop changes it while the thread is already
        // running; the rest is shared.
        posters.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                // Callbacks run on the polling thread, so they touch the vectors unlocked.
                dispatcher.addEvent([&seen, t, i] { seen[t].push_back(i); });
                // Each thread posts 200 deferred and 200 scheduled events next to its 2000 plain
                // ones, the numbers that complete() waits for.
                if (i % 10 == 0) {
                    dispatcher.deferEvent([&deferred, t] { ++deferred[t]; });
                    dispatcher.scheduleEvent([&scheduled, t] { ++scheduled[t]; }, 0);
                }
            }
            finishedPosters.fetch_add(1);
        });
    }

    // Reads the counters without a lock, which is fine on the polling thread only, where the
    // callbacks change them. An event that ran twice would make a count overshoot, and the wait
    // would then end at the deadline.
    const auto complete = [&] {
        for (int t = 0; t < THREADS; ++t) {
            if (seen[t].size() != PER_THREAD || deferred[t] != PER_THREAD / 10 || scheduled[t] != PER_THREAD / 10)
                return false;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!complete()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        dispatcher.poll();
        if (finishedPosters.load() < THREADS)
            std::this_thread::yield();
    }
    for (auto& poster : posters)
        poster.join();

    // Order is promised within one posting thread only; how the threads interleave is left open.
    for (int t = 0; t < THREADS; ++t)
        EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << "thread " << t;
}

// A burst of each kind of event grows the lists and contexts; they keep that room while bursts go
// on, and give it back at the first quiet poll, with the room reserved at the start kept.
TEST_F(Dispatcher, ListsGrownByABurstGiveTheirRoomBackAtTheFirstQuietPoll)
{
    constexpr size_t BURST = 20'000;
    // Taken before any event is posted, so it is the room reserved by init, the yardstick for the
    // checks at the end.
    const size_t startRoom = dispatcher.getRoom();
    size_t runs = 0;
    // Adds three events for each step, one of each kind, and all of them become runnable in the
    // next poll.
    const auto post = [&](size_t events) {
        for (size_t i = 0; i < events; ++i) {
            dispatcher.addEvent([&runs] { ++runs; });
            dispatcher.deferEvent([&runs] { ++runs; });
            dispatcher.scheduleEvent([&runs] { ++runs; }, 0);
        }
    };
    for (int burst = 0; burst < 2; ++burst) {
        post(BURST);
        dispatcher.poll();
        EXPECT_GE(dispatcher.getRoom(), 3 * BURST) << "kept while bursts go on";
    }
    // Two bursts of 3 * 20000 make 120000 runs. This relies on the fixture's wide defer budget,
    // which lets a single poll finish all the deferred events.
    EXPECT_EQ(runs, 2 * 3 * BURST);

    // The quiet poll is a small one, not an empty one: 30 events must not hold on to the room of
    // 60000.
    post(10);
    dispatcher.poll();
    EXPECT_EQ(runs, 2 * 3 * BURST + 30);
    EXPECT_LE(dispatcher.getRoom(), 2 * startRoom);
    EXPECT_GE(dispatcher.getRoom(), startRoom - 2 * EventDispatcher::RESERVED_EVENTS) << "the reserved room stays";
}

TEST_F(Dispatcher, ShutdownRunsPendingPlainEventsAndDropsTheRest)
{
    int chain = 0;
    // Each run posts the next until five have run, so shutdown has to go on running plain events
    // that were posted while it was running others.
    std::function<void()> next = [&] {
        if (++chain < 5)
            dispatcher.addEvent(next);
    };
    dispatcher.addEvent(next);
    auto scheduled = dispatcher.scheduleEvent(record("scheduled"), 0);
    dispatcher.deferEvent(record("deferred"));
    // Runs during shutdown as a plain event, and what it schedules there must be dropped like the
    // rest.
    dispatcher.addEvent([this] { dispatcher.scheduleEvent(record("late scheduled"), 0); });

    dispatcher.shutdown();
    EXPECT_EQ(chain, 5);
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(scheduled->isExecuted());

    bool ran = false;
    // After shutdown a post still returns an event, not null, so callers can use the result
    // unchecked. It carries the general name "Event" instead of the one given, and executing it
    // does nothing.
    auto dead = dispatcher.addEventEx("Custom", [&ran] { ran = true; });
    EXPECT_EQ(dead->getName(), "Event");
    dead->execute();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(dead->isExecuted());

    // Dead scheduled events, in contrast, keep the name, delay and cycle limit they were asked
    // for.
    auto deadCycle = dispatcher.cycleEventEx(
        "Cycle", [&ran] { ran = true; }, 25);
    EXPECT_EQ(deadCycle->getName(), "Cycle");
    EXPECT_EQ(deadCycle->delay(), 25);
    EXPECT_EQ(deadCycle->maxCycles(), 0);
    auto deadOnce = dispatcher.scheduleEvent([&ran] { ran = true; }, 0);
    EXPECT_EQ(deadOnce->maxCycles(), 1);
    dispatcher.deferEvent([&ran] { ran = true; });
    deadOnce->execute();
    deadCycle->execute();
    EXPECT_FALSE(ran);
}

// An owner that keeps its own pending event (a creature its next walk step) is held by that
// event's callback: shutdown must release it with the event, from its own list and from what
// other threads posted.
TEST_F(Dispatcher, ShutdownReleasesOwnersHeldByTheEventsItDrops)
{
    // Forms a ring: the owner holds the event, the event its callback, and the callback the owner.
    // Only dropping the callback can free them.
    struct Owner
    {
        ScheduledEventPtr pending;
    };
    const auto keepPendingEvent = [this] {
        auto owner = std::make_shared<Owner>();
        // The delay is ten minutes, so the event does not become due while the test runs.
        owner->pending = dispatcher.scheduleEvent([owner] { }, 600000);
        return std::weak_ptr<Owner>(owner);
    };
    const std::weak_ptr<Owner> here = keepPendingEvent();
    // Moves the first event into the dispatcher's own list. The second is posted afterwards and
    // not polled, so shutdown meets one event in each place.
    dispatcher.poll();
    std::weak_ptr<Owner> posted;
    std::thread([&] { posted = keepPendingEvent(); }).join();
    // Both owners must be alive now, held by nothing but their rings; otherwise their expiry below
    // would prove nothing.
    ASSERT_FALSE(here.expired());
    ASSERT_FALSE(posted.expired());

    dispatcher.shutdown();
    EXPECT_TRUE(here.expired());
    EXPECT_TRUE(posted.expired());
}

// Workers go on posting while the polling thread shuts the dispatcher down and after: each
// plain event has either run or never will, and nothing touches memory that shutdown freed.
TEST_F(Dispatcher, PostingWhileShuttingDownEitherRunsOrIsDropped)
{
    constexpr int THREADS = 4;
    constexpr int MAX_POSTS_BEFORE = 20000;
    // Set only after shutdown has returned, so a thread that reads true is certain to post
    // afterwards. A thread that reads false may still post too late, and those events may go
    // either way.
    std::atomic<bool> shutDown{ false };
    std::atomic<int> ran{ 0 };
    std::atomic<int> postersReady{ 0 };
    struct Posted
    {
        std::vector<EventPtr> before;
        std::vector<EventPtr> after;
    };
    std::vector<Posted> posted(THREADS);

    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            int afterShutdown = 0;
            for (int i = 0; afterShutdown < 200; ++i) {
                const bool late = shutDown.load();
                // Enough posting to overlap shutdown; no more, so that a slow machine does not
                // pile up events without end while the main thread waits for a core.
                if (!late && i >= MAX_POSTS_BEFORE) {
                    std::this_thread::yield();
                    continue;
                }
                auto event = dispatcher.addEvent([&ran] { ran.fetch_add(1); });
                // The large step marks a forbidden run. The plain events posted before the flag
                // add at most 4 * 20000 = 80000, so a total of a million or more means that a
                // scheduled or deferred event ran.
                dispatcher.scheduleEvent([&ran] { ran.fetch_add(1000000); }, 0);
                dispatcher.deferEvent([&ran] { ran.fetch_add(1000000); });
                (late ? posted[t].after : posted[t].before).push_back(std::move(event));
                if (late)
                    ++afterShutdown;
                if (i == 100)
                    postersReady.fetch_add(1);
            }
        });
    }
    // Waits until each thread has posted its first 101 events, so that shutdown has plain events
    // to run.
    while (postersReady.load() < THREADS)
        std::this_thread::yield();

    dispatcher.shutdown();
    shutDown = true;
    for (auto& poster : posters)
        poster.join();

    // Scheduled and deferred events are dropped by shutdown, never run by it.
    EXPECT_LT(ran.load(), 1000000);
    int executed = 0;
    for (const auto& thread : posted) {
        for (const auto& event : thread.before)
            executed += event->isExecuted() ? 1 : 0;
        ASSERT_EQ(thread.after.size(), 200u);
        for (const auto& event : thread.after) {
            EXPECT_FALSE(event->isExecuted());
            // A dead event: running it by hand does nothing.
            event->execute();
            EXPECT_FALSE(event->isExecuted());
        }
    }
    // The events that say they were executed must match the callbacks that really ran, with none
    // lost or counted twice.
    EXPECT_EQ(executed, ran.load());
    EXPECT_GT(executed, 0);
}

// An uninitialized dispatcher refuses each kind of post with an exception, and init itself refuses
// a count of zero.
TEST(DispatcherSetup, PostingBeforeInitIsAnError)
{
    EventDispatcher dispatcher;
    EXPECT_THROW(dispatcher.addEvent([] {}), stdext::exception);
    EXPECT_THROW(dispatcher.scheduleEvent([] {}, 0), stdext::exception);
    EXPECT_THROW(dispatcher.deferEvent([] {}), stdext::exception);
    EXPECT_THROW(dispatcher.init(0), stdext::exception);
}

// The global dispatcher lives as long as the process, so a static local limits init to the first
// call, even when the tests are repeated in one run.
void initMainDispatcherOnce()
{
    static const bool done = [] {
        g_mainDispatcher.init(2);
        return true;
    }();
    (void)done;
}

TEST(MainDispatcher, MainThreadRunsAtOnceOtherThreadsQueue)
{
    initMainDispatcherOnce();
    // Running at once depends on this match; on another thread the same call would queue the
    // event.
    ASSERT_EQ(stdext::getThreadId(), g_mainThreadId);

    bool ranInline = false;
    auto inlineEvent = g_mainDispatcher.addEventEx("Window", [&ranInline] { ranInline = true; });
    EXPECT_TRUE(ranInline);
    EXPECT_EQ(inlineEvent->getName(), "Event");
    // The empty callback is invoked on the spot, so the error reaches the caller directly.
    EXPECT_THROW(g_mainDispatcher.addEvent(nullptr), std::bad_function_call);

    std::atomic<bool> ranQueued{ false };
    std::thread::id ranOn;
    std::thread poster([&] {
        g_mainDispatcher.addEvent([&] {
            ranOn = std::this_thread::get_id();
            ranQueued = true;
        });
    });
    // Joining first makes sure the event has been posted, so a false flag means it is queued and
    // not merely late.
    poster.join();
    EXPECT_FALSE(ranQueued);
    g_mainDispatcher.poll();
    EXPECT_TRUE(ranQueued);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Adds timing to the dispatcher fixture. The statistics are process-wide, so they are cleared
// before and after each test, and are left paused for the tests that do not use them.
class DispatcherStats : public Dispatcher
{
protected:
    void SetUp() override
    {
        Dispatcher::SetUp();
        g_stats.clearAll();
        g_stats.resume();
    }
    void TearDown() override
    {
        g_stats.pause();
        g_stats.clearAll();
    }
};

TEST_F(DispatcherStats, PollAndEventsAreTimedUnderTheirNames)
{
    dispatcher.addEvent([] {});
    dispatcher.addEventEx("Named", [] { spinFor(200us); });
    auto cycle = dispatcher.cycleEvent([] {}, 0);
    dispatcher.scheduleEvent([] {}, 0);
    dispatcher.deferEvent([] {});
    dispatcher.poll();
    cycle->cancel();

    const std::string events = g_stats.get(StatEvent, 100, false);
    // The leading newline ties each name to the start of a line; without it "Event|1|" would also
    // be found inside "CycleEvent|1|".
    for (const char* name : { "\nEvent|1|", "\nNamed|1|", "\nCycleEvent|1|", "\nScheduledEvent|1|", "\nDeferEvent|1|" })
        EXPECT_THAT(events, ::testing::HasSubstr(name));
    // A dispatcher other than g_dispatcher has its poll timed under StatDraw; the test below
    // covers the opposite case.
    EXPECT_THAT(g_stats.get(StatDraw, 100, false), ::testing::HasSubstr("\nPollDispatcher|1|"));
    EXPECT_EQ(g_stats.get(StatLoop, 100, false), "");
}

TEST_F(DispatcherStats, LogicDispatcherPollIsALoopStep)
{
    static const bool initialized = [] {
        g_dispatcher.init(2);
        return true;
    }();
    (void)initialized;

    // The spinning event also lengthens the poll around it, so the poll's own entry has time to
    // report.
    g_dispatcher.addEvent([] { spinFor(200us); });
    g_dispatcher.poll();
    EXPECT_THAT(g_stats.get(StatLoop, 100, false), ::testing::HasSubstr("\nPollDispatcher|1|"));
    EXPECT_EQ(g_stats.get(StatDraw, 100, false), "");
}

}

namespace {

TEST(DispatcherLogger, OtherThreadsLogThroughTheLogicDispatcher)
{
    static const bool initialized = [] {
        g_dispatcher.init(2);
        return true;
    }();
    (void)initialized;

    std::vector<std::string> seen;
    g_logger.setOnLog([&](Fw::LogLevel, std::string_view text, int64_t) { seen.emplace_back(text); });
    // Makes this thread the logic thread, so that the worker's message is seen as coming from
    // elsewhere and is queued instead of delivered at once.
    g_logicThreadId = static_cast<int16_t>(stdext::getThreadId());

    // Joined before the check, so the log call has finished and an empty list means that the
    // message was held back.
    std::thread([] { g_logger.warning("from a worker"); }).join();
    EXPECT_TRUE(seen.empty()) << "nothing is logged before the logic thread polls";

    g_dispatcher.poll();
    g_dispatcher.poll(); // the re-posted log posts the script notification in turn
    EXPECT_EQ(seen, std::vector<std::string>{ "from a worker" });

    // The thread id and the hook both outlive the test; the hook refers to `seen` and must be gone
    // before that vector is.
    g_logicThreadId = -1;
    g_logger.setOnLog({});
}

}
