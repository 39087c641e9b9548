#include <physfs.h>

#include <gtest/gtest.h>

#include "framework/resources/resourcemanager.h"

namespace {

// The virtual file system of every Lua test: the data folder as its root.
class VirtualFileSystemEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_NE(PHYSFS_init(nullptr), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        ASSERT_TRUE(g_resources.addSearchPath(VEMRIX_TEST_DATA_DIR));
    }
    void TearDown() override { PHYSFS_deinit(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new VirtualFileSystemEnvironment);

} // namespace
