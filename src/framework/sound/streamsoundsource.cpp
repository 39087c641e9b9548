#include "framework/sound/streamsoundsource.h"

#include <cstdint>

#include <AL/al.h>

#include "framework/core/logger.h"
#include "framework/sound/alerrors.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundfile.h"

namespace {

// One scratch area for every refill: refills run one at a time on the thread that owns Lua.
struct alignas(32) StreamScratch
{
    uint8_t bytes[2 * StreamSoundSource::STREAM_CHUNK_SIZE]{};
};

uint8_t* streamScratch()
{
    static const auto scratch = std::make_unique<StreamScratch>();
    return scratch->bytes;
}

ALint sourceInt(uint32_t sourceId, ALenum parameter, ALint fallback)
{
    ALint value = fallback;
    alGetSourcei(sourceId, parameter, &value);
    return value;
}

} // namespace

StreamSoundSource::StreamSoundSource()
{
    for (auto& buffer : m_buffers)
        buffer = std::make_shared<SoundBuffer>();
    m_kind = KindStream;
}

StreamSoundSource::~StreamSoundSource()
{
    // Queued buffers cannot be deleted: unqueue them before the buffers go.
    StreamSoundSource::stop();
    for (auto& buffer : m_buffers)
        buffer.reset();
    m_file.reset();
}

void StreamSoundSource::play()
{
    m_playing = true;
    if (!m_file) {
        m_waitingForFile = true;
        return;
    }
    startStream();
}

void StreamSoundSource::startStream()
{
    if (m_endOfFile) {
        m_file->reset();
        m_endOfFile = false;
    }

    const ALint queued = sourceInt(m_sourceId, AL_BUFFERS_QUEUED, 0);
    for (int i = 0; i < STREAM_BUFFERS - queued; ++i) {
        if (!fillBuffer(m_buffers[i]->getBufferId()))
            break;
    }
    alSourcePlay(m_sourceId);
}

void StreamSoundSource::stop()
{
    m_playing = false;
    if (m_waitingForFile)
        return;
    SoundSource::stop();
    unqueueAll();
}

void StreamSoundSource::unqueueAll()
{
    const ALint queued = sourceInt(m_sourceId, AL_BUFFERS_QUEUED, 0);
    for (ALint i = 0; i < queued; ++i) {
        ALuint id = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &id);
    }
}

void StreamSoundSource::setLooping(bool looping)
{
    // The stream loops by rewinding the file; OpenAL looping would replay only the queued chunks.
    m_streamLooping = looping;
    m_looping = looping;
    alSourcei(m_sourceId, AL_LOOPING, AL_FALSE);
}

void StreamSoundSource::setSoundFile(const SoundFilePtr& file)
{
    m_file = file;
    if (m_waitingForFile) {
        m_waitingForFile = false;
        if (m_playing && m_file)
            startStream();
    }
}

bool StreamSoundSource::fillBuffer(uint32_t bufferId)
{
    if (m_waitingForFile || !m_file)
        return false;

    uint8_t* chunk = streamScratch();
    int32_t filled = 0;
    bool rewound = false;
    while (filled < STREAM_CHUNK_SIZE) {
        const int32_t got = m_file->read(chunk + filled, STREAM_CHUNK_SIZE - filled);
        filled += got;
        if (filled >= STREAM_CHUNK_SIZE)
            break;
        if (!m_streamLooping || (rewound && got == 0)) {
            // A looping file that gives nothing even right after a rewind has nothing to loop:
            // it ends like a non-looping one instead of rewinding forever.
            m_endOfFile = true;
            break;
        }
        m_file->reset();
        rewound = true;
    }

    if (filled > 0) {
        alGetError();
        alBufferData(bufferId, m_file->getSampleFormat(), chunk, filled, m_file->getRate());
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Unable to refill audio buffer for '{}': {}", m_file->getName(), alErrorText(error));

        ALuint id = bufferId;
        alSourceQueueBuffers(m_sourceId, 1, &id);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Unable to queue audio buffer for '{}': {}", m_file->getName(), alErrorText(error));
    }

    return filled >= STREAM_CHUNK_SIZE && !m_endOfFile;
}

void StreamSoundSource::update()
{
    if (m_waitingForFile)
        return;

    updateFade();

    const ALint processed = sourceInt(m_sourceId, AL_BUFFERS_PROCESSED, 0);
    for (ALint i = 0; i < processed; ++i) {
        ALuint id = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &id);
        if (id == 0 || !fillBuffer(id))
            break;
    }

    if (!m_playing)
        return;
    alGetError();
    const ALint state = sourceInt(m_sourceId, AL_SOURCE_STATE, AL_STOPPED);
    if (alGetError() != AL_NO_ERROR) {
        // A source whose state cannot be read (no context, no OpenAL name) plays nothing;
        // counting it as playing would keep it in the registry for ever.
        stop();
        return;
    }
    if (state != AL_STOPPED)
        return;

    if (m_endOfFile)
        stop();
    else if (processed == 0) {
        g_logger.traceError("audio buffer underrun");
        startStream();
    } else if (m_streamLooping)
        startStream();
}

void StreamSoundSource::releaseOpenAl()
{
    if (!m_waitingForFile) {
        alSourceStop(m_sourceId);
        unqueueAll();
    }
    for (auto& buffer : m_buffers)
        buffer.reset();
    SoundSource::releaseOpenAl();
}

void StreamSoundSource::restoreOpenAl()
{
    SoundSource::restoreOpenAl();
    for (auto& buffer : m_buffers)
        buffer = std::make_shared<SoundBuffer>();
    // The file keeps its place: the stream goes on where the old device left it.
    if (m_playing && m_file && !m_waitingForFile)
        startStream();
}
