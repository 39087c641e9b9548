/*
 * Replays how stb_image would consume a JPEG's markers and entropy-coded bits, without producing
 * pixels, to learn whether a scan would run out of bits inside a code or use a table that was
 * never built. walk() reads segments up to the frame header, which sizes the component grids, then
 * alternates between table segments and scans until the end marker. The block methods draw bits
 * through huffDecode(), extendReceive(), getBits() and getBit(), which share one bit buffer
 * refilled by grow(). A Stop exception carries the verdict out from any depth, and Verdict::Safe
 * also covers files the decoder refuses by itself. The read position is not rewound, so an object
 * serves for one walk.
 */
#include "framework/graphics/images/jpegscanwalker.h"

#include <limits>

namespace {

// Second bytes of the two-byte markers: getMarker() has already dropped the leading 0xFF when
// these are compared.
constexpr int SOI = 0xD8;
constexpr int EOI = 0xD9;
constexpr int SOS = 0xDA;
constexpr int DNL = 0xDC;

// Other frame types are not matched here, so they reach processMarker(), which stops the walk.
bool isFrame(int marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }
bool isRestart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Entry n has the n lowest bits set. The table ends at 16, so no bit count above 16 may index it.
constexpr uint32_t BIT_MASK[17] = { 0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535 };

// Zig-zag order to row-major, with the decoder's slack for corrupt runs past the end.
// clang-format off
constexpr uint8_t DEZIGZAG[64 + 15] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
};
// clang-format on

uint32_t rotateLeft(uint32_t value, int bits) { return bits == 0 ? value : (value << bits) | (value >> (32 - bits)); }

// The index is a row-major position taken from DEZIGZAG. Its tail repeats 63, so a run past the
// end of the block still shifts by less than 64.
void setNonZero(uint64_t& mask, int index, bool nonZero)
{
    if (nonZero)
        mask |= uint64_t{ 1 } << index;
    else
        mask &= ~(uint64_t{ 1 } << index);
}

bool isNonZero(uint64_t mask, int index) { return (mask >> index) & 1; }

}

JpegScanWalker::Verdict JpegScanWalker::walk()
{
    try {
        if (getMarker() != SOI)
            return Verdict::Safe;
        int marker = getMarker();
        while (!isFrame(marker)) {
            processMarker(marker);
            marker = getMarker();
            // Stray bytes between segments are passed over one at a time. The end test is needed
            // because get8() keeps answering 0 past the end, which would never become a marker.
            while (marker == MARKER_NONE) {
                if (atEof())
                    return Verdict::Safe;
                marker = getMarker();
            }
        }
        m_progressive = marker == 0xC2;
        readFrameHeader();

        marker = getMarker();
        // Data that ends without an end marker still leaves this loop: getMarker() then gives
        // MARKER_NONE, and processMarker() stops on it.
        while (marker != EOI) {
            if (marker == SOS) {
                readScanHeader();
                walkScan();
                // A marker that grow() met inside the scan is still pending and goes to
                // getMarker() below. Only a scan that finished without meeting one needs the
                // search.
                if (m_marker == MARKER_NONE) {
                    // Junk after a scan is skipped up to the next 0xFF, whatever follows it.
                    while (!atEof()) {
                        if (get8() == 0xFF) {
                            m_marker = get8();
                            break;
                        }
                    }
                }
            } else if (marker == DNL) {
                // The line count is accepted only if it repeats the height from the frame header,
                // since the grids are already sized by that height.
                const int length = get16();
                const int lines = get16();
                if (length != 4 || lines != m_height)
                    return Verdict::Safe;
            } else
                processMarker(marker);
            marker = getMarker();
        }
        return Verdict::Safe;
    } catch (const Stop& stop) {
        return stop.verdict;
    }
}

// Past the end this yields 0 and leaves the position alone, so readers need no end check of their
// own but must not loop until a non-zero byte appears.
uint8_t JpegScanWalker::get8() { return m_pos < m_size ? m_data[m_pos++] : 0; }

int JpegScanWalker::get16()
{
    // The high byte is read in its own statement because C++ does not fix the order of two calls
    // within one addition.
    const int high = get8();
    return (high << 8) + get8();
}

// The position may land beyond m_size; get8() compares with less-than and so just answers 0 from
// there.
void JpegScanWalker::skip(int count)
{
    if (count < 0)
        m_pos = m_size;
    else
        m_pos += size_t(count);
}

int JpegScanWalker::getMarker()
{
    // A marker set aside by grow() or walk() comes first, and is handed out once. Its bytes are
    // already consumed, so reading on from the data would lose it.
    if (m_marker != MARKER_NONE) {
        const int marker = m_marker;
        m_marker = MARKER_NONE;
        return marker;
    }
    int marker = get8();
    if (marker != 0xFF)
        return MARKER_NONE;
    // Any number of 0xFF fill bytes may stand before the marker code.
    while (marker == 0xFF)
        marker = get8();
    return marker;
}

// Consumes one whole segment, length field included, so that the next getMarker() starts right
// behind it. Whatever the decoder would refuse ends the walk with Verdict::Safe, as no scan gets
// decoded after that.
void JpegScanWalker::processMarker(int marker)
{
    if (marker == 0xDD) {
        if (get16() != 4)
            throw Stop{ Verdict::Safe };
        m_restartInterval = get16();
        return;
    }
    if (marker == 0xDB) {
        // Quantization values are read only to move past them, since they do not affect how many
        // bits a scan uses. A table takes 1 + 64 bytes, or 1 + 128 with 16-bit entries: a length
        // of 132 leaves 130, which is two 8-bit tables.
        int left = get16() - 2;
        while (left > 0) {
            const int q = get8();
            const int precision = q >> 4;
            if ((precision != 0 && precision != 1) || (q & 15) > 3)
                throw Stop{ Verdict::Safe };
            for (int i = 0; i < 64; ++i)
                precision ? get16() : get8();
            left -= precision ? 129 : 65;
        }
        if (left != 0)
            throw Stop{ Verdict::Safe };
        return;
    }
    if (marker == 0xC4) {
        readHuffmanTables();
        return;
    }
    if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
        int length = get16();
        if (length < 2)
            throw Stop{ Verdict::Safe };
        length -= 2;
        // Both special cases end where a plain skip would, because each subtracts the bytes it has
        // read from the length before the final skip.
        if (marker == 0xE0 && length >= 5) {
            skip(5);
            length -= 5;
        } else if (marker == 0xEE && length >= 12) {
            static constexpr uint8_t ADOBE[6] = { 'A', 'd', 'o', 'b', 'e', 0 };
            bool adobe = true;
            // get8() stands left of the && so that all six bytes are consumed even after a
            // mismatch; the length is reduced by 6 either way.
            for (const uint8_t expected : ADOBE)
                adobe = (get8() == expected) && adobe;
            length -= 6;
            if (adobe) {
                skip(6);
                length -= 6;
            }
        }
        skip(length);
        return;
    }
    // No marker, or one the decoder does not know: it fails here.
    throw Stop{ Verdict::Safe };
}

void JpegScanWalker::readHuffmanTables()
{
    int left = get16() - 2;
    // One segment may hold several tables, each made of 1 selector byte, 16 counts and the
    // symbols. The lengths must come out at exactly zero.
    while (left > 0) {
        const int q = get8();
        const int kind = q >> 4;
        const int index = q & 15;
        if (kind > 1 || index > 3)
            throw Stop{ Verdict::Safe };
        int counts[16];
        int symbols = 0;
        for (int& count : counts) {
            count = get8();
            symbols += count;
        }
        left -= 17;
        // Larger tables are refused before this walk.
        if (symbols > 256)
            throw Stop{ Verdict::Safe };
        // A later segment may redefine a slot between scans, and the following scans then use the
        // new table.
        Huffman& table = kind == 0 ? m_dc[index] : m_ac[index];
        if (!buildHuffman(table, counts))
            throw Stop{ Verdict::Safe };
        // The order matters: buildFastAc() reads both the lookup filled by buildHuffman() and
        // these values.
        for (int i = 0; i < symbols; ++i)
            table.values[size_t(i)] = get8();
        if (kind != 0)
            buildFastAc(table);
        table.defined = true;
        left -= symbols;
    }
    if (left != 0)
        throw Stop{ Verdict::Safe };
}

// Assigns canonical codes: symbols are numbered by rising code length, and codes count upwards,
// doubling at each new length. It returns false if the counts ask for more codes than a length can
// hold.
bool JpegScanWalker::buildHuffman(Huffman& table, const int* counts)
{
    int k = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < counts[i]; ++j)
            table.size[size_t(k++)] = uint8_t(i + 1);
    // The zero size ends the list and stops the inner loop below after the last symbol; with 256
    // symbols it is written at index 256.
    table.size[size_t(k)] = 0;

    uint32_t code = 0;
    k = 0;
    int length = 1;
    for (; length <= 16; ++length) {
        // Adding delta to a code of this length gives its symbol index. With one 2-bit code and
        // five 3-bit codes, the 3-bit codes start at 2 while their symbols start at 1, so delta is
        // -1 and code 4 means symbol 3.
        table.delta[size_t(length)] = int(uint32_t(k) - code);
        if (table.size[size_t(k)] == length) {
            while (table.size[size_t(k)] == length)
                table.code[size_t(k++)] = uint16_t(code++);
            // The last code given out must fit its length: three 1-bit codes would end at code 2,
            // which needs two bits.
            if (code - 1 >= (1u << length))
                return false;
        }
        // One past the last code of this length, aligned to 16 bits, so huffDecode() can compare
        // it directly with the top 16 bits of the buffer.
        table.maxcode[size_t(length)] = code << (16 - length);
        code <<= 1;
    }
    // The length is 17 here. No 16-bit value reaches this bound, so the search in huffDecode() is
    // sure to end.
    table.maxcode[size_t(length)] = 0xFFFFFFFF;

    // 255 marks a prefix that has no short code. Each short code fills every entry that begins
    // with it, whatever the remaining bits are.
    table.fast.fill(255);
    for (int i = 0; i < k; ++i) {
        const int bits = table.size[size_t(i)];
        if (bits <= FAST_BITS) {
            const int first = table.code[size_t(i)] << (FAST_BITS - bits);
            for (int j = 0; j < (1 << (FAST_BITS - bits)); ++j)
                table.fast[size_t(first + j)] = uint8_t(i);
        }
    }
    return true;
}

// Precomputes the AC codes whose code and magnitude bits both fit in the lookup window, so one
// table read replaces huffDecode() plus extendReceive(). An entry of 0 means there is no such
// shortcut.
void JpegScanWalker::buildFastAc(Huffman& table)
{
    for (int i = 0; i < (1 << FAST_BITS); ++i) {
        const uint8_t fast = table.fast[size_t(i)];
        table.fastAc[size_t(i)] = 0;
        if (fast == 255)
            continue;
        const int rs = table.values[fast];
        const int run = (rs >> 4) & 15;
        const int magnitudeBits = rs & 15;
        const int length = table.size[fast];
        if (magnitudeBits && length + magnitudeBits <= FAST_BITS) {
            // Drops the code from the front of the window and keeps the magnitude bits behind it.
            // A leading 0 bit means a negative value: for two bits, 00, 01, 10 and 11 give -3, -2,
            // 2 and 3.
            int k = ((i << length) & ((1 << FAST_BITS) - 1)) >> (FAST_BITS - magnitudeBits);
            if (k < (1 << (magnitudeBits - 1)))
                k += 1 - (1 << magnitudeBits);
            // The value must fit in the upper byte of the 16-bit entry, above four bits of run and
            // four bits of total length. The value -3 after a run of 2, using 6 bits in all, packs
            // to -768 + 32 + 6 = -730.
            if (k >= -128 && k <= 127)
                table.fastAc[size_t(i)] = int16_t(k * 256 + run * 16 + length + magnitudeBits);
        }
    }
}

void JpegScanWalker::readFrameHeader()
{
    const int length = get16();
    // 11 is the length for a single component: 8 fixed bytes plus 3 per component, checked exactly
    // once the count is known.
    if (length < 11 || get8() != 8)
        throw Stop{ Verdict::Safe };
    m_height = get16();
    m_width = get16();
    if (m_height == 0 || m_width == 0)
        throw Stop{ Verdict::Safe };
    m_componentCount = get8();
    if (m_componentCount != 1 && m_componentCount != 3 && m_componentCount != 4)
        throw Stop{ Verdict::Safe };
    if (length != 8 + 3 * m_componentCount)
        throw Stop{ Verdict::Safe };
    for (int i = 0; i < m_componentCount; ++i) {
        Component& component = m_components[size_t(i)];
        component.id = get8();
        const int q = get8();
        component.h = q >> 4;
        component.v = q & 15;
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 || get8() > 3)
            throw Stop{ Verdict::Safe };
    }
    // Multiplied in 64 bits because two 16-bit sides alone can exceed an int.
    if (int64_t{ m_width } * m_height * m_componentCount > std::numeric_limits<int>::max())
        throw Stop{ Verdict::Safe };

    int hMax = 1, vMax = 1;
    for (int i = 0; i < m_componentCount; ++i) {
        hMax = std::max(hMax, m_components[size_t(i)].h);
        vMax = std::max(vMax, m_components[size_t(i)].v);
    }
    // Each sampling factor must divide the largest one, so factors 3 and 2 in the same direction
    // end the walk.
    for (int i = 0; i < m_componentCount; ++i)
        if (hMax % m_components[size_t(i)].h != 0 || vMax % m_components[size_t(i)].v != 0)
            throw Stop{ Verdict::Safe };
    // Sizes round up to whole MCUs. A width of 100 with hMax 2 gives 7 MCUs; a component with h =
    // 2 then has 100 samples per row but a grid row of 14 blocks, and one with h = 1 has 50
    // samples and 7 blocks.
    m_mcuX = (m_width + hMax * 8 - 1) / (hMax * 8);
    m_mcuY = (m_height + vMax * 8 - 1) / (vMax * 8);
    for (int i = 0; i < m_componentCount; ++i) {
        Component& component = m_components[size_t(i)];
        component.x = (m_width * component.h + hMax - 1) / hMax;
        component.y = (m_height * component.v + vMax - 1) / vMax;
        component.coeffW = m_mcuX * component.h;
        // Only progressive scans return to earlier blocks, and refinement must know which
        // coefficients are already non-zero, so one 64-bit mask is kept per block.
        if (m_progressive)
            component.nonZero.assign(size_t(component.coeffW) * size_t(m_mcuY * component.v), 0);
    }
}

void JpegScanWalker::readScanHeader()
{
    const int length = get16();
    m_scanCount = get8();
    if (m_scanCount < 1 || m_scanCount > 4 || m_scanCount > m_componentCount || length != 6 + 2 * m_scanCount)
        throw Stop{ Verdict::Safe };
    for (int i = 0; i < m_scanCount; ++i) {
        const int id = get8();
        const int q = get8();
        int which = 0;
        // The first component with a matching id is taken. The order in the scan header, kept in
        // m_order, decides the order of blocks within an MCU.
        while (which < m_componentCount && m_components[size_t(which)].id != id)
            ++which;
        if (which == m_componentCount)
            throw Stop{ Verdict::Safe };
        Component& component = m_components[size_t(which)];
        // Only the range of the table numbers is checked here. Whether the table exists is tested
        // by table() when a block asks for it.
        component.dcTable = q >> 4;
        component.acTable = q & 15;
        if (component.dcTable > 3 || component.acTable > 3)
            throw Stop{ Verdict::Safe };
        m_order[size_t(i)] = which;
    }
    m_specStart = get8();
    m_specEnd = get8();
    const int approximation = get8();
    m_succHigh = approximation >> 4;
    m_succLow = approximation & 15;
    if (m_progressive) {
        if (m_specStart > 63 || m_specEnd > 63 || m_specStart > m_specEnd || m_succHigh > 13 || m_succLow > 13)
            throw Stop{ Verdict::Safe };
    } else {
        // A sequential scan covers the whole block, so the end value in the file is ignored and
        // replaced by 63.
        if (m_specStart != 0 || m_succHigh != 0 || m_succLow != 0)
            throw Stop{ Verdict::Safe };
        m_specEnd = 63;
    }
}

const JpegScanWalker::Huffman& JpegScanWalker::table(const std::array<Huffman, 4>& tables, int index) const
{
    // The decoder would read a table it never built: whatever its memory held.
    if (!tables[size_t(index)].defined)
        throw Stop{ Verdict::UndefinedTable };
    return tables[size_t(index)];
}

// Visits the blocks in the order the decoder does. Every bit read depends on those before it, so a
// block too many or too few would shift everything that follows in the scan.
void JpegScanWalker::walkScan()
{
    reset();
    bool ended = false;
    if (m_scanCount == 1) {
        // One component: its blocks in plain raster order, each block an MCU.
        Component& component = m_components[size_t(m_order[0])];
        // Counts only blocks that hold samples, while the masks are laid out in full MCU rows.
        // With 100 samples, 13 blocks are visited in a row of 14, so rows must be stepped by
        // coeffW.
        const int blocksX = (component.x + 7) >> 3;
        const int blocksY = (component.y + 7) >> 3;
        for (int j = 0; j < blocksY && !ended; ++j) {
            for (int i = 0; i < blocksX && !ended; ++i) {
                if (!m_progressive)
                    baselineBlock(component);
                else if (m_specStart == 0)
                    progressiveDcBlock(component, component.nonZero[size_t(i + j * component.coeffW)]);
                else
                    progressiveAcBlock(component, component.nonZero[size_t(i + j * component.coeffW)]);
                afterBlock(ended);
            }
        }
        return;
    }
    for (int j = 0; j < m_mcuY && !ended; ++j) {
        for (int i = 0; i < m_mcuX && !ended; ++i) {
            for (int k = 0; k < m_scanCount; ++k) {
                Component& component = m_components[size_t(m_order[size_t(k)])];
                for (int y = 0; y < component.v; ++y) {
                    for (int x = 0; x < component.h; ++x) {
                        if (!m_progressive) {
                            baselineBlock(component);
                            continue;
                        }
                        // An interleaved progressive scan can only be a DC scan: for any other
                        // range, progressiveDcBlock() stops because m_specEnd is not 0.
                        const int blockX = i * component.h + x;
                        const int blockY = j * component.v + y;
                        progressiveDcBlock(component, component.nonZero[size_t(blockX + blockY * component.coeffW)]);
                    }
                }
            }
            // The restart interval counts whole MCUs, so this runs once after all components, not
            // once per block.
            afterBlock(ended);
        }
    }
}

void JpegScanWalker::afterBlock(bool& ended)
{
    if (--m_todo > 0)
        return;
    // A marker right behind the data is noticed only when grow() reads it, so the buffer is topped
    // up before m_marker is tested.
    if (m_codeBits < 24)
        grow();
    // Anything but a restart marker ends the scan early.
    if (!isRestart(m_marker)) {
        ended = true;
        return;
    }
    // Drops the leftover bits and the restart marker, so the next interval begins at a fresh byte.
    reset();
}

void JpegScanWalker::reset()
{
    m_codeBits = 0;
    m_codeBuffer = 0;
    m_noMore = false;
    m_marker = MARKER_NONE;
    // Without a restart interval the countdown starts at the largest int. DC predictions are not
    // kept, as they do not change how many bits are read.
    m_todo = m_restartInterval ? m_restartInterval : 0x7FFFFFFF;
    m_eobRun = 0;
}

// Keeps the unread bits at the top of the 32-bit buffer and adds bytes while 24 or fewer are held.
// At a marker it returns without adding that byte, so callers must recheck m_codeBits; later calls
// append zero bytes instead of reading on.
void JpegScanWalker::grow()
{
    do {
        uint32_t byte = m_noMore ? 0 : get8();
        if (byte == 0xFF) {
            // 0xFF followed by 0 is a data byte of 0xFF. Followed by anything else it is a marker,
            // which is kept for afterBlock() or getMarker().
            int next = get8();
            while (next == 0xFF)
                next = get8();
            if (next != 0) {
                m_marker = next;
                m_noMore = true;
                return;
            }
        }
        m_codeBuffer |= byte << (24 - m_codeBits);
        m_codeBits += 8;
    } while (m_codeBits <= 24);
}

void JpegScanWalker::consume(int bits)
{
    // Here the decoder's bit count would go negative, and its next refill shift past 31.
    if (bits > m_codeBits)
        throw Stop{ Verdict::ScanOverrun };
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    m_codeBuffer = bits >= 32 ? 0 : m_codeBuffer << bits;
    m_codeBits -= bits;
}

// Returns the symbol, or -1 if no code matches or the matching code is longer than the bits held.
// Callers answer -1 with Verdict::Safe, since the decoder itself rejects the block there.
int JpegScanWalker::huffDecode(const Huffman& table)
{
    if (m_codeBits < 16)
        grow();
    const uint32_t index = (m_codeBuffer >> (32 - FAST_BITS)) & ((1 << FAST_BITS) - 1);
    const int fast = table.fast[index];
    if (fast < 255) {
        const int bits = table.size[size_t(fast)];
        if (bits > m_codeBits)
            return -1;
        consume(bits);
        return table.values[size_t(fast)];
    }
    // Codes up to FAST_BITS long were settled by the lookup, so the search starts one bit longer
    // and takes the first length whose bound lies above the top bits.
    const uint32_t top = m_codeBuffer >> 16;
    int length = FAST_BITS + 1;
    while (top >= table.maxcode[size_t(length)])
        ++length;
    // 17 is the sentinel length, and it must be ruled out before BIT_MASK and delta are indexed.
    if (length == 17 || length > m_codeBits)
        return -1;
    const int symbol = int((m_codeBuffer >> (32 - length)) & BIT_MASK[length]) + table.delta[size_t(length)];
    if (symbol < 0 || symbol > 255)
        throw Stop{ Verdict::ScanOverrun };
    consume(length);
    return table.values[size_t(symbol)];
}

// Reads a signed value whose first bit gives the sign: for three bits, 101 is 5 and 010 is 2 - 8 +
// 1 = -5. The buffer may still be short after grow() if a marker cut it off, hence the second
// test.
int JpegScanWalker::extendReceive(int bits)
{
    if (m_codeBits < bits)
        grow();
    if (m_codeBits < bits)
        throw Stop{ Verdict::ScanOverrun };
    const uint32_t sign = m_codeBuffer >> 31;
    // Rotating brings the wanted top bits to the bottom; the same word then supplies both the
    // value and, with those bits cleared, the remaining buffer.
    uint32_t value = rotateLeft(m_codeBuffer, bits);
    m_codeBuffer = value & ~BIT_MASK[bits];
    value &= BIT_MASK[bits];
    m_codeBits -= bits;
    return sign ? int(value) : int(value) - (1 << bits) + 1;
}

int JpegScanWalker::getBits(int bits)
{
    if (m_codeBits < bits)
        grow();
    if (m_codeBits < bits)
        throw Stop{ Verdict::ScanOverrun };
    uint32_t value = rotateLeft(m_codeBuffer, bits);
    m_codeBuffer = value & ~BIT_MASK[bits];
    value &= BIT_MASK[bits];
    m_codeBits -= bits;
    return int(value);
}

bool JpegScanWalker::getBit()
{
    if (m_codeBits < 1)
        grow();
    if (m_codeBits < 1)
        throw Stop{ Verdict::ScanOverrun };
    const uint32_t value = m_codeBuffer;
    m_codeBuffer <<= 1;
    --m_codeBits;
    // Tests the word saved before the shift, whose top bit is the one just consumed.
    return value & 0x80000000u;
}

void JpegScanWalker::baselineBlock(Component& component)
{
    const Huffman& dc = table(m_dc, component.dcTable);
    const Huffman& ac = table(m_ac, component.acTable);
    if (m_codeBits < 16)
        grow();
    const int t = huffDecode(dc);
    if (t < 0 || t > 15)
        throw Stop{ Verdict::Safe };
    if (t)
        extendReceive(t);

    // Coefficient 0 was the DC value above, so the AC part starts at 1.
    int k = 1;
    do {
        if (m_codeBits < 16)
            grow();
        const int r = ac.fastAc[(m_codeBuffer >> (32 - FAST_BITS)) & ((1 << FAST_BITS) - 1)];
        if (r) {
            // The shortcut already includes the magnitude bits, so only the run, the bit count and
            // the coefficient itself are accounted for. The continue still goes through the loop's
            // k < 64 test.
            k += (r >> 4) & 15;
            consume(r & 15);
            ++k;
            continue;
        }
        const int rs = huffDecode(ac);
        if (rs < 0)
            throw Stop{ Verdict::Safe };
        const int s = rs & 15;
        if (s == 0) {
            // With size 0, only 0xF0 carries on, skipping 16 zeros; any other run ends the block.
            // A symbol of 0x23 skips 2 zeros, reads 3 bits and takes k from 1 to 4.
            if (rs != 0xF0)
                break;
            k += 16;
        } else {
            k += rs >> 4;
            extendReceive(s);
            ++k;
        }
    } while (k < 64);
}

void JpegScanWalker::progressiveDcBlock(Component& component, uint64_t& nonZero)
{
    if (m_specEnd != 0)
        throw Stop{ Verdict::Safe };
    if (m_succHigh == 0) {
        const Huffman& dc = table(m_dc, component.dcTable);
        if (m_codeBits < 16)
            grow();
        // The first DC scan clears the whole block.
        nonZero = 0;
        const int t = huffDecode(dc);
        if (t < 0 || t > 15)
            throw Stop{ Verdict::Safe };
        if (t)
            extendReceive(t);
    } else {
        // DC refinement is one raw bit per block, so it needs no Huffman table and leaves the mask
        // unchanged.
        if (m_codeBits < 16)
            grow();
        getBit();
    }
}

void JpegScanWalker::progressiveAcBlock(Component& component, uint64_t& nonZero)
{
    const Huffman& ac = table(m_ac, component.acTable);
    if (m_succHigh == 0) {
        // Blocks covered by an earlier end-of-band run take no bits at all in a first scan.
        if (m_eobRun) {
            --m_eobRun;
            return;
        }
        int k = m_specStart;
        do {
            if (m_codeBits < 16)
                grow();
            const int r = ac.fastAc[(m_codeBuffer >> (32 - FAST_BITS)) & ((1 << FAST_BITS) - 1)];
            if (r) {
                k += (r >> 4) & 15;
                consume(r & 15);
                setNonZero(nonZero, DEZIGZAG[k++], int16_t((r >> 8) * (1 << m_succLow)) != 0);
                continue;
            }
            const int rs = huffDecode(ac);
            if (rs < 0)
                throw Stop{ Verdict::Safe };
            const int s = rs & 15;
            const int run = rs >> 4;
            if (s == 0) {
                if (run < 15) {
                    // The run includes the current block, which is why one is taken off. A run of
                    // 2 with extra bits 11 means 4 + 3 = 7 blocks: this one and 6 more.
                    m_eobRun = 1 << run;
                    if (run)
                        m_eobRun += getBits(run);
                    --m_eobRun;
                    break;
                }
                k += 16;
            } else {
                k += run;
                const int value = extendReceive(s);
                // The mask follows the 16-bit value after scaling, not the one read: 8 with
                // m_succLow 13 becomes 65536, which wraps to 0 and counts as zero. k is at most 63
                // + 15 = 78 here, the last index of DEZIGZAG.
                setNonZero(nonZero, DEZIGZAG[k++], int16_t(value * (1 << m_succLow)) != 0);
            }
        } while (k <= m_specEnd);
        return;
    }

    // Refinement: a correction bit for every coefficient that is already non-zero.
    if (m_eobRun) {
        // Even in a block without new coefficients, each one already non-zero in the band has a
        // correction bit that must be consumed.
        --m_eobRun;
        for (int k = m_specStart; k <= m_specEnd; ++k)
            if (isNonZero(nonZero, DEZIGZAG[k]))
                getBit();
        return;
    }
    int k = m_specStart;
    do {
        const int rs = huffDecode(ac);
        if (rs < 0)
            throw Stop{ Verdict::Safe };
        int s = rs & 15;
        int run = rs >> 4;
        if (s == 0) {
            if (run < 15) {
                m_eobRun = (1 << run) - 1;
                if (run)
                    m_eobRun += getBits(run);
                // The band has at most 63 coefficients, so a run of 64 cannot reach 0. The loop
                // below thus passes the rest of the band, reading only correction bits.
                run = 64;
            }
        } else {
            if (s != 1)
                throw Stop{ Verdict::Safe };
            // The sign of the new coefficient comes before the correction bits of those it skips.
            // Its value is not needed, as either sign makes the coefficient non-zero.
            getBit();
        }
        while (k <= m_specEnd) {
            const int index = DEZIGZAG[k++];
            if (isNonZero(nonZero, index)) {
                getBit();
            } else {
                // The run counts only coefficients that are still zero. For 0xF0, 15 are passed
                // and the sixteenth ends here with s = 0, so it stays zero.
                if (run == 0) {
                    setNonZero(nonZero, index, s != 0);
                    break;
                }
                --run;
            }
        }
    } while (k <= m_specEnd);
}
