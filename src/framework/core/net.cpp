#include "framework/core/net.h"

#include <system_error>

#include <asio/ip/address_v4.hpp>

#include "framework/core/exception.h"

namespace stdext {

namespace {

// Our numbers keep the first octet in the lowest byte; asio's keep it in the highest.
uint32_t swapOctets(uint32_t value)
{
    return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

} // namespace

std::string iptostring(uint32_t address)
{
    return stdext::format("{}.{}.{}.{}", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, address >> 24);
}

uint32_t stringtoip(std::string_view text)
{
    std::error_code error;
    const auto address = asio::ip::make_address_v4(std::string(text), error);
    // The system's own error, so that scripts see it as a standard exception with its message.
    if (error)
        throw std::system_error(error);
    return swapOctets(address.to_uint());
}

std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t prefix)
{
    if (prefix >= 32)
        return { address };
    if (prefix < MIN_SUBNET_PREFIX)
        throw exception("subnet prefix /{} is too wide, the widest listed is /{}", prefix, MIN_SUBNET_PREFIX);

    const uint32_t hostBits = 32 - prefix;
    const uint32_t network = swapOctets(address) & ~((1u << hostBits) - 1);
    const uint32_t count = 1u << hostBits;

    std::vector<uint32_t> addresses;
    addresses.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t candidate = swapOctets(network | i);
        if (candidate > 0x00FFFFFF && candidate < 0xFF000000)
            addresses.push_back(candidate);
    }
    return addresses;
}

} // namespace stdext
