/*
 * Counts the work done in the current network poll and holds back what exceeds the limit.
 * startPoll must open each poll: it resets the count and then runs the deferred work, which may
 * spend units or defer itself again. Deferring also marks a burst, whose end and later quiet
 * points takeBurstEnd reports to a caller that keeps asking. All of it shares one state object,
 * created on first use.
 */
#include "framework/net/receivebudget.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "framework/core/clock.h"
#include "framework/core/logger.h"

namespace {

struct BudgetState
{
    uint32_t unitsPerPoll{ ReceiveBudget::DEFAULT_UNITS_PER_POLL };
    uint32_t spent{ 0 };
    // Some work was held back for a later poll since the last burst ended.
    bool inBurst{ false };
    // The logic clock at the last burst's end, and its next quiet point (an index).
    int64_t burstEnd{ 0 };
    // An index past the last point means that no quiet point is pending.
    size_t nextQuietPoint{ std::size(ReceiveBudget::QUIET_POINTS_MS) };
    std::vector<std::function<void()>> deferred;
};

BudgetState& state()
{
    static BudgetState budget;
    return budget;
}

} // namespace

void ReceiveBudget::setUnitsPerPoll(uint32_t units) { state().unitsPerPoll = std::max<uint32_t>(units, 1); }

uint32_t ReceiveBudget::getUnitsPerPoll() { return state().unitsPerPoll; }

bool ReceiveBudget::take()
{
    if (exhausted())
        return false;
    ++state().spent;
    return true;
}

void ReceiveBudget::spend(uint32_t units)
{
    auto& budget = state();
    // Saturates instead of wrapping: a wrapped sum would look like a nearly unused budget.
    budget.spent = units > UINT32_MAX - budget.spent ? UINT32_MAX : budget.spent + units;
}

bool ReceiveBudget::exhausted() { return state().spent >= state().unitsPerPoll; }

// spend may overshoot the limit, so the check comes first: 205 spent of 200 gives 0, not a huge
// unsigned difference.
uint32_t ReceiveBudget::remaining() { return exhausted() ? 0 : state().unitsPerPoll - state().spent; }

void ReceiveBudget::deferToNextPoll(std::function<void()> resume)
{
    auto& budget = state();
    budget.inBurst = true;
    budget.nextQuietPoint = std::size(QUIET_POINTS_MS);
    budget.deferred.push_back(std::move(resume));
}

void ReceiveBudget::startPoll()
{
    auto& budget = state();
    budget.spent = 0;

    if (budget.deferred.empty())
        return;
    // Moved out first, because a resume may call deferToNextPoll and grow the vector while this
    // loop walks it.
    auto due = std::move(budget.deferred);
    budget.deferred.clear();
    for (const auto& resume : due)
        run(resume);
}

void ReceiveBudget::run(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        g_logger.error("network event failed: {}", e.what());
    }
}

bool ReceiveBudget::takeBurstEnd()
{
    auto& budget = state();
    if (budget.inBurst) {
        if (!budget.deferred.empty())
            return false;
        budget.inBurst = false;
        budget.burstEnd = g_clock.millis();
        budget.nextQuietPoint = 0;
        return true;
    }
    if (budget.nextQuietPoint >= std::size(QUIET_POINTS_MS) || g_clock.millis() - budget.burstEnd < QUIET_POINTS_MS[budget.nextQuietPoint])
        return false;
    // Points that passed unasked are one: the next lies after now.
    while (budget.nextQuietPoint < std::size(QUIET_POINTS_MS) && g_clock.millis() - budget.burstEnd >= QUIET_POINTS_MS[budget.nextQuietPoint])
        ++budget.nextQuietPoint;
    return true;
}

void ReceiveBudget::clear()
{
    auto& budget = state();
    // Swapping with an empty vector also frees the capacity, which clear() would keep.
    std::vector<std::function<void()>>().swap(budget.deferred);
    budget.spent = 0;
    budget.inBurst = false;
    budget.nextQuietPoint = std::size(QUIET_POINTS_MS);
}
