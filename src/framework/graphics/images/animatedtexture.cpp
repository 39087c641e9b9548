/*
 * Plays a list of frame textures as if they were one texture, whose id is borrowed from the
 * current frame. The constructor makes the frames, create passes the call on to them, and update
 * steps through them by their delays and takes over the id of the frame reached. get plays the
 * same frames from a position and timer that the caller keeps, leaving the shared animation alone.
 * Changes of smoothing, repeat and mipmaps set the flag here at once and reach the frames through
 * onMainThread.
 */
#include "framework/graphics/images/animatedtexture.h"

#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/image.h"

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, const std::vector<uint16_t>& delays,
    uint16_t loopCount)
{
    // A refused size leaves the frame list empty, which create, update and get each check for.
    if (!setupSize(size))
        return;
    m_frames.reserve(frames.size());
    for (const ImagePtr& frame : frames)
        m_frames.push_back(std::make_shared<Texture>(frame));
    setFlag(TEXTURE_MIPMAPS, false);
    m_delays = delays;
    // One delay per frame, so that stepping never reads past the delays.
    m_delays.resize(m_frames.size(), 0);
    m_loopCount = loopCount;
    m_animTimer.restart();
}

AnimatedTexture::~AnimatedTexture()
{
    // The name belongs to a frame, which deletes it itself.
    setId(0);
}

void AnimatedTexture::create()
{
    // The current frame's id stands for them all, since the frames are created together.
    if (m_frames.empty() || m_frames[m_currentFrame]->getId() != 0)
        return;
    for (const TexturePtr& frame : m_frames)
        frame->create();
}

void AnimatedTexture::forEachFrameOnMainThread(std::function<void(Texture&)> action)
{
    onMainThread([action = std::move(action)](Texture& self) {
        for (const TexturePtr& frame : static_cast<AnimatedTexture&>(self).m_frames)
            action(*frame);
    });
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (hasMipmaps())
        return;
    setFlag(TEXTURE_MIPMAPS, true);
    forEachFrameOnMainThread([](Texture& frame) { frame.buildHardwareMipmaps(); });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    setFlag(TEXTURE_SMOOTH, smooth);
    forEachFrameOnMainThread([smooth](Texture& frame) { frame.setSmooth(smooth); });
}

void AnimatedTexture::setRepeat(bool repeat)
{
    setFlag(TEXTURE_REPEAT, repeat);
    forEachFrameOnMainThread([repeat](Texture& frame) { frame.setRepeat(repeat); });
}

void AnimatedTexture::allowAtlasCache()
{
    for (const TexturePtr& frame : m_frames)
        frame->allowAtlasCache();
}

void AnimatedTexture::update(int64_t now)
{
    if (m_animTimer.isStopped() || m_frames.empty())
        return;

    // Until an id has been taken over, the animation holds its frame and only looks for that id.
    if (getId() != 0) {
        if (m_animTimer.elapsedMillis(now) < m_delays[m_currentFrame])
            return;
        // Restarting from now allows one step per call: with delays of 100 ms, an update after 250
        // ms moves one frame on, not two.
        m_animTimer.restart(now);
        if (++m_currentFrame >= m_frames.size()) {
            m_currentFrame = 0;
            // A loop count of 0 plays endlessly. With 2, the second wrap stops the timer and the
            // first frame stays shown.
            if (m_loopCount != 0 && ++m_loopsDone == m_loopCount)
                m_animTimer.stop();
        }
    }

    setId(m_frames[m_currentFrame]->getId());
    g_drawPool.repaint(m_onMap ? DrawPoolType::MAP : DrawPoolType::FOREGROUND);
}

const TexturePtr& AnimatedTexture::get(uint32_t& frameIndex, TextureTimer& timer, int64_t now) const
{
    // Static, because the method returns a reference that must outlive the call.
    static const TexturePtr none;
    if (m_frames.empty())
        return none;
    if (frameIndex >= m_frames.size())
        frameIndex = 0;
    if (timer.elapsedMillis(now) >= m_delays[frameIndex]) {
        timer.restart(now);
        if (++frameIndex >= m_frames.size())
            frameIndex = 0;
    }
    return m_frames[frameIndex];
}
