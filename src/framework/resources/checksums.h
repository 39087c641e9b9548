#pragma once

#include <string>
#include <string_view>

// The checksum texts that update scripts compare with a server's list. Any thread.

// zlib's CRC-32 (from its initial value) in lower-case hexadecimal without leading zeros.
std::string crc32Text(std::string_view data);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Text(std::string_view data);
