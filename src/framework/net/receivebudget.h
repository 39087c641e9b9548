#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// How much received work one network poll hands to the logic thread. A peer that writes faster
// than the game can take would otherwise keep the logic thread inside a single poll: no frame
// drawn, no event run, no close request answered. A protocol spends one unit per received
// frame it delivers; a derived protocol may spend more for the work a frame makes (one per
// message it parses) and pause when the budget is spent. What is over the budget waits for the
// next poll: unread in the socket where there is one, so that TCP holds the peer back.
// Logic thread only.
class ReceiveBudget
{
public:
    static constexpr uint32_t DEFAULT_UNITS_PER_POLL = 200;

    // At least one unit: a poll always makes progress.
    static void setUnitsPerPoll(uint32_t units);
    static uint32_t getUnitsPerPoll();

    // Spends one unit when one is left; false (nothing spent) when the budget is used up.
    static bool take();
    static void spend(uint32_t units);
    static bool exhausted();
    static uint32_t remaining();

    // Runs `resume` at the start of the next poll, before any network completion, in the order
    // of the calls; the budget is fresh by then.
    static void deferToNextPoll(std::function<void()> resume);
    // Runs deferred work; what it throws is logged, as a failing network completion is.
    static void run(const std::function<void()>& work);

    // The network poll, before it runs completions: refills the budget and runs what was
    // deferred to it (what a resume defers again waits for the poll after).
    static void startPoll();
    // The moments to give back what a burst of received work allocated: true once when work was
    // held back for a later poll and now nothing waits any more, then once at each quiet point
    // after that end, as measured on the logic clock. What the burst made (texts, effects, the
    // events that end them) goes over seconds, later than the burst itself; a new burst drops
    // the quiet points left.
    static bool takeBurstEnd();
    // After a burst's end, each this long after it.
    static constexpr int64_t QUIET_POINTS_MS[] = { 5000, 10000, 20000, 40000 };
    // At shutdown: drops what waits.
    static void clear();
};
