#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PHYSFS_File;

// A binary file of the virtual file system: a direct PhysicsFS handle, or (after cache()) a memory copy of
// the whole file. Integers are little-endian. No lock: one thread uses a stream at a time, which may be a
// worker thread that the stream was handed to.
class FileStream : public std::enable_shared_from_this<FileStream>
{
public:
    static constexpr uint16_t MAX_STRING_LENGTH = 8191;

    // Run once by close() for a stream written beside its file: whether every write went well; the
    // reason when the written file could not take the file's place, else empty.
    using Placement = std::function<std::string(bool complete)>;

    // A written stream with a placement reaches its file only when it is flushed or closed, and only
    // complete: a stream that failed before leaves the file as it was.
    FileStream(std::string name, PHYSFS_File* handle, bool writeable, Placement placement = {});
    ~FileStream();

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void cache();
    void close();
    void flush();

    uint32_t read(void* buffer, uint32_t itemSize, uint32_t count = 1);
    void write(const void* buffer, uint32_t length);
    void seek(uint32_t offset);
    void skip(uint32_t count);
    uint32_t tell();
    uint32_t size();

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    std::string getString();

    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);

    // Cached mode: the bytes from tell() to size() may be decoded in place.
    const uint8_t* data() const { return m_data.data(); }
    bool isCached() const { return m_caching; }

    [[noreturn]] void throwError(std::string_view message, bool withPhysFsError = false) const;

private:
    // A short read at the end of a file sets no PhysicsFS error code; its text then says so.
    [[noreturn]] void throwReadError(std::string_view message) const;
    [[noreturn]] void raise(std::string_view message, bool withPhysFsError, bool readFailure) const;
    PHYSFS_File* requireHandle() const;
    void readCached(void* buffer, uint32_t length, std::string_view failure);
    void writeCached(const void* buffer, uint32_t length);
    void place(bool complete, std::string_view failure);

    std::vector<uint8_t> m_data;
    std::string m_name;
    PHYSFS_File* m_fileHandle;
    Placement m_placement;
    uint32_t m_pos{ 0 };
    bool m_writeable;
    bool m_caching{ false };
    // Set by any failure of a written stream: what it holds cannot be trusted.
    mutable bool m_failed{ false };
};

using FileStreamPtr = std::shared_ptr<FileStream>;
