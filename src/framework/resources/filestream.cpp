/*
 * Moves bytes between callers and one PhysicsFS file, either straight through the handle or
 * through a memory copy once cache() has switched the mode. The typed getters and adders look at
 * m_caching first: the cached path works on m_data and m_pos through readCached() and
 * writeCached(), the direct path takes its handle from requireHandle(). Failures the stream
 * detects end in raise(), which marks a writeable stream as failed before it throws. close() and
 * flush() use that mark to tell the placement callback whether the written file is complete.
 */
#include "framework/resources/filestream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <physfs.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/resources/physfserror.h"

namespace {

// Positions and sizes are uint32_t throughout, so a cached stream may hold at most 4294967295
// bytes; one more would wrap m_pos to 0.
constexpr uint64_t MAX_STREAM_SIZE = std::numeric_limits<uint32_t>::max();

}

// The stream takes over the handle: cache() or close() closes it, so the caller must not.
FileStream::FileStream(std::string name, PHYSFS_File* handle, bool writeable, Placement placement) :
    m_name(std::move(name)), m_fileHandle(handle), m_placement(std::move(placement)), m_writeable(writeable)
{ }

FileStream::~FileStream()
{
    // After PhysicsFS has shut down, close() leaves the (already freed) handle alone.
    try {
        close();
    } catch (const std::exception& e) {
        // An exception leaving a destructor would end the program, so a failed close or placement
        // is only logged here. Code that has to know the outcome calls close() itself.
        g_logger.error(e.what());
    }
}

void FileStream::cache()
{
    // Set before the early return on purpose: a writeable stream starts with an empty m_data,
    // whatever its file holds, and gathers its writes there until flush(). A second call on a
    // loaded stream also returns early, because the first one closed the handle, and so keeps data
    // and position.
    m_caching = true;
    if (m_writeable || !m_fileHandle)
        return;
    clearPhysfsError();

    // The position is kept so that a stream cached halfway through goes on reading from the same
    // offset.
    const PHYSFS_sint64 pos = PHYSFS_tell(m_fileHandle);
    if (pos < 0 || !PHYSFS_seek(m_fileHandle, 0))
        throwError("unable to read file data", true);

    const PHYSFS_sint64 length = PHYSFS_fileLength(m_fileHandle);
    if (length < 0)
        throwError("unable to read file data", true);
    if (static_cast<uint64_t>(length) > MAX_STREAM_SIZE)
        throwError("unable to read file data");

    // Filled aside so that a failed read leaves no zero-filled copy behind to be parsed later.
    std::vector<uint8_t> contents(static_cast<size_t>(length));
    clearPhysfsError();
    if (PHYSFS_readBytes(m_fileHandle, contents.data(), contents.size()) != length)
        throwReadError("unable to read file data");

    m_data = std::move(contents);
    // Keeps m_pos within m_data; readCached() subtracts the two as unsigned numbers and relies on
    // it.
    m_pos = static_cast<uint32_t>(std::min<PHYSFS_sint64>(pos, length));
    PHYSFS_close(m_fileHandle);
    m_fileHandle = nullptr;
}

void FileStream::close()
{
    // A cached writeable stream still holds its handle: it is released here too, without writing the data.
    if (m_fileHandle && PHYSFS_isInit()) {
        clearPhysfsError();
        // A failed close leaves m_fileHandle set, so a later close(), at the latest the
        // destructor's, tries again. For a writeable stream m_failed is set by then, and the
        // placement is told the file is incomplete.
        if (!PHYSFS_close(m_fileHandle))
            throwError("close failed", true);
    }
    m_fileHandle = nullptr;
    m_data.clear();
    m_data.shrink_to_fit();
    m_pos = 0;
    // Comes last because closing writes out what PhysicsFS still buffers; only then is the file on
    // disk whole.
    place(!m_failed, "close failed: ");
}

void FileStream::flush()
{
    if (!m_writeable)
        throwError("filestream is not writeable");
    if (!m_fileHandle)
        return;

    clearPhysfsError();
    // A cached stream writes all of m_data from offset 0 at each flush. m_data never shrinks while
    // the stream is open, so this covers whatever an earlier flush wrote.
    if (m_caching) {
        if (!PHYSFS_seek(m_fileHandle, 0))
            throwError("flush seek failed", true);
        if (PHYSFS_writeBytes(m_fileHandle, m_data.data(), m_data.size()) != static_cast<PHYSFS_sint64>(m_data.size()))
            throwError("flush write failed", true);
    }
    if (!PHYSFS_flush(m_fileHandle))
        throwError("flush failed", true);
    // Flushed means written to the file: later writes go to it in place.
    if (!m_failed)
        place(true, "flush failed: ");
}

void FileStream::place(bool complete, std::string_view failure)
{
    if (!m_placement)
        return;
    // The callback is taken out of the member before it runs, so it runs at most once even if it
    // fails: after a placement by flush(), close() finds nothing left to place.
    const Placement placement = std::exchange(m_placement, {});
    if (const std::string why = placement(complete); !why.empty())
        throwError(std::string(failure) + why);
}

// Counts whole items and treats a short read as no error. With 10 bytes left, itemSize 4 and count
// 5, the cached path copies 2 items (8 bytes), returns 2 and leaves the last 2 bytes unread.
uint32_t FileStream::read(void* buffer, uint32_t itemSize, uint32_t count)
{
    // Both paths divide by itemSize below.
    if (itemSize == 0)
        return 0;

    if (m_caching) {
        const uint32_t items = std::min<uint32_t>(count, (m_data.size() - m_pos) / itemSize);
        const size_t bytes = static_cast<size_t>(items) * itemSize;
        if (bytes > 0)
            std::memcpy(buffer, m_data.data() + m_pos, bytes);
        m_pos += static_cast<uint32_t>(bytes);
        return items;
    }

    const PHYSFS_sint64 bytes = PHYSFS_readBytes(requireHandle(), buffer, static_cast<PHYSFS_uint64>(itemSize) * count);
    if (bytes < 0)
        throwReadError("read failed");
    return static_cast<uint32_t>(bytes / itemSize);
}

void FileStream::write(const void* buffer, uint32_t length)
{
    if (m_caching) {
        writeCached(buffer, length);
        return;
    }
    if (PHYSFS_writeBytes(requireHandle(), buffer, length) != length)
        throwError("write failed", true);
}

void FileStream::seek(uint32_t offset)
{
    if (m_caching) {
        // An offset equal to the size is allowed: it is the end, where the next write appends.
        if (offset > m_data.size())
            throwError("seek failed");
        m_pos = offset;
        return;
    }
    if (!PHYSFS_seek(requireHandle(), offset))
        throwError("seek failed", true);
}

void FileStream::skip(uint32_t count)
{
    // Added in 64 bits so that overflow is seen: 4294967290 + 10 would wrap to 4 in 32 bits and
    // seek backwards.
    const uint64_t target = static_cast<uint64_t>(tell()) + count;
    if (target > MAX_STREAM_SIZE)
        throwError("seek failed");
    seek(static_cast<uint32_t>(target));
}

uint32_t FileStream::tell()
{
    if (m_caching)
        return m_pos;
    return static_cast<uint32_t>(PHYSFS_tell(requireHandle()));
}

uint32_t FileStream::size()
{
    if (m_caching)
        return static_cast<uint32_t>(m_data.size());
    return static_cast<uint32_t>(PHYSFS_fileLength(requireHandle()));
}

uint8_t FileStream::getU8()
{
    uint8_t value = 0;
    if (m_caching)
        readCached(&value, 1, "read failed");
    else if (PHYSFS_readBytes(requireHandle(), &value, 1) != 1)
        throwReadError("read failed");
    return value;
}

uint16_t FileStream::getU16()
{
    if (m_caching) {
        uint8_t bytes[2];
        readCached(bytes, sizeof(bytes), "read failed");
        return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    }
    PHYSFS_uint16 value = 0;
    if (!PHYSFS_readULE16(requireHandle(), &value))
        throwReadError("read failed");
    return value;
}

uint32_t FileStream::getU32()
{
    if (m_caching) {
        uint8_t bytes[4];
        readCached(bytes, sizeof(bytes), "read failed");
        // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not
        // fit a signed int. Bytes 78 56 34 12 (hex) give 0x12345678.
        return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }
    PHYSFS_uint32 value = 0;
    if (!PHYSFS_readULE32(requireHandle(), &value))
        throwReadError("read failed");
    return value;
}

std::string FileStream::getString()
{
    // A string is a 16-bit byte count followed by that many bytes, without a terminator.
    const uint16_t length = getU16();
    if (length == 0)
        return {};
    if (length > MAX_STRING_LENGTH)
        throwError("[FileStream::getString] - Read failed because string is too big");

    std::string text(length, '\0');
    if (m_caching)
        readCached(text.data(), length, "[FileStream::getString] - Read failed");
    else if (PHYSFS_readBytes(requireHandle(), text.data(), length) != length)
        throwReadError("read failed");
    return text;
}

void FileStream::addU8(uint8_t value)
{
    if (m_caching)
        writeCached(&value, 1);
    else if (PHYSFS_writeBytes(requireHandle(), &value, 1) != 1)
        throwError("write failed", true);
}

void FileStream::addU16(uint16_t value)
{
    if (m_caching) {
        const uint8_t bytes[2] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8) };
        writeCached(bytes, sizeof(bytes));
    } else if (!PHYSFS_writeULE16(requireHandle(), value))
        throwError("write failed", true);
}

void FileStream::addU32(uint32_t value)
{
    if (m_caching) {
        const uint8_t bytes[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
        writeCached(bytes, sizeof(bytes));
    } else if (!PHYSFS_writeULE32(requireHandle(), value))
        throwError("write failed", true);
}

void FileStream::throwError(std::string_view message, bool withPhysFsError) const
{
    raise(message, withPhysFsError, false);
}

void FileStream::throwReadError(std::string_view message) const { raise(message, true, true); }

void FileStream::raise(std::string_view message, bool withPhysFsError, bool readFailure) const
{
    // Any error raised on a writeable stream counts, even a refused seek: close() then passes
    // false to the placement.
    if (m_writeable)
        m_failed = true;
    std::string text = fmt::format("in file '{}': {}", m_name, message);
    if (withPhysFsError) {
        text += ": ";
        text += physfsLastError(readFailure ? PHYSFS_ERR_PAST_EOF : PHYSFS_ERR_OTHER_ERROR);
    }
    throw stdext::exception(text);
}

PHYSFS_File* FileStream::requireHandle() const
{
    // A closed stream in direct mode would hand PhysicsFS a null handle.
    if (!m_fileHandle)
        throwError("file is not open");
    // Cleared right before the caller's PhysicsFS call, so that an error text added by raise()
    // belongs to that call.
    clearPhysfsError();
    return m_fileHandle;
}

void FileStream::readCached(void* buffer, uint32_t length, std::string_view failure)
{
    // Checked before copying, so a failed read leaves the position where it was.
    if (m_data.size() - m_pos < length)
        throwError(failure);
    std::memcpy(buffer, m_data.data() + m_pos, length);
    m_pos += length;
}

void FileStream::writeCached(const void* buffer, uint32_t length)
{
    const uint64_t end = static_cast<uint64_t>(m_pos) + length;
    if (end > MAX_STREAM_SIZE)
        throwError("write failed");
    // Writing in the middle overwrites and grows only by what is missing: with 10 bytes held,
    // m_pos 8 and length 4, end is 12 and two bytes are added.
    if (end > m_data.size())
        m_data.resize(static_cast<size_t>(end));
    // An empty write may come with a null buffer, which memcpy must not be given.
    if (length > 0)
        std::memcpy(m_data.data() + m_pos, buffer, length);
    m_pos = static_cast<uint32_t>(end);
}
