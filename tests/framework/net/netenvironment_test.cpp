#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"

namespace {

// The logic dispatcher that playback ticks run on; the test thread polls it.
class NetEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_dispatcher.init(1);
        g_clock.update();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

} // namespace
