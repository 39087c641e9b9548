// Chunk files made here: named, LZMA-packed BMP pictures behind 32 reserved bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/minimap/satellitemap.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "client/world/mapfixture.h"
#include "client/world/satellitechunks.h"
#include "support/luarun.h"

namespace {

std::string chunkPicture(int side) { return packChunk(Bmp{ side, side, 24, 0, {}, {} }.build()); }

class SatelliteMapTest : public MapFixture
{
protected:
    void TearDown() override
    {
        // g_satelliteMap is one global object that outlives the test, and loadFloors does not scan
        // the current folder again. Without this, a later test that also uses /chunks could miss
        // its own files.
        g_satelliteMap.clear();
        MapFixture::TearDown();
    }

    void writeChunk(const std::string& folder, const std::string& name, const std::string& bytes) const
    {
        // The folder goes under m_root, and the map reaches it by its name with a leading slash:
        // chunks becomes /chunks. The stream is a temporary that closes at the end of its
        // statement, so the file is complete before the map reads it.
        std::filesystem::create_directories(m_root / folder);
        std::ofstream(m_root / folder / name, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }

    bool warned(const std::string& part)
    {
        for (const std::string& line : warnings()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(SatelliteMapTest, IndexesOnlyWellNamedChunkFiles)
{
    struct Case
    {
        const char* name;
        bool indexed;
    };
    // A name gives kind, level of detail, x, y and floor, in that order. The doubled dash in the
    // sixth one makes its floor -1.
    const Case cases[] = {
        { "satellite-16-0-0-0-a.bmp.lzma", true },
        { "satellite-32-1-1-7.bmp.lzma", true }, // the final "-" may be missing
        { "minimap-64-2-3-5-b.bmp.lzma", true },
        { "minimap-48-1-1-7-x.bmp.lzma", false },    // no such level of detail
        { "satellite-32-1-1-16-x.bmp.lzma", false }, // floor out of range
        { "satellite-32-1-1--1-x.bmp.lzma", false },
        { "terrain-16-0-0-0-a.bmp.lzma", false },
        { "Satellite-16-0-0-1-a.bmp.lzma", false },
        { "satellite-16-0-0.bmp.lzma", false }, // only four values
        { "satellite-16-0-0-2-a.bmp", false },
        { "notes.txt", false },
    };
    for (const Case& c : cases)
        writeChunk("chunks", c.name, "x");

    EXPECT_EQ(g_satelliteMap.loadDirectory("/chunks"), 3);
    std::vector<std::string> scanned;
    for (const auto& file : g_satelliteMap.getScannedFiles())
        scanned.push_back(file.path);
    for (const Case& c : cases) {
        const bool found = std::find(scanned.begin(), scanned.end(), std::string("/chunks/") + c.name) != scanned.end();
        EXPECT_EQ(found, c.indexed) << c.name;
    }

    // The list is asked for by floor, then level of detail, while the key holds level of detail,
    // x, y, floor. The last argument picks the kind: true for satellite, false for minimap.
    const auto& list = g_satelliteMap.getChunkList(7, 32, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (SatelliteMap::ChunkKey{ 32, 1, 1, 7 }));
    EXPECT_EQ(g_satelliteMap.getChunk(list[0], true).path, "/chunks/satellite-32-1-1-7.bmp.lzma");
    EXPECT_EQ(g_satelliteMap.getChunkList(5, 64, false).size(), 1u);
    // The two kinds are kept apart.
    EXPECT_TRUE(g_satelliteMap.getChunkList(5, 64, true).empty());
    // This key was indexed as a minimap chunk. Asked for as a satellite one it must throw, so
    // getChunk cannot be used to probe whether a chunk exists.
    EXPECT_THROW(g_satelliteMap.getChunk({ 64, 2, 3, 5 }, true), std::out_of_range);

    EXPECT_TRUE(g_satelliteMap.hasChunksForFloor(0));
    EXPECT_TRUE(g_satelliteMap.hasChunksForFloor(7));
    EXPECT_FALSE(g_satelliteMap.hasChunksForFloor(5));
    EXPECT_TRUE(g_satelliteMap.hasMinimapChunksForFloor(5));
    EXPECT_FALSE(g_satelliteMap.hasMinimapChunksForFloor(7));
    // Skipped names are not worth a message.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(SatelliteMapTest, FloorsAreIndexedOnceAndTheViewLooksDownToTheSurface)
{
    writeChunk("chunks", "satellite-32-0-0-7-a.bmp.lzma", "x");
    writeChunk("chunks", "satellite-64-0-0-7-a.bmp.lzma", "x");
    writeChunk("chunks", "satellite-16-0-0-3-a.bmp.lzma", "x");

    EXPECT_EQ(g_satelliteMap.loadFloors("/chunks", 6, 7), 2);
    EXPECT_EQ(g_satelliteMap.loadFloors("/chunks", 6, 7), 0);
    // The same folder is not scanned again: a file added since is not seen.
    writeChunk("chunks", "satellite-16-0-0-2-a.bmp.lzma", "x");
    // The result counts newly indexed files only. Floor 7 was counted before, so the file of floor
    // 3 is the one added; the file of floor 2 is missing from the listing kept from the first
    // scan.
    EXPECT_EQ(g_satelliteMap.loadFloors("/chunks", 0, 7), 1);
    EXPECT_FALSE(g_satelliteMap.hasChunksForFloor(2));

    // A view from floor 5 or 0 looks through the floors below it as far as 7. One from floor 8
    // does not look back up, so it finds nothing.
    EXPECT_TRUE(g_satelliteMap.hasChunksForView(5)); // floor 7 lies beneath
    EXPECT_TRUE(g_satelliteMap.hasChunksForView(0));
    EXPECT_FALSE(g_satelliteMap.hasChunksForView(8));

    // Another folder replaces everything.
    writeChunk("other", "minimap-16-0-0-9-a.bmp.lzma", "x");
    // The range covers floor 7 again, yet no chunk shows there afterwards, because a change of
    // folder drops the old index.
    EXPECT_EQ(g_satelliteMap.loadFloors("/other", 0, 15), 1);
    EXPECT_FALSE(g_satelliteMap.hasChunksForView(7));
    EXPECT_TRUE(g_satelliteMap.hasMinimapChunksForFloor(9));

    g_satelliteMap.clear();
    EXPECT_FALSE(g_satelliteMap.hasMinimapChunks());
    EXPECT_TRUE(g_satelliteMap.getFolder().empty());
    EXPECT_EQ(g_satelliteMap.loadFloors("/missing", 0, 15), 0);
}

TEST_F(SatelliteMapTest, LevelOfDetailFollowsTheScale)
{
    // Each boundary belongs to the smaller number: a scale of exactly 2 still gives 16 and exactly
    // 1 still gives 32, while 1.5 and 0.5 fall to 32 and 64.
    const std::pair<float, int> cases[] = { { 32.0f, 16 }, { 2.0f, 16 }, { 1.5f, 32 }, { 1.0f, 32 }, { 0.5f, 64 }, { 1 / 32.0f, 64 } };
    for (const auto& [scale, lod] : cases)
        EXPECT_EQ(SatelliteMap::lodForScale(scale), lod) << scale;
}

TEST_F(SatelliteMapTest, ChunkFilesBecomeTexturesAndBrokenOnesAreRefusedWithAReason)
{
    writeChunk("chunks", "satellite-32-0-0-7-a.bmp.lzma", chunkPicture(512));
    const std::string good = chunkPicture(512);
    // Half of the packed bytes: the compressed data ends too soon, so this one fails while
    // unpacking. The 45 letters after it leave only 13 bytes behind the 32 reserved ones, and the
    // last file unpacks into something that is not a BMP.
    writeChunk("chunks", "satellite-32-1-0-7-a.bmp.lzma", good.substr(0, good.size() / 2));
    writeChunk("chunks", "satellite-32-2-0-7-a.bmp.lzma", std::string(45, 'z'));
    writeChunk("chunks", "satellite-32-3-0-7-a.bmp.lzma", chunkPicture(256));
    writeChunk("chunks", "satellite-32-4-0-7-a.bmp.lzma", packChunk("not a picture at all, but long enough to be looked at"));
    ASSERT_EQ(g_satelliteMap.loadDirectory("/chunks"), 5);

    // loadChunk only returns the texture, so the caller has to store it. The reference matters:
    // through it the texture lands in the index itself, not in a copy.
    SatelliteMap::Chunk& first = g_satelliteMap.getChunk({ 32, 0, 0, 7 }, true);
    first.texture = g_satelliteMap.loadChunk(first);
    // Without a graphics context the texture cannot tell its size; that it exists is the point.
    ASSERT_TRUE(first.texture);
    EXPECT_FALSE(warned("SatelliteMap"));

    struct Case
    {
        int x;
        const char* message; // nullptr: refused without a word
    };
    const Case cases[] = {
        { 1, "SatelliteMap: LZMA decompression error" },
        { 2, nullptr },
        { 3, "has unexpected size 256x256 (expected 512x512), skipping" },
        { 4, nullptr },
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that a message left by an earlier file cannot pass for this
        // one's, nor spoil a case that must stay silent.
        warnings().clear();
        const SatelliteMap::Chunk& chunk = g_satelliteMap.getChunk({ 32, c.x, 0, 7 }, true);
        EXPECT_FALSE(g_satelliteMap.loadChunk(chunk)) << c.x;
        if (c.message) {
            EXPECT_TRUE(warned(c.message)) << c.x;
        } else {
            EXPECT_TRUE(warnings().empty()) << c.x << ": " << (warnings().empty() ? "" : warnings()[0]);
        }
    }

    warnings().clear();
    EXPECT_FALSE(g_satelliteMap.loadChunk({ "/chunks/gone.bmp.lzma", nullptr, false }));
    EXPECT_TRUE(warned("SatelliteMap: cannot read '/chunks/gone.bmp.lzma'"));

    // Indexing more floors of the same folder keeps what was loaded.
    g_satelliteMap.loadFloors("/chunks", 0, 15);
    EXPECT_EQ(g_satelliteMap.getChunk({ 32, 0, 0, 7 }, true).texture, first.texture);
}

// The pixel (column, row) of a decoded picture as RGBA.
std::vector<uint8_t> pixelAt(const ImagePtr& image, int column, int row)
{
    // Four bytes a pixel, rows from the top without padding: in a picture one pixel wide, (0, 1)
    // starts at byte (1 * 1 + 0) * 4 = 4. The image must not be null and the pixel must lie inside
    // it, as nothing is checked.
    const uint8_t* p = image->getPixelData() + (size_t(row) * image->getWidth() + column) * 4;
    return { p[0], p[1], p[2], p[3] };
}

TEST_F(SatelliteMapTest, BmpRowsAndChannelsAreReadAsStored)
{
    // Stored rows: row 0 holds blue-green-red (10, 20, 30), row 1 (40, 50, 60) in its first pixel.
    Bmp bottomUp{ 1, 2, 24, 0, {}, { { 10, 20, 30 }, { 40, 50, 60 } } };
    ImagePtr image = SatelliteMap::decodeBmp(bottomUp.build());
    ASSERT_TRUE(image);
    // A positive height means the bottom row is stored first. The bytes 40, 50, 60 are blue,
    // green, red and come out reversed; 24 bits hold no alpha, so it is filled with 255.
    EXPECT_EQ(pixelAt(image, 0, 0), (std::vector<uint8_t>{ 60, 50, 40, 255 })); // last stored row on top
    EXPECT_EQ(pixelAt(image, 0, 1), (std::vector<uint8_t>{ 30, 20, 10, 255 }));

    Bmp topDown = bottomUp;
    topDown.height = -2;
    image = SatelliteMap::decodeBmp(topDown.build());
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(image, 0, 0), (std::vector<uint8_t>{ 30, 20, 10, 255 }));

    Bmp withAlpha{ 1, 1, 32, 0, {}, { { 1, 2, 3, 4 } } };
    image = SatelliteMap::decodeBmp(withAlpha.build());
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(image, 0, 0), (std::vector<uint8_t>{ 3, 2, 1, 4 }));

    // Masks red 0x0000FF00, green 0x00FF0000, blue 0xFF000000: the low byte is alpha.
    Bmp fields{ 1, 1, 32, 3, { 0x0000FF00, 0x00FF0000, 0xFF000000 }, { { 0x7F, 0x11, 0x22, 0x33 } } };
    image = SatelliteMap::decodeBmp(fields.build());
    ASSERT_TRUE(image);
    // The stored bytes form the little-endian word 0x3322117F. Red takes 0x11, green 0x22 and blue
    // 0x33, and the bits that no mask claims, the low 0x7F, become alpha.
    EXPECT_EQ(pixelAt(image, 0, 0), (std::vector<uint8_t>{ 0x11, 0x22, 0x33, 0x7F }));

    // With the three masks covering all 32 bits there is no alpha channel.
    Bmp opaque{ 1, 1, 32, 3, { 0x000000FF, 0x0000FF00, 0xFFFF0000 }, { { 9, 8, 7, 6 } } };
    image = SatelliteMap::decodeBmp(opaque.build());
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(image, 0, 0)[3], 255);

    // An empty mask reads as a channel that is always 0 (no shift by the whole word).
    Bmp noRed{ 1, 1, 32, 3, { 0, 0x0000FFFF, 0xFFFF0000 }, { { 9, 8, 7, 6 } } };
    image = SatelliteMap::decodeBmp(noRed.build());
    ASSERT_TRUE(image);
    // The word is 0x06070809. Green's mask picks 0x0809 and blue's 0x0607; with sixteen bits each,
    // only the lowest eight are kept, giving 9 and 7.
    EXPECT_EQ(pixelAt(image, 0, 0), (std::vector<uint8_t>{ 0, 9, 7, 255 }));
}

TEST_F(SatelliteMapTest, MalformedBmpsGiveNoPicture)
{
    struct Case
    {
        const char* what;
        std::string data;
        const char* message;
    };
    const std::string valid = Bmp{}.build();
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::string out = valid;
        for (size_t i = 0; i < bytes.size(); ++i)
            out[at + i] = char(bytes[i]);
        return out;
    };
    // Header fields are little-endian: 01 10 00 00 at the width is 0x1001 = 4097, and 00 00 00 80
    // at the height is -2147483648, whose positive counterpart does not fit an int. The 53 bytes
    // are one short of the 54 that the two BMP headers take.
    const Case cases[] = {
        { "no signature", patched(0, { 'P', 'K' }), nullptr },
        { "53 bytes", valid.substr(0, 53), nullptr },
        { "rows cut short", valid.substr(0, valid.size() - 1), nullptr },
        { "pixel offset past the end", patched(10, { 0xFF, 0xFF, 0, 0 }), nullptr },
        { "zero width", patched(18, { 0, 0, 0, 0 }), nullptr },
        { "width 4097", patched(18, { 0x01, 0x10, 0, 0 }), nullptr },
        { "height of the smallest int", patched(22, { 0, 0, 0, 0x80 }), nullptr },
        { "16 bits per pixel", patched(28, { 16, 0 }), nullptr },
        { "run-length compression", patched(30, { 1, 0, 0, 0 }), "SatelliteMap: unsupported BMP compression 1" },
        { "bit fields at 24 bits", patched(30, { 3, 0, 0, 0 }), "SatelliteMap: BI_BITFIELDS only supported for 32-bpp" },
    };
    for (const Case& c : cases) {
        warnings().clear();
        EXPECT_FALSE(SatelliteMap::decodeBmp(c.data)) << c.what;
        if (c.message) {
            EXPECT_TRUE(warned(c.message)) << c.what;
        } else {
            EXPECT_TRUE(warnings().empty()) << c.what;
        }
    }
}

TEST_F(SatelliteMapTest, ScriptsIndexAndQueryThroughTheGlobalTable)
{
    writeChunk("chunks", "satellite-32-0-0-7-a.bmp.lzma", "x");
    writeChunk("chunks", "minimap-16-0-0-9-a.bmp.lzma", "x");
    // One satellite and one minimap chunk make 2; the view from 5 sees floor 7 and the one from 8
    // sees nothing. The closing 0 shows that loadDirectory had already indexed the floors that
    // loadFloors asks for.
    EXPECT_EQ(runLuaChunk(R"lua(
        local n = g_satelliteMap.loadDirectory('/chunks')
        return table.concat({ math.type and math.type(n) or type(n), n,
            tostring(g_satelliteMap.hasChunksForView(5)), tostring(g_satelliteMap.hasChunksForView(8)),
            tostring(g_satelliteMap.hasChunksForFloor(7)), tostring(g_satelliteMap.hasMinimapChunksForFloor(9)),
            g_satelliteMap.loadFloors('/chunks', 0, 15) }, ' ')
    )lua"),
        "number 2 true false true true 0");
    runLuaChunk("g_satelliteMap.clear()");
    EXPECT_FALSE(g_satelliteMap.hasSatelliteChunks());
}

} // namespace
