#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>

#include <unistd.h>

#include "framework/core/consolesignals.h"

// The console signals reach our handler on the signal thread instead of ending the process.
TEST(ConsoleSignals, SignalsReachTheHandlerThread)
{
    ConsoleSignals signals;
    std::promise<int> first;
    std::promise<int> second;
    int calls = 0;
    ASSERT_TRUE(signals.start([&](int signal) {
        if (++calls == 1)
            first.set_value(signal);
        else if (calls == 2)
            second.set_value(signal);
    }));

    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    auto firstSignal = first.get_future();
    ASSERT_EQ(firstSignal.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(firstSignal.get(), SIGTERM);

    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    auto secondSignal = second.get_future();
    ASSERT_EQ(secondSignal.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(secondSignal.get(), SIGINT);

    // A write to a closed pipe reports EPIPE instead of killing the process.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    EXPECT_EQ(write(pipeEnds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(pipeEnds[1]);

    signals.stop();
    EXPECT_FALSE(signals.isRunning());
    EXPECT_EQ(calls, 2);
}

// Stopping lets go of the handler once, also when it keeps the last reference to what owns the
// signals (a service that lives until it is stopped): the owner, and the signals with it, go.
TEST(ConsoleSignals, StopLetsGoOfAHandlerThatKeepsTheSignalsOwner)
{
    struct Owner
    {
        ConsoleSignals signals;
        int* destroyed;
        ~Owner() { ++*destroyed; }
    };
    int destroyed = 0;
    auto owner = std::make_shared<Owner>();
    owner->destroyed = &destroyed;
    ConsoleSignals& signals = owner->signals;
    ASSERT_TRUE(signals.start([owner](int) {}));
    owner.reset();
    ASSERT_EQ(destroyed, 0);
    signals.stop();
    EXPECT_EQ(destroyed, 1);
}
