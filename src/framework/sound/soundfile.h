#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/sound/declarations.h"

class FileStream;

// A decoder of one sound file into interleaved signed 16-bit little-endian PCM. A file is used
// by one thread at a time: the worker that opened it hands it over through a future.
class SoundFile : public std::enable_shared_from_this<SoundFile>
{
public:
    virtual ~SoundFile();

    // Bytes delivered, at most `length`; fewer at the end of the stream or on a decoder error.
    virtual int32_t read(void* buffer, int32_t length) = 0;
    virtual void reset() = 0;

    // Opens `path` through the virtual file system; raises the resource manager's error, "read
    // failed" or "unknown sound file format {}". Returns none when the decoder cannot describe
    // the stream. Any thread may call it.
    static SoundFilePtr loadSoundFile(const std::string& path);

    // OpenAL's format for the declared channels and sample width, AL_UNDETERMINED when none fits.
    int getSampleFormat() const;

    int32_t getChannels() const { return m_channels; }
    int32_t getRate() const { return m_rate; }
    int32_t getBitsPerSample() const { return m_bitsPerSample; }
    int32_t getSize() const { return m_size; }
    // The path the file was opened with.
    const std::string& getName() const { return m_name; }

protected:
    SoundFile(std::shared_ptr<FileStream> file, std::string name);

    std::shared_ptr<FileStream> m_file;
    std::string m_name;
    int32_t m_channels{ 0 };
    int32_t m_rate{ 0 };
    int32_t m_bitsPerSample{ 0 };
    int32_t m_size{ 0 };
};

// The resolved virtual-file-system path of a sound name (".ogg" added when missing).
std::string resolveSoundFileName(const std::string& name);
