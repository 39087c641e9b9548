#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/resources/filestream.h"

// The animation block of a frame group as the thing-type file stores it, in a memory stream.
struct AnimationBlock
{
    uint8_t asyncFlag{ 0 }; // 0 means async
    int32_t loopCount{ 0 };
    int8_t startPhase{ 0 };
    std::vector<std::pair<uint32_t, uint32_t>> durations;

    // The block without its last `cut` bytes, read from the start.
    std::shared_ptr<FileStream> stream(size_t cut = 0) const
    {
        std::vector<uint8_t> bytes;
        const auto u32 = [&](uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<uint8_t>(value >> shift));
        };
        bytes.push_back(asyncFlag);
        u32(static_cast<uint32_t>(loopCount));
        bytes.push_back(static_cast<uint8_t>(startPhase));
        for (const auto& [min, max] : durations) {
            u32(min);
            u32(max);
        }
        bytes.resize(bytes.size() - cut);

        auto stream = std::make_shared<FileStream>("animation", nullptr, false);
        stream->cache();
        if (!bytes.empty())
            stream->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        stream->seek(0);
        return stream;
    }
};
