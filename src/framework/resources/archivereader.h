#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct archive;
struct archive_entry;

// Reads a zip, rar or rar5 archive held in memory, entry by entry, through libarchive.
// The bytes must outlive the reader. Any thread, one reader per thread.
class ArchiveReader
{
public:
    enum class Next
    {
        Entry,
        End,
        Error,
    };

    enum class EntryType
    {
        File,
        Directory,
        // Links, devices and the like: nothing we would write as a plain file.
        Other,
    };

    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // False when libarchive could not create its reader.
    bool isValid() const { return m_archive != nullptr; }

    bool open(std::string_view data);
    Next nextEntry();

    // The current entry's UTF-8 path, else its native path, else "".
    std::string entryName() const;
    EntryType entryType() const;

    enum class Read
    {
        Done,
        Error,
        // More than the caller's limit: what was appended is no entry's whole data.
        TooLarge,
    };
    // Appends the current entry's data in 8 KiB chunks, at most maxBytes of it: a few bytes of
    // a compressed entry may stand for gigabytes.
    Read readData(std::string& out, size_t maxBytes);
    void skipData();

    // libarchive's text for the last failure.
    std::string errorString() const;

private:
    archive* m_archive{ nullptr };
    archive_entry* m_entry{ nullptr };
};
