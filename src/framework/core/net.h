#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// IPv4 numbers hold the address bytes in network order read as a little-endian integer:
// 127.0.0.1 is 0x0100007F.
namespace stdext {

std::string iptostring(uint32_t address);
// Throws std::system_error (invalid argument) when the text is not a dotted IPv4 address.
uint32_t stringtoip(std::string_view text);
// The addresses of the subnet of `address` with the given prefix length, leaving out those whose
// last octet is 0 or 255. Throws stdext::exception for subnets wider than MIN_SUBNET_PREFIX allows.
std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t prefix);

// A /16 (65536 candidates) is the widest subnet listed; wider ones would build lists of
// millions of entries for a script.
inline constexpr uint8_t MIN_SUBNET_PREFIX = 16;

} // namespace stdext
