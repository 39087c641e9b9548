#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// The first "model name" of /proc/cpuinfo; empty when the file has none (not every processor
// family names itself there).
std::string processorName();
std::string parseProcessorName(std::string_view cpuinfo);

// Physical memory in bytes ("MemTotal" of /proc/meminfo); 0 when unknown.
uint64_t totalMemory();
uint64_t parseTotalMemory(std::string_view meminfo);

// This process's resident memory in bytes (/proc/self/statm); 0 when unknown.
uint64_t processMemory();
uint64_t parseResidentMemory(std::string_view statm, uint64_t pageSize);

}
