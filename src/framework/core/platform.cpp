/*
 * Answers questions about the device, processes, files and memory, mostly by forwarding to the os
 * functions, and turns their failures into a false, zero or empty result, with a logged warning
 * where something could not be started or opened. Opening an address or a folder first checks the
 * target, then takes one shared path that acts at once or hands a task to the installed delayed
 * runner. Window queries likewise depend on an installed finder.
 */
#include "framework/core/platform.h"

#include <cerrno>
#include <exception>
#include <system_error>

#include "framework/core/logger.h"
#include "framework/platform/desktop.h"
#include "framework/platform/directories.h"
#include "framework/platform/files.h"
#include "framework/platform/process.h"
#include "framework/platform/systeminfo.h"

Platform g_platform;

namespace {

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Only text is lowered, so prefix must already be in lower case. Folding just A to Z by hand keeps
// the result independent of the locale.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The desktop opener would open any scheme, local files included, so only web addresses pass.
// Empty when url must not be opened.
std::string webAddress(const std::string& url)
{
    if (startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"))
        return url;
    // Another scheme, or a web address hidden behind one.
    if (url.empty() || url.find("://") != std::string::npos)
        return {};
    return "http://" + url;
}

}

std::string Platform::getDeviceShortName(DeviceType type) const
{
    if (type == DeviceType::None)
        type = m_device.type;
    const auto it = g_deviceTypeNames.find(type);
    return it != g_deviceTypeNames.end() ? it->second : std::string{};
}

std::string Platform::getOsShortName(OperatingSystem os) const
{
    if (os == OperatingSystem::None)
        os = m_device.os;
    const auto it = g_operatingSystemNames.find(os);
    return it != g_operatingSystemNames.end() ? it->second : std::string{};
}

// The table is keyed by type, so finding a name means walking its entries.
DeviceType Platform::getDeviceTypeByName(std::string_view name)
{
    for (const auto& [type, typeName] : g_deviceTypeNames) {
        if (typeName == name)
            return type;
    }
    return DeviceType::None;
}

OperatingSystem Platform::getOsByName(std::string_view name)
{
    for (const auto& [os, osName] : g_operatingSystemNames) {
        if (osName == name)
            return os;
    }
    return OperatingSystem::None;
}

bool Platform::spawnProcess(const std::string& process, const std::vector<std::string>& args)
{
    const pid_t pid = os::spawnProcess(process, args);
    if (pid < 0) {
        // errno is turned into text while the arguments are evaluated, before the logger runs and
        // can change it.
        g_logger.warning("Unable to start '{}': {}", process, errnoText(errno));
        return false;
    }
    // The program is already running here, so failing to arrange its collection is only logged and
    // the call still succeeds.
    if (!os::reapWhenDone(pid))
        g_logger.warning("Started '{}' (process {}) but cannot collect it when it ends", process, pid);
    return true;
}

int Platform::getProcessId() const { return os::currentProcessId(); }

int Platform::findWindowOwner(std::string_view windowClass) const
{
    // Calling an empty std::function would throw, so a missing finder is reported as 0, the same
    // as no window.
    return m_windowOwnerFinder ? m_windowOwnerFinder(windowClass) : 0;
}

bool Platform::isProcessRunning(std::string_view windowClass) const { return findWindowOwner(windowClass) > 0; }

bool Platform::killProcess(std::string_view windowClass) const
{
    const int pid = findWindowOwner(windowClass);
    // The test keeps 0, meaning no owner, away from the kill call; POSIX kill takes 0 as the
    // caller's whole process group.
    return pid > 0 && os::killProcess(pid);
}

std::string Platform::getTempPath() const { return os::temporaryDirectory(); }

std::string Platform::getCurrentDir() const
{
    const std::string dir = os::currentDirectory();
    // An empty text stays empty, since adding the slash would turn a failure into "/", the root
    // directory.
    return dir.empty() ? dir : dir + "/";
}

bool Platform::fileExists(const std::string& file) const { return os::fileExists(file); }

bool Platform::copyFile(const std::string& from, const std::string& to) const { return os::copyFile(from, to); }

bool Platform::removeFile(const std::string& file) const { return os::removeFile(file); }

int64_t Platform::getFileModificationTime(const std::string& file) const { return os::fileModificationTime(file); }

bool Platform::openUrl(const std::string& url, bool now)
{
    const std::string address = webAddress(url);
    if (address.empty()) {
        g_logger.warning("Refusing to open '{}': only http and https addresses are opened", url);
        return false;
    }
    return openWithDesktop(address, now);
}

bool Platform::openDir(const std::string& path, bool now)
{
    if (!os::isDirectory(path)) {
        g_logger.warning("Refusing to open '{}': not a folder", path);
        return false;
    }
    // The opener would take a leading "-" for an option.
    return openWithDesktop(path.front() == '-' ? "./" + path : path, now);
}

bool Platform::openWithDesktop(const std::string& target, bool now)
{
    if (now) {
        if (os::openWithDesktop(target))
            return true;
        g_logger.warning("Unable to open '{}': {}", target, errnoText(errno));
        return false;
    }
    // Checked here because calling an empty runner would throw std::bad_function_call.
    if (!s_delayedRunner) {
        g_logger.error("Unable to open '{}' later: no event dispatcher", target);
        return false;
    }
    try {
        // The task owns a copy of target, as the caller's string may be gone when it runs. The
        // catch covers only the handing over; a failed opening shows up later as a warning, after
        // true was returned.
        s_delayedRunner(
            [target] {
                if (!os::openWithDesktop(target))
                    g_logger.warning("Unable to open '{}': {}", target, errnoText(errno));
            },
            OPEN_DELAY_MS);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Unable to open '{}' later: {}", target, e.what());
        return false;
    }
}

std::string Platform::getCPUName() const { return os::processorName(); }

double Platform::getTotalSystemMemory() const { return static_cast<double>(os::totalMemory()); }

double Platform::getMemoryUsage() const { return static_cast<double>(os::processMemory()); }
