#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

enum class DeviceType : uint32_t
{
    None = 0,
    Desktop = 1,
    Mobile = 2,
    // Never this platform's own kind; kept so that its number keeps its meaning for scripts.
    Browser = 3,
    Console = 4,
};

enum class OperatingSystem : uint32_t
{
    None = 0,
    Windows = 1,
    Linux = 2,
    MacOS = 3,
    Android = 4,
    IOS = 5,
};

// The kind of device and operating system the client runs as; scripts and module
// descriptors test it.
struct Device
{
    DeviceType type{ DeviceType::None };
    OperatingSystem os{ OperatingSystem::None };

    bool operator==(const Device&) const = default;
};

// Short names shown to scripts and matched by device filters; filled during static
// construction and never changed afterwards.
extern const std::unordered_map<DeviceType, std::string> g_deviceTypeNames;
extern const std::unordered_map<OperatingSystem, std::string> g_operatingSystemNames;
