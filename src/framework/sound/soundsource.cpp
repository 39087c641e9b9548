#include "framework/sound/soundsource.h"

#include <AL/al.h>
#include <AL/efx.h>

#include <vector>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/sound/alerrors.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundeffect.h"

namespace {

// Never destroyed: sources held by static objects may end after every static of this file.
std::vector<SoundSource*>& liveSources()
{
    static auto* sources = new std::vector<SoundSource*>();
    return *sources;
}

} // namespace

SoundSource::SoundSource()
{
    liveSources().push_back(this);
    createOpenAlSource();
}

void SoundSource::createOpenAlSource()
{
    ALuint id = 0;
    alGenSources(1, &id);
    m_sourceId = id;
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, m_referenceDistance);
}

SoundSource::~SoundSource()
{
    std::erase(liveSources(), this);
    removeEffect();
    if (m_sourceId != 0) {
        alSourceStop(m_sourceId);
        alSourcei(m_sourceId, AL_BUFFER, 0);
        ALuint id = m_sourceId;
        alDeleteSources(1, &id);
    }
}

void SoundSource::play() { alSourcePlay(m_sourceId); }

void SoundSource::stop()
{
    alSourceStop(m_sourceId);
    if (m_buffer) {
        alSourcei(m_sourceId, AL_BUFFER, AL_NONE);
        m_buffer.reset();
    }
}

bool SoundSource::isSourceActive()
{
    // A source whose state cannot be read (no context, no OpenAL name) plays nothing; counting
    // it as playing would keep it in the registry for ever. A failed query leaves the value
    // untouched, so it reads as stopped without a round of error queries; whoever checks
    // errors clears the flag first.
    if (m_sourceId == 0)
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    return state != AL_STOPPED;
}

void SoundSource::setLooping(bool looping)
{
    alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    m_looping = looping;
}

void SoundSource::setRelative(bool relative)
{
    alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    m_relative = relative;
}

void SoundSource::setReferenceDistance(float distance)
{
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance);
    m_referenceDistance = distance;
}

void SoundSource::setGain(float gain)
{
    alSourcef(m_sourceId, AL_GAIN, gain);
    m_gain = gain;
}

void SoundSource::setPitch(float pitch)
{
    alSourcef(m_sourceId, AL_PITCH, pitch);
    m_pitch = pitch;
}

void SoundSource::setPosition(const Point& position)
{
    alSource3f(m_sourceId, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
    m_position = position;
}

void SoundSource::setVelocity(const Point& velocity)
{
    alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0.0f);
    m_velocity = velocity;
}

void SoundSource::setRolloffFactor(float rolloff)
{
    alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, rolloff);
    m_rolloffFactor = rolloff;
}

float SoundSource::fadeNow() { return static_cast<float>(Clock::realMillis()) / 1000.0f; }

void SoundSource::setFading(FadeState state, float fadeTime)
{
    const float now = fadeNow();
    if (m_fadeState == FadeNone) {
        m_fadeGain = m_gain;
        m_fadeStartTime = now;
        m_fadeTime = fadeTime;
        m_fadeState = state;
        if (state == FadeIn)
            setGain(0.0f);
        return;
    }

    // A fade under way: the new one starts from the level the old one reached, towards the
    // same target gain. Taking the partly faded gain as the new target, or the old fade's
    // fraction as the new one's, would make the gain jump when a fade is reversed.
    float elapsed = m_fadeTime > 0.0f ? (now - m_fadeStartTime) / m_fadeTime : 1.0f;
    elapsed = elapsed < 0.0f ? 0.0f : (elapsed > 1.0f ? 1.0f : elapsed);
    const float level = m_fadeState == FadeIn ? elapsed : 1.0f - elapsed;

    m_fadeTime = fadeTime;
    m_fadeState = state;
    if (state == FadeIn) {
        m_fadeStartTime = now - level * fadeTime;
        setGain(level * m_fadeGain);
    } else if (state == FadeOut)
        m_fadeStartTime = now - (1.0f - level) * fadeTime;
    else
        m_fadeStartTime = now;
}

void SoundSource::updateFade()
{
    if (m_fadeState == FadeNone)
        return;

    const float elapsed = fadeNow() - m_fadeStartTime;
    if (m_fadeState == FadeIn) {
        if (elapsed >= m_fadeTime)
            m_fadeState = FadeNone;
        else
            setGain(elapsed / m_fadeTime * m_fadeGain);
    } else if (m_fadeState == FadeOut) {
        if (elapsed >= m_fadeTime) {
            setGain(m_fadeGain);
            m_fadeState = FadeNone;
            stop();
        } else
            setGain((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain);
    }
}

void SoundSource::update() { updateFade(); }

void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    m_buffer = buffer;
    alSourcei(m_sourceId, AL_BUFFER, buffer ? static_cast<ALint>(buffer->getBufferId()) : AL_NONE);
}

void SoundSource::setEffect(const SoundEffectPtr& effect)
{
    if (!effect || m_sourceId == 0)
        return;
    m_effectSlot = effect->getSlotId();
    m_effect = effect;
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        g_logger.error("Failed to set effect on source: {}", alErrorText(error));
}

void SoundSource::removeEffect()
{
    m_effect.reset();
    if (m_effectSlot == 0)
        return;
    m_effectSlot = 0;
    if (m_sourceId == 0)
        return;
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        g_logger.error("Failed to remove effect on source: {}", alErrorText(error));
}

void SoundSource::releaseOpenAl()
{
    // The effect's slot goes with the old device; restoreOpenAl routes to its new one.
    const SoundEffectPtr effect = m_effect.lock();
    removeEffect();
    m_effect = effect;

    if (m_sourceId != 0) {
        alSourceStop(m_sourceId);
        alSourcei(m_sourceId, AL_BUFFER, AL_NONE);
        ALuint id = m_sourceId;
        alDeleteSources(1, &id);
        m_sourceId = 0;
    }
    // Its data lived on the old device: the source cannot play it any more.
    if (m_buffer) {
        m_buffer.reset();
        m_lostBuffer = true;
    }
}

void SoundSource::restoreOpenAl()
{
    createOpenAlSource();
    alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, m_rolloffFactor);
    alSourcef(m_sourceId, AL_GAIN, m_gain);
    alSourcef(m_sourceId, AL_PITCH, m_pitch);
    alSourcei(m_sourceId, AL_LOOPING, m_looping && m_kind != KindStream ? AL_TRUE : AL_FALSE);
    alSourcei(m_sourceId, AL_SOURCE_RELATIVE, m_relative ? AL_TRUE : AL_FALSE);
    alSource3f(m_sourceId, AL_POSITION, static_cast<float>(m_position.x), static_cast<float>(m_position.y), 0.0f);
    alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(m_velocity.x), static_cast<float>(m_velocity.y), 0.0f);
    if (const SoundEffectPtr effect = m_effect.lock())
        setEffect(effect);

    // Playing a source without data stops it at once: a sound cut by the device change ends
    // like any other, and whoever waits for it to finish sees it finished.
    if (m_lostBuffer) {
        m_lostBuffer = false;
        alSourcePlay(m_sourceId);
    }
}

void SoundSource::releaseAllOpenAl()
{
    for (SoundSource* source : liveSources())
        source->releaseOpenAl();
}

void SoundSource::restoreAllOpenAl()
{
    for (SoundSource* source : liveSources())
        source->restoreOpenAl();
}
