#include "framework/resources/selfupdatehandover.h"

#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/resources/resourcemanager.h"

namespace fs = std::filesystem;

namespace {

class SiblingMatcher
{
public:
    explicit SiblingMatcher(const fs::path& executable) :
        m_stemKey(ResourceManager::fileStem(executable.stem().string())), m_extension(executable.extension().string())
    { }

    // A file (links followed) that shares the stem key and the extension and that may be run: on Linux the
    // execute bit takes the place that the extension has elsewhere, so data files named alike are left alone.
    bool matches(const fs::directory_entry& entry) const
    {
        std::error_code ec;
        const fs::file_status status = fs::status(entry.path(), ec);
        if (ec && status.type() != fs::file_type::not_found)
            throw fs::filesystem_error("status", entry.path(), ec);
        if (status.type() == fs::file_type::directory || status.type() == fs::file_type::not_found)
            return false;
        const fs::perms anyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        if ((status.permissions() & anyExec) == fs::perms::none)
            return false;
        const fs::path& path = entry.path();
        return ResourceManager::fileStem(path.stem().string()) == m_stemKey && path.extension().string() == m_extension;
    }

private:
    std::string m_stemKey;
    std::string m_extension;
};

// Calls visit for every matching entry of dir; false when the folder cannot be listed.
template<typename Visit>
bool forEachSibling(const fs::path& dir, const SiblingMatcher& matcher, Visit visit)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (matcher.matches(*it))
            visit(it->path());
    }
    if (ec)
        throw fs::filesystem_error("directory_iterator::operator++", dir, ec);
    return true;
}

} // namespace

bool selfUpdateHandOver(const fs::path& executable, const std::vector<std::string>& arguments)
{
    const fs::path dir = executable.parent_path();
    std::error_code ec;
    if (dir.empty() || !fs::exists(dir, ec) || ec)
        return false;

    const SiblingMatcher matcher(executable);
    // Siblings are told apart by file name: they all live in dir.
    const fs::path ownName = executable.filename();
    fs::path newest = ownName;
    fs::file_time_type newestTime = fs::last_write_time(executable, ec);
    if (ec)
        newestTime = fs::file_time_type::min();

    const bool listed = forEachSibling(dir, matcher, [&](const fs::path& path) {
        std::error_code timeError;
        const fs::file_time_type time = fs::last_write_time(path, timeError);
        if (!timeError && time > newestTime) {
            newest = path.filename();
            newestTime = time;
        }
    });
    if (!listed)
        return false;

    const bool handOver = newest != ownName;
    if (handOver) {
        const std::vector<std::string> rest(arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());
        const fs::path program = dir / newest;
        if (!g_platform.spawnProcess(program.string(), rest)) {
            // The running file is all that is known to work: nothing is deleted.
            g_logger.error("Unable to start the updated executable '{}', going on with '{}'", program.string(),
                executable.string());
            return false;
        }
    }

    forEachSibling(dir, matcher, [&](const fs::path& path) {
        if (path.filename() != newest) {
            std::error_code removeError;
            fs::remove(path, removeError);
        }
    });
    return handOver;
}
