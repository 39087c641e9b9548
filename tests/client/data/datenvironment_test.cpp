#include <gtest/gtest.h>
#include <physfs.h>

namespace {

// The virtual file system for every test of this folder; the fixtures add their own folders.
class VirtualFileSystem : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (PHYSFS_isInit())
            return;
        ASSERT_NE(PHYSFS_init(nullptr), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        m_ownsInit = true;
    }
    void TearDown() override
    {
        if (m_ownsInit)
            PHYSFS_deinit();
    }

private:
    bool m_ownsInit{ false };
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new VirtualFileSystem);

}
