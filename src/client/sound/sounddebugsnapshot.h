/*
 * Plain data with no behaviour. Names, files and positions are held by value, so a filled snapshot
 * stays readable after the channels or sources it describes are gone.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/point.h"
#include "framework/core/position.h"

// What g_sounds.getDebugSnapshot hands to scripts: the audio state, the channels, the playing
// sources, the audible item-ambient streams and the protocol sounds of the last seconds.
struct SoundDebugSnapshot
{
    struct Channel
    {
        int32_t id{ 0 };
        std::string name;
        float gain{ 1.0f };
        bool enabled{ true };
        int32_t activeSources{ 0 };
        float activity{ 0.0f };
    };

    struct Source
    {
        std::string name;
        std::string channelName;
        std::string kind;
        int32_t channelId{ 0 };
        float gain{ 0.0f };
        // A two-dimensional point, unlike the map Position that items and events carry.
        Point position;
        bool relative{ false };
        bool looping{ false };
        bool streaming{ false };
        bool combined{ false };
    };

    struct Item
    {
        uint16_t itemId{ 0 };
        int32_t effectId{ 0 };
        int32_t audioFileId{ 0 };
        int32_t itemCount{ 0 };
        float distance{ 0.0f };
        Position position;
        std::string fileName;
    };

    struct Event
    {
        uint16_t soundEffectId{ 0 };
        int32_t audioFileId{ 0 };
        uint8_t soundSource{ 0 };
        int32_t channelId{ 0 };
        float gain{ 0.0f };
        float distance{ 0.0f };
        // Unsigned, whereas SoundDebugLog keeps its times as int64_t, so a negative time copied
        // from there would wrap to a huge value.
        uint64_t timestamp{ 0 };
        int32_t ageMs{ 0 };
        bool secondary{ false };
        Position position;
        std::string fileName;
    };

    bool audioEnabled{ false };
    bool debugMode{ false };
    // An integer that starts at 100, while the gains are floats and a channel's starts at 1.0.
    int32_t masterVolume{ 100 };
    float masterActivity{ 0.0f };
    int32_t totalSources{ 0 };
    std::vector<Channel> channels;
    std::vector<Source> sources;
    std::vector<Item> items;
    std::vector<Event> events;
};
