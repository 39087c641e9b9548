#pragma once

// Writers of protobuf asset folders for the tests: appearances built with the generated classes,
// JSON catalogues, and a temporary folder mounted in the virtual file system.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <physfs.h>

#include "appearances.pb.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

namespace assets {

namespace pb = lumecast::protobuf::appearances;

// One frame group: its pattern, layers, phases and sprite ids (sprite ids default to 1, 2, 3 ...
// as many as the layout needs, starting at firstSprite).
struct GroupSpec
{
    int patternX{ 1 }, patternY{ 1 }, patternZ{ 1 }, layers{ 1 }, phases{ 1 };
    uint32_t firstSprite{ 1 };
    pb::FIXED_FRAME_GROUP fixed{ pb::FIXED_FRAME_GROUP_OBJECT_INITIAL };
    std::vector<uint32_t> sprites{}; // when set, used as they stand
};

inline void addGroup(pb::Appearance& appearance, const GroupSpec& spec)
{
    auto* group = appearance.add_frame_group();
    group->set_fixed_frame_group(spec.fixed);
    auto* info = group->mutable_sprite_info();
    info->set_pattern_width(spec.patternX);
    info->set_pattern_height(spec.patternY);
    info->set_pattern_depth(spec.patternZ);
    info->set_layers(spec.layers);
    if (spec.phases > 1) {
        for (int p = 0; p < spec.phases; ++p) {
            auto* phase = info->mutable_animation()->add_sprite_phase();
            phase->set_duration_min(100);
            phase->set_duration_max(100);
        }
    }
    if (!spec.sprites.empty()) {
        for (const uint32_t id : spec.sprites)
            info->add_sprite_id(id);
    } else {
        const int count = spec.patternX * spec.patternY * spec.patternZ * spec.layers * spec.phases;
        for (int i = 0; i < count; ++i)
            info->add_sprite_id(spec.firstSprite + i);
    }
}

inline pb::Appearance appearance(uint32_t id, std::initializer_list<GroupSpec> groups = { GroupSpec{} })
{
    pb::Appearance result;
    result.set_id(id);
    for (const auto& group : groups)
        addGroup(result, group);
    return result;
}

inline std::string serialize(const google::protobuf::MessageLite& message)
{
    std::string bytes;
    EXPECT_TRUE(message.SerializeToString(&bytes));
    return bytes;
}

inline nlohmann::json spriteEntry(const std::string& file, int first, int last, int layout)
{
    return { { "type", "sprite" }, { "file", file }, { "firstspriteid", first }, { "lastspriteid", last }, { "spritetype", layout } };
}

inline nlohmann::json fileEntry(const std::string& type, const std::string& file)
{
    return { { "type", type }, { "file", file } };
}

// A temporary folder mounted at the root of the virtual file system.
class AssetFolder
{
public:
    AssetFolder()
    {
        EXPECT_NE(PHYSFS_init(program_invocation_name), 0);
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-assets-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        EXPECT_TRUE(g_resources.addSearchPath(m_root.generic_string()));
    }
    ~AssetFolder()
    {
        g_resources.removeSearchPath(m_root.generic_string());
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    AssetFolder(const AssetFolder&) = delete;
    AssetFolder& operator=(const AssetFolder&) = delete;

    void write(const std::string& relative, std::string_view bytes) const
    {
        const auto path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void writeCatalog(const std::string& dir, const nlohmann::json& entries) const
    {
        write(dir + "catalog-content.json", entries.dump());
    }

private:
    std::filesystem::path m_root;
};

// Every warning and error logged while it lives (the tests install no event poster, so the
// logger calls back at once).
class LogCapture
{
public:
    LogCapture()
    {
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogWarning)
                m_lines.emplace_back(text);
        });
    }
    ~LogCapture() { g_logger.setOnLog({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return m_lines; }
    std::string text() const
    {
        std::string all;
        for (const auto& line : m_lines)
            all += line + "\n";
        return all;
    }

private:
    std::vector<std::string> m_lines;
};

} // namespace assets
