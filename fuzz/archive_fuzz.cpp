// Downloaded zip, rar and rar5 archives: every entry is listed and read.
#include <cstdint>
#include <string>

#include "framework/resources/archivereader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArchiveReader reader;
    if (!reader.isValid() || !reader.open(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    // The cap keeps an archive with a huge number of entries from holding up the run; end of
    // archive and a failed read both leave the loop early.
    for (int entries = 0; entries < 1000; ++entries) {
        if (reader.nextEntry() != ArchiveReader::Next::Entry)
            break;
        reader.entryName();
        std::string contents;
        // Only file entries have contents to read, bounded at 64 MiB each.
        if (reader.entryType() == ArchiveReader::EntryType::File)
            reader.readData(contents, 64 * 1024 * 1024);
        else
            reader.skipData();
    }
    return 0;
}
