/*
 * Builds whole frames the way the peer would send them, so the code under test is compared with a
 * second implementation. A payload is padded, encrypted when a key is given, prefixed with a
 * checksum or sequence number, and finally with its size. The order matters, since the checksum
 * covers the encrypted bytes and the size covers the field. Compression is separate: callers
 * deflate the payload first and only set the flag in the frame options.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

// The test peer's own framing, written from the frame tables and independent of the code
// under test: XTEA cycle by cycle over the whole buffer, Adler-32 from zlib, raw deflate from
// Python's zlib.
namespace peerframing {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint32_t, 4>;

inline std::string hex(const Bytes& bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    return text;
}

// Reads digit pairs; an odd last digit is dropped, and a pair that does not start with a hex digit
// makes std::stoi throw.
inline Bytes unhex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void putU16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Little-endian. The top byte is widened to unsigned before the shift, because as an int a value
// of 0x80 or more would reach the sign bit. Needs four bytes from i on.
inline uint32_t wordAt(const Bytes& b, size_t i) { return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24; }

inline void setWord(Bytes& b, size_t i, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[i + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Cycle-major over every block, as the wire format is described.
inline void xteaEncrypt(Bytes& data, const Key& k)
{
    // Both halves of a cycle use their own sum: y takes the one before the step, z the one after
    // it. Bytes behind the last full block of 8 stay unencrypted, so callers pad first.
    uint32_t sum = 0;
    for (int cycle = 0; cycle < 32; ++cycle) {
        const uint32_t next = sum + 0x9E3779B9;
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            uint32_t y = wordAt(data, i), z = wordAt(data, i + 4);
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3]);
            z += (((y << 4) ^ (y >> 5)) + y) ^ (next + k[(next >> 11) & 3]);
            setWord(data, i, y);
            setWord(data, i + 4, z);
        }
        sum = next;
    }
}

inline void xteaDecrypt(Bytes& data, const Key& k)
{
    // The sum after 32 encryption steps, 32 * 0x9E3779B9 modulo 2^32. Decryption runs the schedule
    // backwards from there and undoes z before y.
    uint32_t sum = 0xC6EF3720;
    for (int cycle = 0; cycle < 32; ++cycle) {
        const uint32_t prev = sum - 0x9E3779B9;
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            uint32_t y = wordAt(data, i), z = wordAt(data, i + 4);
            z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3]);
            y -= (((z << 4) ^ (z >> 5)) + z) ^ (prev + k[prev & 3]);
            setWord(data, i, y);
            setWord(data, i + 4, z);
        }
        sum = prev;
    }
}

// Starts from 1, the initial value of Adler-32, so an empty buffer gives 1.
inline uint32_t adler(const Bytes& b) { return adler32(1, b.data(), static_cast<uInt>(b.size())); }

enum class Field
{
    None,
    Checksum,
    Sequence,
};

struct FrameOptions
{
    bool blocks{ false }; // client version 1405 and above
    Field field{ Field::None };
    uint32_t sequence{ 0 };
    bool compressed{ false }; // bit 31 of the sequence number
    // Borrowed and may be null, which leaves the body in plain text.
    const Key* xtea{ nullptr };
};

inline Bytes buildFrame(const Bytes& payload, const FrameOptions& o)
{
    Bytes body;
    if (o.blocks) {
        // Makes the count byte, payload and padding a multiple of 8: a payload of 10 gets 5 bytes
        // (1 + 10 + 5 = 16), one of 7 gets none.
        const uint8_t padding = static_cast<uint8_t>(7 - payload.size() % 8);
        body.push_back(padding);
        body.insert(body.end(), payload.begin(), payload.end());
        body.insert(body.end(), padding, 0);
    } else if (o.xtea) {
        // The inner length lets the receiver drop the padding: a payload of 10 becomes 12 bytes
        // with it and is filled up to 16.
        putU16(body, static_cast<uint16_t>(payload.size()));
        body.insert(body.end(), payload.begin(), payload.end());
        while (body.size() % 8 != 0)
            body.push_back(0);
    } else {
        body = payload;
    }
    if (o.xtea)
        xteaEncrypt(body, *o.xtea);

    Bytes field;
    // The field stays empty for Field::None; the compressed flag has an effect only with a
    // sequence number.
    if (o.field == Field::Sequence)
        putU32(field, o.sequence | (o.compressed ? 0x80000000u : 0u));
    else if (o.field == Field::Checksum)
        putU32(field, adler(body));

    Bytes frame;
    const size_t behindSize = field.size() + body.size();
    // With blocks the size counts units of 8 bytes and leaves out the 4-byte field: 4 + 16 bytes
    // give 2. Such frames therefore need a checksum or a sequence number. Otherwise it counts all
    // bytes that follow.
    putU16(frame, static_cast<uint16_t>(o.blocks ? (behindSize - 4) / 8 : behindSize));
    frame.insert(frame.end(), field.begin(), field.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Raw deflate by Python's zlib: each text as a whole stream (Z_FINISH), or all of them as one
// stream cut at a sync flush after each. Empty on failure.
inline std::vector<Bytes> pythonDeflate(const std::vector<Bytes>& chunks, bool streaming)
{
    std::string command = "/usr/bin/python3 -c \"import sys,zlib\n"
                          "s=sys.argv[1]=='1'\n"
                          "c=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
                          "for h in sys.argv[2:]:\n"
                          " d=bytes.fromhex(h[1:])\n"
                          " if s: print((c.compress(d)+c.flush(zlib.Z_SYNC_FLUSH)).hex())\n"
                          " else:\n"
                          "  w=zlib.compressobj(6,zlib.DEFLATED,-15); print((w.compress(d)+w.flush()).hex())\n\"";
    command += streaming ? " 1" : " 0";
    // The leading x, which the script strips, keeps an empty chunk visible as an argument; without
    // it the shell would drop it and the results would no longer line up.
    for (const auto& chunk : chunks)
        command += " x" + hex(chunk);

    std::vector<Bytes> result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return result;
    std::string line;
    // An int, so that EOF stays distinct from every byte value.
    int c;
    while ((c = std::fgetc(pipe.get())) != EOF) {
        if (c == '\n') {
            result.push_back(unhex(line));
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // Each chunk prints one line, so a different count means the script failed part way.
    return result.size() == chunks.size() ? result : std::vector<Bytes>{};
}

} // namespace peerframing
