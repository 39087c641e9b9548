/*
 * Recognises a sound file by its first four bytes and hands it to the Ogg decoder, the one format
 * accepted here. It also maps a decoder's channel count and sample width to an OpenAL format and
 * turns sound names into the resolved paths used for loading.
 */
#include "framework/sound/soundfile.h"

#include <array>
#include <cstring>

#include <AL/al.h>

#include "framework/core/exception.h"
#include "framework/resources/filestream.h"
#include "framework/resources/resourcemanager.h"
#include "framework/sound/oggsoundfile.h"

SoundFile::SoundFile(std::shared_ptr<FileStream> file, std::string name) :
    m_file(std::move(file)),
    m_name(std::move(name))
{ }

SoundFile::~SoundFile() = default;

SoundFilePtr SoundFile::loadSoundFile(const std::string& path)
{
    const FileStreamPtr file = g_resources.openFile(path);

    std::array<char, 4> magic{};
    if (file->isCached()) {
        // Too short a file leaves the bytes zero and fails the format check below.
        if (file->size() - file->tell() >= magic.size())
            std::memcpy(magic.data(), file->data() + file->tell(), magic.size());
    } else
        file->read(magic.data(), 1, magic.size()); // a file error raises "read failed"
    // The decoder gets the stream from its beginning, with the four bytes just examined included.
    file->seek(0);

    if (std::memcmp(magic.data(), "OggS", magic.size()) != 0)
        throw stdext::exception("unknown sound file format {}", path);

    auto ogg = std::make_shared<OggSoundFile>(file, path);
    // Callers face two kinds of failure: an exception for an unreadable or unknown file, and none
    // for a stream that cannot be described.
    if (!ogg->prepareOgg())
        return nullptr;
    return ogg;
}

// Two channels of 16 bits give AL_FORMAT_STEREO16; six channels, or 24 bits, give AL_UNDETERMINED.
int SoundFile::getSampleFormat() const
{
    if (m_channels == 1) {
        if (m_bitsPerSample == 8)
            return AL_FORMAT_MONO8;
        if (m_bitsPerSample == 16)
            return AL_FORMAT_MONO16;
    } else if (m_channels == 2) {
        if (m_bitsPerSample == 8)
            return AL_FORMAT_STEREO8;
        if (m_bitsPerSample == 16)
            return AL_FORMAT_STEREO16;
    }
    return AL_UNDETERMINED;
}

std::string resolveSoundFileName(const std::string& name)
{
    return g_resources.resolvePath(ResourceManager::guessFilePath(name, "ogg"));
}
