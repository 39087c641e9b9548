/*
 * Turns downloads held in memory into files: single bodies, LZMA-packed bodies, archives, update
 * files and a new executable. Each operation first looks up the body by name and then writes below
 * the current write directory, through writeFileContents() or, for the executable, writeAside().
 * The work directory variants wrap the plain methods in runWithWorkDirAsWriteDir(), which changes
 * the manager's shared write directory for the duration of the call. Archive entries pass two
 * checks before they are written: entryTargetPath() judges the name as text, staysInside() the
 * real path on disk.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>

#include <lzma.h>
#include <physfs.h>

#include "framework/core/logger.h"
#include "framework/resources/archivereader.h"
#include "framework/resources/diskfiles.h"
#include "framework/resources/resourcemanager.h"

namespace {

constexpr std::string_view DOWNLOADS_FOLDER = "downloads/";

std::string forwardSlashes(std::string_view path)
{
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// A path of slashes alone becomes empty, since find_first_not_of() then returns npos and erase()
// takes everything.
void removeLeadingSlashes(std::string& path) { path.erase(0, path.find_first_not_of('/')); }

// The part of an archive entry's path that lands below the target folder; empty when the entry is not
// taken.
std::string entryTargetPath(const std::string& entryName, const std::string& subPath, bool strip)
{
    std::string p = forwardSlashes(entryName);
    while (p.starts_with("./"))
        p.erase(0, 2);

    std::string s = forwardSlashes(subPath);
    removeLeadingSlashes(s);
    // The added slash makes the sub path match whole folder names: "data" becomes "data/" and no
    // longer matches "database/x". A last component with an extension, such as "init.lua", is left
    // as it is.
    if (!s.empty() && !s.ends_with('/')) {
        const auto slash = s.rfind('/');
        const std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
        // A last component without an extension names a folder.
        if (std::filesystem::path(last).extension().empty())
            s += '/';
    }

    std::string rel;
    // The sub path may start at any depth. For the entry "pkg-1/data/a.txt" and "data/", k is 6,
    // and the result is "a.txt" with strip or "data/a.txt" without.
    if (!s.empty()) {
        size_t k = p.find(s);
        // A match counts only at the start or right after a slash: in "mydata/a.txt", "data/" is
        // found at 2 behind a "y", so the search goes on.
        while (k != std::string::npos && k != 0 && p[k - 1] != '/')
            k = p.find(s, k + 1);
        if (k == std::string::npos)
            return {};
        rel = strip ? p.substr(k + s.size()) : p.substr(k);
    } else {
        rel = p;
        // Without a sub path, strip drops the first component: "pkg-1/a.txt" becomes "a.txt". A
        // name without a slash stays whole.
        if (strip) {
            if (const auto slash = rel.find('/'); slash != std::string::npos)
                rel.erase(0, slash + 1);
        }
    }
    if (rel.empty())
        return {};

    // Names that would leave the target: a drive ("C:/"), a network root ("//host"), or climbing out.
    const bool drive = rel.size() >= 3 && std::isalpha(static_cast<unsigned char>(rel[0])) && rel[1] == ':' && rel[2] == '/';
    // This has to be tested before the leading slashes go, which would turn "//host/x" into the
    // harmless-looking "host/x".
    const bool networkRoot = rel.size() > 2 && rel.starts_with("//") && rel[2] != '/';
    if (drive || networkRoot)
        return {};
    // Normalizing brings any climbing to the front: "a/../../b" becomes "../b", while "a/../b"
    // becomes "b". That is why looking at the start of the result is enough below.
    std::string normal = std::filesystem::path(rel).lexically_normal().generic_string();
    // A lone leading "/" means the archive's own root, which is the target folder.
    removeLeadingSlashes(normal);
    if (normal.empty() || normal == "." || normal == ".." || normal.starts_with("../"))
        return {};
    return normal;
}

// Whether the real path stays inside the folder once the links on the way are followed.
bool staysInside(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    std::error_code ec;
    // weakly_canonical() follows links in the part of a path that exists and only tidies the rest,
    // so it also works for a file not yet written. Both paths need it, or a link above the folder
    // would make them look unrelated.
    const auto base = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const auto target = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const auto rel = target.lexically_relative(base);
    // For the folder /w/data, /w/data/x gives "x" and passes, /w/other gives "../other" and is
    // refused, and the folder itself gives ".". An empty result means that no relative path
    // exists, for example between two drives.
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

} // namespace

std::shared_ptr<const std::string> ResourceManager::findDownload(const std::string& name) const
{
    // Lets callers name a download in several ways: "/downloads/a.zip" and "a.zip" both look up
    // "a.zip". The result may be null, so callers test it.
    std::string key = forwardSlashes(name);
    removeLeadingSlashes(key);
    if (key.starts_with(DOWNLOADS_FOLDER))
        key.erase(0, DOWNLOADS_FOLDER.size());
    return lookupDownload(key);
}

bool ResourceManager::decompressLzma(std::string_view input, std::string& output)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // A header may declare any dictionary size (4 GiB in 13 bytes); a decoder needing more
    // memory than the output may hold fails with liblzma's memory-limit error instead.
    const lzma_ret init = lzma_auto_decoder(&stream, MAX_LZMA_OUTPUT, 0);
    if (init != LZMA_OK) {
        g_logger.error("Unable to initialize LZMA decoder: {}", static_cast<int>(init));
        return false;
    }

    output.clear();
    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();
    std::array<uint8_t, 8192> buffer;
    for (;;) {
        stream.next_out = buffer.data();
        stream.avail_out = buffer.size();
        // LZMA_FINISH tells the decoder that all input is already there. Input cut short therefore
        // ends in an error code instead of looping for more.
        const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
            lzma_end(&stream);
            g_logger.error("LZMA decompression failed: {}", static_cast<int>(ret));
            return false;
        }
        const size_t produced = buffer.size() - stream.avail_out;
        // Checked before appending, so output never grows past the limit. After a failure it may
        // still hold the part decoded so far; use it only when the result is true.
        if (output.size() + produced > MAX_LZMA_OUTPUT) {
            lzma_end(&stream);
            g_logger.error("LZMA decompression output exceeded limit ({} bytes)", MAX_LZMA_OUTPUT);
            return false;
        }
        output.append(reinterpret_cast<const char*>(buffer.data()), produced);
        if (ret == LZMA_STREAM_END)
            break;
    }
    lzma_end(&stream);
    return true;
}

bool ResourceManager::writeDownloadedFile(const std::string& name, const std::string& path, bool lzma)
{
    const auto body = findDownload(name);
    if (!body) {
        g_logger.error("Cannot find downloaded file '{}'", name);
        return false;
    }
    if (!lzma)
        return writeFileContents(path, *body, true);
    // Decoded completely in memory first, so a damaged body leaves the target file untouched.
    std::string data;
    if (!decompressLzma(*body, data))
        return false;
    return writeFileContents(path, data, true);
}

bool ResourceManager::writeDownloadedFileToWorkDir(const std::string& name, const std::string& path, bool lzma)
{
    return runWithWorkDirAsWriteDir([&] { return writeDownloadedFile(name, path, lzma); });
}

bool ResourceManager::extractDownloadedArchive(const std::string& name, const std::string& targetFolder,
    const std::string& subPath, bool strip)
{
    const auto body = findDownload(name);
    if (!body) {
        g_logger.error("Cannot find downloaded archive '{}'", name);
        return false;
    }
    if (body->empty()) {
        g_logger.error("Downloaded archive '{}' is empty", name);
        return false;
    }

    ArchiveReader reader;
    if (!reader.isValid()) {
        g_logger.error("Unable to initialize archive reader for '{}'", name);
        return false;
    }
    if (!reader.open(*body)) {
        g_logger.error("Unable to open downloaded archive '{}': {}", name, reader.errorString());
        return false;
    }

    // The folder is later joined to entry paths by plain concatenation, hence the closing slash.
    // Empty stays empty and means the write directory itself.
    std::string folder = normalizeWritePath(targetFolder);
    if (!folder.empty() && !folder.ends_with('/'))
        folder += '/';

    bool written = false;
    size_t expanded = 0;
    for (;;) {
        const auto next = reader.nextEntry();
        // An archive from which no entry was taken counts as a failure, for example when the sub
        // path matches nothing.
        if (next == ArchiveReader::Next::End)
            return written;
        // Entries written before an error stay on disk; there is no rollback here.
        if (next == ArchiveReader::Next::Error) {
            g_logger.error("Unable to read archive '{}': {}", name, reader.errorString());
            return false;
        }

        const std::string entryName = reader.entryName();
        const bool isFolder = entryName.ends_with('/') || entryName.ends_with('\\');
        const std::string rel = entryTargetPath(entryName, subPath, strip);
        // Links are never made: an archive must not point its later entries anywhere else.
        if (isFolder || rel.empty() || reader.entryType() != ArchiveReader::EntryType::File) {
            reader.skipData();
            continue;
        }

        std::string data;
        const size_t archiveLeft = m_maxArchiveOutput - expanded;
        // Each entry may use its own limit or what the archive has left, whichever is smaller.
        // With limits of 100 per entry and 250 per archive, an entry read after 200 bytes gets 50.
        // Since no entry may exceed what is left, the subtraction above does not go below zero.
        const size_t limit = std::min(m_maxArchiveEntryOutput, archiveLeft);
        switch (reader.readData(data, limit)) {
        case ArchiveReader::Read::Done:
            break;
        case ArchiveReader::Read::Error:
            g_logger.error("Unable to read archive entry '{}' from '{}': {}", entryName, name, reader.errorString());
            return false;
        case ArchiveReader::Read::TooLarge:
            // Names the limit that was hit: if less was left than one entry may take, it was the
            // archive's.
            if (archiveLeft < m_maxArchiveEntryOutput)
                g_logger.error("Unable to extract '{}' from '{}': the archive expands to more than {} bytes", entryName, name,
                    m_maxArchiveOutput);
            else
                g_logger.error("Unable to extract '{}' from '{}': the entry expands to more than {} bytes", entryName, name,
                    m_maxArchiveEntryOutput);
            return false;
        }
        expanded += data.size();
        if (!writeArchiveEntry(name, folder, rel, data))
            return false;
        written = true;
    }
}

bool ResourceManager::writeArchiveEntry(const std::string& archiveName, const std::string& folder,
    const std::string& rel, std::string_view data)
{
    // A link already on disk below the target could carry the entry elsewhere.
    if (const char* writeDir = PHYSFS_getWriteDir()) {
        // The entry is measured against the target folder, not just the write directory, so a link
        // to a neighbouring folder is refused too.
        const std::filesystem::path base = std::filesystem::path(writeDir) / folder;
        if (!staysInside(base, base / rel)) {
            g_logger.error("Unable to extract '{}' from '{}': it would be written outside '{}'", rel, archiveName,
                folder.empty() ? std::string(writeDir) : folder);
            return false;
        }
    }
    return writeFileContents(folder + rel, data, true);
}

bool ResourceManager::extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetFolder,
    const std::string& subPath, bool strip)
{
    return runWithWorkDirAsWriteDir([&] { return extractDownloadedArchive(name, targetFolder, subPath, strip); });
}

bool ResourceManager::extractDownloadedZip(const std::string& name, const std::string& targetFolder,
    const std::string& subPath, bool strip)
{
    // The name makes no difference to the format: the body goes through the same reader as other
    // archives.
    return extractDownloadedArchive(name, targetFolder, subPath, strip);
}

bool ResourceManager::writeFileContentsToWorkDir(const std::string& path, std::string_view data)
{
    return runWithWorkDirAsWriteDir([&] { return writeFileContents(path, data, true); });
}

bool ResourceManager::runWithWorkDirAsWriteDir(const std::function<bool()>& operation)
{
    // A copy, not a reference, because the old directory must outlive the switch. If the switch
    // fails, the operation is not run at all.
    const std::string previous = m_writeDir;
    if (!setWriteDir(m_workDir))
        return false;
    const bool result = operation();
    restoreWriteDirAfterWorkDir(previous);
    return result;
}

void ResourceManager::restoreWriteDirAfterWorkDir(const std::string& previous)
{
    setWriteDir(previous);
    // Replacing the write directory unmounted the work directory.
    addSearchPath(m_workDir, true);
}

void ResourceManager::updateFiles(const std::set<std::string>& files)
{
    g_logger.info("Updating client, {} files", files.size());
    const std::string previous = m_writeDir;
    setWriteDir(m_workDir);

    // The name is a copy because its leading slash is cut off. A missing or unwritable file is
    // logged and the loop goes on, so one failure does not hold up the others.
    for (std::string name : files) {
        if (name.empty())
            continue;
        // A lone "/" is kept here, so the name does not become empty.
        if (name.size() > 1 && name.front() == '/')
            name.erase(0, 1);
        const auto body = lookupDownload(name.starts_with('/') ? name.substr(1) : name);
        if (!body)
            g_logger.error("Cannot find file: {} in downloads", name);
        else if (!writeFileContents(name, *body, true))
            g_logger.error("Cannot write file: {}", name);
    }

    restoreWriteDirAfterWorkDir(previous);
}

void ResourceManager::updateExecutable(std::string name)
{
    if (name.size() <= 2) {
        g_logger.fatal("Invalid executable name");
        return;
    }
    if (name.front() == '/')
        name.erase(0, 1);
    const auto body = lookupDownload(name.starts_with('/') ? name.substr(1) : name);
    if (!body) {
        g_logger.fatal(fmt::format("Cannot find executable: {} in downloads", name));
        return;
    }

    // Switched only after the early returns above, which therefore have nothing to restore.
    const std::string previous = m_writeDir;
    setWriteDir(m_workDir);

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The new name comes from the current executable, not from the download: "client.exe" at
    // second 1700000000 becomes "client-1700000000.exe". The growing number tells later updates
    // from earlier ones.
    const std::string newName = m_executablePath.stem().string() + "-" + std::to_string(seconds) + m_executablePath.extension().string();
    g_logger.info("Updating binary file: {}", newName);

    // Written aside and renamed: the next start picks the newest executable, so a half-written one must
    // never carry the final name.
    bool opened = false;
    const std::string error = writeAside(
        newName, *body, false, [](diskfiles::PartialFile& partial, const std::filesystem::path& target) {
            using std::filesystem::perms;
            std::error_code ec;
            // Execute rights follow the read rights the new file was given: mode 0644 becomes
            // 0755, and 0640 becomes 0750.
            const perms mode = std::filesystem::status(partial.path(), ec).permissions();
            // Executable for whoever may read it.
            perms exec = perms::owner_exec;
            if ((mode & perms::group_read) != perms::none)
                exec |= perms::group_exec;
            if ((mode & perms::others_read) != perms::none)
                exec |= perms::others_exec;
            if (!ec)
                std::filesystem::permissions(partial.path(), exec, std::filesystem::perm_options::add, ec);
            // The rights are set before the rename, so the final name never stands for a file that
            // cannot be started. If setting them fails, the rename is not tried.
            return ec ? ec.message() : partial.replace(target);
        },
        &opened);
    if (!opened)
        g_logger.fatal(fmt::format("Can't open {} for writing: {}", newName, error));
    else if (!error.empty())
        g_logger.fatal(fmt::format("Can't write {}: {}", newName, error));

    restoreWriteDirAfterWorkDir(previous);
}

std::string ResourceManager::fileStem(std::string_view fileName)
{
    // Keeps what stands before the first "-": "Client-1700000000.exe" gives "client". Without a
    // "-", find() returns npos and the whole name is kept.
    std::string stem(fileName.substr(0, fileName.find('-')));
    // Only A to Z are lowered, by hand, so the result does not depend on the locale and bytes of
    // UTF-8 characters pass unchanged.
    std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return stem;
}
