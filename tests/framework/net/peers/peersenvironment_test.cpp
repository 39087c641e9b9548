#include <physfs.h>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/thread.h"

namespace {

// Shared by every test of this executable: the logic dispatcher that the network services hand
// their results to (the test thread polls it), and the virtual file system.
class PeersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The test thread is the logic thread: other threads' log lines reach it through the dispatcher.
        g_logicThreadId = static_cast<int16_t>(stdext::getThreadId());
        g_dispatcher.init(1);
        g_clock.update();
        ASSERT_NE(PHYSFS_init(nullptr), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    }
    void TearDown() override
    {
        PHYSFS_deinit();
        g_logicThreadId = -1;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new PeersEnvironment);

} // namespace
