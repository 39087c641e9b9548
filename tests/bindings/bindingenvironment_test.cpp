#include <physfs.h>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/resources/resourcemanager.h"

namespace {

// The data folder is both the root of the virtual file system and the work directory; the logic
// dispatcher takes events, which the bound dispatcher functions need.
class BindingEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_NE(PHYSFS_init(nullptr), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        ASSERT_TRUE(g_resources.addSearchPath(VEMRIX_TEST_DATA_DIR));
        g_resources.setWorkDir(VEMRIX_TEST_DATA_DIR "/");
        g_dispatcher.init(1);
        g_clock.update();
    }
    void TearDown() override { PHYSFS_deinit(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new BindingEnvironment);

} // namespace
