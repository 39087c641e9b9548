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

// The wire form below client version 1405: size, sequence number with the compressed bit, then
// the encrypted inner length, payload and fill.
inline Bytes frameOf(const Bytes& compressed, const xtea::Key& key)
{
    Bytes body{ uint8_t(compressed.size()), uint8_t(compressed.size() >> 8) };
    body.insert(body.end(), compressed.begin(), compressed.end());
    body.resize((body.size() + 7) / 8 * 8, 0);
    xtea::encrypt(body.data(), body.size(), key);
    const size_t size = 4 + body.size();
    Bytes frame(6 + body.size(), 0);
    frame[0] = uint8_t(size);
    frame[1] = uint8_t(size >> 8);
    frame[5] = 0x80;
    std::copy(body.begin(), body.end(), frame.begin() + 6);
    return frame;
}

}
