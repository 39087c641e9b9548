/*
 * Defines the constant tables that turn device and system kinds into short names.
 */
#include "framework/core/device.h"

// None and Browser have no row, so a lookup must allow for a missing name.
const std::unordered_map<DeviceType, std::string> g_deviceTypeNames = {
    { DeviceType::Desktop, "desktop" },
    { DeviceType::Mobile, "mobile" },
    { DeviceType::Console, "console" },
};

const std::unordered_map<OperatingSystem, std::string> g_operatingSystemNames = {
    { OperatingSystem::Windows, "windows" },
    { OperatingSystem::Linux, "linux" },
    { OperatingSystem::MacOS, "macos" },
    { OperatingSystem::Android, "android" },
    { OperatingSystem::IOS, "ios" },
};
