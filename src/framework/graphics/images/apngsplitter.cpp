/*
 * Walks a PNG byte buffer chunk by chunk and sorts its contents into frames that can later be
 * written out as separate PNG streams. The constructor runs parse once, which fills the header,
 * the palette chunks, the animation settings and the frame list, or throws. Frame 0 exists from
 * the start and collects the IDAT pieces; each later frame begins with an fcTL chunk and collects
 * the fdAT pieces that follow. Compressed data is not copied during parsing: the frames hold
 * pointers into the caller's buffer, and buildFramePng reads through them afterwards.
 */
#include "framework/graphics/images/apngsplitter.h"

#include <cstring>

#include <zlib.h>

#include "framework/graphics/images/apng.h"

namespace {

constexpr uint8_t SIGNATURE[8] = { 137, 80, 78, 71, 13, 10, 26, 10 };
constexpr uint32_t MAX_CHUNK_LENGTH = 0x7fffffff;

// Packs the four letters big-endian, so a type compares directly with what readU32 takes from the
// file: "IHDR" becomes 0x49484452.
constexpr uint32_t chunkType(const char (&name)[5])
{
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

constexpr uint32_t IHDR = chunkType("IHDR");
constexpr uint32_t PLTE = chunkType("PLTE");
constexpr uint32_t TRNS = chunkType("tRNS");
constexpr uint32_t IDAT = chunkType("IDAT");
constexpr uint32_t IEND = chunkType("IEND");
constexpr uint32_t ACTL = chunkType("acTL");
constexpr uint32_t FCTL = chunkType("fcTL");
constexpr uint32_t FDAT = chunkType("fdAT");

uint32_t readU32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t readU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

void appendU32(std::string& out, uint32_t value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

// Used in error messages only; bytes outside printable ASCII become '?', so a corrupt type cannot
// put control characters in the text.
std::string typeName(uint32_t type)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(type >> shift);
        name += (c >= 32 && c < 127) ? c : '?';
    }
    return name;
}

// Writes length, type, payload and CRC. The CRC covers type and payload but not the length field.
void appendChunk(std::string& out, uint32_t type, const uint8_t* data, uint32_t length)
{
    uint8_t typeBytes[4] = { uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type) };
    appendU32(out, length);
    out.append(reinterpret_cast<const char*>(typeBytes), 4);
    if (length > 0)
        out.append(reinterpret_cast<const char*>(data), length);
    uLong crc = crc32(0, typeBytes, 4);
    // An empty chunk such as IEND comes with a null pointer, and zlib's crc32 answers null with
    // its initial value, which would discard the CRC of the type.
    if (length > 0)
        crc = crc32(crc, data, length);
    appendU32(out, uint32_t(crc));
}

// Expects the full 26-byte payload, which parse checks first. The fields start at offset 4 because
// the first four bytes are the sequence number, also checked by parse.
ApngFrameControl readFrameControl(const uint8_t* p)
{
    ApngFrameControl control;
    control.width = readU32(p + 4);
    control.height = readU32(p + 8);
    control.x = readU32(p + 12);
    control.y = readU32(p + 16);
    control.delayNum = readU16(p + 20);
    control.delayDen = readU16(p + 22);
    control.dispose = p[24];
    control.blend = p[25];
    if (control.dispose > ApngFrameControl::DisposePrevious || control.blend > ApngFrameControl::BlendOver)
        throw PngError("fcTL: invalid dispose or blend operation");
    return control;
}

}

ApngSplitter::ApngSplitter(const uint8_t* data, size_t size) { parse(data, size); }

void ApngSplitter::parse(const uint8_t* data, size_t size)
{
    if (size < sizeof(SIGNATURE) || std::memcmp(data, SIGNATURE, sizeof(SIGNATURE)) != 0)
        throw PngError("Not a PNG file");

    // The default image gets its slot before any chunk is read, so front() is valid for an fcTL
    // that precedes the first IDAT.
    m_frames.emplace_back();
    bool seenData = false;   // an IDAT was read
    bool dataClosed = false; // a chunk other than IDAT followed the IDAT run
    uint32_t nextSequence = 0;
    size_t pos = sizeof(SIGNATURE);

    for (;;) {
        // A chunk needs 8 bytes for length and type. Running out here means that the data ended
        // without IEND, since the loop leaves at IEND and ignores what follows it.
        if (size - pos < 8)
            throw PngError("png reader failure");
        const uint32_t length = readU32(data + pos);
        const uint32_t type = readU32(data + pos + 4);
        if (length > MAX_CHUNK_LENGTH)
            throw PngError("PNG unsigned integer out of range");
        // The payload and its 4-byte CRC must fit in the rest of the buffer. This keeps pos at or
        // below size, so the unsigned size - pos cannot wrap on the next round.
        if (size - pos - 8 < uint64_t(length) + 4)
            throw PngError("png reader failure");
        const uint8_t* payload = data + pos + 8;
        uLong crc = crc32(crc32(0, data + pos + 4, 4), payload, length);
        if (uint32_t(crc) != readU32(payload + length))
            throw PngError("{}: CRC error", typeName(type));
        // The position moves on before the chunk is handled, so the continue statements below
        // simply skip to the next chunk.
        pos += size_t(length) + 12;

        if (m_header.empty() && type != IHDR)
            throw PngError("Missing IHDR before {}", typeName(type));
        // Any other chunk ends the IDAT run, even one that is otherwise ignored; a later IDAT is
        // then an error.
        if (seenData && type != IDAT)
            dataClosed = true;

        if (type == IHDR) {
            if (!m_header.empty())
                throw PngError("IHDR: out of place");
            if (length != 13)
                throw PngError("IHDR: invalid length");
            m_header.assign(payload, payload + length);
            m_width = readU32(payload);
            m_height = readU32(payload + 4);
        } else if (type == PLTE || type == TRNS) {
            // The chunks are stored complete with length and CRC, in file order, so each rebuilt
            // frame can take them over in one copy.
            if (!seenData)
                appendChunk(m_palette, type, payload, length);
        } else if (type == ACTL) {
            // Only a well-formed acTL ahead of the image data counts. Once one has been accepted,
            // later ones are ignored.
            if (seenData || m_animated || length != 8)
                continue;
            const uint32_t frames = readU32(payload);
            const uint32_t plays = readU32(payload + 4);
            // Like libpng's APNG reader: an unusable acTL leaves a still image.
            if (frames == 0 || frames > MAX_CHUNK_LENGTH || plays > MAX_CHUNK_LENGTH)
                continue;
            m_animated = true;
            m_animationFrames = frames;
            m_plays = plays;
        } else if (type == FCTL || type == FDAT) {
            // Without an accepted acTL the image is still, and its fcTL and fdAT chunks are
            // skipped before their lengths or sequence numbers are checked.
            if (!m_animated)
                continue;
            if (length < 4 || (type == FCTL && length != 26))
                throw PngError("{}: invalid length", typeName(type));
            // Both chunk types share one counter starting at 0, for example fcTL 0, IDAT, fcTL 1,
            // fdAT 2, fdAT 3, fcTL 4. A gap or a repeat is an error.
            if (readU32(payload) != nextSequence)
                throw PngError("{}: out-of-order sequence number", typeName(type));
            ++nextSequence;
            if (type == FCTL) {
                Frame* frame = nullptr;
                // An fcTL before the first IDAT makes the default image part of the animation, and
                // there can be only one. After image data, each fcTL opens a new frame.
                if (!seenData) {
                    if (m_frames.front().hasControl)
                        throw PngError("fcTL: duplicate control of the default image");
                    frame = &m_frames.front();
                } else
                    frame = &m_frames.emplace_back();
                frame->hasControl = true;
                frame->control = readFrameControl(payload);
            } else {
                // A second frame exists only after an fcTL that followed the IDAT data, so fdAT
                // can never be added to the default image.
                if (m_frames.size() < 2)
                    throw PngError("fdAT: missing fcTL");
                // The sequence number is dropped, leaving the same kind of bytes an IDAT holds;
                // the length check above keeps length - 4 from wrapping.
                m_frames.back().data.emplace_back(payload + 4, length - 4);
            }
        } else if (type == IDAT) {
            if (dataClosed)
                throw PngError("IDAT: out of place");
            seenData = true;
            m_frames.front().data.emplace_back(payload, length);
        } else if (type == IEND)
            break;
    }

    if (!seenData)
        throw PngError("Not enough image data");
}

std::string ApngSplitter::buildFramePng(size_t index, uint32_t width, uint32_t height) const
{
    // An index past the last frame throws std::out_of_range, not PngError.
    const Frame& frame = m_frames.at(index);
    size_t dataSize = 0;
    for (const auto& piece : frame.data)
        dataSize += piece.second + 12;

    std::string out;
    // 25 is the IHDR chunk, 13 bytes of payload plus 12 of framing; the last 12 are the empty
    // IEND.
    out.reserve(sizeof(SIGNATURE) + 25 + m_palette.size() + dataSize + 12);
    out.append(reinterpret_cast<const char*>(SIGNATURE), sizeof(SIGNATURE));

    std::vector<uint8_t> header = m_header;
    // Only the first eight header bytes change, big-endian: a width of 300 becomes 0, 0, 1, 44.
    // The remaining five, such as bit depth and color type, apply to every frame.
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(width >> (24 - 8 * i));
        header[4 + i] = uint8_t(height >> (24 - 8 * i));
    }
    appendChunk(out, IHDR, header.data(), uint32_t(header.size()));
    out += m_palette;
    for (const auto& [data, length] : frame.data)
        appendChunk(out, IDAT, data, length);
    appendChunk(out, IEND, nullptr, 0);
    return out;
}
