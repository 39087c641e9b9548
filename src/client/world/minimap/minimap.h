#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/declarations.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"
#include "framework/graphics/drawing/spinlock.h"

class Image;
class Texture;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;

enum MinimapTileFlags : uint8_t
{
    MinimapTileWasSeen = 1,
    MinimapTileNotPathable = 2,
    MinimapTileNotWalkable = 4,
};

// What the client remembers of one square: three bytes, stored as they are in the file.
struct MinimapTile
{
    static constexpr uint8_t NO_COLOR = 255;

    uint8_t flags{ 0 };
    uint8_t color{ NO_COLOR };
    uint8_t speed{ 10 };

    // The three bytes in one register, flags lowest. GCC keeps a three-byte record in memory
    // where it can, and a whole load of bytes stored one by one stalls; packed, it stays in registers.
    uint32_t packed() const { return flags | uint32_t(color) << 8 | uint32_t(speed) << 16; }
    static MinimapTile unpacked(uint32_t bytes)
    {
        if constexpr (std::endian::native == std::endian::big)
            bytes = (bytes & 0xFF) << 24 | (bytes & 0xFF00) << 8 | (bytes & 0xFF0000) >> 8;
        MinimapTile tile;
        std::memcpy(static_cast<void*>(&tile), &bytes, sizeof(tile));
        return tile;
    }
    static MinimapTile of(uint32_t flags, uint32_t color, uint32_t speed) { return unpacked(flags | color << 8 | speed << 16); }

    bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
    bool operator==(const MinimapTile&) const = default;
};
static_assert(sizeof(MinimapTile) == 3, "minimap blocks are read and written as raw bytes");

// 64 x 64 squares of one floor, with the image and texture the minimap widget draws.
class MinimapBlock
{
public:
    static constexpr int SIZE = 64;
    static constexpr int TILE_COUNT = SIZE * SIZE;
    static constexpr int BYTE_SIZE = TILE_COUNT * int(sizeof(MinimapTile));

    // Unsigned: squares on the map have no negative coordinates, and the remainder is a mask.
    static int tileIndex(int x, int y) { return int((uint32_t(y) % SIZE) * SIZE + uint32_t(x) % SIZE); }

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

    MinimapTile& getTile(int x, int y) { return m_tiles[tileIndex(x, y)]; }
    const MinimapTile& getTile(int x, int y) const { return m_tiles[tileIndex(x, y)]; }
    std::array<MinimapTile, TILE_COUNT>& getTiles() { return m_tiles; }
    const std::array<MinimapTile, TILE_COUNT>& getTiles() const { return m_tiles; }
    // Stores the square; a new colour makes the texture outdated; the block becomes worth saving.
    // Inline: a description stores hundreds of squares in a row.
    void updateTile(int x, int y, const MinimapTile& tile)
    {
        MinimapTile& stored = getTile(x, y);
        if (stored.color != tile.color)
            m_textureOutdated = true;
        stored = tile;
        m_modified = true;
    }

    bool isTextureOutdated() const { return m_textureOutdated; }
    void setTextureOutdated(bool outdated) { m_textureOutdated = outdated; }
    bool wasModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    const ImagePtr& getImage() const { return m_image; }
    const TexturePtr& getTexture() const { return m_texture; }
    // Rebuilds the image from the squares' colours and, when any square has one, the texture;
    // a block with no coloured square keeps no texture. Clears the outdated mark.
    void updateTexture(bool buildMipmaps = false, bool compress = true);

private:
    TexturePtr m_texture;
    ImagePtr m_image;
    int32_t m_width{ SIZE };
    int32_t m_height{ SIZE };
    std::array<MinimapTile, TILE_COUNT> m_tiles{};
    bool m_textureOutdated{ true };
    bool m_modified{ false };
};

// The squares the player has seen, per floor in blocks of 64 x 64. The logic thread writes;
// path searches on the worker pool read. Both go through the lock, so that a search never sees
// a square half stored or a block map in the middle of an insertion.
class Minimap
{
public:
    // (y / 64) * 1024 + x / 64, for squares on the map: unsigned, the division is a shift.
    static uint32_t blockKey(const Position& pos) { return uint32_t(pos.y) / MinimapBlock::SIZE * 1024 + uint32_t(pos.x) / MinimapBlock::SIZE; }
    static Point blockOrigin(uint32_t key) { return Point(int(key % 1024) * MinimapBlock::SIZE, int(key / 1024) * MinimapBlock::SIZE); }

    void init();
    void terminate();
    void clean();

    // The block of the position, created when missing (null above the highest floor or off the map).
    MinimapBlockPtr getBlock(const Position& pos);
    // The block when it exists; never creates one.
    MinimapBlockPtr findBlock(const Position& pos) const;
    bool hasBlock(const Position& pos) const;

    void updateTile(const Position& pos, const MinimapTile& tile);
    // The squares in their order, under one lock.
    void updateTiles(const std::vector<std::pair<Position, MinimapTile>>& squares);
    // The empty square {0, 255, 10} where nothing is known.
    MinimapTile getTile(const Position& pos) const;

    // The top-left pixel of the square `pos` in `screenRect` centred on `mapCenter`; (-1, -1)
    // for an empty rectangle or another floor.
    static Point getTilePoint(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale);

    bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    void saveImage(const std::string& fileName, const Rect& mapRect);
    bool loadZtmm(const std::string& fileName);
    void saveZtmm(const std::string& fileName);

private:
    using FloorBlocks = std::unordered_map<uint32_t, MinimapBlockPtr>;

    // The block stays owned by its floor: valid while the lock is held.
    MinimapBlock* getBlockLocked(const Position& pos);

    std::vector<FloorBlocks> m_floors;
    mutable SpinLock m_lock;
};

extern Minimap g_minimap;
