/*
 * Builds PNG byte streams in memory, framing each piece with its length, type and checksum and
 * appending it to one string that the writer holds until the end. The writer does not check the
 * order of calls, so the caller decides whether the stream is valid: actl comes before idat, and
 * each fctl right before the image data it describes. Frame controls and later frame data draw
 * from one running sequence number. The functions at the end run the usual call orders for an
 * animation and a still image.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

// Test helper: writes PNG and APNG streams chunk by chunk, so that tests can build exactly the
// frame layouts, operations and defects they need (real files come from Debian and apngasm).
namespace pngcraft {

// PNG integers are big-endian: 0x01020304 is appended as the bytes 01 02 03 04, whatever the byte
// order of the machine.
inline void putU32(std::string& out, uint32_t v)
{
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

inline void putU16(std::string& out, uint16_t v)
{
    out += char(v >> 8);
    out += char(v);
}

inline void chunk(std::string& out, const char* type, const std::string& body)
{
    // The length counts the body only, while the checksum below covers the four type bytes as
    // well.
    putU32(out, uint32_t(body.size()));
    const size_t crcStart = out.size();
    out.append(type, 4);
    out += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + crcStart), uInt(body.size() + 4));
    putU32(out, uint32_t(crc));
}

// Filter byte 0 before every row of width * 4 RGBA bytes, then zlib; rows missing from
// `rgba` are left out (a truncated frame).
inline std::string compressRgba(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
{
    std::string raw;
    // With width 2, height 3 and 20 bytes of pixels, rows 0 and 1 need 8 and 16 bytes and are
    // written; row 2 would need 24 and ends the loop.
    for (uint32_t y = 0; y < height && rgba.size() >= size_t(y + 1) * width * 4; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgba.data()) + size_t(y) * width * 4, size_t(width) * 4);
    }
    // compressBound gives an upper limit for the buffer; compress then stores the real length in
    // size, and the resize drops the unused tail.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < width * height; ++i)
        px.insert(px.end(), { r, g, b, a });
    return px;
}

struct Frame
{
    uint32_t width, height, x, y;
    std::vector<uint8_t> rgba;
    // The delay is a fraction of a second, so the defaults show a frame for a tenth of a second.
    uint16_t delayNum{ 1 }, delayDen{ 10 };
    uint8_t dispose{ 0 }, blend{ 0 };
};

class Writer
{
public:
    Writer(uint32_t width, uint32_t height)
    {
        m_out = std::string("\x89PNG\r\n\x1a\n", 8);
        std::string ihdr;
        putU32(ihdr, width);
        putU32(ihdr, height);
        ihdr += char(8); // bit depth
        ihdr += char(6); // RGBA
        // Compression, filter and interlace method, all 0: without interlacing the rows follow
        // each other once, top to bottom, as compressRgba writes them.
        ihdr += std::string(3, '\0');
        chunk(m_out, "IHDR", ihdr);
    }

    void actl(uint32_t frames, uint32_t plays)
    {
        std::string body;
        putU32(body, frames);
        putU32(body, plays);
        chunk(m_out, "acTL", body);
    }

    void fctl(const Frame& f)
    {
        std::string body;
        putU32(body, m_sequence++);
        putU32(body, f.width);
        putU32(body, f.height);
        putU32(body, f.x);
        putU32(body, f.y);
        putU16(body, f.delayNum);
        putU16(body, f.delayDen);
        body += char(f.dispose);
        body += char(f.blend);
        chunk(m_out, "fcTL", body);
    }

    void idat(const Frame& f) { chunk(m_out, "IDAT", compressRgba(f.rgba, f.width, f.height)); }

    void fdat(const Frame& f)
    {
        std::string body;
        // The sequence number is part of the chunk body, so the length and the checksum include
        // it; IDAT has none.
        putU32(body, m_sequence++);
        body += compressRgba(f.rgba, f.width, f.height);
        chunk(m_out, "fdAT", body);
    }

    std::string finish()
    {
        chunk(m_out, "IEND", "");
        return m_out;
    }

    // Leaves a gap in the numbering, for a stream whose next fcTL or fdAT is out of sequence.
    void skipSequenceNumber() { ++m_sequence; }

private:
    std::string m_out;
    uint32_t m_sequence{ 0 };
};

// An APNG: the default image (shown as frame 0 unless hidden) then the further frames.
inline std::string animation(uint32_t width, uint32_t height, const Frame& defaultImage, bool hidden,
    const std::vector<Frame>& frames, uint32_t plays = 0)
{
    Writer w(width, height);
    // Two further frames give a count of 3 when the default image is shown and 2 when it is
    // hidden.
    w.actl(uint32_t(frames.size()) + (hidden ? 0 : 1), plays);
    // A default image without an fcTL before its IDAT is not part of the animation.
    if (!hidden)
        w.fctl(defaultImage);
    w.idat(defaultImage);
    for (const Frame& f : frames) {
        w.fctl(f);
        w.fdat(f);
    }
    return w.finish();
}

inline std::string still(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    Writer w(width, height);
    // idat takes only the pixels and the size from the frame, so the offsets and the defaulted
    // delay never reach the stream.
    w.idat(Frame{ width, height, 0, 0, rgba });
    return w.finish();
}

}
