#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <physfs.h>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "datwriter.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"
#include "support/logcapture.h"

// A fresh folder searched by the virtual file system, a Lua state (loadDat fires a Lua event),
// a session with no features and every error logged kept.
class DatFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Programs whose environment keeps a file system running share it; others get one per test.
        m_ownsFileSystem = !PHYSFS_isInit();
        if (m_ownsFileSystem) {
            ASSERT_NE(PHYSFS_init(nullptr), 0);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-dat-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string()));

        g_lua.init();
        // The newest version whose messages the client reads.
        g_gameConfig.setLastSupportedVersion(1521);
        for (int feature = 0; feature < GAME_FEATURE_COUNT; ++feature)
            g_game.disableFeature(static_cast<uint8_t>(feature));
        g_game.setClientVersion(1098);
        g_things = ThingTypeManager();
        g_things.init();
        testlog::setOnLogFresh([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogWarning)
                m_warnings.emplace_back(text);
            if (level >= Fw::LogError)
                m_errors.emplace_back(text);
        });
    }

    void TearDown() override
    {
        g_logger.setOnLog({});
        g_things.terminate();
        g_lua.terminate();
        g_resources.removeSearchPath(m_root.string());
        if (m_ownsFileSystem)
            PHYSFS_deinit();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void writeFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_root / name, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }

    // Writes the file as "things.dat" and loads it.
    bool load(const datwriter::DatFile& file)
    {
        writeFile("things.dat", file.build());
        return g_things.loadDat("/things");
    }

    // Sets the session's client version and features the way the layout names them.
    static void useLayout(const datwriter::Layout& layout)
    {
        g_game.setClientVersion(layout.clientVersion);
        g_game.setFeature(18, layout.spriteIds32);
        g_game.setFeature(59, layout.animationBlock);
        g_game.setFeature(71, layout.frameGroups);
    }

    std::filesystem::path m_root;
    bool m_ownsFileSystem{ false };
    // Once a dispatcher runs, the logger hands its notifications to it: poll before reading.
    std::vector<std::string>& errors()
    {
        g_dispatcher.poll();
        return m_errors;
    }
    std::vector<std::string> m_errors;
    // Warnings and errors, in the order logged.
    std::vector<std::string>& warnings()
    {
        g_dispatcher.poll();
        return m_warnings;
    }
    std::vector<std::string> m_warnings;
};
