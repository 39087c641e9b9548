#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "framework/net/xtea.h"

// What the game protocol's peer writes, for the network and parsing benchmarks.
namespace benchwire {

using Bytes = std::vector<uint8_t>;

// Raw deflate without a header, as whole messages are compressed.
inline Bytes rawDeflate(const void* data, size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes output(deflateBound(&stream, size));
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}
inline Bytes rawDeflate(const Bytes& input) { return rawDeflate(input.data(), input.size()); }
inline Bytes rawDeflate(const std::string& input) { return rawDeflate(input.data(), input.size()); }

// The encrypted part of a frame below client version 1405: inner length, payload and fill.
inline Bytes encryptedBody(const void* payload, size_t size, const xtea::Key& key)
{
    Bytes body{ uint8_t(size), uint8_t(size >> 8) };
    body.insert(body.end(), static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
    body.resize((body.size() + 7) / 8 * 8, 0);
    xtea::encrypt(body.data(), body.size(), key);
    return body;
}

// Size, then the 4-byte field, then the body.
inline Bytes framed(uint32_t field, const Bytes& body)
{
    const size_t size = 4 + body.size();
    if (size > 0xFFFF)
        throw std::runtime_error("frame too large");
    // Sized once and filled in place: growing a six-byte vector by insert makes GCC 12 warn of a
    // copy past its end that cannot happen.
    Bytes frame(6 + body.size());
    const uint8_t head[6] = { uint8_t(size), uint8_t(size >> 8), uint8_t(field), uint8_t(field >> 8), uint8_t(field >> 16), uint8_t(field >> 24) };
    std::copy(std::begin(head), std::end(head), frame.begin());
    std::copy(body.begin(), body.end(), frame.begin() + 6);
    return frame;
}

// The wire form below client version 1405: size, sequence number with the compressed bit, then
// the encrypted inner length, payload and fill.
inline Bytes frameOf(const Bytes& compressed, const xtea::Key& key)
{
    return framed(0x80000000u, encryptedBody(compressed.data(), compressed.size(), key));
}

// A server of a checksumming version (1098): size, Adler-32 of the rest, then the payload,
// encrypted once the login has handed over a key; nothing is compressed.
inline Bytes checksumFrameOf(const void* payload, size_t size, const xtea::Key* key)
{
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const Bytes body = key ? encryptedBody(payload, size, *key) : Bytes(bytes, bytes + size);
    return framed(static_cast<uint32_t>(adler32(1, body.data(), static_cast<uInt>(body.size()))), body);
}
inline Bytes checksumFrameOf(const std::string& payload, const xtea::Key* key) { return checksumFrameOf(payload.data(), payload.size(), key); }

}
