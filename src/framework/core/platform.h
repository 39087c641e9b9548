#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/device.h"

// What the program needs of the operating system outside the window. Texts are UTF-8 paths
// with "/" separators, passed to the system unchanged. No operation throws: failures are
// false, 0 or an empty text. Called on the logic thread and, at start-up, on the main thread;
// getFileModificationTime also from worker-pool tasks.
class Platform
{
public:
    // The id of the process that owns a top-level window of the given class, or 0 when there is
    // no such window. The window layer installs it; without it no window is ever found.
    using WindowOwnerFinder = std::function<int(std::string_view windowClass)>;

    // Runs a task on the logic thread after a delay in milliseconds. The event dispatcher
    // installs it; without it a delayed open is refused.
    using DelayedRunner = std::function<void(std::function<void()> task, int delayMs)>;

    static constexpr int OPEN_DELAY_MS = 50;

    Device getDevice() const { return m_device; }
    // Start-up only, before other threads read the device.
    void setDevice(Device device) { m_device = device; }
    bool isDesktop() const { return m_device.type == DeviceType::Desktop; }
    bool isMobile() const { return m_device.type == DeviceType::Mobile; }
    bool isBrowser() const { return m_device.type == DeviceType::Browser; }
    bool isConsole() const { return m_device.type == DeviceType::Console; }

    // None means the current device's type or system; a value without a name gives "".
    std::string getDeviceShortName(DeviceType type = DeviceType::None) const;
    std::string getOsShortName(OperatingSystem os = OperatingSystem::None) const;
    // Whole, case-sensitive matches; None when nothing matches.
    static DeviceType getDeviceTypeByName(std::string_view name);
    static OperatingSystem getOsByName(std::string_view name);

    // Starts process with args as its arguments (each arrives as one argument, unchanged) and
    // returns at once; true when the program started.
    bool spawnProcess(const std::string& process, const std::vector<std::string>& args);
    int getProcessId() const;
    bool isProcessRunning(std::string_view windowClass) const;
    bool killProcess(std::string_view windowClass) const;

    // Both end in "/"; empty when the system cannot tell.
    std::string getTempPath() const;
    std::string getCurrentDir() const;

    bool fileExists(const std::string& file) const;
    bool copyFile(const std::string& from, const std::string& to) const;
    bool removeFile(const std::string& file) const;
    // 100-ns intervals since 1601-01-01 UTC; 0 when the file cannot be queried.
    int64_t getFileModificationTime(const std::string& file) const;

    // Only http and https addresses are opened; one written without a scheme gets "http://".
    // With now false the opening waits OPEN_DELAY_MS on g_dispatcher and the call returns true
    // once it is scheduled.
    bool openUrl(const std::string& url, bool now = false);
    // Opens an existing folder in the desktop's file manager, at once or like openUrl.
    bool openDir(const std::string& path, bool now = false);

    std::string getCPUName() const;
    double getTotalSystemMemory() const;
    double getMemoryUsage() const;
    std::string getOSName() const { return "Linux"; }

    void setWindowOwnerFinder(WindowOwnerFinder finder) { m_windowOwnerFinder = std::move(finder); }
    // Start-up only, before the logic thread runs.
    static void setDelayedRunner(DelayedRunner runner) { s_delayedRunner = std::move(runner); }

private:
    bool openWithDesktop(const std::string& target, bool now);
    int findWindowOwner(std::string_view windowClass) const;

    Device m_device{ DeviceType::Desktop, OperatingSystem::Linux };
    WindowOwnerFinder m_windowOwnerFinder;
    static inline DelayedRunner s_delayedRunner;
};

extern Platform g_platform;
