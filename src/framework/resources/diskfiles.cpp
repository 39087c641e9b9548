/*
 * Claims unused file names without overwriting what others put there, and writes new content
 * beside its target before moving it into place. A PartialFile is written, finished and then
 * renamed over the target; if it is dropped earlier, its destructor removes the file.
 */
#include "framework/resources/diskfiles.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace diskfiles {

namespace {

// O_EXCL makes the check and the creation one step: a name already taken, even by a symbolic link,
// fails with EEXIST.
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::filesystem::path numbered(const std::filesystem::path& base, int number)
{
    return number == 0 ? base : std::filesystem::path(fmt::format("{}.{}", base.native(), number));
}

} // namespace

// The claim returns 0 or an errno value. Only EEXIST moves on to the next name; others end the
// search. With last = 2, the base, ".1" and ".2" are tried.
Claimed claimFirstFree(const std::filesystem::path& base, int last, const std::function<int(const std::filesystem::path&)>& claim)
{
    for (int number = 0; number <= last; ++number) {
        std::filesystem::path name = numbered(base, number);
        const int error = claim(name);
        if (error == 0)
            return { std::move(name), 0 };
        if (error != EEXIST)
            return { {}, error };
    }
    return { {}, EEXIST };
}

int claimByRename(const std::filesystem::path& source, const std::filesystem::path& name, bool folder)
{
    if (folder) {
        if (::mkdir(name.c_str(), 0700) != 0)
            return errno;
    } else {
        const int fd = ::open(name.c_str(), CREATE_FLAGS, 0600);
        if (fd < 0)
            return errno;
        ::close(fd);
    }
    // Only the stand-in just made is replaced.
    if (::rename(source.c_str(), name.c_str()) == 0)
        return 0;
    // Saved before the cleanup calls can change errno. EEXIST is translated because claimFirstFree
    // would take it as a cue to try another name.
    const int error = errno;
    if (folder)
        ::rmdir(name.c_str());
    else
        ::unlink(name.c_str());
    // A taken name is the stand-in's business, not the rename's.
    return error == EEXIST ? ENOTEMPTY : error;
}

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Follows symbolic links; a failed stat, whatever its cause, counts as Nothing.
Kind kindOf(const std::filesystem::path& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return Kind::Nothing;
    if (S_ISREG(status.st_mode))
        return Kind::File;
    return S_ISDIR(status.st_mode) ? Kind::Folder : Kind::Other;
}

// Empty means a regular file or a failed stat, so it does not prove that the file exists.
std::string whyNotRegular(const std::filesystem::path& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return {};
    switch (status.st_mode & S_IFMT) {
    case S_IFREG:
        return {};
    case S_IFDIR:
        return "it is a directory";
    case S_IFIFO:
        return "it is a named pipe";
    case S_IFSOCK:
        return "it is a socket";
    case S_IFCHR:
    case S_IFBLK:
        return "it is a device";
    default:
        return "it is not a regular file";
    }
}

// A failed claim leaves the path empty and the reason in m_error.
PartialFile::PartialFile(const std::filesystem::path& target)
{
    const std::filesystem::path base = target.native() + ".partial";
    const Claimed claimed = claimFirstFree(base, MAX_NUMBER, [this](const std::filesystem::path& name) {
        m_fd = ::open(name.c_str(), CREATE_FLAGS, 0666);
        return m_fd < 0 ? errno : 0;
    });
    m_path = claimed.name;
    if (claimed.error == EEXIST)
        fail(fmt::format("'{}' and the names up to '{}' beside it are all taken", base.filename().string(),
            numbered(base, MAX_NUMBER).filename().string()));
    else if (claimed.error != 0)
        fail(fmt::format("cannot create a file in '{}': {}", target.parent_path().generic_string(), errorText(claimed.error)));
}

PartialFile::~PartialFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

bool PartialFile::write(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(m_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errorText(errno));
        }
        // The system may take only part: after 6 of 10 bytes, the last 4 go round again.
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Closes the file even when the sync failed, and reports the sync's error first. Each errno is
// saved before the next call can change it.
bool PartialFile::finish(bool sync)
{
    const bool synced = !sync || ::fsync(m_fd) == 0;
    const int syncError = errno;
    const bool closed = ::close(m_fd) == 0;
    const int closeError = errno;
    // Keeps the destructor from closing the descriptor again.
    m_fd = -1;
    if (!synced)
        return fail(errorText(syncError));
    return closed || fail(errorText(closeError));
}

// Call after finish. If the rename fails, the path is kept and the destructor removes the partial
// file.
std::string PartialFile::replace(const std::filesystem::path& target)
{
    if (::rename(m_path.c_str(), target.c_str()) != 0)
        return errorText(errno);
    release();
    return {};
}

// Keeps the first error, and returns false so callers can return its result directly.
bool PartialFile::fail(std::string text)
{
    if (m_error.empty())
        m_error = std::move(text);
    return false;
}

} // namespace diskfiles
