#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app/closerequests.h"
#include "framework/app/graphicalapplication.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luafixture.h"

namespace {

using namespace std::chrono_literals;
using Hold = CloseRequests::Hold;
using HoldClock = std::chrono::steady_clock;

// A hang guard only: every hold given it ends by an answer or a stop.
constexpr auto ANSWER_HANG_GUARD = 30s;

} // namespace

TEST(CloseRequests, AHoldEndsWhenTheLogicThreadAnswersOrStops)
{
    for (const bool stop : { false, true }) {
        CloseRequests requests;
        std::atomic<bool> stopping{ false };
        const auto guard = HoldClock::now() + ANSWER_HANG_GUARD;
        requests.posted(guard);
        std::thread logic([&] {
            if (stop) {
                stopping = true;
                requests.wake();
            } else {
                requests.answered();
            }
        });
        const Hold hold = requests.holdFrame(stopping);
        EXPECT_LT(HoldClock::now(), guard) << "only the hang guard ended the hold: the logic thread's call did not wake it";
        logic.join();
        // An answer that came before the hold leaves nothing to hold; a stop is seen either way.
        if (stop)
            EXPECT_EQ(hold, Hold::Stopping);
        else
            EXPECT_TRUE(hold == Hold::Answered || hold == Hold::None) << static_cast<int>(hold);
        EXPECT_EQ(requests.isPending(), stop) << stop;
        EXPECT_EQ(requests.holdFrame(stopping), stop ? Hold::Stopping : Hold::None) << stop;
    }
}

TEST(CloseRequests, EachRequestNeedsItsAnswerAndAnUnansweredOneHoldsOnlyOnce)
{
    CloseRequests requests;
    std::atomic<bool> stopping{ false };
    EXPECT_EQ(requests.holdFrame(stopping), Hold::None);

    requests.posted(HoldClock::now() + 1ms);
    requests.posted(HoldClock::now() + 1ms);
    requests.answered();
    EXPECT_TRUE(requests.isPending());
    // Nobody answers the second: the hold runs out, and the frames then go on.
    EXPECT_EQ(requests.holdFrame(stopping), Hold::Expired);
    EXPECT_EQ(requests.holdFrame(stopping), Hold::None);
    requests.answered();
    EXPECT_FALSE(requests.isPending());
    // An answer too many is not kept for a later request.
    requests.answered();
    requests.posted(HoldClock::now() + ANSWER_HANG_GUARD);
    EXPECT_TRUE(requests.isPending());
    stopping = true;
    EXPECT_EQ(requests.holdFrame(stopping), Hold::Stopping);
}

namespace {

// The close button's way through the logic tick, with the scripts' g_app as a plain table.
class CloseRequestTest : public LuaFixture
{
protected:
    static void SetUpTestSuite()
    {
        g_dispatcher.init(1);
        Logger::setEventPoster(nullptr);
    }
};

} // namespace

TEST_F(CloseRequestTest, TheLogicTickAnswersTheRequestAndOnlyAnUntakenCloseStops)
{
    struct Case
    {
        const char* name;
        const char* onClose;
        bool stops;
    };
    const Case cases[] = {
        { "taken", "return true", false },
        { "not taken", "return false", true },
        { "no answer", "", true },
        { "failing handler", "error('broken')", true },
    };
    for (const Case& c : cases) {
        run(std::string("calls = ''; g_app = {}; function g_app.onClose() calls = calls .. 'close,'; ") + c.onClose
            + " end; function g_app.onExit() calls = calls .. 'exit,' end");
        GraphicalApplication app;
        app.requestClose();
        EXPECT_TRUE(app.isClosePending()) << c.name;
        EXPECT_EQ(global("calls"), "") << c.name;

        app.poll();
        EXPECT_FALSE(app.isClosePending()) << c.name;
        EXPECT_EQ(app.isStopping(), c.stops) << c.name;
        EXPECT_EQ(global("calls"), c.stops ? "close,exit," : "close,") << c.name;
    }
}
