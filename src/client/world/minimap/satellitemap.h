#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/graphics/declarations.h"

// Indexes the prepared map pictures ("chunks") of a folder: satellite pictures and static minimap
// pictures, each at three levels of detail. Chunks are decoded only when the minimap widget first
// draws them; the texture then stays with the chunk. Logic thread only.
class SatelliteMap
{
public:
    // Every chunk picture is this many pixels square.
    static constexpr int CHUNK_PIXELS = 512;

    struct ChunkKey
    {
        int32_t lod{ 0 };
        int32_t x{ 0 }; // in units of 32 tiles
        int32_t y{ 0 };
        int32_t floor{ 0 };

        bool operator==(const ChunkKey& other) const = default;
    };

    struct ChunkKeyHasher
    {
        size_t operator()(const ChunkKey& key) const noexcept;
    };

    struct Chunk
    {
        std::string path;
        TexturePtr texture;
        bool loadFailed{ false };
    };

    struct ScannedFile
    {
        int32_t lod{ 0 };
        int32_t x{ 0 };
        int32_t y{ 0 };
        int32_t floor{ 0 };
        std::string path;
        bool satellite{ false };
    };

    using ChunkMap = std::unordered_map<ChunkKey, Chunk, ChunkKeyHasher>;
    using ChunkList = std::vector<ChunkKey>;
    using ChunkLists = std::unordered_map<int32_t, ChunkList>;

    // Forgets everything, then indexes floors 0 to 15 of the folder.
    int loadDirectory(const std::string& folder);
    // Indexes the chunks of the floors firstFloor..lastFloor; gives how many were new.
    int loadFloors(const std::string& folder, int firstFloor, int lastFloor);
    void clear();

    bool hasChunksForFloor(int floor) const;
    // Whether satellite chunks exist for the floor or a floor between it and the ground floor 7;
    // underground floors never show satellite pictures.
    bool hasChunksForView(int floor) const;
    bool hasMinimapChunksForFloor(int floor) const;

    bool hasSatelliteChunks() const { return !m_satelliteChunks.empty(); }
    bool hasMinimapChunks() const { return !m_minimapChunks.empty(); }

    // The level of detail that suits a scale of screen pixels per tile.
    static int lodForScale(float scale);

    // The keys indexed for a floor and level, in indexing order (empty when none).
    const ChunkList& getChunkList(int floor, int lod, bool satellite) const;
    // Throws std::out_of_range for a key that was never indexed.
    Chunk& getChunk(const ChunkKey& key, bool satellite);

    // Decodes a chunk file into a 512 x 512 texture; null (with a log line) when it cannot.
    TexturePtr loadChunk(const Chunk& chunk) const;

    const std::vector<ScannedFile>& getScannedFiles() const { return m_scannedFiles; }
    const std::string& getFolder() const { return m_folder; }

    // The decoding steps of a chunk file, exposed for the tests of malformed files.
    // Empty when the content is too short or the LZMA stream is broken.
    static std::string decompressLzma(std::string_view content);
    // Null when the data is no BMP picture that we read.
    static ImagePtr decodeBmp(std::string_view data);

private:
    static int32_t listIndex(int floor, int lod) { return floor * 100 + lod; }
    void scanFolder(const std::string& folder);

    ChunkMap m_satelliteChunks;
    ChunkLists m_satelliteLists;
    ChunkMap m_minimapChunks;
    ChunkLists m_minimapLists;
    std::vector<ScannedFile> m_scannedFiles;
    std::string m_folder;
};

extern SatelliteMap g_satelliteMap;
