/*
 * Decodes Ogg Vorbis to 16-bit PCM with vorbisfile, which pulls its bytes from a FileStream
 * through the four callbacks below. prepareOgg comes first: it opens the decoder and fills in the
 * format and the decoded size. Until the decoder is open, read delivers 0 bytes and reset does
 * nothing.
 */
#include "framework/sound/oggsoundfile.h"

#include <climits>
#include <cstdint>

#include <vorbis/vorbisfile.h>

#include "framework/core/logger.h"
#include "framework/resources/filestream.h"

namespace {

// vorbisfile is C: nothing may unwind through it, so every stream error becomes its failure value.

size_t readCallback(void* destination, size_t size, size_t count, void* source)
{
    auto* file = static_cast<FileStream*>(source);
    // Also keeps the division below from dividing by zero.
    if (size == 0 || count == 0)
        return 0;
    // FileStream counts in 32 bits; larger requests are cut, vorbisfile reads on.
    const size_t maxCount = UINT32_MAX / size;
    const auto items = static_cast<uint32_t>(count < maxCount ? count : maxCount);
    try {
        return file->read(destination, static_cast<uint32_t>(size), items);
    } catch (const std::exception&) {
        // vorbisfile takes a read of 0 as end of file unless errno is set, so this marks it as an
        // error.
        errno = EIO;
        return 0;
    }
}

int seekCallback(void* source, ogg_int64_t offset, int origin)
{
    auto* file = static_cast<FileStream*>(source);
    try {
        // 64 bits wide, so the sums below can go negative or past 32 bits and be refused. In a
        // 1000-byte file, SEEK_END with -100 gives 900, while -1001 fails.
        ogg_int64_t target;
        switch (origin) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = offset + file->tell();
            break;
        case SEEK_END:
            target = offset + file->size();
            break;
        default:
            return -1;
        }
        if (target < 0 || target > UINT32_MAX)
            return -1;
        file->seek(static_cast<uint32_t>(target));
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int closeCallback(void* source)
{
    try {
        static_cast<FileStream*>(source)->close();
    } catch (const std::exception& e) {
        g_logger.error("{}", e.what());
    }
    return 0;
}

long tellCallback(void* source)
{
    try {
        return static_cast<long>(static_cast<FileStream*>(source)->tell());
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

OggSoundFile::OggSoundFile(std::shared_ptr<FileStream> file, std::string name) :
    SoundFile(std::move(file), std::move(name)),
    m_vorbisFile(std::make_unique<OggVorbis_File>())
{ }

// Defined here because unique_ptr needs the complete OggVorbis_File to delete it, and the header
// only declares it.
OggSoundFile::~OggSoundFile()
{
    // Clearing the decoder closes the stream through the close callback.
    if (m_opened)
        ov_clear(m_vorbisFile.get());
}

bool OggSoundFile::prepareOgg()
{
    const ov_callbacks callbacks{ readCallback, seekCallback, closeCallback, tellCallback };
    if (ov_open_callbacks(m_file.get(), m_vorbisFile.get(), nullptr, 0, callbacks) != 0) {
        g_logger.error("Ogg file not supported: {}", m_name);
        return false;
    }
    // Set before the checks below, so the destructor clears the decoder even when one of them
    // fails.
    m_opened = true;

    const vorbis_info* info = ov_info(m_vorbisFile.get(), -1);
    if (!info) {
        g_logger.error("Ogg file not supported: {}", m_name);
        return false;
    }

    // The total is read from the file's last page: a corrupt page may declare anything, and the
    // decoded size must fit the 32-bit size that buffers and uploads take.
    const ogg_int64_t samples = ov_pcm_total(m_vorbisFile.get(), -1);
    // Channels are tested before they divide, and dividing the limit avoids an overflowing
    // product. Stereo allows 536870911 samples, which gives 2147483644 bytes.
    if (info->channels < 1 || info->rate < 1 || samples < 0
        || samples > INT32_MAX / 2 / info->channels) {
        g_logger.error("Ogg file not supported: {}", m_name);
        return false;
    }

    m_channels = info->channels;
    m_rate = static_cast<int32_t>(info->rate > INT32_MAX ? INT32_MAX : info->rate);
    m_bitsPerSample = 16;
    // Bytes: two per sample and channel, so one second of stereo at 44100 Hz is 176400.
    m_size = static_cast<int32_t>(2 * samples * m_channels);
    return true;
}

int32_t OggSoundFile::read(void* buffer, int32_t length)
{
    if (length <= 0 || !m_opened)
        return 0;

    auto* bytes = static_cast<char*>(buffer);
    int32_t delivered = 0;
    // ov_read may return less than asked for, so it is called until the buffer is full. The
    // arguments ask for little-endian, 2-byte, signed samples.
    while (delivered < length) {
        int section = 0;
        const long got = ov_read(m_vorbisFile.get(), bytes + delivered, length - delivered, 0, 2, 1, &section);
        // 0 is the end of the stream and a negative value an error; either way the caller gets the
        // bytes decoded so far.
        if (got <= 0)
            break;
        delivered += static_cast<int32_t>(got);
    }
    return delivered;
}

void OggSoundFile::reset()
{
    if (m_opened)
        ov_pcm_seek(m_vorbisFile.get(), 0);
}
