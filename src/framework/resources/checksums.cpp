/*
 * Turns bytes held in memory into hexadecimal checksum texts, using zlib and OpenSSL.
 */
#include "framework/resources/checksums.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "framework/core/exception.h"

std::string crc32Text(std::string_view data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib counts in uInt; larger inputs go through in slices.
    while (!data.empty()) {
        const size_t slice = std::min<size_t>(data.size(), std::numeric_limits<uInt>::max());
        // Passing the previous value back in continues the sum, so slicing does not change the
        // result.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(slice));
        data.remove_prefix(slice);
    }
    // A value of 0x0000abcd gives "abcd", and empty input gives "0".
    return fmt::format("{:x}", static_cast<uint32_t>(crc));
}

std::string sha256Text(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr))
        throw stdext::exception("SHA-256 digest failed");
    std::string text;
    text.reserve(length * 2);
    // Two digits per byte keep the length fixed: 0x0a becomes "0a".
    for (unsigned int i = 0; i < length; ++i)
        fmt::format_to(std::back_inserter(text), "{:02x}", digest[i]);
    return text;
}
