#pragma once

#include <memory>

#include "framework/sound/soundfile.h"

struct OggVorbis_File;

// Ogg Vorbis through vorbisfile, reading from a FileStream through callbacks.
class OggSoundFile : public SoundFile
{
public:
    OggSoundFile(std::shared_ptr<FileStream> file, std::string name);
    ~OggSoundFile() override;

    OggSoundFile(const OggSoundFile&) = delete;
    OggSoundFile& operator=(const OggSoundFile&) = delete;

    // Opens the decoder on the stream; false (logged) when it cannot describe the stream.
    bool prepareOgg();

    int32_t read(void* buffer, int32_t length) override;
    void reset() override;

private:
    std::unique_ptr<OggVorbis_File> m_vorbisFile;
    bool m_opened{ false };
};
