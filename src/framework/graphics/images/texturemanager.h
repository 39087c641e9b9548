#pragma once

#include <cstdint>
#include <istream>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/hash.h"
#include "framework/services/scheduledevent.h"
#include "framework/graphics/declarations.h"

// Turns resource paths into shared textures: caches them by resolved path, builds animated
// textures from animated images, advances those, reloads changed files and drops textures that
// nothing used for a long time. getTexture, loadTexture, preload and clearCache may run on any
// thread; updateAnimations and the live reload run on the main thread, sweep on the logic thread.
class TextureManager
{
public:
    static constexpr int64_t ANIMATION_STEP_MILLIS = 16;
    static constexpr int64_t SWEEP_INTERVAL_MILLIS = 30 * 60 * 1000;
    static constexpr int64_t SWEEP_IDLE_MILLIS = 25 * 60 * 1000;
    static constexpr int32_t LIVE_RELOAD_MILLIS = 1000;

    // Graphics start-up and shut-down, main thread.
    void init();
    void terminate();

    TexturePtr getTexture(const std::string& fileName, bool smooth = true);
    // Decodes a whole image held in a stream; no cache. Undecodable data gives null (logged
    // when it carries an image signature).
    TexturePtr loadTexture(std::istream& stream);
    void preload(const std::string& fileName, bool smooth = true) { getTexture(fileName, smooth); }
    void clearCache();
    void liveReload();

    void updateAnimations();
    void updateAnimations(int64_t now);
    void sweep();
    void sweep(int64_t now);

    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }
    size_t getCacheSize() const;
    size_t getAnimatedTextureCount() const;
    bool isLiveReloading() const { return m_reloadEvent != nullptr; }

private:
    // Throws stdext::exception for data of a known format that cannot be decoded.
    TexturePtr decodeTexture(std::istream& stream);
    void addAnimatedTexture(const AnimatedTexturePtr& texture);
    void reloadChangedFiles();

    std::unordered_map<std::string, TexturePtr, stdext::string_hash, std::equal_to<>> m_textures;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    TexturePtr m_emptyTexture;
    ScheduledEventPtr m_reloadEvent;
    mutable std::shared_mutex m_mutex;
    int64_t m_lastAnimationUpdate{ 0 };
    int64_t m_lastSweep{ 0 };
};

extern TextureManager g_textures;
