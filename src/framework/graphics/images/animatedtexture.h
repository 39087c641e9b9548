#pragma once

#include <vector>

#include "framework/graphics/images/texture.h"

// A texture that shows one of its frame textures at a time, advancing by per-frame delays
// (animated PNG and GIF). It owns no OpenGL object: its name is its current frame's.
class AnimatedTexture : public Texture
{
public:
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, const std::vector<uint16_t>& delays,
        uint16_t loopCount);
    ~AnimatedTexture() override;

    void create() override;
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool isAnimatedTexture() const override { return true; }
    void allowAtlasCache() override;

    // Main thread (texture manager) or the owner's thread (particles): advances the animation
    // and asks the pool that shows it to repaint.
    void update() { update(g_clock.millis()); }
    void update(int64_t now);
    // Plays the frames with a position owned by the caller; never stops.
    const TexturePtr& get(uint32_t& frameIndex, TextureTimer& timer) const { return get(frameIndex, timer, g_clock.millis()); }
    const TexturePtr& get(uint32_t& frameIndex, TextureTimer& timer, int64_t now) const;

    uint32_t getFramesCount() const { return uint32_t(m_frames.size()); }
    uint32_t getCurrentFrame() const { return m_currentFrame; }
    uint32_t getLoopCount() const { return m_loopCount; }
    uint32_t getLoopsDone() const { return m_loopsDone; }
    bool isRunning() const { return !m_animTimer.isStopped(); }
    const std::vector<TexturePtr>& getFrames() const { return m_frames; }
    void setOnMap(bool onMap) { m_onMap = onMap; }

private:
    // Posts the same change to every frame on the main thread.
    void forEachFrameOnMainThread(std::function<void(Texture&)> action);

    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_delays;
    bool m_onMap{ false };
    uint32_t m_currentFrame{ 0 };
    uint32_t m_loopsDone{ 0 };
    uint32_t m_loopCount{ 0 };
    TextureTimer m_animTimer;
};
