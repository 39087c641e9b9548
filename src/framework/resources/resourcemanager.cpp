/*
 * Turns the program's file names into virtual or disk paths and reads, writes, lists and moves
 * what they name, mostly through PhysicsFS. A read resolves the name, may ask the download store,
 * then goes through the mounted folders and packages in search order. Whole-file writes fill a
 * partial file beside the target and only then put it in place, so a write directory must be set
 * first. m_searchPaths and m_writeDir mirror PhysicsFS's own state and change along with it.
 * PhysicsFS's last error is shared by its calls, hence the clearing before steps whose failure is
 * reported.
 */
#include "framework/resources/resourcemanager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>

#include <physfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/resources/diskfiles.h"
#include "framework/resources/physfserror.h"

// Construction makes no PhysicsFS call, so the object may exist before the library is initialised;
// its methods need the library running.
ResourceManager g_resources;

namespace {

struct PhysFsListDeleter
{
    // One call frees the array and its strings, so names taken from the list must be copied before
    // it goes.
    void operator()(char** list) const { PHYSFS_freeList(list); }
};

struct PhysFsFileCloser
{
    // The result is ignored: this closes handles opened for reading, which have nothing left to
    // flush.
    void operator()(PHYSFS_File* file) const { PHYSFS_close(file); }
};

using PhysFsFile = std::unique_ptr<PHYSFS_File, PhysFsFileCloser>;

// The store key of a "/downloads..." path: what follows the prefix, less one leading "/".
std::string downloadKey(std::string_view path)
{
    // Callers check the prefix first, since substr throws on a path shorter than it.
    // "/downloads/a.png" gives "a.png" and "/downloads" alone gives an empty key.
    std::string_view key = path.substr(ResourceManager::DOWNLOADS_PREFIX.size());
    if (key.starts_with('/'))
        key.remove_prefix(1);
    return std::string(key);
}

// Every non-overlapping "//" becomes "/", scanning left to right.
std::string collapseDoubleSlashes(std::string_view path)
{
    std::string result;
    result.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        result += path[i];
        // The second slash of a pair is skipped without being looked at again, so "a//b" becomes
        // "a/b" while "a///b" becomes "a//b".
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/')
            ++i;
    }
    return result;
}

bool statPath(const std::string& path, PHYSFS_Stat& stat) { return PHYSFS_stat(path.c_str(), &stat) != 0; }

bool hasDriveLetter(std::string_view path)
{
    // The cast matters: std::isalpha is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// PhysicsFS opens what it is given to mount or to write in, and waits for good on a named pipe: only
// folders and files (and what is not there, for PhysicsFS to report) are handed over.
bool folderOrFile(const char* realPath)
{
    // A null path passes, because setting a null write directory is how PhysicsFS is told to have
    // none. The error code is set by hand so that callers report this refusal like one of
    // PhysicsFS's own.
    if (realPath && diskfiles::kindOf(realPath) == diskfiles::Kind::Other) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_A_FILE);
        return false;
    }
    return true;
}

int mount(const std::string& realPath, int append)
{
    // The null mount point means the root of the virtual tree, so the contents of everything
    // mounted here overlap and search order decides which file wins.
    return folderOrFile(realPath.c_str()) && PHYSFS_mount(realPath.c_str(), nullptr, append);
}

int setPhysfsWriteDir(const char* realPath) { return folderOrFile(realPath) && PHYSFS_setWriteDir(realPath); }

// Errors of link(2) that mean the file system has no hard links, not that the name is taken.
bool withoutHardLinks(int error)
{
    // These codes make writeNewFile switch to claiming by rename; EEXIST is left out on purpose,
    // since it means the next number should be tried.
    return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

std::string allTaken(const std::string& target)
{
    return fmt::format("it and the names up to '{}.{}' are all taken", target, ResourceManager::MAX_NEW_FILE_NUMBER);
}

// The file's path on disk when a folder of the search path provides it; nothing for a package's.
std::optional<std::filesystem::path> diskPathOf(const std::string& virtualPath)
{
    // For a file inside a package this is the package file itself, which the folder test below
    // turns away.
    const char* dir = PHYSFS_getRealDir(virtualPath.c_str());
    std::error_code ec;
    if (!dir || !std::filesystem::is_directory(dir, ec))
        return std::nullopt;
    const char* mountPoint = PHYSFS_getMountPoint(dir);
    std::string_view rel = virtualPath;
    std::string_view point = mountPoint ? mountPoint : "/";
    // find_first_not_of gives npos for a string of slashes only; std::min limits that to the size,
    // so such a string becomes empty. A mount point of "/" thus shrinks to nothing and all of rel
    // is kept.
    rel.remove_prefix(std::min(rel.find_first_not_of('/'), rel.size()));
    point.remove_prefix(std::min(point.find_first_not_of('/'), point.size()));
    if (!rel.starts_with(point))
        return std::nullopt;
    rel.remove_prefix(point.size());
    return std::filesystem::path(dir) / rel;
}

} // namespace

bool ResourceManager::setupUserWriteDir(const std::string& appWriteDirName)
{
    // An override replaces both the platform's user directory and appWriteDirName. It is made
    // absolute first, so the stored write directory does not depend on a later change of the
    // current directory.
    if (!m_userDirOverride.empty()) {
        std::error_code ec;
        const auto userDir = std::filesystem::absolute(m_userDirOverride, ec);
        if (ec) {
            g_logger.error("Unable to resolve user directory '{}': {}", m_userDirOverride, ec.message());
            return false;
        }
        std::filesystem::create_directories(userDir, ec);
        if (ec) {
            g_logger.error("Unable to create user directory '{}': {}", userDir.generic_string(), ec.message());
            return false;
        }
        return setWriteDir(userDir.generic_string());
    }

    clearPhysfsError();
    const std::string base = getUserDir();
    // Joined without a separator, so base has to end with one, as the preference directory from
    // PhysicsFS does.
    const std::string target = base + appWriteDirName;
    if (base.empty()) {
        // Without a user directory the target would be a path relative to the current directory.
        g_logger.error("Unable to create write directory '{}': {}", target, physfsLastError());
        return false;
    }
    // The direct attempt works when the folder already exists. Otherwise base becomes the write
    // directory for a moment, because PHYSFS_mkdir creates only below the write directory, and
    // setWriteDir then moves on to the new folder. A failure in between goes back to the previous
    // directory.
    if (!setPhysfsWriteDir(target.c_str())) {
        if (!setPhysfsWriteDir(base.c_str()) || !PHYSFS_mkdir(appWriteDirName.c_str())) {
            g_logger.error("Unable to create write directory '{}': {}", target, physfsLastError());
            restorePhysfsWriteDir();
            return false;
        }
    }
    return setWriteDir(target);
}

bool ResourceManager::setWriteDir(const std::string& writeDir, bool)
{
    clearPhysfsError();
    // PhysicsFS switches first, and m_writeDir and the search path follow only after it agreed, so
    // a refused directory leaves both as they were.
    if (!setPhysfsWriteDir(writeDir.c_str())) {
        g_logger.error("Unable to set write directory '{}': {}", writeDir, physfsLastError());
        restorePhysfsWriteDir();
        return false;
    }
    if (!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    // Mounted last, so files of the write directory are found after those of everything already
    // mounted. A failure here is only logged: the result tells whether writing works, not whether
    // the files can be read back.
    if (!addSearchPath(writeDir, false))
        g_logger.error("Unable to add write '{}' directory to search path", writeDir);
    return true;
}

void ResourceManager::restorePhysfsWriteDir()
{
    // PhysicsFS drops its write directory before it tries a new one; a failed attempt must not leave writes
    // going nowhere (or elsewhere) while this object still reports the old directory.
    setPhysfsWriteDir(m_writeDir.empty() ? nullptr : m_writeDir.c_str());
}

std::string ResourceManager::getUserDir()
{
    // The names are settled on the first call and kept, so a provider installed after that has no
    // effect.
    if (!m_userDirNames)
        m_userDirNames = m_applicationNames ? m_applicationNames() : std::pair<std::string, std::string>{ "Vemrix", "vemrix" };
    // PhysicsFS creates this directory when it is missing; null, turned into an empty string here,
    // means it could not.
    const char* dir = PHYSFS_getPrefDir(m_userDirNames->first.c_str(), m_userDirNames->second.c_str());
    return dir ? dir : "";
}

bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    // PhysicsFS puts a mount at the end for a non-zero flag and in front for zero; the deque below
    // is filled in the same order.
    const int append = pushFront ? 0 : 1;
    std::string mounted = path;
    if (!mount(path, append)) {
        // The path's own failure says more to a caller that logs it than the retries' failures do.
        const PHYSFS_ErrorCode error = PHYSFS_getLastErrorCode();
        // A relative package name may live inside one of the mounted directories.
        const auto found = std::find_if(m_searchPaths.begin(), m_searchPaths.end(), [&](const std::string& searchPath) {
            // The test does the mounting itself, so find_if stops at the first directory that
            // worked and found tells which one. The two strings are joined as they are: one of
            // them has to bring the slash.
            return mount(searchPath + path, append) != 0;
        });
        if (found == m_searchPaths.end()) {
            clearPhysfsError();
            PHYSFS_setErrorCode(error);
            return false;
        }
        // Keeps the exact string PhysicsFS mounted, since removeSearchPath needs that same string
        // to unmount it.
        mounted = *found + path;
    }
    if (pushFront)
        m_searchPaths.push_front(std::move(mounted));
    else
        m_searchPaths.push_back(std::move(mounted));
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    // PhysicsFS refuses when the path is not mounted or files from it are still open; the deque
    // then stays as it is, in step with the mounts.
    if (!PHYSFS_unmount(path.c_str()))
        return false;
    if (const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path); it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
}

void ResourceManager::searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt)
{
    const std::string dir = resolvePath(packagesDir);
    const auto names = listDirectoryFiles(packagesDir);
    // Names come sorted and each package is mounted in front of the last, so walking backwards
    // leaves the first name in front. With a.zip and b.zip, b is mounted first and a then goes
    // ahead of it, so a's files win.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!it->ends_with(packageExt))
            continue;
        clearPhysfsError();
        // The element that provides the package itself, joined with the package's own virtual path.
        const std::string virtualPath = collapseDoubleSlashes(dir + "/" + *it);
        // With "/srv/game" providing "/mods/a.zip" this gives "/srv/game/mods/a.zip". virtualPath
        // starts with "/", so getRealDir does not resolve it against a script folder again.
        const std::string package = getRealDir(virtualPath) + virtualPath;
        if (!addSearchPath(package, true))
            g_logger.error("Unable to read package '{}': {}", package, physfsLastError());
    }
}

// A path with a leading "/" is kept; others are put below the running script's folder, or below
// the root while a draw pool is recorded. From "/mods/x", "ui/a.png" first becomes
// "//mods/x/ui/a.png" and then "/mods/x/ui/a.png". With an empty script folder "a.png" passes
// through "//a.png" to "/a.png".
std::string ResourceManager::resolvePath(std::string_view path) const
{
    std::string resolved;
    if (!path.empty() && path.front() == '/')
        resolved = path;
    else if (!(m_drawPoolRecordingCheck && m_drawPoolRecordingCheck())) {
        const std::string sourcePath = m_sourcePathProvider ? m_sourcePathProvider() : std::string();
        resolved = "/" + sourcePath + "/" + std::string(path);
    } else
        resolved = "/" + std::string(path);
    return collapseDoubleSlashes(resolved);
}

bool ResourceManager::fileExists(const std::string& fileName) const
{
    // The store alone answers for these names; the search path is not asked.
    if (fileName.starts_with(DOWNLOADS_PREFIX))
        return lookupDownload(downloadKey(fileName)) != nullptr;
    PHYSFS_Stat stat;
    // Links and special files count as existing too, so true does not promise that a read will
    // succeed: openForReading still refuses a named pipe.
    return statPath(resolvePath(fileName), stat) && stat.filetype != PHYSFS_FILETYPE_DIRECTORY;
}

bool ResourceManager::directoryExists(const std::string& directoryName) const
{
    // The downloads folder is there even when the store is empty or not installed, as no mounted
    // folder stands behind it.
    if (directoryName == DOWNLOADS_PREFIX)
        return true;
    PHYSFS_Stat stat;
    return statPath(resolvePath(directoryName), stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

bool ResourceManager::fileExistsInWorkDir(const std::string& fileName) const
{
    const auto path = workDirFilePath(fileName);
    std::error_code ec;
    // The error_code overload makes an unreadable or missing path simply false instead of an
    // exception.
    return path && std::filesystem::is_regular_file(*path, ec);
}

std::string ResourceManager::readFileContents(const std::string& fileName) const
{
    const std::string resolved = resolvePath(fileName);
    // When the store has no entry, the read goes on to the search path below.
    if (resolved.starts_with(DOWNLOADS_PREFIX)) {
        if (const auto body = lookupDownload(downloadKey(resolved)))
            return *body;
    }

    const PhysFsFile file(openForReading(resolved));
    const PHYSFS_sint64 length = PHYSFS_fileLength(file.get());
    // PhysicsFS gives -1 when it cannot tell the length, and this must be caught before the value
    // is used as a size. Lengths above 2147483647 bytes are refused as well, before any memory is
    // taken.
    if (length < 0)
        throw stdext::exception("unable to read file '{}': {}", resolved, physfsLastError());
    if (length > std::numeric_limits<int32_t>::max())
        throw stdext::exception("unable to read file '{}': {}", resolved, "file is too big");

    std::string contents(static_cast<size_t>(length), '\0');
    clearPhysfsError();
    // Anything short of the full length is a failure; otherwise the caller would get a string
    // padded with the zero bytes it was created with.
    if (PHYSFS_readBytes(file.get(), contents.data(), contents.size()) != length)
        throw stdext::exception("unable to read file '{}': {}", resolved, physfsLastError(PHYSFS_ERR_PAST_EOF));
    return contents;
}

std::string ResourceManager::readFileContentsFromWorkDir(const std::string& fileName) const
{
    const auto path = workDirFilePath(fileName);
    if (!path)
        throw stdext::exception("invalid workdir file path '{}'", fileName);

    std::error_code ec;
    std::ifstream in;
    // Only a regular file is opened, as opening a named pipe would block. Anything else leaves the
    // stream closed, so the one check below covers both cases.
    if (std::filesystem::is_regular_file(*path, ec))
        in.open(*path, std::ios::binary);
    if (!in.is_open())
        throw stdext::exception("unable to open workdir file '{}'", path->generic_string());

    std::string contents{ std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad())
        throw stdext::exception("unable to open workdir file '{}'", path->generic_string());
    return contents;
}

void ResourceManager::readFileStream(const std::string& fileName, std::stringstream& out) const
{
    // Read in full before out is touched: when this throws, the stream is unchanged.
    const std::string contents = readFileContents(fileName);
    out.clear();
    // An empty file leaves the stream at its end, so a loop that tests eof() stops before its
    // first read.
    if (contents.empty()) {
        out.setstate(std::ios::eofbit);
        return;
    }
    // Content already in the stream is not erased, while reading restarts at 0, so callers should
    // pass a fresh stream.
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.seekg(0, std::ios::beg);
}

bool ResourceManager::writeFileContents(const std::string& fileName, std::string_view data, bool createDirectories)
{
    // Names are relative to the write directory and are not resolved against the running script's
    // folder, unlike those of the read methods.
    const std::string target = normalizeWritePath(fileName);
    if (createDirectories && !createParentDirectories(target))
        return false;

    // Renamed over the target: a failed write leaves the previous file as it was.
    return writeBeside(target, data, false, [](diskfiles::PartialFile& partial, const std::filesystem::path& real) {
        return partial.replace(real);
    });
}

std::string ResourceManager::writeNewFile(const std::string& fileName, std::string_view data)
{
    const std::string target = normalizeWritePath(fileName);
    const HardLink hardLink = m_hardLink ? m_hardLink : ::link;
    std::string suffix;
    const auto claim = [&](diskfiles::PartialFile& partial, const std::filesystem::path& real) {
        // Once a link fails for want of hard links, this stays false and the remaining numbers are
        // claimed by rename without trying link again.
        bool linking = true;
        // A link is never made over a name that is taken: the check and the claim are one step. Without
        // hard links the name is created exclusively and the file renamed over that.
        const auto claimed = diskfiles::claimFirstFree(real, MAX_NEW_FILE_NUMBER, [&](const std::filesystem::path& name) {
            if (linking) {
                if (hardLink(partial.path().c_str(), name.c_str()) == 0)
                    return 0;
                if (const int linkError = errno; !withoutHardLinks(linkError))
                    return linkError;
                linking = false;
            }
            return diskfiles::claimByRename(partial.path(), name, false);
        });
        if (claimed.error != 0)
            return claimed.error == EEXIST ? allTaken(target) : diskfiles::errorText(claimed.error);
        // A rename has used up the partial name, so partial must give it up. After a link both
        // names stand for the same file and partial still holds the first.
        if (!linking)
            partial.release();
        // What the claimed name has beyond the wanted one: "log.txt" claimed as "log.txt.2" gives
        // ".2", and a free "log.txt" gives nothing. Adding it to fileName keeps the caller's own
        // spelling in the result.
        suffix = claimed.name.native().substr(real.native().size());
        return std::string();
    };
    // Synced first: the copy may be all that is left of what it keeps.
    return writeBeside(target, data, true, claim) ? fileName + suffix : std::string();
}

std::string ResourceManager::moveToNewFile(const std::string& fileName, const std::string& newName)
{
    const std::string source = normalizeWritePath(fileName);
    const std::string target = normalizeWritePath(newName);
    const auto fail = [&](std::string_view why) {
        g_logger.error("Unable to move '{}' to '{}': {}", getWritePath(source), getWritePath(target), why);
        return std::string();
    };
    std::string why;
    // Both names are checked before anything is touched, so a refused target leaves the source
    // where it was.
    const auto from = writeDirFile(source, why);
    if (!from)
        return fail(why);
    const auto to = writeDirFile(target, why);
    if (!to)
        return fail(why);
    struct stat status;
    // lstat, not stat: a link is judged and moved as itself, even when it points nowhere.
    if (::lstat(from->c_str(), &status) != 0)
        return fail(diskfiles::errorText(errno));

    const bool folder = S_ISDIR(status.st_mode);
    const auto claimed = diskfiles::claimFirstFree(*to, MAX_NEW_FILE_NUMBER, [&](const std::filesystem::path& name) {
        // rename(2) puts a folder only over an empty folder and a file only over something that is
        // no folder, so the claim has to know which kind is moving.
        return diskfiles::claimByRename(*from, name, folder);
    });
    if (claimed.error != 0)
        return fail(claimed.error == EEXIST ? allTaken(target) : diskfiles::errorText(claimed.error));
    return newName + claimed.name.native().substr(to->native().size());
}

std::string ResourceManager::getWritePath(const std::string& fileName) const
{
    // The leading slashes must go: joining an absolute path with operator/ would throw the write
    // directory away. Without a write directory the relative name is returned alone.
    const std::string target = normalizeWritePath(fileName);
    const char* writeDir = PHYSFS_getWriteDir();
    return writeDir ? (std::filesystem::path(writeDir) / target).generic_string() : target;
}

std::string ResourceManager::getDiskPath(const std::string& path) const
{
    const std::string dir = getRealDir(path);
    if (dir.empty())
        return getWritePath(path);
    // For a file in a package this reads like "/srv/a.zip/ui/b.png": good for a message, but not a
    // path the system can open.
    return (std::filesystem::path(dir) / normalizeWritePath(resolvePath(path))).generic_string();
}

std::optional<std::filesystem::path> ResourceManager::writeDirFile(std::string_view path, std::string& why)
{
    const char* writeDir = PHYSFS_getWriteDir();
    if (!writeDir) {
        why = PHYSFS_getErrorByCode(PHYSFS_ERR_NO_WRITE_DIR);
        return std::nullopt;
    }
    const bool linksPermitted = PHYSFS_symbolicLinksPermitted() != 0;
    std::filesystem::path real(writeDir);
    // False until the first component is added, which keeps the write directory itself out of the
    // link check: it may be a link.
    bool named = false;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (component.empty())
            continue;
        if (component == "." || component == ".." || component.find_first_of(":\\") != std::string_view::npos) {
            why = PHYSFS_getErrorByCode(PHYSFS_ERR_BAD_FILENAME);
            return std::nullopt;
        }
        struct stat status;
        // Looks at the path built so far, before the next component joins it. For "a/b/c" it
        // checks "a" and then "a/b" but not "c", so a link as the last component is accepted and
        // moveToNewFile can move it. A component that does not exist passes too.
        if (named && !linksPermitted && ::lstat(real.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            why = PHYSFS_getErrorByCode(PHYSFS_ERR_SYMLINK_FORBIDDEN);
            return std::nullopt;
        }
        real /= component;
        named = true;
    }
    // Reached by "" and "/", which would otherwise stand for the write directory itself.
    if (!named) {
        why = PHYSFS_getErrorByCode(PHYSFS_ERR_BAD_FILENAME);
        return std::nullopt;
    }
    return real;
}

std::string ResourceManager::writeAside(const std::string& target, std::string_view data, bool sync, const PlaceFile& place,
    bool* opened)
{
    std::string why;
    const auto real = writeDirFile(target, why);
    if (!real)
        return why;
    diskfiles::PartialFile partial(*real);
    // Set before any data is written, so the caller can tell a folder that refuses new files from
    // a write that failed later.
    if (opened)
        *opened = partial.error().empty();
    // The order is what protects the target: place runs only after all data is written and finish
    // has succeeded. Its own text, empty on success, then becomes the result.
    if (partial.error().empty() && partial.write(data) && partial.finish(sync))
        return place(partial, *real);
    return partial.error();
}

bool ResourceManager::writeBeside(const std::string& target, std::string_view data, bool sync, const PlaceFile& place)
{
    const std::string why = writeAside(target, data, sync, place);
    if (why.empty())
        return true;
    // Named where it lands on disk: the player has to find the folder that refused it.
    g_logger.error("Unable to write file '{}': {}", getWritePath(target), why);
    return false;
}

// The name goes to PhysicsFS as it is, below the write directory, while deleteFile resolves a
// relative name against the running script's folder first.
bool ResourceManager::makeDir(const std::string& directory) { return PHYSFS_mkdir(directory.c_str()) != 0; }

bool ResourceManager::deleteFile(const std::string& fileName) { return PHYSFS_delete(resolvePath(fileName).c_str()) != 0; }

FileStreamPtr ResourceManager::openFile(const std::string& fileName) const
{
    const std::string resolved = resolvePath(fileName);
    // The stream takes over the open handle. Downloads are not looked up here, only the search
    // path.
    return std::make_shared<FileStream>(resolved, openForReading(resolved), false);
}

PHYSFS_File* ResourceManager::openForReading(const std::string& resolved) const
{
    // PhysicsFS would wait on a named pipe until something writes to it.
    if (const std::string why = whyNotRegularAt(resolved); !why.empty())
        throw stdext::exception("unable to open file '{}': {}", resolved, why);
    clearPhysfsError();
    // The caller owns the handle and has to close it. A missing file passes the check above, so it
    // is this call that reports it.
    PHYSFS_File* file = PHYSFS_openRead(resolved.c_str());
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", resolved, physfsLastError());
    return file;
}

std::string ResourceManager::whyNotRegularAt(const std::string& virtualPath)
{
    PHYSFS_Stat stat;
    if (!PHYSFS_stat(virtualPath.c_str(), &stat) || stat.filetype == PHYSFS_FILETYPE_REGULAR)
        return {};
    if (stat.filetype == PHYSFS_FILETYPE_DIRECTORY)
        return "it is a directory";
    // A link, or something that is neither: the system tells what it is, links followed.
    if (const auto disk = diskPathOf(virtualPath))
        return diskfiles::whyNotRegular(*disk);
    // Reached for entries of a package, where the system has nothing to look at. A link gives an
    // empty reason and PhysicsFS decides when opening it.
    return stat.filetype == PHYSFS_FILETYPE_OTHER ? "it is not a regular file" : "";
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    const auto fail = [&fileName](std::string_view why) {
        return stdext::exception("failed to create file '{}': {}", fileName, why);
    };
    std::string why;
    // Slashes in front are skipped as empty components, but a backslash is refused, as this name
    // is not normalized first.
    const auto target = writeDirFile(fileName, why);
    if (!target)
        throw fail(why);
    // Written beside the file; the stream puts it in the file's place once it is flushed or closed
    // complete.
    auto partial = std::make_shared<diskfiles::PartialFile>(*target);
    if (!partial->error().empty() || !partial->finish(false))
        throw fail(partial->error());

    // PhysicsFS opens the new file by name: made exclusively a moment ago, under a name that was free.
    const std::string partialName = partial->path().lexically_relative(PHYSFS_getWriteDir()).generic_string();
    clearPhysfsError();
    PHYSFS_File* file = PHYSFS_openWrite(partialName.c_str());
    if (!file)
        throw fail(physfsLastError());
    // The callback shares ownership of partial, which keeps it alive as long as the stream may
    // need it. An incomplete stream returns no error and leaves the target untouched.
    return std::make_shared<FileStream>(fileName, file, true, [partial, target = *target](bool complete) {
        return complete ? partial->replace(target) : std::string();
    });
}

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw,
    bool recursive) const
{
    std::vector<std::string> files;
    const std::string base = raw ? directoryPath : resolvePath(directoryPath);

    // The list ends with a null pointer, which stops the loop below.
    const std::unique_ptr<char*, PhysFsListDeleter> names(PHYSFS_enumerateFiles(base.c_str()));
    if (!names)
        return files;

    for (char** name = names.get(); *name; ++name) {
        std::string item = *name;
        // The root already ends with "/", so adding another would give "//name".
        if (fullPath)
            item = (base == "/" ? base : base + "/") + item;
        // A folder that is entered is replaced by its contents and not listed itself, so an empty
        // one leaves no trace.
        if (recursive && directoryExists("/" + item)) {
            auto inner = listDirectoryFiles(item, fullPath, raw, recursive);
            files.insert(files.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        } else
            files.push_back(std::move(item));
    }

    // searchAndAddPackages relies on this order for the priority of packages. It compares bytes,
    // so "B.zip" comes before "a.zip".
    std::stable_sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ResourceManager::getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive)
{
    std::vector<std::string> files;
    // This is a path on disk, not a virtual one. A missing folder gives an empty list, but a path
    // that is not a folder makes directory_iterator throw.
    const std::filesystem::path dir(path);
    if (!std::filesystem::exists(dir))
        return files;
    getDirectoryFiles(dir, filenameOnly, recursive, files);
    return files;
}

void ResourceManager::getDirectoryFiles(const std::filesystem::path& dir, bool filenameOnly, bool recursive,
    std::vector<std::string>& out)
{
    // Listing has a lasting effect: each folder visited is mounted in front of the search path and
    // stays there, subfolders ahead of their parents. The entries below come in the system's
    // order, unsorted.
    addSearchPath(dir.generic_string(), true);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code ec;
        const auto status = std::filesystem::status(entry.path(), ec);
        // A link that points nowhere has the type not_found and is still listed; other failures
        // end the whole listing with an exception.
        if (ec && status.type() != std::filesystem::file_type::not_found)
            throw std::filesystem::filesystem_error("status", entry.path(), ec);

        if (recursive && status.type() == std::filesystem::file_type::directory)
            getDirectoryFiles(entry.path(), filenameOnly, recursive, out);
        else
            out.push_back(filenameOnly ? entry.path().filename().string() : entry.path().generic_string());
    }
}

std::string ResourceManager::getRealDir(const std::string& path) const
{
    const char* dir = PHYSFS_getRealDir(resolvePath(path).c_str());
    return dir ? dir : "";
}

std::string ResourceManager::getRealPath(const std::string& path) const { return getRealDir(path) + "/" + path; }

int64_t ResourceManager::getFileTime(const std::string& path) const { return g_platform.getFileModificationTime(getRealPath(path)); }

std::string ResourceManager::getFileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool ResourceManager::isFileType(std::string_view file, std::string_view type)
{
    // The size test has to come first: for "png" and "png" the index would wrap below zero. The
    // type is given without its dot, so ".png" matches "png" at index 0.
    return file.size() > type.size() && file.ends_with(type) && file[file.size() - type.size() - 1] == '.';
}

std::string ResourceManager::guessFilePath(const std::string& file, std::string_view type)
{
    // The comparison is case-sensitive: "a.png" stays as it is for "png", while "a.PNG" becomes
    // "a.PNG.png".
    if (isFileType(file, type))
        return file;
    return file + "." + std::string(type);
}

std::shared_ptr<const std::string> ResourceManager::lookupDownload(const std::string& key) const
{
    return m_downloadLookup ? m_downloadLookup(key) : nullptr;
}

std::string ResourceManager::normalizeWritePath(std::string_view path)
{
    std::string normalized(path);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    normalized.erase(0, normalized.find_first_not_of('/'));
    return normalized;
}

std::optional<std::filesystem::path> ResourceManager::workDirFilePath(std::string_view path) const
{
    // Normalizing first makes ".." show up at the front if it leads out: "a/../b" becomes "b" and
    // is accepted, "a/../../b" becomes "../b" and is refused, and "a/.." becomes ".", the
    // directory itself. "/etc/x" has lost its slash and means "etc/x" below the work directory.
    const std::filesystem::path relative = std::filesystem::path(normalizeWritePath(path)).lexically_normal();
    const std::string generic = relative.generic_string();
    // A drive letter counts as absolute (with or without a following separator), as scripts written for
    // other platforms would mean it.
    if (generic.empty() || relative.is_absolute() || relative.has_root_name() || hasDriveLetter(generic) || generic == "." || generic == ".." || generic.starts_with("../"))
        return std::nullopt;
    return std::filesystem::path(m_workDir) / relative;
}

bool ResourceManager::createParentDirectories(const std::string& target)
{
    std::string prefix;
    // For "a/b/c.txt" the prefix is "a" and then "a/b". Going level by level lets the log name the
    // exact folder that failed, or the file standing in its way. A name without a folder skips the
    // loop and succeeds; folders made before a failure remain.
    for (const auto& component : std::filesystem::path(target).parent_path()) {
        const std::string name = component.generic_string();
        if (name == "." || name.empty())
            continue;
        prefix = prefix.empty() ? name : prefix + "/" + name;

        PHYSFS_Stat stat;
        clearPhysfsError();
        if (!statPath(prefix, stat)) {
            clearPhysfsError();
            if (!PHYSFS_mkdir(prefix.c_str())) {
                g_logger.error("Unable to create directory '{}': {}", prefix, physfsLastError());
                return false;
            }
        } else if (stat.filetype != PHYSFS_FILETYPE_DIRECTORY) {
            g_logger.error("Unable to create directory '{}': path is a file", prefix);
            return false;
        }
    }
    return true;
}
