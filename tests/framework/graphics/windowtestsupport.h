#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "framework/services/eventdispatcher.h"
#include "framework/graphics/window/inputevent.h"

// The dispatchers the window posts to exist from the first test on, as in the program.
class DispatcherEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static bool done = false;
        if (!done) {
            g_dispatcher.init(1);
            g_mainDispatcher.init(1);
            done = true;
        }
    }
};

// Copies of every event a window handed to its input handler.
struct EventLog
{
    std::vector<InputEvent> events;

    auto handler()
    {
        return [this](const InputEvent& event) { events.push_back(event); };
    }
    size_t count(Fw::InputEventType type) const
    {
        size_t n = 0;
        for (const InputEvent& event : events)
            n += event.type == type;
        return n;
    }
};
