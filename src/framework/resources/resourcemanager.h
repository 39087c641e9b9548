#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/resources/filestream.h"

namespace diskfiles {
class PartialFile;
}

// The program's view of its files: PhysicsFS's search path and write directory, plus the work directory,
// the user directory, paths relative to the running script and the HTTP client's downloads.
//
// Threads: everything runs on the logic thread, except resolvePath, fileExists, readFileContents,
// readFileStream and openFile, which worker-pool jobs may call too (not with "/downloads" paths).
class ResourceManager
{
public:
    // Body of a finished download by its store key; null when the store has no such entry.
    using DownloadLookup = std::function<std::shared_ptr<const std::string>(const std::string& key)>;
    // Virtual folder of the script of the innermost running Lua function; empty when none runs.
    using SourcePathProvider = std::function<std::string()>;
    // Whether the calling thread is recording a draw pool right now.
    using DrawPoolRecordingCheck = std::function<bool()>;
    // The application's organisation name and compact name.
    using ApplicationNamesProvider = std::function<std::pair<std::string, std::string>()>;

    static constexpr std::string_view DOWNLOADS_PREFIX = "/downloads";

    // Hooks of the layers above; each must be installed before other threads use this object.
    void setDownloadLookup(DownloadLookup lookup) { m_downloadLookup = std::move(lookup); }
    void setSourcePathProvider(SourcePathProvider provider) { m_sourcePathProvider = std::move(provider); }
    void setDrawPoolRecordingCheck(DrawPoolRecordingCheck check) { m_drawPoolRecordingCheck = std::move(check); }
    void setApplicationNamesProvider(ApplicationNamesProvider provider) { m_applicationNames = std::move(provider); }

    // Written once by the process entry.
    void setWorkDir(std::string dir) { m_workDir = std::move(dir); }
    void setUserDirOverride(std::string dir) { m_userDirOverride = std::move(dir); }
    void setExecutablePath(std::filesystem::path path) { m_executablePath = std::move(path); }
    const std::filesystem::path& getExecutablePath() const { return m_executablePath; }

    bool setupUserWriteDir(const std::string& appWriteDirName);
    // The flag is accepted for the scripts' sake and not used.
    bool setWriteDir(const std::string& writeDir, bool = false);
    const std::string& getWriteDir() const { return m_writeDir; }
    const std::string& getWorkDir() const { return m_workDir; }
    std::string getUserDir();

    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }
    void searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt);

    std::string resolvePath(std::string_view path) const;

    bool fileExists(const std::string& fileName) const;
    // Why the file behind the path cannot be read as a file: a folder, a named pipe, a socket, a device
    // (links followed). Empty for a regular file and when nothing is there. Every read refuses these
    // rather than wait on one.
    std::string whyNotRegularFile(const std::string& path) const { return whyNotRegularAt(resolvePath(path)); }
    // The same for a virtual path taken as it is.
    static std::string whyNotRegularAt(const std::string& virtualPath);
    bool directoryExists(const std::string& directoryName) const;
    bool fileExistsInWorkDir(const std::string& fileName) const;

    std::string readFileContents(const std::string& fileName) const;
    std::string readFileContentsFromWorkDir(const std::string& fileName) const;
    void readFileStream(const std::string& fileName, std::stringstream& out) const;
    bool writeFileContents(const std::string& fileName, std::string_view data, bool createDirectories = false);
    // Writes a file of the write directory under the first of fileName, fileName.1, fileName.2, ...
    // (up to MAX_NEW_FILE_NUMBER) that does not exist yet, claimed in the same step as it is checked:
    // nothing is ever written over. The name used, with its suffix; empty when nothing was written
    // (logged). Folders are not created.
    std::string writeNewFile(const std::string& fileName, std::string_view data);
    // Moves whatever stands at fileName in the write directory (a file, a folder, a named pipe, a link
    // itself) to the first free of newName, newName.1, ... in the same way. The name used; empty when
    // nothing was moved (logged).
    std::string moveToNewFile(const std::string& fileName, const std::string& newName);
    static constexpr int MAX_NEW_FILE_NUMBER = 999;
    // How a written file gets a second name: link(2) when null. Tests stand in for file systems without
    // hard links, where a free name is claimed by creating it instead.
    using HardLink = int (*)(const char* existing, const char* newName);
    void setHardLink(HardLink link) { m_hardLink = link; }

    bool makeDir(const std::string& directory);
    bool deleteFile(const std::string& fileName);

    FileStreamPtr openFile(const std::string& fileName) const;
    FileStreamPtr createFile(const std::string& fileName);

    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false,
        bool raw = false, bool recursive = false) const;
    std::vector<std::string> getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive);

    std::string getRealDir(const std::string& path) const;
    std::string getRealPath(const std::string& path) const;
    // For messages, the places a player can find: where writeFileContents puts the file on disk; and
    // where the file is read from on disk, or where it would be written when it is not there.
    std::string getWritePath(const std::string& fileName) const;
    std::string getDiskPath(const std::string& path) const;
    // Last write of the file behind the path, as the platform reports it (0 when unknown).
    int64_t getFileTime(const std::string& path) const;
    static std::string getFileName(const std::string& path);
    static bool isFileType(std::string_view file, std::string_view type);
    static std::string guessFilePath(const std::string& file, std::string_view type);

    // Downloads, archives, checksums and self-update; all on the logic thread.

    // Body of a download named with or without "/downloads/" and with either separator; null when the
    // store has no such entry (or there is no store yet).
    std::shared_ptr<const std::string> findDownload(const std::string& name) const;
    // Decodes an .xz, .lzma or .lz stream of at most MAX_LZMA_OUTPUT bytes; any thread.
    static bool decompressLzma(std::string_view input, std::string& output);
    static constexpr size_t MAX_LZMA_OUTPUT = 256 * 1024 * 1024;

    // What one archive entry, and all entries of one archive together, may expand to: a small
    // download must not take the logic thread and gigabytes of memory.
    static constexpr size_t MAX_ARCHIVE_ENTRY_OUTPUT = MAX_LZMA_OUTPUT;
    static constexpr size_t MAX_ARCHIVE_OUTPUT = 4 * MAX_LZMA_OUTPUT;
    // Tests lower them.
    void setArchiveLimits(size_t entryBytes, size_t archiveBytes)
    {
        m_maxArchiveEntryOutput = entryBytes;
        m_maxArchiveOutput = archiveBytes;
    }

    bool writeDownloadedFile(const std::string& name, const std::string& path, bool lzma = false);
    bool writeDownloadedFileToWorkDir(const std::string& name, const std::string& path, bool lzma = false);
    // Zip, rar and rar5 alike. With subPath only the entries below that folder (or that file) are taken;
    // strip drops the sub-path, or without one the archive's top folder, from the written names.
    bool extractDownloadedArchive(const std::string& name, const std::string& targetFolder,
        const std::string& subPath = "", bool strip = false);
    bool extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetFolder,
        const std::string& subPath = "", bool strip = false);
    bool extractDownloadedZip(const std::string& name, const std::string& targetFolder,
        const std::string& subPath = "", bool strip = false);
    bool writeFileContentsToWorkDir(const std::string& path, std::string_view data);

    // CRC-32 texts (lower-case hexadecimal without leading zeros), "" for an unreadable file.
    // fileChecksum keeps each path's first answer for the rest of the run.
    std::string fileChecksum(const std::string& path);
    // Every file below each path (the whole tree for an empty list), keyed by its full virtual path.
    std::map<std::string, std::string> filesChecksums(const std::vector<std::string>& paths = {}) const;
    std::string fileSha256(const std::string& path) const;
    std::string fileSha256InWorkDir(const std::string& path) const;
    // The running executable's CRC-32, read once per run.
    std::string selfChecksum();

    // Writes the named downloads over the work directory's files.
    void updateFiles(const std::set<std::string>& files);
    // Leaves the downloaded executable beside the work directory's files for the next start; a failure
    // is fatal.
    void updateExecutable(std::string name);
    // The text before the first "-", ASCII-lower-cased: what sibling executables have in common.
    static std::string fileStem(std::string_view fileName);

    // Offered to scripts without an implementation behind them.
    std::string createArchive(const std::map<std::string, std::string>&) { return {}; }
    std::map<std::string, std::string> decompressArchive(const std::string&) { return {}; }

private:
    // The download store's body for its exact key.
    std::shared_ptr<const std::string> lookupDownload(const std::string& key) const;
    // Runs the operation with the work directory as write directory, then puts back the previous one and
    // mounts the work directory again in front of the search path.
    bool runWithWorkDirAsWriteDir(const std::function<bool()>& operation);
    void restoreWriteDirAfterWorkDir(const std::string& previous);
    bool writeArchiveEntry(const std::string& archiveName, const std::string& folder, const std::string& rel,
        std::string_view data);
    // Hands the complete partial file to its place: the target's real path; the reason when it cannot
    // take it, else empty.
    using PlaceFile = std::function<std::string(diskfiles::PartialFile& partial, const std::filesystem::path& target)>;
    // Writes the data to a new partial file beside the target (write-directory relative), after an
    // fsync when asked, and places it; the reason when anything failed, else empty, with opened telling
    // whether the partial file could be made at all. A failure leaves nothing behind and everything else
    // as it was.
    std::string writeAside(const std::string& target, std::string_view data, bool sync, const PlaceFile& place,
        bool* opened = nullptr);
    // writeAside, logged naming the target on disk when it fails.
    bool writeBeside(const std::string& target, std::string_view data, bool sync, const PlaceFile& place);
    // The real path of a write-directory relative path, under PhysicsFS's rules for the names it writes
    // ("." and ".." components, ":" and links where they are not permitted are refused); nothing, with
    // the reason, when there is no write directory or the name is refused.
    static std::optional<std::filesystem::path> writeDirFile(std::string_view path, std::string& why);
    // An open handle for reading the resolved path; throws naming it when it cannot be opened.
    PHYSFS_File* openForReading(const std::string& resolved) const;
    // Write-directory relative form of a path: backslashes become "/", leading "/" are dropped.
    static std::string normalizeWritePath(std::string_view path);
    // The path joined to the work directory; nothing when the path is refused (it would leave the work
    // directory, is absolute, or names the directory itself).
    std::optional<std::filesystem::path> workDirFilePath(std::string_view path) const;
    void getDirectoryFiles(const std::filesystem::path& dir, bool filenameOnly, bool recursive,
        std::vector<std::string>& out);
    bool createParentDirectories(const std::string& target);
    void restorePhysfsWriteDir();

    std::string m_workDir;
    std::string m_writeDir;
    std::string m_userDirOverride;
    std::filesystem::path m_executablePath;
    std::deque<std::string> m_searchPaths;
    std::map<std::string, std::string> m_checksumCache;
    std::string m_selfChecksum;

    std::optional<std::pair<std::string, std::string>> m_userDirNames;
    DownloadLookup m_downloadLookup;
    size_t m_maxArchiveEntryOutput{ MAX_ARCHIVE_ENTRY_OUTPUT };
    size_t m_maxArchiveOutput{ MAX_ARCHIVE_OUTPUT };
    SourcePathProvider m_sourcePathProvider;
    DrawPoolRecordingCheck m_drawPoolRecordingCheck;
    ApplicationNamesProvider m_applicationNames;
    HardLink m_hardLink{ nullptr };
};

extern ResourceManager g_resources;
