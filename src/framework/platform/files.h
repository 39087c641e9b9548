#pragma once

#include <cstdint>
#include <string>

namespace os {

// Seconds from 1601-01-01 to 1970-01-01 (UTC): the offset between file times and Unix time.
inline constexpr int64_t FILE_TIME_EPOCH_OFFSET = 11644473600;
inline constexpr int64_t FILE_TIME_TICKS_PER_SECOND = 10000000;

// Unix time to the count of 100-ns intervals since 1601-01-01 UTC that scripts know as file times.
constexpr int64_t unixToFileTime(int64_t seconds, int64_t nanoseconds)
{
    return (seconds + FILE_TIME_EPOCH_OFFSET) * FILE_TIME_TICKS_PER_SECOND + nanoseconds / 100;
}

// True when path names something that is not a directory (links are followed).
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Copies a regular file; an existing target is replaced.
bool copyFile(const std::string& from, const std::string& to);
// Deletes a file; directories are refused.
bool removeFile(const std::string& path);
// The last-modification file time of path; 0 when it cannot be read.
int64_t fileModificationTime(const std::string& path);

}
