#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// What PhysicsFS cannot do safely beside the files it writes: make a new file under a name nothing
// stood at, claim a free name without writing over anything, and tell what kind of thing stands at a
// path. Real paths; failures come back as texts.
namespace diskfiles {

// The name claimed; empty with the errno of the refusal (EEXIST when every name was taken).
struct Claimed
{
    std::filesystem::path name;
    int error = 0;
};

// Calls claim with base, base.1, ... base.<last> while it answers EEXIST (the name is taken).
Claimed claimFirstFree(const std::filesystem::path& base, int last, const std::function<int(const std::filesystem::path&)>& claim);

// Claims the free name with an empty stand-in of its own, made exclusively (a folder for a folder),
// and renames source over it: for file systems without hard links. 0 or the errno of the failure.
int claimByRename(const std::filesystem::path& source, const std::filesystem::path& name, bool folder);

// The errno's text ("Permission denied").
std::string errorText(int error);

// What stands at the path, links followed.
enum class Kind
{
    Nothing,
    File,
    Folder,
    Other, // a named pipe, a socket, a device: opening one may wait for good
};
Kind kindOf(const std::filesystem::path& path);

// Why what stands at the path, links followed, is not a regular file: reading a folder fails, a named
// pipe waits for a writer, a device may never end. Empty for a regular file and for nothing there.
std::string whyNotRegular(const std::filesystem::path& path);

// A file opened for writing beside target, made new and exclusive (O_CREAT|O_EXCL|O_NOFOLLOW) under
// the first free of "<target>.partial", "<target>.partial.1", ...: whatever stands at those names, a
// link planted there above all, is never opened, followed or written over. Removed when destroyed
// unless it was released after taking its place.
class PartialFile
{
public:
    static constexpr int MAX_NUMBER = 999;

    // Check error() before use.
    explicit PartialFile(const std::filesystem::path& target);
    ~PartialFile();

    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Why it could not be made or written; empty while all went well.
    const std::string& error() const { return m_error; }

    bool write(std::string_view data);
    // Closes the file, after an fsync when asked.
    bool finish(bool sync);
    // Renames the finished file over target; the reason when it cannot, else empty.
    std::string replace(const std::filesystem::path& target);
    // The file went elsewhere (renamed): nothing is left to remove.
    void release() { m_path.clear(); }

private:
    bool fail(std::string text);

    std::filesystem::path m_path;
    std::string m_error;
    int m_fd{ -1 };
};

} // namespace diskfiles
