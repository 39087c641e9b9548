#pragma once

// Thing types built field by field, sprites served from memory, and a small sprite-file writer
// for the texture tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/data/sprite_file_writers.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypemanagertestaccess.h"
#include "client/data/thingtypetestaccess.h"
#include "framework/core/logger.h"
#include "framework/core/rect.h"
#include "framework/graphics/images/image.h"
#include "support/logcapture.h"

// Sprite pixels as the sprite files store them (ABGR in memory order).
inline constexpr uint32_t RED = 0xFF0000FFu, GREEN = 0xFF00FF00u, BLUE = 0xFFFF0000u;

// Sprites by id for texture builds, without a sprite file. Filled before a build starts and only
// read while builds run; a fetch can be held at a gate to keep a build pending.
class MemorySprites
{
public:
    static MemorySprites& get()
    {
        static MemorySprites sprites;
        return sprites;
    }

    static ImagePtr fetch(uint32_t id, bool& busy)
    {
        MemorySprites& self = get();
        if (self.gateClosed.load()) {
            self.waiting.store(true);
            for (int i = 0; i < 30000 && self.gateClosed.load(); ++i) // hang guard only
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        self.fetches.fetch_add(1);
        if (id != 0 && self.busyId.load() == id) {
            busy = true;
            return nullptr;
        }
        const auto it = self.images.find(id);
        // A copy per fetch, as a sprite file gives.
        return it == self.images.end() ? nullptr : std::make_shared<Image>(*it->second);
    }

    void install()
    {
        images.clear();
        busyId = 0;
        gateClosed = false;
        waiting = false;
        fetches = 0;
        ThingTypeTestAccess::setSpriteFetch(&MemorySprites::fetch);
    }
    void uninstall() { ThingTypeTestAccess::setSpriteFetch(nullptr); }

    std::map<uint32_t, ImagePtr> images;
    std::atomic<uint32_t> busyId{ 0 }; // 0: none busy
    std::atomic<bool> gateClosed{ false };
    std::atomic<bool> waiting{ false };
    std::atomic<int> fetches{ 0 };
};

// A transparent sprite of side x side pixels with the given rectangles filled.
inline ImagePtr spriteWith(int side, const std::vector<std::pair<Rect, uint32_t>>& fills, bool transparentFlag = true)
{
    auto image = std::make_shared<Image>(Size(side, side), 4);
    for (const auto& [rect, rgba] : fills)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                for (int c = 0; c < 4; ++c)
                    image->getPixelData()[(size_t(y) * side + x) * 4 + c] = static_cast<uint8_t>(rgba >> (8 * c));
    image->setTransparentPixel(transparentFlag);
    return image;
}

inline ImagePtr opaqueSprite(int side, uint32_t rgba) { return spriteWith(side, { { Rect(0, 0, side, side), rgba } }, false); }

// The opaque rectangle of a frame as a Rect (width or height 0 or less when the frame is empty).
inline Rect opaqueRect(const FrameBounds& bounds)
{
    return Rect::fromEdges(bounds.opaqueLeft, bounds.opaqueTop, bounds.opaqueRight, bounds.opaqueBottom);
}

// A sprite file holding the given images (sprite ids 1, 2, ...); a null image has no sprite.
inline std::string writeSpriteFile(const std::vector<ImagePtr>& sprites, uint32_t signature = 0x1234)
{
    sprite_files::SprFile file;
    file.signature = signature;
    for (const ImagePtr& sprite : sprites) {
        if (sprite)
            file.sprites.emplace_back(sprite_files::sprRunsOfPixels(sprite->getPixelData(), size_t(sprite->getWidth()) * sprite->getHeight()));
        else
            file.sprites.emplace_back(std::nullopt);
    }
    return file.bytes();
}

// Error messages logged while the object lives (worker-thread messages arrive through g_dispatcher).
struct ErrorCapture : testlog::LogCapture
{
    ErrorCapture() : LogCapture(Fw::LogError) { }
    const std::vector<std::string>& errors() { return lines(); }
};

// Polls until the condition holds; the bound is a hang guard, not a verdict on speed.
template<typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 60000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}
