/*
 * Keeps the minimap as blocks of palette-coloured squares, held per floor in maps from a block key
 * to a shared block. Squares arrive singly, in batches, from an image or from a ZTMM file, and all
 * of these reach their block through getBlockLocked, which creates missing ones; findBlock and
 * getTile create nothing. m_lock covers the floor list and these writes, while compressing,
 * decompressing and releasing blocks happen outside it. Painting is separate:
 * MinimapBlock::updateTexture rebuilds a block's texture from its tiles when called.
 */
#include "client/world/minimap/minimap.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include <zlib.h>

#include "client/data/gameconfig.h"
#include "framework/core/color.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/resources/filestream.h"
#include "framework/resources/resourcemanager.h"

Minimap g_minimap;

namespace {

constexpr char ZTMM_SIGNATURE[4] = { 'Z', 'T', 'M', 'M' };
constexpr uint16_t ZTMM_VERSION = 1;
constexpr std::string_view ZTMM_DESCRIPTION = "ZTMM 1.0";
// 65535 is itself a valid coordinate, but blocks are 64 squares wide and their origins stop at
// 65472, so no saved record looks like the marker.
constexpr uint16_t END_MARKER_XY = 65535;
constexpr uint8_t END_MARKER_FLOOR = 255;
// compressBound(12288): the largest record the writer can produce.
constexpr uLong MAX_COMPRESSED_BLOCK = 12304;
constexpr int COMPRESSION_LEVEL = 3;

// The 6 x 6 x 6 colour cube of the minimap palette.
uint8_t paletteIndex(int r, int g, int b) { return uint8_t((r / 51) * 36 + (g / 51) * 6 + b / 51); }

// Writes the low byte first on any machine, as ByteReader expects: 300 becomes 44 and 1.
void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t(value >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t((value >> (8 * i)) & 0xFF));
}

// Little-endian reads from a file held in memory; running past the end is an error.
class ByteReader
{
public:
    explicit ByteReader(const std::string& data) :
        m_data(data) { }

    void seek(size_t pos)
    {
        if (pos > m_data.size())
            throw stdext::exception("seek past the end of the file");
        m_pos = pos;
    }
    const uint8_t* take(size_t count)
    {
        // Comparing with what is left avoids the overflow that adding to m_pos could cause, and
        // m_pos never passes the size. With 10 bytes and m_pos 8, take(4) sees 2 < 4 and throws.
        if (m_data.size() - m_pos < count)
            throw stdext::exception("unexpected end of file");
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_data.data() + m_pos);
        m_pos += count;
        return bytes;
    }
    uint8_t u8() { return *take(1); }
    uint16_t u16()
    {
        const uint8_t* b = take(2);
        return uint16_t(b[0] | (b[1] << 8));
    }
    uint32_t u32()
    {
        const uint8_t* b = take(4);
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }

private:
    // Held by reference, so the string must outlive the reader and the pointers that take returns.
    const std::string& m_data;
    size_t m_pos{ 0 };
};

// Block keys hold 1024 blocks per row: coordinates beyond 65535 would alias another row.
// Negative coordinates are beyond it as unsigned numbers.
bool isOnMap(const Position& pos) { return (uint32_t(pos.x) | uint32_t(pos.y)) <= 65535; }

} // namespace

// ---- MinimapBlock

void MinimapBlock::updateTexture(bool buildMipmaps, bool compress)
{
    m_image = std::make_shared<Image>(Size(SIZE, SIZE), 4);
    uint8_t* pixels = m_image->getPixelData();
    bool colored = false;
    for (int i = 0; i < TILE_COUNT; ++i) {
        const uint8_t c = m_tiles[i].color;
        uint8_t* px = pixels + size_t(i) * 4;
        if (c == MinimapTile::NO_COLOR) {
            px[0] = px[1] = px[2] = 0;
            px[3] = 255;
            continue;
        }
        colored = true;
        // The reverse of paletteIndex: 40 gives 40 / 36 = 1, 6 % 6 = 0 and 40 % 6 = 4, so the
        // colour is 51, 0, 204. The remaining indexes, outside 1 to 215, become transparent.
        if (c >= 1 && c <= 215) {
            px[0] = uint8_t(((c / 36) % 6) * 51);
            px[1] = uint8_t(((c / 6) % 6) * 51);
            px[2] = uint8_t((c % 6) * 51);
            px[3] = 255;
        } else {
            px[0] = px[1] = px[2] = px[3] = 0;
        }
    }
    // A block with no coloured square gets no texture, so users of m_texture must accept null.
    m_texture = colored ? std::make_shared<Texture>(m_image, buildMipmaps, compress) : nullptr;
    m_textureOutdated = false;
}

// ---- Minimap

void Minimap::init()
{
    std::scoped_lock lock(m_lock);
    m_floors.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
}

void Minimap::terminate() { clean(); }

void Minimap::clean()
{
    std::vector<FloorBlocks> released;
    {
        std::scoped_lock lock(m_lock);
        for (auto& floor : m_floors) {
            released.emplace_back(std::move(floor));
            // A moved-from map is only in some valid state, so it is emptied explicitly. The floor
            // slots stay, and the minimap can be used again without init.
            floor.clear();
        }
    }
    // The blocks (and their textures) are released outside the lock.
}

// Finds the block of pos or creates an empty one; null means off the map or above the highest
// floor. The caller must hold m_lock for as long as it uses the raw pointer, because clean can
// release the block once the lock is free.
MinimapBlock* Minimap::getBlockLocked(const Position& pos)
{
    if (!isOnMap(pos) || pos.z > g_gameConfig.getMapMaxZ())
        return nullptr;
    // Covers a call before init, or a maximum floor raised since; without it the index below could
    // run past the list.
    if (m_floors.size() <= pos.z)
        m_floors.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
    MinimapBlockPtr& block = m_floors[pos.z][blockKey(pos)];
    if (!block)
        block = std::make_shared<MinimapBlock>();
    return block.get();
}

MinimapBlockPtr Minimap::getBlock(const Position& pos)
{
    std::scoped_lock lock(m_lock);
    if (!getBlockLocked(pos))
        return nullptr;
    // Looked up again to hand out shared ownership, so that the caller's block survives clean. The
    // call above made sure the entry exists.
    return m_floors[pos.z][blockKey(pos)];
}

MinimapBlockPtr Minimap::findBlock(const Position& pos) const
{
    if (!isOnMap(pos))
        return nullptr;
    std::scoped_lock lock(m_lock);
    if (pos.z >= m_floors.size())
        return nullptr;
    const auto& blocks = m_floors[pos.z];
    const auto it = blocks.find(blockKey(pos));
    return it != blocks.end() ? it->second : nullptr;
}

bool Minimap::hasBlock(const Position& pos) const { return findBlock(pos) != nullptr; }

void Minimap::updateTile(const Position& pos, const MinimapTile& minimapTile)
{
    // Written under the lock, so that path searches on the worker pool never read a square half stored.
    std::scoped_lock lock(m_lock);
    if (MinimapBlock* block = getBlockLocked(pos))
        block->updateTile(pos.x, pos.y, minimapTile);
}

void Minimap::updateTiles(const std::vector<std::pair<Position, MinimapTile>>& squares)
{
    std::scoped_lock lock(m_lock);
    // Neighbouring squares mostly share a block: it is looked up again only when the floor or the
    // block changes. Squares off the map have no block.
    MinimapBlock* block = nullptr;
    // No floor and key combine to this value, so the first square on the map always does a lookup.
    uint64_t blockId = UINT64_MAX;
    for (const auto& [pos, tile] : squares) {
        if (!isOnMap(pos))
            continue;
        const uint64_t id = uint64_t(pos.z) << 32 | blockKey(pos);
        if (id != blockId) {
            block = getBlockLocked(pos);
            blockId = id;
        }
        if (block)
            block->updateTile(pos.x, pos.y, tile);
    }
}

MinimapTile Minimap::getTile(const Position& pos) const
{
    if (!isOnMap(pos))
        return {};
    std::scoped_lock lock(m_lock);
    if (pos.z >= m_floors.size())
        return {};
    const auto& blocks = m_floors[pos.z];
    const auto it = blocks.find(blockKey(pos));
    return it != blocks.end() ? it->second->getTile(pos.x, pos.y) : MinimapTile{};
}

// Gives the screen point in the middle of square pos when mapCenter is shown at the centre, or
// (-1, -1) for an empty rectangle or another floor. For a 200 x 100 rectangle at 0, 0 and scale 4,
// 50 x 25 squares fit, and mapCenter itself gives x = 24 * 4 + 2 = 98 and y = 12 * 4 + 2 = 50.
Point Minimap::getTilePoint(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if (screenRect.right() < screenRect.left() || screenRect.bottom() < screenRect.top() || pos.z != mapCenter.z)
        return { -1, -1 };

    const int width = screenRect.right() - screenRect.left() + 1;
    const int height = screenRect.bottom() - screenRect.top() + 1;
    const int across = int(width / scale);
    const int down = int(std::ceil(height / scale));
    const int half = int(int(scale) * 0.5);
    // The last term centres squares that do not fill the width exactly: at width 203 and scale 4,
    // 50 squares take 200 pixels and x moves right by 1.
    const int x = screenRect.left() + int((pos.x - mapCenter.x + (across - 1) / 2) * scale) + half
        - int((int(across * scale) - width) * 0.5);
    const int y = screenRect.top() + int((pos.y - mapCenter.y + (down - 1) / 2) * scale) + half
        - int((int(down * scale) - height) * 0.5);
    return { x, y };
}

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    if (colorFactor <= 0.01f)
        colorFactor = 1.0f;

    try {
        const ImagePtr image = Image::load(fileName);
        if (!image)
            throw stdext::exception("unable to load image '{}'", fileName);

        const Color skip("#3300cc");
        // #3300cc is 51, 0, 204 and gives 36 + 0 + 4 = 40. The test below compares palette
        // indexes, so other colours of the same cell are skipped too, such as 60, 10, 210.
        const uint8_t skipIndex = paletteIndex(skip.r(), skip.g(), skip.b());
        const int bpp = image->getBpp();
        const uint8_t* pixels = image->getPixelData();
        const Size size = image->getSize();

        const auto scaled = [colorFactor](uint8_t component) {
            return uint8_t(int(component / 255.0f * colorFactor * 255.0f));
        };

        for (int i = 0; i < size.height(); ++i) {
            for (int j = 0; j < size.width(); ++j) {
                const uint8_t* px = pixels + (size_t(i) * size_t(size.width()) + size_t(j)) * size_t(bpp);
                if (bpp == 4 && px[3] == 0)
                    continue;
                const uint8_t index = paletteIndex(scaled(px[0]), scaled(px[1]), scaled(px[2]));
                if (index == skipIndex)
                    continue;

                const Position pos(topLeft.x + j, topLeft.y + i, topLeft.z);
                std::scoped_lock lock(m_lock);
                MinimapBlock* block = getBlockLocked(pos);
                if (!block)
                    continue;
                MinimapTile& tile = block->getTile(pos.x, pos.y);
                // A square flagged as seen keeps its own data; the image only fills in the others.
                if (tile.hasFlag(MinimapTileWasSeen))
                    continue;
                tile.color = index;
                tile.flags = 0;
                // setModified is not called, so colours from an image do not by themselves make
                // saveZtmm write the block.
                block->setTextureOutdated(true);
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load ZTMM minimap: {}", e.what());
        return false;
    }
}

void Minimap::saveImage(const std::string&, const Rect&) { }

bool Minimap::loadZtmm(const std::string& fileName)
{
    struct LoadedBlock
    {
        Position origin;
        // uncompress writes straight into this array, so the memory layout of MinimapTile is also
        // the file's layout, and changing its fields changes the format.
        std::array<MinimapTile, MinimapBlock::TILE_COUNT> tiles;
    };

    try {
        if (!g_resources.fileExists(fileName))
            throw stdext::exception("unable to open file");
        const std::string data = g_resources.readFileContents(fileName);
        ByteReader in(data);

        if (std::memcmp(in.take(4), ZTMM_SIGNATURE, 4) != 0)
            throw stdext::exception("invalid ZTMM file");
        const uint16_t dataStart = in.u16();
        if (in.u16() != ZTMM_VERSION)
            throw stdext::exception("ZTMM version not supported");
        in.u32();          // flags
        in.take(in.u16()); // description
        // Jumps to the stored start, so a header with extra data after the description still
        // loads.
        in.seek(dataStart);

        // Every record is checked before the minimap changes, so that a damaged file leaves it
        // as it was instead of half replaced.
        std::vector<LoadedBlock> loaded;
        const uint8_t maxZ = g_gameConfig.getMapMaxZ();
        for (;;) {
            const uint16_t x = in.u16();
            const uint16_t y = in.u16();
            const uint8_t z = in.u8();
            // A floor above the maximum ends the reading just like the marker: records before it
            // are kept, and those after it are not looked at.
            if ((x == END_MARKER_XY && y == END_MARKER_XY && z == END_MARKER_FLOOR) || z > maxZ)
                break;

            const uint16_t compressedSize = in.u16();
            if (compressedSize > MAX_COMPRESSED_BLOCK)
                throw stdext::exception("block ({}, {}, {}) is {} bytes long, more than a block can take", x, y, z, compressedSize);
            const uint8_t* compressed = in.take(compressedSize);

            LoadedBlock& block = loaded.emplace_back();
            block.origin = Position(x, y, z);
            // Holds the room available on entry and the bytes written on return. A short record
            // can still return Z_OK, hence the size check as well.
            uLongf inflatedSize = MinimapBlock::BYTE_SIZE;
            const int rc = uncompress(reinterpret_cast<Bytef*>(block.tiles.data()), &inflatedSize, compressed, compressedSize);
            if (rc != Z_OK || inflatedSize != uLongf(MinimapBlock::BYTE_SIZE))
                throw stdext::exception("block ({}, {}, {}) is corrupt", x, y, z);
        }

        std::scoped_lock lock(m_lock);
        for (const LoadedBlock& loadedBlock : loaded) {
            MinimapBlock* block = getBlockLocked(loadedBlock.origin);
            if (!block)
                continue;
            // Replaces the whole block, seen squares included; of two records for one block, the
            // later wins.
            block->getTiles() = loadedBlock.tiles;
            block->setTextureOutdated(true);
            // saveZtmm writes modified blocks only, so without this mark the next save would leave
            // the loaded ones out.
            block->setModified(true);
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load ZTMM minimap: {}", e.what());
        return false;
    }
}

void Minimap::saveZtmm(const std::string& fileName)
{
    try {
        const FileStreamPtr file = g_resources.createFile(fileName);

        std::vector<uint8_t> out;
        out.insert(out.end(), std::begin(ZTMM_SIGNATURE), std::end(ZTMM_SIGNATURE));
        putU16(out, 0); // data start, written back below
        putU16(out, ZTMM_VERSION);
        putU32(out, 0); // flags
        putU16(out, uint16_t(ZTMM_DESCRIPTION.size()));
        out.insert(out.end(), ZTMM_DESCRIPTION.begin(), ZTMM_DESCRIPTION.end());
        // The header takes 4 + 2 + 2 + 4 + 2 + 8 = 22 bytes, so bytes 4 and 5 become 22 and 0.
        const auto dataStart = uint16_t(out.size());
        out[4] = uint8_t(dataStart & 0xFF);
        out[5] = uint8_t(dataStart >> 8);

        // A copy of the block list, so that compressing happens outside the lock.
        std::vector<std::pair<Position, MinimapBlockPtr>> blocks;
        {
            std::scoped_lock lock(m_lock);
            for (size_t z = 0; z < m_floors.size(); ++z) {
                for (const auto& [key, block] : m_floors[z]) {
                    if (!block->wasModified())
                        continue;
                    const Point origin = blockOrigin(key);
                    // The shared pointer keeps the block alive if clean runs before it is
                    // compressed.
                    blocks.emplace_back(Position(origin.x, origin.y, uint8_t(z)), block);
                }
            }
        }

        std::array<Bytef, MAX_COMPRESSED_BLOCK> compressed;
        for (const auto& [origin, block] : blocks) {
            // Reset for each block, because compress2 replaces the capacity with the compressed
            // length.
            uLongf size = compressed.size();
            if (compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(block->getTiles().data()),
                    MinimapBlock::BYTE_SIZE, COMPRESSION_LEVEL)
                != Z_OK)
                throw stdext::exception("compressing block ({}) failed", origin.toString());
            putU16(out, uint16_t(origin.x));
            putU16(out, uint16_t(origin.y));
            out.push_back(origin.z);
            putU16(out, uint16_t(size));
            out.insert(out.end(), compressed.begin(), compressed.begin() + std::ptrdiff_t(size));
        }

        // Without the marker the loader would read past the last record, throw and reject the
        // whole file.
        putU16(out, END_MARKER_XY);
        putU16(out, END_MARKER_XY);
        out.push_back(END_MARKER_FLOOR);

        file->write(out.data(), uint32_t(out.size()));
        file->flush();
        file->close();
    } catch (const std::exception& e) {
        g_logger.error("Failed to save ZTMM minimap: {}", e.what());
    }
}
