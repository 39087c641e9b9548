#pragma once

// Writers of protobuf asset folders for the tests: appearances built with the generated classes,
// and JSON catalogues.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appearances.pb.h"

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

} // namespace assets
