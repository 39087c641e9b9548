// Downloaded archives extracted by g_resources into a write directory: the first byte picks the
// strip flag (bit 0), the sub-path (bits 1 and 2), the target folder (bits 3 and 4) and the size
// bounds (bit 5); the rest is the zip, rar or rar5 archive. Whatever the entries are named, every
// file written lies below the target folder inside the write directory, no link is made, each
// file holds the data of one of the archive's entries, and the files written never add up to more
// than the bounds allow.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "framework/resources/archivereader.h"
#include "framework/resources/resourcemanager.h"
#include "fuzzsupport.h"

namespace {

constexpr std::string_view DOWNLOAD = "update.zip";
// As a script names them, with the folder each lands in below the write directory.
constexpr std::string_view SUB_PATHS[] = { "", "data", "/pkg/data/", "readme.txt" };
constexpr struct
{
    std::string_view given;
    std::string_view folder;
} TARGETS[] = { { "", "" }, { "mods", "mods/" }, { "mods/deep/", "mods/deep/" }, { "\\mods", "mods/" } };
constexpr struct
{
    size_t entry;
    size_t archive;
} BOUNDS[] = { { 64 * 1024, 256 * 1024 }, { 1024, 4096 } };

// The box holds the write directory and nothing else, so that a file written beside or above
// it is seen too.
const std::filesystem::path& box()
{
    static const std::filesystem::path path = fuzzsupport::VirtualFolder::instance().root() / "box";
    return path;
}

std::filesystem::path writeDir() { return box() / "write"; }

// What each file entry of the archive holds, as far as a bound of `limit` bytes reads it.
std::set<std::string> entryContents(std::string_view archive, size_t limit)
{
    std::set<std::string> contents;
    ArchiveReader reader;
    if (!reader.isValid() || !reader.open(archive))
        return contents;
    while (reader.nextEntry() == ArchiveReader::Next::Entry) {
        std::string data;
        if (reader.entryType() == ArchiveReader::EntryType::File && reader.readData(data, limit) == ArchiveReader::Read::Done)
            contents.insert(std::move(data));
        else
            reader.skipData();
    }
    return contents;
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const bool strip = options & 1;
    const std::string_view subPath = SUB_PATHS[(options >> 1) & 3];
    const auto& target = TARGETS[(options >> 3) & 3];
    const auto& bounds = BOUNDS[(options >> 5) & 1];
    const auto archive = std::make_shared<const std::string>(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::filesystem::remove_all(box());
    std::filesystem::create_directories(writeDir());
    if (!g_resources.setWriteDir(writeDir().string()))
        fuzzsupport::fail("no write directory");
    g_resources.setDownloadLookup([archive](const std::string& key) { return key == DOWNLOAD ? archive : nullptr; });
    g_resources.setArchiveLimits(bounds.entry, bounds.archive);
    const bool extracted = g_resources.extractDownloadedArchive("/downloads/" + std::string(DOWNLOAD), std::string(target.given),
        std::string(subPath), strip);

    const std::set<std::string> contents = entryContents(*archive, bounds.entry);
    const std::filesystem::path folder = writeDir() / target.folder;
    size_t files = 0;
    size_t total = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(box())) {
        const std::filesystem::path& path = item.path();
        if (item.is_symlink())
            fuzzsupport::fail("the extraction made the link " + path.string());
        if (item.is_directory())
            continue;
        const std::string relative = path.lexically_relative(folder).generic_string();
        if (relative.empty() || relative.starts_with(".."))
            fuzzsupport::fail("the extraction wrote " + path.string() + ", outside " + folder.string());
        std::ifstream file(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (contents.count(written) == 0)
            fuzzsupport::fail("the extraction wrote " + path.string() + " with bytes no entry holds");
        ++files;
        total += written.size();
    }
    if (total > bounds.archive)
        fuzzsupport::fail("the extraction wrote " + std::to_string(total) + " bytes, past the bound of " + std::to_string(bounds.archive));
    if (extracted && files == 0)
        fuzzsupport::fail("the extraction reported a file but none was written");
    g_resources.setDownloadLookup(nullptr);
    return 0;
}
