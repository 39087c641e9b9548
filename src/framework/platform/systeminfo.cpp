#include "framework/platform/systeminfo.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace os {

namespace {

// Files under /proc report a size of 0, so they are read to their end instead.
std::string readProcFile(const char* path)
{
    std::ifstream file(path);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value after "key:" on the first line whose key (blanks trimmed) is exactly key.
std::string_view fieldValue(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == key)
            return trimmed(line.substr(colon + 1));
    }
    return {};
}

uint64_t leadingNumber(std::string_view text)
{
    uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc{} ? value : 0;
}

}

std::string parseProcessorName(std::string_view cpuinfo) { return std::string(fieldValue(cpuinfo, "model name")); }

std::string processorName() { return parseProcessorName(readProcFile("/proc/cpuinfo")); }

uint64_t parseTotalMemory(std::string_view meminfo)
{
    const std::string_view value = fieldValue(meminfo, "MemTotal");
    uint64_t kibibytes = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), kibibytes);
    // The kernel always writes the unit; anything else is not a figure we understand.
    if (result.ec != std::errc{} || trimmed(std::string_view(result.ptr, value.data() + value.size() - result.ptr)) != "kB")
        return 0;
    return kibibytes * 1024;
}

uint64_t totalMemory() { return parseTotalMemory(readProcFile("/proc/meminfo")); }

uint64_t parseResidentMemory(std::string_view statm, uint64_t pageSize)
{
    // "size resident shared text lib data dt", in pages.
    const auto blank = statm.find(' ');
    if (blank == std::string_view::npos)
        return 0;
    return leadingNumber(statm.substr(blank + 1)) * pageSize;
}

uint64_t processMemory()
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? parseResidentMemory(readProcFile("/proc/self/statm"), static_cast<uint64_t>(pageSize)) : 0;
}

}
