#include "framework/resources/archivereader.h"

#include <array>

#include <archive.h>
#include <archive_entry.h>

ArchiveReader::ArchiveReader() :
    m_archive(archive_read_new())
{
    if (!m_archive)
        return;
    // In memory the zip central directory is at hand: reading through it refuses a cut-off download
    // up front instead of extracting its first entries and failing half-way.
    archive_read_support_format_zip_seekable(m_archive);
    archive_read_support_format_rar(m_archive);
    archive_read_support_format_rar5(m_archive);
    archive_read_support_filter_all(m_archive);
}

ArchiveReader::~ArchiveReader()
{
    if (m_archive)
        archive_read_free(m_archive);
}

bool ArchiveReader::open(std::string_view data)
{
    return archive_read_open_memory(m_archive, data.data(), data.size()) == ARCHIVE_OK;
}

ArchiveReader::Next ArchiveReader::nextEntry()
{
    switch (archive_read_next_header(m_archive, &m_entry)) {
    case ARCHIVE_OK:
    case ARCHIVE_WARN:
        return Next::Entry;
    case ARCHIVE_EOF:
        return Next::End;
    default:
        m_entry = nullptr;
        return Next::Error;
    }
}

std::string ArchiveReader::entryName() const
{
    if (!m_entry)
        return {};
    if (const char* name = archive_entry_pathname_utf8(m_entry))
        return name;
    if (const char* name = archive_entry_pathname(m_entry))
        return name;
    return {};
}

ArchiveReader::EntryType ArchiveReader::entryType() const
{
    if (!m_entry || archive_entry_hardlink(m_entry))
        return EntryType::Other;
    switch (archive_entry_filetype(m_entry)) {
    case AE_IFREG:
    // Some writers leave the type out; libarchive then reports none for a plain file.
    case 0:
        return EntryType::File;
    case AE_IFDIR:
        return EntryType::Directory;
    default:
        return EntryType::Other;
    }
}

ArchiveReader::Read ArchiveReader::readData(std::string& out, size_t maxBytes)
{
    std::array<char, 8192> buffer;
    for (size_t total = 0;;) {
        const la_ssize_t read = archive_read_data(m_archive, buffer.data(), buffer.size());
        if (read < 0)
            return Read::Error;
        if (read == 0)
            return Read::Done;
        total += static_cast<size_t>(read);
        if (total > maxBytes)
            return Read::TooLarge;
        out.append(buffer.data(), static_cast<size_t>(read));
    }
}

void ArchiveReader::skipData() { archive_read_data_skip(m_archive); }

std::string ArchiveReader::errorString() const
{
    const char* text = m_archive ? archive_error_string(m_archive) : nullptr;
    // libarchive gives no text for some cut-off headers.
    return text ? text : "damaged or truncated archive";
}
