/*
 * Computes checksum texts for files of the virtual file system, for files in the work directory
 * and for the file at m_executablePath. The CRC-32 methods for virtual paths read through
 * readVirtualFile(), while the SHA-256 ones use the manager's own readers and turn their
 * exceptions into a debug message. A file that cannot be read gives an empty text, or no entry in
 * the map, so callers must treat empty as unknown. fileChecksum() and selfChecksum() remember
 * their successful results in members.
 */
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include <physfs.h>

#include "framework/core/logger.h"
#include "framework/resources/checksums.h"
#include "framework/resources/diskfiles.h"
#include "framework/resources/resourcemanager.h"

namespace {

// The whole file at the virtual path (taken as given), or nothing when it cannot be read in full.
std::optional<std::string> readVirtualFile(const std::string& path)
{
    // A named pipe would hold the update check until something wrote to it.
    if (!ResourceManager::whyNotRegularAt(path).empty())
        return std::nullopt;
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        return std::nullopt;
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    // PhysicsFS answers -1 when it cannot tell the length, which must not reach the size_t cast
    // below. The handle is a raw pointer, so each way out from here has to close it.
    if (length < 0 || length > std::numeric_limits<int32_t>::max()) {
        PHYSFS_close(file);
        return std::nullopt;
    }
    std::string contents(static_cast<size_t>(length), '\0');
    const PHYSFS_sint64 read = PHYSFS_readBytes(file, contents.data(), contents.size());
    PHYSFS_close(file);
    // A checksum of part of a file would be a wrong answer, not a missing one.
    if (read != length)
        return std::nullopt;
    return contents;
}

} // namespace

std::string ResourceManager::fileChecksum(const std::string& path)
{
    // The cache key is the path exactly as given. Failures are not stored, so a file that could
    // not be read is tried again on the next call.
    if (const auto it = m_checksumCache.find(path); it != m_checksumCache.end())
        return it->second;
    const auto contents = readVirtualFile(path);
    if (!contents)
        return {};
    return m_checksumCache[path] = crc32Text(*contents);
}

std::map<std::string, std::string> ResourceManager::filesChecksums(const std::vector<std::string>& paths) const
{
    // An empty request means the whole tree. Being a named object, it lets the loop below refer to
    // either list without copying.
    static const std::vector<std::string> wholeTree{ "/" };
    std::map<std::string, std::string> result;
    for (const std::string& path : paths.empty() ? wholeTree : paths) {
        if (path.empty())
            continue;
        // Gives "a.txt" and "/a.txt" the same key, so a file asked for both ways is read once.
        const std::string p = path.starts_with('/') ? path : "/" + path;
        if (!PHYSFS_exists(p.c_str()))
            continue;
        const std::vector<std::string> files = directoryExists(p) ? listDirectoryFiles(p, true, false, true)
                                                                  : std::vector<std::string>{ p };
        for (const std::string& file : files) {
            // Requests may overlap, such as a folder and a file inside it; a file already summed
            // is not read again.
            if (result.contains(file))
                continue;
            if (const auto contents = readVirtualFile(file))
                result[file] = crc32Text(*contents);
        }
    }
    return result;
}

std::string ResourceManager::fileSha256(const std::string& path) const
{
    try {
        return sha256Text(readFileContents(path));
    } catch (const std::exception& e) {
        g_logger.debug("Unable to read '{}' for SHA-256: {}", path, e.what());
        return {};
    }
}

std::string ResourceManager::fileSha256InWorkDir(const std::string& path) const
{
    try {
        return sha256Text(readFileContentsFromWorkDir(path));
    } catch (const std::exception& e) {
        g_logger.debug("Unable to read workdir file '{}' for SHA-256: {}", path, e.what());
        return {};
    }
}

std::string ResourceManager::selfChecksum()
{
    // An empty member means no result yet, so a failed attempt is repeated on the next call.
    if (!m_selfChecksum.empty())
        return m_selfChecksum;
    if (diskfiles::kindOf(m_executablePath) != diskfiles::Kind::File)
        return {};
    std::ifstream in(m_executablePath, std::ios::binary);
    if (!in.is_open())
        return {};
    const std::string contents{ std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad())
        return {};
    m_selfChecksum = crc32Text(contents);
    return m_selfChecksum;
}
