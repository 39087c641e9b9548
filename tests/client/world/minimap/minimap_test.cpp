/*
 * Tests the minimap through each way its squares are filled or read: map changes, direct block
 * writes, saved files, images and Lua. Squares are compared as flags, colour and speed, and whole
 * blocks as raw bytes. g_minimap is global, so tests clean it between phases to make sure that
 * what they read comes from the step under test. Files are saved through the resource manager into
 * the fixture's directory and read back from disk, and the captured error list is cleared before a
 * step whose messages are checked.
 */
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "client/world/customtypes.h"
#include "client/world/mapfixture.h"
#include "client/world/minimap/minimap.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/pngcraft.h"
#include "support/luarun.h"

namespace {

constexpr uint16_t UNPATHABLE_TYPE = 901; // made in the test

class MinimapTest : public MapFixture
{
protected:
    // The base comes first because it loads the asset set that the extra item type joins. An
    // ASSERT that fails there returns only from the base, hence the check before going on.
    void SetUp() override
    {
        MapFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Makes a path such as /map.ztmm land in m_root, where readFile looks for it.
        ASSERT_TRUE(g_resources.setWriteDir(m_root.string()));
        g_minimap.init();
        installThingType(ThingCategoryItem, UNPATHABLE_TYPE, ThingShape{}, { ThingFlagNotPathable });
    }

    void TearDown() override
    {
        g_minimap.clean();
        MapFixture::TearDown();
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::string readFile(const std::string& name) const
    {
        std::ifstream in(m_root / name, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Writes straight into the block and bypasses g_map. getBlock supplies a block where none
    // exists yet, unlike findBlock, whose result is empty then.
    static void setTile(const Position& pos, const MinimapTile& tile) { g_minimap.getBlock(pos)->updateTile(pos.x, pos.y, tile); }

    // Every known square of the blocks the test touches, to compare before and after.
    static std::vector<uint8_t> snapshot(const std::vector<Position>& blocks)
    {
        std::vector<uint8_t> out;
        for (const auto& pos : blocks) {
            // The presence byte keeps a missing block (a single 0) distinct from a block that
            // exists but holds only unknown squares (a 1 followed by its bytes).
            out.push_back(g_minimap.hasBlock(pos));
            if (const auto block = g_minimap.findBlock(pos)) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(block->getTiles().data());
                out.insert(out.end(), bytes, bytes + MinimapBlock::BYTE_SIZE);
            }
        }
        return out;
    }
};

// In these tests flag 1 marks a seen square, 2 one that is not pathable and 4 one that cannot be
// walked. Speed is kept in tens, so a ground speed of 150 is stored as 15.
MinimapTile tileOf(uint8_t flags, uint8_t color, uint8_t speed) { return MinimapTile{ flags, color, speed }; }

TEST_F(MinimapTest, RecordsWhatTheMapHolds)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> items;
        MinimapTile expected;
    };
    // A wall adds its flag but leaves the ground's colour and speed. Without ground the square
    // falls back to colour 255 and speed 10 and cannot be walked.
    const Case cases[] = {
        { "ground of speed 100", { 105 }, tileOf(1, 86, 10) },
        { "ground of speed 150", { 100 }, tileOf(1, 24, 15) },
        { "water cannot be walked", { 107 }, tileOf(1 | 4, 40, 50) },
        { "a wall on ground", { 105, 108 }, tileOf(1 | 4, 86, 10) },
        { "not pathable", { 105, UNPATHABLE_TYPE }, tileOf(1 | 2, 86, 10) },
        { "no ground: speed 100", { UNPATHABLE_TYPE }, tileOf(1 | 2 | 4, 255, 10) },
    };
    int x = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets its own column, from x 100 to 105, so no case sees the things of another.
        const Position pos(x++, 100, 7);
        for (const uint16_t id : k.items)
            g_map.addThing(item(id), pos);
        EXPECT_EQ(g_minimap.getTile(pos), k.expected);
    }

    // A square the map knows to be empty is a wall in the minimap, and is worth saving.
    const Position empty(130, 100, 7);
    g_map.addThing(item(105), empty.translated(1, 0)); // the map block exists
    ASSERT_FALSE(g_map.getTile(empty));
    // Forgets what the neighbour's ground wrote, so that the block and its modified mark checked
    // below can only come from cleanTile.
    g_minimap.clean();
    g_map.cleanTile(empty);
    // 6 is 2 | 4: neither pathable nor walkable, and without the seen flag.
    EXPECT_EQ(g_minimap.getTile(empty), tileOf(6, 255, 10));
    EXPECT_TRUE(g_minimap.findBlock(empty)->wasModified());

    // Nothing known: the empty square, without creating a block.
    EXPECT_EQ(g_minimap.getTile(Position(5000, 5000, 7)), tileOf(0, 255, 10));
    EXPECT_EQ(g_minimap.getTile(Position(100, 100, 16)), tileOf(0, 255, 10));
    // Guards the read above: asking for an unknown square must not leave a block behind.
    EXPECT_FALSE(g_minimap.hasBlock(Position(5000, 5000, 7)));
}

// A description writes its squares once per square, under one lock at its end: the minimap then
// holds what writing each thing at once gives, across minimap blocks, for squares described twice
// and for squares it emptied.
TEST_F(MinimapTest, DescribedSquaresEqualThoseWrittenThingByThing)
{
    struct Square
    {
        Position pos;
        std::vector<uint16_t> items;
    };
    // x 63 and 64 lie in two minimap blocks; (70, 100) is described twice, (71, 100) emptied,
    // (67, 100) never held a thing.
    const std::vector<Square> squares = {
        { { 62, 100, 7 }, { 105 } },
        { { 63, 100, 7 }, { 100, 108 } },
        { { 64, 100, 7 }, { 107 } },
        { { 65, 100, 7 }, { 105, UNPATHABLE_TYPE } },
        { { 66, 100, 7 }, { UNPATHABLE_TYPE } },
        { { 70, 100, 7 }, { 105 } },
        { { 71, 100, 7 }, { 100 } },
        { { 70, 100, 7 }, { 100, 108 } },
        { { 71, 100, 7 }, {} },
        { { 64, 101, 6 }, { 105, 108 } },
        { { 67, 100, 7 }, {} },
    };
    // Cleaning first makes a repeated square replace its earlier content: (70, 100) ends with
    // ground 100 and wall 108, with nothing left of 105. An empty item list just empties the
    // square.
    const auto place = [&] {
        for (const Square& square : squares) {
            g_map.cleanTile(square.pos);
            for (const uint16_t id : square.items)
                g_map.addThing(item(id), square.pos);
        }
    };
    // Squares described twice appear twice here as well. Both entries read the final state, so
    // they are harmlessly compared twice.
    std::vector<Position> all;
    for (const Square& square : squares)
        all.push_back(square.pos);

    place();
    std::vector<MinimapTile> oneByOne;
    for (const Position& pos : all)
        oneByOne.push_back(g_minimap.getTile(pos));
    EXPECT_EQ(g_minimap.getTile({ 67, 100, 7 }), tileOf(6, 255, 10)) << "a known-empty square is a wall";

    // Both are emptied: a leftover minimap square would pass the comparison without being written
    // again, and leftover map things would give the second run a different start.
    g_minimap.clean();
    g_map.clean();
    {
        // The squares are written when the scope is destroyed, so the comparison must stay outside
        // these braces.
        const Map::DescriptionScope scope;
        place();
    }
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].toString());
        EXPECT_EQ(g_minimap.getTile(all[i]), oneByOne[i]);
    }

    // The squares of one batch in their order: the later write of a square wins.
    g_minimap.updateTiles({ { { 62, 100, 7 }, tileOf(1, 10, 10) }, { { 62, 100, 7 }, tileOf(1, 20, 12) } });
    EXPECT_EQ(g_minimap.getTile({ 62, 100, 7 }), tileOf(1, 20, 12));

    // A batch reuses the block of the square before when it has the same floor and key. Squares
    // with no block (off the map, above the highest floor) are skipped without costing the next
    // square its block: x -1 and x 0 give the same key, and so do floors 16 and 7.
    g_minimap.updateTiles({ { { -1, 100, 7 }, tileOf(1, 30, 10) }, { { 0, 100, 7 }, tileOf(1, 31, 10) },
        { { 1, 100, 16 }, tileOf(1, 32, 10) }, { { 1, 100, 7 }, tileOf(1, 33, 10) }, { { 2, 100, 6 }, tileOf(1, 34, 10) } });
    EXPECT_EQ(g_minimap.getTile({ 0, 100, 7 }), tileOf(1, 31, 10));
    EXPECT_EQ(g_minimap.getTile({ 1, 100, 7 }), tileOf(1, 33, 10));
    EXPECT_EQ(g_minimap.getTile({ 2, 100, 6 }), tileOf(1, 34, 10));
    EXPECT_EQ(g_minimap.getTile({ 2, 100, 7 }), tileOf(0, 255, 10)) << "floor 6's square stays on floor 6";
}

TEST_F(MinimapTest, TextureIsOutdatedOnlyByANewColour)
{
    const Position pos(200, 200, 7);
    const auto block = g_minimap.getBlock(pos);
    // A new block starts with its texture outdated but not modified. The two marks are separate:
    // one asks for a redraw, the other for a save.
    EXPECT_TRUE(block->isTextureOutdated());
    EXPECT_FALSE(block->wasModified()) << "a lookup alone is not worth saving";

    block->updateTexture();
    EXPECT_FALSE(block->isTextureOutdated());
    EXPECT_FALSE(block->getTexture()) << "no coloured square, no texture";

    // 255 is also the colour of an unknown square, so this write changes flags and speed but not
    // the picture: worth saving, not worth redrawing.
    setTile(pos, tileOf(1, 255, 20));
    EXPECT_FALSE(block->isTextureOutdated());
    EXPECT_TRUE(block->wasModified());
    setTile(pos, tileOf(1, 40, 20));
    EXPECT_TRUE(block->isTextureOutdated());

    // Colours 1..215 come from the 6x6x6 cube, 255 is black, 0 and 216..254 are clear.
    setTile(pos.translated(1, 0), tileOf(1, 0, 10));
    setTile(pos.translated(2, 0), tileOf(1, 220, 10));
    block->updateTexture();
    EXPECT_TRUE(block->getTexture());
    // The image is 64 x 64 squares of four bytes, indexed by the position within the block. For
    // (200, 200) both remainders are 8, so the pixel starts at byte (8 * 64 + 8) * 4 = 2080.
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = block->getImage()->getPixelData() + ((y % 64) * 64 + (x % 64)) * 4;
        return std::vector<int>{ p[0], p[1], p[2], p[3] };
    };
    // 40 is 1 * 36 + 0 * 6 + 4, and a cube step is 51, which gives red 51, green 0 and blue 204.
    EXPECT_EQ(pixel(pos.x, pos.y), (std::vector<int>{ 51, 0, 204, 255 }));
    EXPECT_EQ(pixel(pos.x + 1, pos.y), (std::vector<int>{ 0, 0, 0, 0 }));
    EXPECT_EQ(pixel(pos.x + 2, pos.y), (std::vector<int>{ 0, 0, 0, 0 }));
    // This square was never written; its default colour 255 is drawn as opaque black, not left
    // clear.
    EXPECT_EQ(pixel(pos.x + 3, pos.y), (std::vector<int>{ 0, 0, 0, 255 }));
}

TEST_F(MinimapTest, ZtmmRoundTrip)
{
    g_minimap.saveZtmm("/empty.ztmm");
    const std::string empty = readFile("empty.ztmm");
    // The explicit length is needed because the header contains zero bytes, where a plain C string
    // would end. An empty file is thus 22 bytes of header and a 5-byte end marker.
    EXPECT_EQ(empty, std::string("ZTMM\x16\x00\x01\x00\x00\x00\x00\x00\x08\x00ZTMM 1.0", 22) + std::string("\xff\xff\xff\xff\xff", 5));

    // The blocks differ in column, row or floor, and two share x and y on different floors. 65472
    // is 1023 * 64, the start of the last block below 65536.
    const std::vector<Position> blocks = { Position(100, 100, 7), Position(1000, 64, 7), Position(100, 100, 3), Position(65472, 65472, 15) };
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Writes ten squares per block, d = 0 to 63. The offsets reach at most 2 across and 21
        // down, so (100, 100) goes no further than row 121 and stays within its block, which ends
        // at 127.
        for (int d = 0; d < 64; d += 7)
            setTile(blocks[i].translated(d % 3, d / 3), tileOf(uint8_t(1 + i), uint8_t(10 * i + d), uint8_t(d)));
    }
    g_minimap.getBlock(Position(3000, 3000, 7)); // looked up only: not written
    const auto before = snapshot(blocks);

    g_minimap.saveZtmm("/map.ztmm");
    const std::string saved = readFile("map.ztmm");
    // 27 bytes is the size of the empty file, so anything longer holds at least one record. The
    // next two checks show that records go between the same header and end marker.
    ASSERT_GT(saved.size(), 27u);
    EXPECT_EQ(saved.substr(0, 22), empty.substr(0, 22));
    EXPECT_EQ(saved.substr(saved.size() - 5), empty.substr(22));

    g_minimap.clean();
    EXPECT_FALSE(g_minimap.hasBlock(blocks[0]));
    ASSERT_TRUE(g_minimap.loadZtmm("/map.ztmm"));
    EXPECT_EQ(snapshot(blocks), before);
    EXPECT_FALSE(g_minimap.hasBlock(Position(3000, 3000, 7)));
    for (const auto& pos : blocks) {
        // A loaded block counts as modified, so the next save includes it, and as outdated, so its
        // texture is built from the new squares.
        EXPECT_TRUE(g_minimap.findBlock(pos)->wasModified());
        EXPECT_TRUE(g_minimap.findBlock(pos)->isTextureOutdated());
    }

    // Loaded blocks are saved again: the same content comes back.
    g_minimap.saveZtmm("/again.ztmm");
    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadZtmm("/again.ztmm"));
    EXPECT_EQ(snapshot(blocks), before);
    EXPECT_TRUE(errors().empty());
}

TEST_F(MinimapTest, DamagedFilesAreRefusedWhole)
{
    // A valid file of two blocks, the second record at `second`.
    const Position first(100, 100, 7), second(200, 100, 7);
    setTile(first, tileOf(1, 50, 10));
    setTile(second, tileOf(1, 60, 10));
    g_minimap.saveZtmm("/good.ztmm");
    const std::string good = readFile("good.ztmm");
    g_minimap.clean();
    // A record is five bytes of position, a two-byte size with the low byte first, and the
    // compressed squares. The first record starts at 22, which puts its size at 27 and 28.
    const size_t firstSize = uint8_t(good[27]) | (uint8_t(good[28]) << 8);
    // Skips the file header, the first record's seven leading bytes and its data: a first block of
    // 40 bytes would put the second record at 69.
    const size_t secondRecord = 22 + 7 + firstSize;
    ASSERT_LT(secondRecord + 7, good.size());

    std::string shortBlock(12304, '\0');
    // compress2 takes the room available in this variable and returns the length used, to which
    // the buffer is cut below. The result is a valid stream that inflates to only 100 bytes, too
    // few for a block.
    uLongf shortSize = shortBlock.size();
    const std::string hundred(100, '\x01');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(shortBlock.data()), &shortSize, reinterpret_cast<const Bytef*>(hundred.data()),
                  hundred.size(), 3),
        Z_OK);
    shortBlock.resize(shortSize);

    // Keeps the first record and the second one's position, then swaps in another size and body.
    // The first block therefore stays readable, and a loader that applied records as it went would
    // be caught. 12305 is 0x3011, written as 0x11 then 0x30.
    const auto withSize = [&](uint16_t size, const std::string& body) {
        std::string out = good.substr(0, secondRecord + 5);
        out += char(size & 0xFF);
        out += char(size >> 8);
        return out + body + std::string("\xff\xff\xff\xff\xff", 5);
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string error;
    };
    std::string badSignature = good;
    badSignature[0] = 'X';
    std::string badVersion = good;
    // Byte 6 is the low byte of the version, which is 1 in a valid file.
    badVersion[6] = 2;
    std::string garbled = good;
    // Starts nine bytes in, past the seven bytes before the data and the first two of the data
    // itself, so the record still looks well formed and fails only when it is inflated.
    for (size_t i = secondRecord + 9; i < secondRecord + 30; ++i)
        garbled[i] = char(0x5A);
    const Case cases[] = {
        { "signature", badSignature, "invalid ZTMM file" },
        { "version", badVersion, "ZTMM version not supported" },
        { "record longer than a block can take", withSize(12305, std::string(12305, 'x')), "" },
        { "undecompressable block", garbled, "" },
        { "block inflating short", withSize(uint16_t(shortBlock.size()), shortBlock), "" },
        { "truncated in a record", good.substr(0, secondRecord + 20), "" },
        { "no end marker", good.substr(0, good.size() - 5), "" },
        { "header cut", good.substr(0, 10), "" },
    };

    // What the minimap holds before: a square that the file also covers.
    const Position mine(101, 100, 7);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_minimap.clean();
        setTile(mine, tileOf(1, 99, 30));
        const auto before = snapshot({ first, second });
        writeFile("bad.ztmm", k.bytes);
        // Leaves only this load's messages, so that exactly one error can be demanded.
        errors().clear();

        EXPECT_FALSE(g_minimap.loadZtmm("/bad.ztmm"));
        // ASSERT rather than EXPECT, because the lines below index the first error.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_TRUE(errors()[0].starts_with("Failed to load ZTMM minimap: ")) << errors()[0];
        EXPECT_NE(errors()[0].find(k.error), std::string::npos) << errors()[0];
        EXPECT_EQ(snapshot({ first, second }), before) << "nothing of the damaged file was taken";
    }

    errors().clear();
    EXPECT_FALSE(g_minimap.loadZtmm("/missing.ztmm"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Failed to load ZTMM minimap: unable to open file");

    // The intact file still loads over it.
    EXPECT_TRUE(g_minimap.loadZtmm("/good.ztmm"));
    EXPECT_EQ(g_minimap.getTile(first), tileOf(1, 50, 10));
    // Colour 99 was written here by the last case; the saved block had nothing at this square, so
    // it goes back to unknown.
    EXPECT_EQ(g_minimap.getTile(mine), tileOf(0, 255, 10)) << "a loaded block replaces the whole block";
}

TEST_F(MinimapTest, PaintsUnseenSquaresFromAnImage)
{
    // Row 0: a palette colour, the skip colour, a clear pixel; row 1: a colour over a seen square.
    std::vector<uint8_t> rgba = {
        255, 0, 0, 255, 0x33, 0x00, 0xcc, 255, 0, 255, 0, 0, //
        0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,      //
    };
    writeFile("paint.png", pngcraft::still(3, 2, rgba));
    const Position origin(500, 500, 7);
    setTile(origin.translated(0, 1), tileOf(1, 7, 12));
    // Flag 2 without flag 1, so the image may paint over it, unlike the seen square to its left.
    setTile(origin.translated(1, 1), tileOf(2, 7, 12)); // known, but not seen
    // The writes above set both marks; clearing them shows what loading does by itself: it
    // outdates the texture but does not mark the block for saving.
    g_minimap.getBlock(origin)->setModified(false);
    g_minimap.getBlock(origin)->setTextureOutdated(false);

    // A factor of 0 leaves the image's colours as they are, which is why full red still gives 180
    // below.
    ASSERT_TRUE(g_minimap.loadImage("/paint.png", origin, 0));
    EXPECT_EQ(g_minimap.getTile(origin), tileOf(0, 180, 10)) << "red: 5 * 36";
    EXPECT_EQ(g_minimap.getTile(origin.translated(1, 0)), tileOf(0, 255, 10)) << "the skip colour";
    EXPECT_EQ(g_minimap.getTile(origin.translated(2, 0)), tileOf(0, 255, 10)) << "clear pixel";
    EXPECT_EQ(g_minimap.getTile(origin.translated(0, 1)), tileOf(1, 7, 12)) << "a seen square keeps its colour";
    EXPECT_EQ(g_minimap.getTile(origin.translated(1, 1)), tileOf(0, 5, 12)) << "blue: 5; flags cleared, speed kept";
    EXPECT_TRUE(g_minimap.findBlock(origin)->isTextureOutdated());
    EXPECT_FALSE(g_minimap.findBlock(origin)->wasModified());

    // Half the colour: red 255 becomes 127, index 2 * 36.
    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadImage("/paint.png", origin, 0.5f));
    // 127 lies between the cube values 102 and 153 and takes the lower step, 2.
    EXPECT_EQ(g_minimap.getTile(origin).color, 72);

    errors().clear();
    EXPECT_FALSE(g_minimap.loadImage("/none.png", origin, 1));
    // The list must not be empty before back() is called. A failed image load uses the same
    // message prefix as a failed map file.
    ASSERT_FALSE(errors().empty());
    EXPECT_TRUE(errors().back().starts_with("Failed to load ZTMM minimap: ")) << errors().back();
}

TEST_F(MinimapTest, TilePointPlacesSquaresInTheRectangle)
{
    const Position c(100, 100, 7);
    // The edges are inclusive, so 10 to 109 is 100 pixels wide.
    const Rect r = Rect::fromEdges(10, 20, 109, 119); // 100 x 100
    // scale 2: 50 squares across, the centre square's corner half a square right of the middle
    EXPECT_EQ(Minimap::getTilePoint(c, r, c, 2), Point(10 + 48 + 1, 20 + 48 + 1));
    // Three squares right and two up at two pixels each: 48 + 6 = 54 across and 48 - 4 = 44 down,
    // plus half a square.
    EXPECT_EQ(Minimap::getTilePoint(c.translated(3, -2), r, c, 2), Point(10 + 54 + 1, 20 + 44 + 1));
    // (-1, -1) stands for no point: here the square is on another floor, and below the rectangle
    // is empty because its right edge lies left of its left edge.
    EXPECT_EQ(Minimap::getTilePoint(c.translated(0, 0, 1), r, c, 2), Point(-1, -1));
    EXPECT_EQ(Minimap::getTilePoint(c, Rect::fromEdges(10, 20, 9, 119), c, 2), Point(-1, -1));
}

TEST_F(MinimapTest, ScriptsReachTheMinimap)
{
    setTile(Position(100, 100, 7), tileOf(1, 50, 10));
    EXPECT_EQ(runLuaChunk(R"lua(
        g_minimap.saveImage('/image.png', { x = 0, y = 0, width = 10, height = 10 })
        g_minimap.saveZtmm('/lua.ztmm')
        g_minimap.clean()
        return tostring(g_minimap.loadZtmm('/lua.ztmm')) .. ' ' .. tostring(g_minimap.loadZtmm('/nothing.ztmm'))
            .. ' ' .. tostring(g_minimap.loadImage('/nothing.png', { x = 1, y = 1, z = 7 }, 1))
    )lua"),
        "true false false");
    // The script cleaned the minimap after saving, so this square can only have come back from the
    // file.
    EXPECT_EQ(g_minimap.getTile(Position(100, 100, 7)), tileOf(1, 50, 10));
    EXPECT_TRUE(readFile("image.png").empty()) << "saveImage writes nothing";
}

} // namespace
