/*
 * Keeps one current source per channel and feeds it from a circular playlist, leaving the creation
 * of sources to g_sounds. enqueue only fills the playlist; update, run from the sound manager's
 * poll, drops a finished source and starts the next entry through play. stop empties the playlist
 * while disabling keeps it, so enabling goes on with the next entry.
 */
#include "framework/sound/soundchannel.h"

#include <algorithm>
#include <random>

#include "framework/sound/soundfile.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"

SoundSourcePtr SoundChannel::play(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!g_sounds.isAudioEnabled() || !m_enabled)
        return nullptr;

    // The old source stops before its replacement is requested; if playExact returns none, the
    // channel has no current source.
    if (m_current)
        m_current->stop();

    // A gain of 0 from the caller means the default; a channel gain of 0 means silence and
    // must not turn into the default through the same rule.
    const float sourceGain = (gain == 0.0f ? 1.0f : gain) * m_gain;
    m_current = g_sounds.playExact(file, fadeTime, sourceGain, pitch == 0.0f ? 1.0f : pitch);
    if (m_current)
        m_current->setChannel(static_cast<uint8_t>(m_id));
    return m_current;
}

void SoundChannel::stop(float fadeTime)
{
    m_queue.clear();

    // m_current stays set during the fade, so update starts nothing until it ends; other sources
    // with this channel's tag stop at once.
    if (m_current && fadeTime > 0.0f) {
        m_current->setFading(SoundSource::FadeOut, fadeTime);
        g_sounds.stopChannelSources(m_id, m_current);
        return;
    }
    if (m_current) {
        m_current->stop();
        m_current.reset();
    }
    g_sounds.stopChannelSources(m_id);
}

void SoundChannel::enqueue(const std::string& file, float fadeTime, float gain, float pitch)
{
    m_queue.push_back({ resolveSoundFileName(file), fadeTime, gain == 0.0f ? 1.0f : gain, pitch });

    // Each call reshuffles the whole list, entries already played included.
    std::random_device device;
    std::mt19937 engine(device());
    std::shuffle(m_queue.begin(), m_queue.end(), engine);
}

void SoundChannel::update()
{
    if (m_current && !m_current->isPlaying())
        m_current.reset();

    if (m_current || m_queue.empty() || !g_sounds.isAudioEnabled() || !m_enabled)
        return;

    // The playlist is circular: the entry played goes to the back.
    QueueEntry entry = m_queue.front();
    m_queue.pop_front();
    m_queue.push_back(entry);
    play(entry.file, entry.fadeTime, entry.gain, entry.pitch);
}

void SoundChannel::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;

    m_enabled = enabled;
    if (enabled) {
        update();
        return;
    }
    if (m_current) {
        m_current->stop();
        m_current.reset();
    }
    g_sounds.stopChannelSources(m_id);
}

void SoundChannel::setGain(float gain)
{
    if (m_current)
        m_current->setGain(gain);
    m_gain = gain;
}
