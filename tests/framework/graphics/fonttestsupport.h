#pragma once

// Helpers of the font tests: a virtual file system over a temporary folder holding real font
// files, a log capture, and a synthetic font whose metrics the layout tests can count on.
#include <gtest/gtest.h>
#include <physfs.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/logcapture.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/resources/resourcemanager.h"

namespace fonttest {

inline const std::string DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string NIMBUS_SANS_OTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

inline std::string readReal(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline std::string fixture(const std::string& name) { return readReal(std::string(VEMRIX_TEST_DATA_DIR) + "/fonts/" + name); }

// PhysicsFS started over a fresh temporary folder mounted at "/".
class VirtualFiles
{
public:
    VirtualFiles()
    {
        if (!PHYSFS_init(program_invocation_name))
            throw std::runtime_error(PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-fonts-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        g_resources.addSearchPath(m_root.string());
    }

    ~VirtualFiles()
    {
        g_resources.removeSearchPath(m_root.string());
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    VirtualFiles(const VirtualFiles&) = delete;
    VirtualFiles& operator=(const VirtualFiles&) = delete;

    void write(const std::string& relative, const std::string& contents) const
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << contents;
    }

    void copy(const std::string& realPath, const std::string& relative) const
    {
        ASSERT_TRUE(std::filesystem::exists(realPath)) << realPath << " is missing (install its Debian package)";
        write(relative, readReal(realPath));
    }

private:
    std::filesystem::path m_root;
};

using LogCapture = testlog::LogCapture;

// Textures need a known size limit; it is unknown until the graphics start.
class TextureSizeLimit
{
public:
    explicit TextureSizeLimit(int limit) :
        m_previous(g_graphics.getMaxTextureSize()) { g_graphics.setMaxTextureSize(limit); }
    ~TextureSizeLimit() { g_graphics.setMaxTextureSize(m_previous); }
    TextureSizeLimit(const TextureSizeLimit&) = delete;
    TextureSizeLimit& operator=(const TextureSizeLimit&) = delete;

private:
    int m_previous;
};

// Every code from 32 on advances `advance` pixels and is drawn `advance - 1` wide and `height`
// high from its own place in a grid of 16 × 16 pixel cells.
inline BitmapFontPtr gridFont(int advance, int height, const Size& spacing = Size(0, 0), int yOffset = 0)
{
    auto font = std::make_shared<BitmapFont>("grid");
    font->setGlyphHeight(height);
    font->setFirstGlyph(32);
    font->setYOffset(yOffset);
    font->setGlyphSpacing(spacing);
    font->setTexture(std::make_shared<Texture>());
    for (int code = 32; code < 256; ++code) {
        const auto c = uint8_t(code);
        font->setGlyphAdvance(c, advance);
        font->setGlyphSize(c, Size(advance - 1, height));
        font->setGlyphTextureCoords(c, Rect((code % 16) * 16, (code / 16) * 16, advance - 1, height));
    }
    return font;
}

} // namespace fonttest
