#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <physfs.h>

#include "client/data/gameconfig.h"
#include "client/data/spriteappearances.h"
#include "client/data/spritemanager.h"
#include "client/session/game.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/graphics/images/image.h"
#include "framework/resources/resourcemanager.h"
#include "support/logcapture.h"

// Reaches the setup values that the setup file would otherwise set.
class GameConfigTestAccess
{
public:
    static void setSpriteSize(uint8_t size) { g_gameConfig.m_spriteSize = size; }
};

// A temporary folder that is both the search path and the write folder of g_resources, the game
// session, setup and sprite sources back at their defaults, and the errors logged meanwhile.
class SpriteDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-sprites-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string()));
        ASSERT_TRUE(g_resources.setWriteDir(m_root.string()));
        testlog::setOnLogFresh([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level < Fw::LogError)
                return;
            const std::lock_guard lock(m_errorsMutex);
            m_errors.emplace_back(text);
        });
        resetGame();
    }

    void TearDown() override
    {
        g_sprites.unload();
        g_spriteAppearances.unload();
        g_spriteAppearances.setPath("");
        resetGame();
        g_logger.setOnLog(nullptr);
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    static void resetGame()
    {
        g_game.setProtocolVersion(0);
        for (const uint8_t feature : { 18, 56, 100 })
            g_game.disableFeature(feature);
        g_app.setLoadingAsyncTexture(false);
        GameConfigTestAccess::setSpriteSize(32);
    }

    static void useProtobufAssets()
    {
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setProtocolVersion(1281);
    }

    // Writes a file below the temporary folder; its virtual path is "/" + name.
    void writeFile(const std::string& name, const std::string& contents) const
    {
        std::filesystem::create_directories((m_root / name).parent_path());
        std::ofstream(m_root / name, std::ios::binary | std::ios::trunc) << contents;
    }

    std::string realPath(const std::string& name) const { return (m_root / name).string(); }

    std::string readFile(const std::string& name) const
    {
        std::ifstream in(m_root / name, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    std::string pngBytes(const Image& image) const
    {
        image.savePNG("/encoded.png");
        return readFile("encoded.png");
    }

    // Once a dispatcher runs, the logger hands its notifications to it: poll before reading.
    std::vector<std::string> errors()
    {
        g_dispatcher.poll();
        const std::lock_guard lock(m_errorsMutex);
        return m_errors;
    }

    void clearErrors()
    {
        g_dispatcher.poll();
        const std::lock_guard lock(m_errorsMutex);
        m_errors.clear();
    }

    static ImagePtr fetch(uint32_t id)
    {
        bool busy = false;
        ImagePtr image = g_sprites.fetchSpriteImage(id, busy);
        EXPECT_FALSE(busy) << "sprite " << id;
        return image;
    }

    // The pixel at (x, y) as R, G, B, A.
    static std::array<uint8_t, 4> pixelAt(const Image& image, int x, int y)
    {
        const uint8_t* p = image.getPixelData() + (static_cast<size_t>(y) * image.getWidth() + x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    std::filesystem::path m_root;
    std::mutex m_errorsMutex;
    std::vector<std::string> m_errors;
};
