/*
 * Generates, fills and deletes one OpenAL buffer name, which takes a current context at each step.
 */
#include "framework/sound/soundbuffer.h"

#include <AL/al.h>

#include "framework/core/logger.h"
#include "framework/sound/alerrors.h"

SoundBuffer::SoundBuffer()
{
    ALuint id = 0;
    alGenBuffers(1, &id);
    m_bufferId = id;
}

SoundBuffer::~SoundBuffer()
{
    if (m_bufferId != 0) {
        ALuint id = m_bufferId;
        alDeleteBuffers(1, &id);
    }
}

bool SoundBuffer::fillBuffer(int format, const void* data, int size, int rate)
{
    // Clears any earlier error, so the check after alBufferData reports on that call alone.
    alGetError();
    alBufferData(m_bufferId, format, data, size, rate);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        g_logger.error("Unable to fill audio buffer data: {}", alErrorText(error));
        return false;
    }
    return true;
}
