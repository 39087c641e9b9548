#include <csignal>
#include <limits>

#include <gtest/gtest.h>

#include "framework/app/graphicalapplication.h"
#include "framework/net/floodpeer.h"

namespace {

constexpr uint32_t BUDGET = 4;

class FloodClose : public NetFixture
{
protected:
    // The signal hands the close request to the logic dispatcher; the other tests here do
    // without one, and without its log forwarding.
    static void SetUpTestSuite()
    {
        g_dispatcher.init(1);
        Logger::setEventPoster(nullptr);
    }

    BudgetScope budget{ BUDGET };
};

} // namespace

// SIGTERM while the server floods: the logic tick takes its budget from the network, then runs
// the close request, and the flood goes on arriving whole on later ticks.
TEST_F(FloodClose, TheCloseRequestIsAnsweredInTheTickTheFloodArrives)
{
    constexpr size_t FRAMES = 10 * BUDGET;
    Flood<> flood(FRAMES);
    ASSERT_TRUE(flood.connectAndFill());
    const auto& protocol = flood.protocol;

    GraphicalApplication app;
    app.exitSignalHandler(SIGTERM);
    size_t deliveredAtClose = std::numeric_limits<size_t>::max();
    g_dispatcher.addEvent([&] { deliveredAtClose = protocol->payloads.size(); });
    protocol->recv();
    app.poll();

    EXPECT_TRUE(app.isStopping());
    // One network poll ran before the events, one after.
    EXPECT_EQ(deliveredAtClose, BUDGET);
    EXPECT_EQ(protocol->payloads.size(), 2 * BUDGET);

    for (int tick = 0; tick < 100 && protocol->payloads.size() < FRAMES; ++tick)
        app.poll();
    EXPECT_EQ(protocol->payloads, flood.payloads);
}
