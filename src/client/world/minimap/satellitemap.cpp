/*
 * Turns a folder of compressed map pictures into textures in two stages: file names are indexed
 * first, pictures are decoded one by one later. scanFolder lists the folder once, loadFloors
 * copies the entries of the wanted floors into a chunk map and a list of keys per floor and level,
 * and loadChunk passes a file through decompressLzma and decodeBmp. Map and list of a kind are
 * filled together, so a key from getChunkList is found by getChunk. The remembered folder name
 * decides whether loadFloors scans again.
 */
#include "client/world/minimap/satellitemap.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>

#include <lzma.h>

#include "framework/core/logger.h"
#include "framework/core/size.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/resources/resourcemanager.h"

SatelliteMap g_satelliteMap;

namespace {

constexpr std::string_view CHUNK_EXTENSION = ".bmp.lzma";
constexpr int FLOOR_COUNT = 16;
constexpr int LEVELS[] = { 16, 32, 64 };
// Bytes before the LZMA stream that the chunk format reserves for itself.
constexpr size_t LZMA_HEADER_OFFSET = 32;
// A .lzma header has five bytes of coder settings and dictionary size, then eight bytes for the
// unpacked size.
constexpr size_t LZMA_PROPERTIES_SIZE = 5;
constexpr size_t LZMA_SIZE_FIELD = 8;
constexpr uint64_t LZMA_MEMORY_LIMIT = 67108864;
// 512 x 512 pixels of four bytes make 1048576, which leaves 2048 bytes for the headers.
constexpr size_t LZMA_INITIAL_OUTPUT = 1050624;
constexpr size_t LZMA_OUTPUT_STEP = 65536;
// The decoder's 64 MiB plus room for a BMP header: a corrupt file cannot exhaust memory. A
// 512 x 512 chunk needs only the initial capacity.
constexpr size_t LZMA_OUTPUT_LIMIT = 67108864 + 2048;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
// 4096 x 4096 pixels of four bytes are 67108864 bytes, so the largest picture still fits the
// output limit.
constexpr int MAX_BMP_SIDE = 4096;

bool isLevel(int lod) { return std::ranges::find(LEVELS, lod) != std::end(LEVELS); }

// Little-endian, whatever the host's byte order. The uint8_t casts keep bytes from 0x80 up from
// being sign-extended. Nothing checks the offset: the caller must know that the bytes exist.
uint16_t readU16(std::string_view data, size_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(data[offset]) | static_cast<uint8_t>(data[offset + 1]) << 8);
}

uint32_t readU32(std::string_view data, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(data[offset + i])) << (8 * i);
    return value;
}

// One colour channel of a 32-bit pixel. Mask 0x00FF0000 has shift 16, so the pixel 0x80402010
// gives 0x40.
struct ChannelMask
{
    uint32_t mask{ 0 };
    int shift{ 0 };

    // countr_zero(0) is 32, and shifting a 32-bit value that far is undefined; a zero mask
    // therefore takes shift 0 and extracts 0.
    explicit ChannelMask(uint32_t m) :
        mask(m), shift(m != 0 ? std::countr_zero(m) : 0) { }
    uint8_t extract(uint32_t value) const { return static_cast<uint8_t>((value & mask) >> shift); }
};

} // namespace

// Each step mixes in the seed so far, so the order of the fields matters: x 3, y 5 and x 5, y 3
// normally hash differently.
size_t SatelliteMap::ChunkKeyHasher::operator()(const ChunkKey& key) const noexcept
{
    size_t seed = std::hash<int32_t>{}(key.lod);
    for (const int32_t value : { key.x, key.y, key.floor })
        seed ^= std::hash<int32_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

// clear() also forgets the folder name, which makes loadFloors list the same folder afresh.
int SatelliteMap::loadDirectory(const std::string& folder)
{
    clear();
    return loadFloors(folder, 0, FLOOR_COUNT - 1);
}

void SatelliteMap::clear()
{
    m_satelliteChunks.clear();
    m_satelliteLists.clear();
    m_minimapChunks.clear();
    m_minimapLists.clear();
    m_scannedFiles.clear();
    m_folder.clear();
}

// Reads names only and opens no chunk. The old index goes too, since its chunks hold paths of the
// previous folder. The name is kept even when nothing is found, so an empty folder is not listed
// again on each call.
void SatelliteMap::scanFolder(const std::string& folder)
{
    m_satelliteChunks.clear();
    m_satelliteLists.clear();
    m_minimapChunks.clear();
    m_minimapLists.clear();
    m_scannedFiles.clear();
    m_folder = folder;

    for (const std::string& name : g_resources.listDirectoryFiles(folder)) {
        if (name.find(CHUNK_EXTENSION) == std::string::npos)
            continue;

        char kind[16] = {};
        int lod = 0;
        int x = 0;
        int y = 0;
        int floor = 0;
        // "satellite-32-10-12-7-a.bmp.lzma" gives level 32, x 10, y 12, floor 7. The width 15
        // leaves room for the terminator in kind.
        if (std::sscanf(name.c_str(), "%15[a-z]-%d-%d-%d-%d-", kind, &lod, &x, &y, &floor) != 5)
            continue;

        const std::string_view kindName(kind);
        // Other kinds must go here, because everything that is not "satellite" is indexed as
        // minimap below.
        if ((kindName != "satellite" && kindName != "minimap") || !isLevel(lod) || floor < 0 || floor >= FLOOR_COUNT)
            continue;

        m_scannedFiles.push_back({ lod, x, y, floor, folder + "/" + name, kindName == "satellite" });
    }
    g_logger.debug("SatelliteMap: scanned {} chunk files from '{}'", m_scannedFiles.size(), folder);
}

// Both bounds are included, and calls for further floors of one folder add to the index without a
// new listing. Another folder name drops all that was indexed, textures included.
int SatelliteMap::loadFloors(const std::string& folder, int firstFloor, int lastFloor)
{
    if (folder != m_folder)
        scanFolder(folder);

    int count = 0;
    for (const ScannedFile& file : m_scannedFiles) {
        if (file.floor < firstFloor || file.floor > lastFloor)
            continue;

        ChunkMap& chunks = file.satellite ? m_satelliteChunks : m_minimapChunks;
        ChunkLists& lists = file.satellite ? m_satelliteLists : m_minimapLists;
        const ChunkKey key{ file.lod, file.x, file.y, file.floor };
        // A chunk already indexed keeps its texture, and its key is not listed twice. Of two files
        // with one key, the first scanned wins.
        if (!chunks.try_emplace(key, Chunk{ file.path, nullptr, false }).second)
            continue;
        // Floor 7 at level 32 has list 732; levels stay below 100, so no two pairs share a number.
        lists[listIndex(file.floor, file.lod)].push_back(key);
        ++count;
    }

    if (count > 0)
        g_logger.debug("SatelliteMap: indexed {} chunks (floors {}-{}) from '{}'", count, firstFloor, lastFloor, folder);
    return count;
}

// A list is created only together with its first key, so its presence is proof of a chunk.
bool SatelliteMap::hasChunksForFloor(int floor) const
{
    return std::ranges::any_of(LEVELS, [&](int lod) { return m_satelliteLists.contains(listIndex(floor, lod)); });
}

// Floor 5 asks floors 5, 6 and 7.
bool SatelliteMap::hasChunksForView(int floor) const
{
    constexpr int GROUND_FLOOR = 7;
    if (floor > GROUND_FLOOR)
        return false;
    for (int f = floor; f <= GROUND_FLOOR; ++f) {
        if (hasChunksForFloor(f))
            return true;
    }
    return false;
}

bool SatelliteMap::hasMinimapChunksForFloor(int floor) const
{
    return std::ranges::any_of(LEVELS, [&](int lod) { return m_minimapLists.contains(listIndex(floor, lod)); });
}

// A scale of 2 or more gives level 16, from 1 to below 2 level 32, and less than 1 level 64.
int SatelliteMap::lodForScale(float scale)
{
    const float tilesPerPixel = 1.0f / scale;
    if (tilesPerPixel <= 0.5f)
        return 16;
    if (tilesPerPixel <= 1.0f)
        return 32;
    return 64;
}

// Looks up without inserting: an empty list added here would make hasChunksForFloor true. Do not
// call loadFloors while walking the result, as it may append to that list.
const SatelliteMap::ChunkList& SatelliteMap::getChunkList(int floor, int lod, bool satellite) const
{
    static const ChunkList empty;
    const ChunkLists& lists = satellite ? m_satelliteLists : m_minimapLists;
    const auto it = lists.find(listIndex(floor, lod));
    return it != lists.end() ? it->second : empty;
}

// The reference survives later insertions, but not clear() or a change of folder.
SatelliteMap::Chunk& SatelliteMap::getChunk(const ChunkKey& key, bool satellite)
{
    return (satellite ? m_satelliteChunks : m_minimapChunks).at(key);
}

// Does the whole work on each call and leaves the chunk's texture and loadFailed alone; keeping
// the result or the failure is up to the caller.
TexturePtr SatelliteMap::loadChunk(const Chunk& chunk) const
{
    std::string content;
    try {
        content = g_resources.readFileContents(chunk.path);
    } catch (const std::exception& e) {
        g_logger.warning("SatelliteMap: cannot read '{}': {}", chunk.path, e.what());
        return nullptr;
    }

    const std::string bmp = decompressLzma(content);
    if (bmp.empty())
        return nullptr;

    const ImagePtr image = decodeBmp(bmp);
    if (!image)
        return nullptr;

    if (image->getWidth() != CHUNK_PIXELS || image->getHeight() != CHUNK_PIXELS) {
        g_logger.error("SatelliteMap: chunk '{}' has unexpected size {}x{} (expected 512x512), skipping", chunk.path,
            image->getWidth(), image->getHeight());
        return nullptr;
    }
    return std::make_shared<Texture>(image);
}

std::string SatelliteMap::decompressLzma(std::string_view content)
{
    // 45 bytes or fewer hold no stream; past this check, the substr and memset below stay inside
    // the data.
    if (content.size() <= LZMA_HEADER_OFFSET + LZMA_PROPERTIES_SIZE + LZMA_SIZE_FIELD)
        return {};

    // The stored size is not trusted: the stream's end marker ends it.
    std::string input(content.substr(LZMA_HEADER_OFFSET));
    // Eight bytes of 0xFF mean "size unknown" in a .lzma header.
    std::memset(input.data() + LZMA_PROPERTIES_SIZE, 0xFF, LZMA_SIZE_FIELD);

    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_alone_decoder(&stream, LZMA_MEMORY_LIMIT);
    if (init != LZMA_OK) {
        if (init == LZMA_MEMLIMIT_ERROR)
            g_logger.warning("SatelliteMap: LZMA decoder init failed: memory limit exceeded");
        else
            g_logger.warning("SatelliteMap: failed to init LZMA decoder");
        return {};
    }
    // Frees the decoder on every return below, and also when growing the output throws.
    struct StreamGuard
    {
        lzma_stream& stream;
        ~StreamGuard() { lzma_end(&stream); }
    } guard{ stream };

    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();

    std::string output(LZMA_INITIAL_OUTPUT, '\0');
    size_t produced = 0;
    while (true) {
        // Grows only when full, so each lzma_code call has room to write. A buffer full at the
        // limit with the stream still open ends the attempt.
        if (produced == output.size()) {
            if (output.size() >= LZMA_OUTPUT_LIMIT) {
                g_logger.warning("SatelliteMap: decompressed size exceeds limit, aborting '{}'", "chunk");
                return {};
            }
            output.resize(std::min(output.size() + LZMA_OUTPUT_STEP, LZMA_OUTPUT_LIMIT));
        }
        // Set again each round, since resize may have moved the buffer.
        stream.next_out = reinterpret_cast<uint8_t*>(output.data() + produced);
        stream.avail_out = output.size() - produced;

        // LZMA_FINISH says that no input will follow; a truncated stream then ends in an error
        // instead of an endless loop.
        const lzma_ret ret = lzma_code(&stream, stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
        produced = output.size() - stream.avail_out;
        if (ret == LZMA_STREAM_END) {
            output.resize(produced);
            return output;
        }
        if (ret != LZMA_OK) {
            g_logger.warning("SatelliteMap: LZMA decompression error ({})", static_cast<int>(ret));
            return {};
        }
    }
}

// Gives RGBA pixels, top row first. All sizes are checked before the first pixel is read, because
// readU32 and the row access check nothing.
ImagePtr SatelliteMap::decodeBmp(std::string_view data)
{
    // 14 bytes of file header and 40 of info header; three four-byte channel masks raise it to 66.
    constexpr size_t MIN_SIZE = 54;
    constexpr size_t MIN_BITFIELDS_SIZE = 66;
    if (data.size() < MIN_SIZE || data[0] != 'B' || data[1] != 'M')
        return nullptr;

    const uint32_t pixelOffset = readU32(data, 10);
    const auto width = static_cast<int32_t>(readU32(data, 18));
    const auto height = static_cast<int32_t>(readU32(data, 22));
    const uint16_t bitsPerPixel = readU16(data, 28);
    const uint32_t compression = readU32(data, 30);

    if (pixelOffset >= data.size() || width < 1 || width > MAX_BMP_SIDE)
        return nullptr;
    // A negative height marks rows stored from the top down. It is widened first, as the lowest
    // int32_t has no positive counterpart.
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    if (rows < 1 || rows > MAX_BMP_SIDE)
        return nullptr;
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    if (compression != BI_RGB && compression != BI_BITFIELDS) {
        g_logger.warning("SatelliteMap: unsupported BMP compression {}", compression);
        return nullptr;
    }
    if (compression == BI_BITFIELDS) {
        if (bitsPerPixel != 32) {
            g_logger.warning("SatelliteMap: BI_BITFIELDS only supported for 32-bpp");
            return nullptr;
        }
        if (data.size() < MIN_BITFIELDS_SIZE)
            return nullptr;
    }

    const size_t bytesPerPixel = bitsPerPixel / 8;
    // Rows are padded to four bytes: 5 pixels of 3 bytes are 15, and (15 + 3) with the low two
    // bits cleared is 16.
    const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{ 3 };
    if (data.size() < pixelOffset + static_cast<size_t>(rows) * stride)
        return nullptr;

    const bool bitfields = compression == BI_BITFIELDS;
    const ChannelMask red(bitfields ? readU32(data, 54) : 0);
    const ChannelMask green(bitfields ? readU32(data, 58) : 0);
    const ChannelMask blue(bitfields ? readU32(data, 62) : 0);
    // Alpha gets the bits no colour claims: 0xFF000000 when the colours fill the lower 24. If none
    // are left, the pixels become opaque.
    const ChannelMask alpha(bitfields ? ~(red.mask | green.mask | blue.mask) : 0);

    auto image = std::make_shared<Image>(Size(width, static_cast<int>(rows)), 4);
    uint8_t* out = image->getPixelData();
    for (int64_t row = 0; row < rows; ++row) {
        // Bottom-up storage is turned over: of 512 rows, output row 0 reads stored row 511.
        const int64_t storedRow = height < 0 ? row : rows - 1 - row;
        const std::string_view source = data.substr(pixelOffset + static_cast<size_t>(storedRow) * stride);
        for (int32_t column = 0; column < width; ++column) {
            const size_t at = static_cast<size_t>(column) * bytesPerPixel;
            if (bitfields) {
                const uint32_t value = readU32(source, at);
                out[0] = red.extract(value);
                out[1] = green.extract(value);
                out[2] = blue.extract(value);
                out[3] = alpha.mask != 0 ? alpha.extract(value) : 255;
            } else {
                // Without masks, the file stores blue, green, red and, at 32 bits, alpha.
                out[0] = static_cast<uint8_t>(source[at + 2]);
                out[1] = static_cast<uint8_t>(source[at + 1]);
                out[2] = static_cast<uint8_t>(source[at]);
                out[3] = bytesPerPixel == 4 ? static_cast<uint8_t>(source[at + 3]) : 255;
            }
            out += 4;
        }
    }
    return image;
}
