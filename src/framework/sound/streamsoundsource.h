#pragma once

#include <array>

#include "framework/sound/soundsource.h"

// Decodes a SoundFile into four queued buffers and refills them as OpenAL consumes them. The
// file arrives later from the worker pool; a play() asked before that starts on arrival.
class StreamSoundSource : public SoundSource
{
public:
    static constexpr int STREAM_BUFFERS = 4;
    // One refill chunk; the four together must outlast one 100 ms update pass.
    static constexpr int STREAM_CHUNK_SIZE = 102400;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() override { return m_playing; }
    void setLooping(bool looping) override;
    void update() override;

    // Called by the update pass of g_sounds when the load task finished.
    void setSoundFile(const SoundFilePtr& file);
    const SoundFilePtr& getSoundFile() const { return m_file; }

    bool isWaitingForFile() const { return m_waitingForFile; }
    bool isEndOfFile() const { return m_endOfFile; }

protected:
    void releaseOpenAl() override;
    void restoreOpenAl() override;

private:
    // Steps 2 to 4 of play(): rewinds an ended file, fills the free buffers, starts OpenAL.
    void startStream();
    // Decodes one chunk into the buffer and queues it; true only for a full chunk before the end.
    bool fillBuffer(uint32_t bufferId);
    void unqueueAll();

    SoundFilePtr m_file;
    std::array<SoundBufferPtr, STREAM_BUFFERS> m_buffers;
    bool m_streamLooping{ false };
    bool m_playing{ false };
    bool m_endOfFile{ false };
    bool m_waitingForFile{ false };
};
