// Ogg Vorbis sound files through the sound file reader, on OpenAL's null backend: a short file
// is decoded whole into a buffer as a preload does; a longer one is read in stream chunks, each
// uploaded, then rewound and read again as a looping stream is.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include <AL/al.h>

#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/streamsoundsource.h"
#include "fuzzsupport.h"

namespace {

// Enough chunks to reach well past a preload's size; a stream longer than that decodes the same
// way and would only slow the run.
constexpr int MAX_CHUNKS = 16;

void upload(const SoundFile& file, const std::vector<char>& samples, int32_t size)
{
    const int format = file.getSampleFormat();
    if (format == AL_UNDETERMINED || size <= 0)
        return;
    SoundBuffer buffer;
    buffer.fillBuffer(format, samples.data(), size, file.getRate());
}

}

// libvorbisfile 1.3.7 leaks 8 bytes inside ov_open_callbacks when it refuses some damaged files,
// whatever the caller does after (reported). The fast unwinder stops inside the library, so the
// library is named: what the decoder (libvorbis) allocates is still checked, and a file we
// forgot to clear still shows through it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    setenv("ALSOFT_DRIVERS", "null", 1);
    g_sounds.init();
    std::atexit([] { g_sounds.terminate(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::VirtualFolder::instance().write("sound.ogg", data, size);
    SoundFilePtr file;
    try {
        file = SoundFile::loadSoundFile("/sound.ogg");
    } catch (const std::exception&) {
        return 0;
    }
    if (!file)
        return 0;

    g_sounds.ensureContext();
    if (file->getSize() <= SoundManager::MAX_PRELOAD_SIZE) {
        std::vector<char> samples(static_cast<size_t>(file->getSize()), 0);
        if (file->read(samples.data(), file->getSize()) > 0)
            upload(*file, samples, file->getSize());
        return 0;
    }
    std::vector<char> chunk(StreamSoundSource::STREAM_CHUNK_SIZE);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < MAX_CHUNKS; ++i) {
            const int32_t got = file->read(chunk.data(), StreamSoundSource::STREAM_CHUNK_SIZE);
            if (got <= 0)
                break;
            upload(*file, chunk, got);
        }
        file->reset();
    }
    return 0;
}
