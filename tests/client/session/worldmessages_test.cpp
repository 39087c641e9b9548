#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "client/data/thingtypetestaccess.h"
#include "client/inputfaults.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/missile.h"
#include "client/world/model/monster.h"
#include "client/world/model/paperdollmanager.h"
#include "client/world/model/player.h"
#include "client/world/model/tile.h"
#include "framework/app/graphicalapplication.h"
#include "sessionfixture.h"
#include "support/luashow.h"
#include "worldmessagewriter.h"

namespace {

using Record = WorldMessageWriter::CreatureRecord;
using TileContents = std::function<void(WorldMessageWriter&)>;

using namespace worldset;
constexpr uint16_t PERSON = 1;
constexpr uint16_t RAT = 2;

// Writes the tile streams of `count` tiles in reading order: the tiles named get their things,
// all others are covered by skip counts.
void writeTiles(WorldMessageWriter& w, int count, const std::map<int, TileContents>& filled)
{
    bool open = false;
    int skip = 0;
    for (int i = 0; i < count; ++i) {
        const auto it = filled.find(i);
        if (it == filled.end() && open && skip < 255) {
            ++skip;
            continue;
        }
        if (open)
            w.tileEnd(static_cast<uint8_t>(skip));
        open = true;
        skip = 0;
        if (it != filled.end())
            it->second(w);
    }
    if (open)
        w.tileEnd(static_cast<uint8_t>(skip));
}

// The reading index of a square of the described area of floor f (0 = first floor read).
int tileIndex(int floor, int nx, int ny) { return floor * FLOOR_TILES + nx * HEIGHT + ny; }

TileContents thing(uint16_t id, uint16_t count = 1)
{
    return [id, count](WorldMessageWriter& w) { w.item(id, count); };
}

int countOf(const ThingPtr& thing) { return thing && thing->isItem() ? std::static_pointer_cast<Item>(thing)->getCount() : -1; }

// A creature the client does not know yet (its record keeps it when it is known).
constexpr uint32_t STRANGER = 31337;
Record stranger(uint16_t lookType, uint16_t auxId = 0, uint8_t type = 1)
{
    Record r;
    r.id = r.removeId = STRANGER;
    r.name = "Stranger";
    r.lookType = lookType;
    r.auxId = auxId;
    r.type = type;
    return r;
}

// The effect list 0x83 at the position, with `count` entries that `entry` writes.
WorldMessageWriter effectList(const Position& position, int count, const std::function<void(WorldMessageWriter&)>& entry)
{
    WorldMessageWriter w;
    w.u8(0x83).position(position);
    for (int i = 0; i < count; ++i)
        entry(w);
    w.u8(0);
    return w;
}

class WorldMessages : public SessionFixture
{
protected:
    static inline const Position CENTER = PLAYER_POS;

    void SetUp() override
    {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        runLuaChunk(LUA_SHOW_FUNCTION);
        runLuaChunk("events = {} function record(...) events[#events + 1] = show(...) end");
        runLuaChunk("g_game.onMapKnown = function() record('onMapKnown') end "
                    "g_game.onMapDescription = function() record('onMapDescription') end "
                    "g_game.onTeleport = function(p, n, o) record('onTeleport', p == g_game.getLocalPlayer(), n, o) end");
    }

    void TearDown() override
    {
        runLuaChunk("g_game.onMapKnown = nil g_game.onMapDescription = nil g_game.onTeleport = nil");
        // Walks and squares schedule events that hold their creature: let them run now.
        advance(60'000);
        SessionFixture::TearDown();
    }

    void feed(const WorldMessageWriter& w) { SessionFixture::feed(w.bytes()); }

    // The object as a Lua global whose every event of the listed names is recorded.
    static void watch(const std::string& global, const LuaObjectPtr& object, std::initializer_list<const char*> events)
    {
        runLuaChunk("events = {}");
        g_lua.pushObject(object);
        g_lua.setGlobal(global);
        for (const char* event : events)
            runLuaChunk(global + "." + event + " = function(self, ...) record('" + event + "', ...) end");
    }
    static std::string recorded() { return runLuaChunk("local r = table.concat(events, '; ') events = {} return r"); }

    static TilePtr groundAt(const Position& position)
    {
        const TilePtr tile = g_map.createTile(position);
        tile->addThing(Item::create(GROUND), 0);
        return tile;
    }

    // A rat standing on a ground of the current map.
    static CreaturePtr ratAt(const Position& position, uint32_t id = RAT_ID)
    {
        groundAt(position);
        auto rat = std::make_shared<Monster>();
        rat->setId(id);
        rat->setName("Rat");
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.id = RAT;
        rat->setOutfit(outfit, false);
        g_map.addCreature(rat);
        g_map.addThing(rat, position);
        return rat;
    }

    // A full map description at the position; the tiles are indexes of the reading order.
    static WorldMessageWriter mapDescription(const Position& center, const std::map<int, TileContents>& filled, int floors = 8)
    {
        WorldMessageWriter w;
        w.u8(0x64).position(center);
        writeTiles(w, floors * FLOOR_TILES, filled);
        return w;
    }

    // A new session at these versions (they cannot change while online).
    void restartAt(uint16_t clientVersion, uint16_t protocolVersion = 0)
    {
        g_game.resetSession();
        useVersion(clientVersion);
        if (protocolVersion != 0)
            g_game.setProtocolVersion(protocolVersion);
        enterGame();
    }

    bool errorLogged(const std::string& text) const
    {
        for (const auto& line : m_errors)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// The local player, a rat and items: the world model afterwards and the events in order.
TEST_F(WorldMessages, AFullMapDescriptionBuildsTheWorldAndFiresItsEvents)
{
    Record hero;
    hero.id = PLAYER_ID;
    hero.removeId = PLAYER_ID;
    hero.name = "Player";
    hero.type = 0;
    hero.lookType = PERSON;
    Record rat;
    rat.id = RAT_ID;
    rat.name = "rat";
    rat.lookType = RAT;
    rat.health = 40;
    rat.skull = 1;

    // Floor 7 starts at (92, 94); the centre (100, 100) is column 8, row 6.
    const std::map<int, TileContents> tiles = {
        { tileIndex(0, 0, 0), thing(GROUND) },
        { tileIndex(0, 8, 6), [&](WorldMessageWriter& w) { w.item(GROUND).creature(hero); } },
        { tileIndex(0, 9, 6), [&](WorldMessageWriter& w) { w.item(GROUND).item(STACKABLE, 37).creature(rat); } },
        // Floor 6 is read one square further south-east, floor 0 seven squares.
        { tileIndex(1, 0, 0), thing(STACKABLE, 6) },
        { tileIndex(7, 17, 13), [](WorldMessageWriter& w) { w.item(GROUND).item(ON_BOTTOM); } },
    };
    feed(mapDescription(CENTER, tiles));

    EXPECT_TRUE(m_protocol->isMapKnown());
    EXPECT_EQ(g_map.getCentralPosition(), CENTER);
    EXPECT_EQ(m_player->getPosition(), CENTER);
    ASSERT_TRUE(g_map.getTile(CENTER));
    EXPECT_EQ(g_map.getTile(CENTER)->getThing(1), m_player);
    EXPECT_EQ(g_map.getTile({ 92, 94, 7 })->getGround()->getId(), GROUND);
    EXPECT_EQ(countOf(g_map.getTile({ 93, 95, 6 })->getThing(0)), 6);
    EXPECT_EQ(g_map.getTile({ 92 + 17 + 7, 94 + 13 + 7, 0 })->getThingCount(), 2);
    EXPECT_FALSE(g_map.getTile({ 93, 94, 7 }));

    const TilePtr ratTile = g_map.getTile({ 101, 100, 7 });
    ASSERT_TRUE(ratTile);
    const auto items = ratTile->getItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->getId(), STACKABLE);
    EXPECT_EQ(items[1]->getCount(), 37);
    const CreaturePtr made = g_map.getCreatureById(RAT_ID);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isMonster());
    EXPECT_EQ(made->getName(), "Rat");
    EXPECT_EQ(made->getHealthPercent(), 40);
    EXPECT_EQ(made->getSkull(), 1);
    EXPECT_EQ(made->getOutfit().id, RAT);
    EXPECT_EQ(made->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(g_map.getCreatureById(PLAYER_ID), m_player);
    EXPECT_TRUE(m_player->isKnown());

    // onTeleport runs inside the handler; the other two were posted and ran after it.
    EXPECT_EQ(recorded(), "onTeleport true {x=100,y=100,z=7} {x=100,y=100,z=7}; onMapKnown; onMapDescription");

    // A second description is no longer the first: onMapKnown stays quiet, and what the
    // new description leaves out is gone.
    feed(mapDescription({ 101, 100, 7 }, {}));
    EXPECT_EQ(recorded(), "onTeleport true {x=101,y=100,z=7} {x=100,y=100,z=7}; onMapDescription");
    EXPECT_FALSE(g_map.getTile({ 93, 94, 7 }));
    EXPECT_FALSE(g_map.getTile({ 101, 100, 7 }));
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 100, 7));
}

// Which floors each message reads, in which order and how far each is shifted: the first
// square of every floor read gets a stack of its own count, and a world light behind the tiles
// shows that the message was read to its end and no further.
TEST_F(WorldMessages, FloorsAreReadInOrderWithTheirDiagonalOffsets)
{
    struct Floor
    {
        int z;
        int offset;
    };
    const struct
    {
        const char* what;
        uint8_t opcode;
        Position base;
        std::vector<Floor> floors;
        Position center;
    } cases[] = {
        { "map description on the surface", 0x64, { 100, 100, 7 },
            { { 7, 0 }, { 6, 1 }, { 5, 2 }, { 4, 3 }, { 3, 4 }, { 2, 5 }, { 1, 6 }, { 0, 7 } }, { 100, 100, 7 } },
        { "map description underground", 0x64, { 100, 100, 9 }, { { 7, 2 }, { 8, 1 }, { 9, 0 }, { 10, -1 }, { 11, -2 } },
            { 100, 100, 9 } },
        { "map description at the bottom", 0x64, { 100, 100, 15 }, { { 13, 2 }, { 14, 1 }, { 15, 0 } }, { 100, 100, 15 } },
        { "floor description of the own floor", 0x4B, { 100, 100, 7 }, { { 5, 2 } }, { 100, 100, 7 } },
        { "up to the surface", 0xBE, { 100, 100, 8 }, { { 5, 3 }, { 4, 4 }, { 3, 5 }, { 2, 6 }, { 1, 7 }, { 0, 8 } },
            { 101, 101, 7 } },
        { "up underground", 0xBE, { 100, 100, 12 }, { { 9, 3 } }, { 101, 101, 11 } },
        { "up from the surface", 0xBE, { 100, 100, 7 }, {}, { 101, 101, 6 } },
        { "down below the surface", 0xBF, { 100, 100, 7 }, { { 8, -1 }, { 9, -2 }, { 10, -3 } }, { 99, 99, 8 } },
        { "down underground", 0xBF, { 100, 100, 9 }, { { 12, -3 } }, { 99, 99, 10 } },
        { "down next to the bottom", 0xBF, { 100, 100, 13 }, {}, { 99, 99, 14 } },
        // There is no floor above 0 nor below max-z: the centre keeps its floor.
        { "up from the top floor", 0xBE, { 100, 100, 0 }, {}, { 101, 101, 0 } },
        { "down from the bottom floor", 0xBF, { 100, 100, 15 }, {}, { 99, 99, 15 } },
    };

    // The surface ends at floor 7: the first floor below it is 8.
    std::filesystem::create_directories(m_root / "data");
    writeFile("data/setup.ztml", "game\n  map\n    underground-floor: 8\n");
    g_gameConfig.init();
    ASSERT_EQ(g_gameConfig.getMapUndergroundFloorRange(), 8);

    for (const auto& c : cases) {
        g_map.clean();
        g_map.setCentralPosition(c.base);
        m_errors.clear();

        WorldMessageWriter w;
        w.u8(c.opcode).position(c.base);
        if (c.opcode == 0x4B)
            w.u8(static_cast<uint8_t>(c.floors.front().z));
        std::map<int, TileContents> tiles;
        for (size_t i = 0; i < c.floors.size(); ++i)
            tiles[static_cast<int>(i) * FLOOR_TILES] = thing(STACKABLE, static_cast<uint16_t>(i + 1));
        writeTiles(w, static_cast<int>(c.floors.size()) * FLOOR_TILES, tiles);
        w.u8(0x82).u8(40).u8(static_cast<uint8_t>(c.floors.size()));
        feed(w);

        EXPECT_EQ(g_map.getCentralPosition(), c.center) << c.what;
        EXPECT_EQ(g_map.getLight().color, c.floors.size()) << c.what;
        for (size_t i = 0; i < c.floors.size(); ++i) {
            const Floor& f = c.floors[i];
            const Position first(c.base.x - 8 + f.offset, c.base.y - 6 + f.offset, static_cast<uint8_t>(f.z));
            const TilePtr tile = g_map.getTile(first);
            ASSERT_TRUE(tile) << c.what << " floor " << f.z;
            EXPECT_EQ(countOf(tile->getThing(0)), static_cast<int>(i + 1)) << c.what << " floor " << f.z;
        }
        EXPECT_TRUE(m_errors.empty()) << c.what << ": " << (m_errors.empty() ? "" : m_errors.front());
    }
    g_gameConfig = GameConfig();
    g_gameConfig.setLastSupportedVersion(1500);
}

// The four slices read one row or column beyond the old view and move the centre one square.
TEST_F(WorldMessages, MapSlicesReadTheNewEdgeAndMoveTheCentre)
{
    const struct
    {
        uint8_t opcode;
        int tilesPerFloor;
        Position firstSquare;
        Position center;
    } cases[] = {
        { 0x65, WIDTH, { 92, 93, 7 }, { 100, 99, 7 } },
        { 0x66, HEIGHT, { 110, 94, 7 }, { 101, 100, 7 } },
        { 0x67, WIDTH, { 92, 108, 7 }, { 100, 101, 7 } },
        { 0x68, HEIGHT, { 91, 94, 7 }, { 99, 100, 7 } },
    };
    for (const auto& c : cases) {
        for (const bool positionInMessage : { true, false }) {
            g_game.setFeature(31, positionInMessage);
            g_map.clean();
            // Without the position the slice starts from the map's centre.
            g_map.setCentralPosition(positionInMessage ? Position(300, 300, 7) : CENTER);
            WorldMessageWriter w;
            w.u8(c.opcode);
            if (positionInMessage)
                w.position(CENTER);
            // Floor 7, then 6 .. 0, each one square further south-east.
            writeTiles(w, 8 * c.tilesPerFloor, { { 0, thing(STACKABLE, 1) }, { c.tilesPerFloor, thing(STACKABLE, 2) } });
            w.u8(0x82).u8(1).u8(c.opcode);
            feed(w);

            EXPECT_EQ(g_map.getCentralPosition(), c.center) << int(c.opcode);
            EXPECT_EQ(g_map.getLight().color, c.opcode);
            EXPECT_EQ(countOf(g_map.getThing(c.firstSquare, 0)), 1) << int(c.opcode);
            EXPECT_EQ(countOf(g_map.getThing(c.firstSquare.translated(1, 1, -1), 0)), 2) << int(c.opcode);
        }
    }
}

// The first map description after a step ends the walk-delay measurement that the step began.
TEST_F(WorldMessages, MapDescriptionsEndTheWalkDelayMeasurement)
{
    g_game.forceWalk(Lmc::East);
    ASSERT_FALSE(g_game.isWalkDelayMeasured());
    advance(120);
    WorldMessageWriter slice;
    slice.u8(0x66).position(CENTER);
    writeTiles(slice, 8 * HEIGHT, {});
    feed(slice);
    EXPECT_TRUE(g_game.isWalkDelayMeasured());
    EXPECT_EQ(g_game.getWalkDelay(), 120);

    // A later description measures nothing more.
    advance(500);
    WorldMessageWriter more;
    more.u8(0x66).position({ 101, 100, 7 });
    writeTiles(more, 8 * HEIGHT, {});
    feed(more);
    EXPECT_EQ(g_game.getWalkDelay(), 120);
}

// Skip counts, the environment-effect value and overfull tiles.
TEST_F(WorldMessages, TileStreamsKeepTheirCountsAndPlaces)
{
    // A terminator 0xFF03 on the first square clears it and the three squares after it.
    for (int y = 94; y <= 98; ++y)
        groundAt({ 92, y, 7 });
    WorldMessageWriter w;
    w.u8(0x64).position(CENTER);
    w.tileEnd(3);
    w.item(ON_BOTTOM).tileEnd(250);
    writeTiles(w, 8 * FLOOR_TILES - 255, {});
    w.u8(0x82).u8(1).u8(98);
    feed(w);
    for (int y = 94; y <= 97; ++y)
        EXPECT_FALSE(g_map.getTile({ 92, y, 7 })) << y;
    ASSERT_TRUE(g_map.getTile({ 92, 98, 7 }));
    EXPECT_EQ(g_map.getTile({ 92, 98, 7 })->getThing(0)->getId(), ON_BOTTOM);
    EXPECT_EQ(g_map.getLight().color, 98);

    // With game feature 13 every tile begins with a value that is skipped once.
    g_game.enableFeature(13);
    WorldMessageWriter update;
    update.u8(0x69).position(CENTER).u16(0x0042).item(GROUND).item(STACKABLE, 5).tileEnd();
    update.u8(0x82).u8(1).u8(99);
    feed(update);
    g_game.disableFeature(13);
    const TilePtr tile = g_map.getTile(CENTER);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->getThingCount(), 2);
    EXPECT_EQ(tile->getThing(0)->getId(), GROUND);
    EXPECT_EQ(countOf(tile->getThing(1)), 5);
    EXPECT_EQ(g_map.getLight().color, 99);

    // Things beyond max-things (10) are logged, the first in full and the others counted; the tile
    // decides what it keeps, and the message stays in step.
    m_errors.clear();
    WorldMessageWriter full;
    full.u8(0x69).position(CENTER).item(GROUND);
    for (int i = 0; i < 12; ++i)
        full.item(STACKABLE, static_cast<uint16_t>(i + 1));
    full.tileEnd();
    full.u8(0x82).u8(1).u8(97);
    feed(full);
    int tooMany = 0;
    for (const auto& line : m_errors)
        tooMany += line.find("ProtocolGame::setTileDescription: too many things, pos=") != std::string::npos;
    EXPECT_EQ(tooMany, 1);
    EXPECT_EQ(g_map.getLight().color, 97);
}

// Skip counts run over the ends of columns and floors and past the 255 a terminator holds: every
// square they cover is emptied, and none beside the described area.
TEST_F(WorldMessages, SkippedSquaresAreEmptiedAcrossColumnsAndFloors)
{
    // Floor 7 spans (92..109, 94..107), floor 6 (93..110, 95..108).
    const std::vector<Position> covered = {
        { 92, 94, 7 },   // the first square: an empty tile of its own
        { 92, 96, 7 },   // skipped before the first tile with things
        { 92, 107, 7 },  // the end of the first column
        { 93, 94, 7 },   // the start of the next one
        { 100, 101, 7 }, // the middle of the floor
        { 109, 107, 7 }, // the last square of the floor
        { 93, 95, 6 },   // the first square of the floor after it
        { 110, 107, 6 }, // just above the last tile with things
    };
    const std::vector<Position> beside = { { 92, 108, 7 }, { 91, 100, 7 }, { 110, 94, 7 }, { 93, 94, 6 }, { 111, 108, 6 } };
    for (const auto* squares : { &covered, &beside })
        for (const Position& square : *squares)
            groundAt(square);

    const std::map<int, TileContents> tiles = {
        { tileIndex(0, 0, 3), thing(ON_BOTTOM) },
        { tileIndex(1, 17, 13), thing(STACKABLE, 4) },
    };
    feed(mapDescription(CENTER, tiles));

    for (const Position& square : covered)
        EXPECT_FALSE(g_map.getTile(square)) << square.toString();
    for (const Position& square : beside) {
        const TilePtr tile = g_map.getTile(square);
        ASSERT_TRUE(tile) << square.toString();
        EXPECT_EQ(tile->getThingCount(), 1) << square.toString();
    }
    ASSERT_TRUE(g_map.getTile({ 92, 97, 7 }));
    EXPECT_EQ(g_map.getTile({ 92, 97, 7 })->getThing(0)->getId(), ON_BOTTOM);
    ASSERT_TRUE(g_map.getTile({ 110, 108, 6 }));
    EXPECT_EQ(countOf(g_map.getTile({ 110, 108, 6 })->getThing(0)), 4);
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
}

// Adding, transforming and removing things by tile reference or creature id.
TEST_F(WorldMessages, TileMessagesChangeTheStack)
{
    groundAt({ 101, 100, 7 });
    const Position square{ 101, 100, 7 };
    WorldMessageWriter add;
    add.u8(0x6A).position(square).item(STACKABLE, 3);
    add.u8(0x6A).position(square).item(STACKABLE, 4);
    feed(add);
    const TilePtr tile = g_map.getTile(square);
    ASSERT_EQ(tile->getThingCount(), 3);
    // A new common item goes in front of the older ones.
    EXPECT_EQ(countOf(tile->getThing(1)), 4);
    EXPECT_EQ(countOf(tile->getThing(2)), 3);

    WorldMessageWriter transform;
    transform.u8(0x6B).mappedThing(square, 1).item(STACKABLE, 50);
    feed(transform);
    ASSERT_EQ(tile->getThingCount(), 3);
    EXPECT_EQ(countOf(tile->getThing(1)), 50);

    WorldMessageWriter remove;
    remove.u8(0x6C).mappedThing(square, 2);
    feed(remove);
    ASSERT_EQ(tile->getThingCount(), 2);
    EXPECT_EQ(countOf(tile->getThing(1)), 50);

    // References to nothing are logged; the rest of the message is still read.
    m_errors.clear();
    WorldMessageWriter bad;
    bad.u8(0x6C).mappedThing(square, 7);
    bad.u8(0x6B).mappedThing({ 5, 5, 7 }, 0).item(ON_BOTTOM);
    bad.u8(0x6C).mappedCreature(4242);
    bad.u8(0x82).u8(3).u8(4);
    feed(bad);
    EXPECT_TRUE(errorLogged("no thing at pos:"));
    EXPECT_TRUE(errorLogged("ProtocolGame::parseTileRemoveThing: no thing"));
    EXPECT_TRUE(errorLogged("ProtocolGame::parseTileTransformThing: no thing"));
    EXPECT_TRUE(errorLogged("ProtocolGame::getMappedThing: no creature with id 4242"));
    EXPECT_EQ(g_map.getLight(), (Light{ 3, 4 }));
    EXPECT_EQ(tile->getThingCount(), 2);
}

// A creature that moves one square walks; one that is not there is logged.
TEST_F(WorldMessages, CreatureMoveWalksTheCreature)
{
    const CreaturePtr rat = ratAt({ 101, 100, 7 });
    groundAt({ 102, 100, 7 });
    poll();
    watch("rat", rat, { "onWalk", "onAppear", "onDisappear" });

    WorldMessageWriter w;
    w.u8(0x6D).mappedCreature(RAT_ID).position({ 102, 100, 7 });
    feed(w);
    poll();
    EXPECT_EQ(recorded(), "onWalk {x=101,y=100,z=7} {x=102,y=100,z=7}");
    EXPECT_EQ(rat->getPosition(), Position(102, 100, 7));
    EXPECT_EQ(g_map.getTile({ 101, 100, 7 })->getCreatures().size(), 0u);
    EXPECT_EQ(g_map.getTile({ 102, 100, 7 })->getCreatures().size(), 1u);

    // By tile reference too; an item cannot be moved as a creature.
    WorldMessageWriter byTile;
    byTile.u8(0x6D).mappedThing({ 102, 100, 7 }, 1).position({ 101, 100, 7 });
    byTile.u8(0x6D).mappedThing({ 102, 100, 7 }, 0).position({ 101, 100, 7 });
    feed(byTile);
    poll();
    EXPECT_EQ(rat->getPosition(), Position(101, 100, 7));
    EXPECT_TRUE(errorLogged("ProtocolGame::parseCreatureMove: no creature found to move"));
}

// Each creature message reads its fields, changes the creature and fires its event; an unknown
// creature changes nothing and the next message of the packet is still read.
TEST_F(WorldMessages, CreatureUpdatesChangeTheCreatureAndFireItsEvents)
{
    const auto rat = ratAt({ 101, 100, 7 });
    rat->setHealthPercent(100);
    rat->setSpeed(200);
    rat->setBaseSpeed(100);
    poll();

    Record person;
    person.lookType = PERSON;
    person.head = 1;
    person.body = 2;
    person.legs = 3;
    person.feet = 4;

    const struct
    {
        const char* what;
        std::function<void(WorldMessageWriter&, uint32_t id)> write;
        const char* event;
        std::function<bool()> applied;
    } cases[] = {
        { "health", [](auto& w, uint32_t id) { w.u8(0x8C).u32(id).u8(30); }, "onHealthPercentChange 30 100",
            [&] { return rat->getHealthPercent() == 30; } },
        { "light", [](auto& w, uint32_t id) { w.u8(0x8D).u32(id).u8(6).u8(215); }, "",
            [&] { return rat->getLight() == Light{ 6, 215 }; } },
        { "outfit", [&](auto& w, uint32_t id) { w.u8(0x8E).u32(id).outfit(person); }, "onOutfitChange",
            [&] { return rat->getOutfit().id == PERSON && rat->getOutfit().legs == 3; } },
        { "speed and base speed", [](auto& w, uint32_t id) { w.u8(0x8F).u32(id).u16(120).u16(300); },
            "onSpeedChange 300 200; onBaseSpeedChange 120 100", [&] { return rat->getSpeed() == 300 && rat->getBaseSpeed() == 120; } },
        { "speed without base speed", [](auto& w, uint32_t id) { w.u8(0x8F).u32(id).u16(0).u16(310); }, "onSpeedChange 310 300",
            [&] { return rat->getBaseSpeed() == 120; } },
        { "skull", [](auto& w, uint32_t id) { w.u8(0x90).u32(id).u8(3); }, "onSkullChange 3", [&] { return rat->getSkull() == 3; } },
        { "shield", [](auto& w, uint32_t id) { w.u8(0x91).u32(id).u8(2); }, "onShieldChange 2", [&] { return rat->getShield() == 2; } },
        { "passable", [](auto& w, uint32_t id) { w.u8(0x92).u32(id).u8(0); }, "", [&] { return rat->isPassable(); } },
        { "unpassable", [](auto& w, uint32_t id) { w.u8(0x92).u32(id).u8(1); }, "", [&] { return !rat->isPassable(); } },
        { "type", [](auto& w, uint32_t id) { w.u8(0x95).u32(id).u8(2); }, "onTypeChange 2", [&] { return rat->getType() == 2; } },
        { "typing", [](auto& w, uint32_t id) { w.u8(0x38).u32(id).u8(1); }, "", [&] { return rat->getTyping(); } },
        { "timed mark", [](auto& w, uint32_t id) { w.u8(0x86).u32(id).u8(5); }, "", [&] { return rat->isTimedSquareVisible(); } },
        { "static mark of colour 0", [](auto& w, uint32_t id) { w.u8(0x93).u32(id).u8(2).u8(0); }, "",
            [&] { return rat->isStaticSquareVisible() && rat->getStaticSquareColor().rgba() == Color::from8bit(1).rgba(); } },
        { "marks hidden", [](auto& w, uint32_t id) { w.u8(0x93).u32(id).u8(0).u8(9); }, "",
            [&] { return !rat->isStaticSquareVisible() && !rat->isTimedSquareVisible(); } },
        { "other mark type", [](auto& w, uint32_t id) { w.u8(0x93).u32(id).u8(5).u8(9); }, "",
            [&] { return rat->isTimedSquareVisible() && rat->getTimedSquareColor().rgba() == Color::from8bit(9).rgba(); } },
        { "vocation", [](auto& w, uint32_t id) { w.u8(0x8B).u32(id).u8(12).u8(4); }, "", [&] { return rat->getVocation() == 4; } },
        { "icons", [](auto& w, uint32_t id) { w.u8(0x8B).u32(id).u8(14).u8(2).u8(1).u8(2).u16(300).u8(4).u8(5).u16(6); },
            "onIconsChange 1 2 300; onIconsChange 4 5 6", [&] { return rat->getIcons().size() == 2; } },
        { "unknown data kind", [](auto& w, uint32_t id) { w.u8(0x8B).u32(id).u8(15); }, "", [] { return true; } },
        { "helpers", [](auto& w, uint32_t id) { w.u8(0x94).u32(id).u16(7); }, "helpers 7", [] { return true; } },
    };

    runLuaChunk("g_game.onPlayerHelpersUpdate = function(h) record('helpers', h) end");
    for (const auto& c : cases) {
        watch("rat", rat,
            { "onHealthPercentChange", "onOutfitChange", "onSpeedChange", "onBaseSpeedChange", "onSkullChange", "onShieldChange",
                "onTypeChange", "onIconsChange" });
        runLuaChunk("rat.onOutfitChange = function() record('onOutfitChange') end");
        // First for a creature nobody knows, then for the rat, then a world light: all three are read.
        WorldMessageWriter w;
        c.write(w, 777);
        c.write(w, RAT_ID);
        w.u8(0x82).u8(1).u8(7);
        g_map.setLight({});
        feed(w);
        EXPECT_EQ(recorded(), c.event) << c.what;
        EXPECT_TRUE(c.applied()) << c.what;
        EXPECT_EQ(g_map.getLight(), (Light{ 1, 7 })) << c.what;
    }
    runLuaChunk("g_game.onPlayerHelpersUpdate = nil");
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// Layouts and meanings that depend on the client version.
TEST_F(WorldMessages, CreatureUpdatesFollowTheClientVersion)
{
    restartAt(1058);
    auto rat = ratAt({ 101, 100, 7 });
    rat->setBaseSpeed(110);
    WorldMessageWriter speed;
    speed.u8(0x8F).u32(RAT_ID).u16(250);
    speed.u8(0x82).u8(2).u8(1);
    feed(speed);
    EXPECT_EQ(rat->getSpeed(), 250);
    EXPECT_EQ(rat->getBaseSpeed(), 110);
    EXPECT_EQ(g_map.getLight(), (Light{ 2, 1 }));

    // Before 1076 the creatures mark has no type: always a timed square.
    restartAt(1075);
    WorldMessageWriter mark;
    mark.u8(0x93).u32(RAT_ID).u8(0);
    feed(mark);
    EXPECT_TRUE(rat->isTimedSquareVisible());

    // Nine trappers are more than expected: logged, and all nine ids are read.
    m_errors.clear();
    WorldMessageWriter trappers;
    trappers.u8(0x87).u8(9);
    for (int i = 0; i < 9; ++i)
        trappers.u32(RAT_ID);
    trappers.u8(0x82).u8(2).u8(2);
    feed(trappers);
    EXPECT_TRUE(errorLogged("ProtocolGame::parseTrappers: too many trappers"));
    EXPECT_EQ(g_map.getLight(), (Light{ 2, 2 }));

    // Unknown paperdolls, attached effects and shaders change nothing and keep the message in step.
    restartAt(1098);
    WorldMessageWriter dolls;
    dolls.u8(0x3C).u32(RAT_ID).u16(9).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).string("");
    dolls.u8(0x3D).u32(RAT_ID).u8(1).u16(3);
    dolls.u8(0x34).u32(RAT_ID).u16(5);
    dolls.u8(0x35).u32(RAT_ID).u16(5);
    dolls.u8(0x36).u32(RAT_ID).string("no such shader");
    dolls.u8(0x82).u8(3).u8(3);
    feed(dolls);
    EXPECT_TRUE(rat->getPaperdolls().empty());
    EXPECT_EQ(rat->getShaderId(), 0);
    EXPECT_EQ(g_map.getLight(), (Light{ 3, 3 }));
}

// The creature record: new, known and replaced creatures, the local player, unchanged values.
TEST_F(WorldMessages, CreatureRecordsMakeFindAndUpdateCreatures)
{
    groundAt({ 101, 100, 7 });
    const Position square{ 101, 100, 7 };
    Record rat;
    rat.id = RAT_ID;
    rat.removeId = 0;
    rat.name = "rat";
    rat.lookType = RAT;
    rat.skull = 2;
    rat.emblem = 3;
    rat.icon = 4;
    rat.mark = 10;

    WorldMessageWriter add;
    add.u8(0x6A).position(square).creature(rat);
    feed(add);
    const CreaturePtr first = g_map.getCreatureById(RAT_ID);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getName(), "Rat");
    EXPECT_EQ(first->getSkull(), 2);
    EXPECT_EQ(first->getEmblem(), 3);
    EXPECT_EQ(first->getIcon(), 4);
    EXPECT_EQ(first->getType(), 1);
    EXPECT_TRUE(first->isStaticSquareVisible());
    EXPECT_EQ(first->getStaticSquareColor().rgba(), Color::from8bit(10).rgba());
    EXPECT_FALSE(first->isPassable());

    // The same id to remove keeps the object; the same skull fires nothing; emblem and icon 0
    // keep theirs; mark 255 hides the square.
    watch("rat", first, { "onSkullChange", "onEmblemChange", "onIconChange", "onChangeName", "onTypeChange" });
    rat.removeId = RAT_ID;
    rat.name = "big rat";
    rat.emblem = 0;
    rat.icon = 0;
    rat.mark = 255;
    rat.unpassable = false;
    WorldMessageWriter again;
    again.u8(0x69).position(square).item(GROUND).creature(rat).tileEnd();
    feed(again);
    EXPECT_EQ(g_map.getCreatureById(RAT_ID), first);
    EXPECT_EQ(first->getEmblem(), 3);
    EXPECT_EQ(first->getIcon(), 4);
    EXPECT_FALSE(first->isStaticSquareVisible());
    EXPECT_TRUE(first->isPassable());
    EXPECT_EQ(recorded(), "onChangeName Big Rat Rat");

    // A known-creature record changes values and fires their events.
    rat.skull = 5;
    rat.icon = 6;
    WorldMessageWriter known;
    known.u8(0x8B).u32(RAT_ID).u8(0).creature(rat, true);
    feed(known);
    EXPECT_EQ(recorded(), "onSkullChange 5; onIconChange 6");

    // A different id to remove drops that creature and makes a new one.
    Record other = rat;
    other.id = RAT_ID + 1;
    other.removeId = RAT_ID;
    WorldMessageWriter replace;
    replace.u8(0x69).position(square).item(GROUND).creature(other).tileEnd();
    feed(replace);
    EXPECT_FALSE(g_map.getCreatureById(RAT_ID));
    ASSERT_TRUE(g_map.getCreatureById(RAT_ID + 1));
    EXPECT_NE(g_map.getCreatureById(RAT_ID + 1), first);

    // While the local player's id is 0, a player record with its name is the local player.
    m_player->setId(0);
    Record hero;
    hero.id = PLAYER_ID;
    hero.name = "Player";
    hero.type = 0;
    hero.lookType = PERSON;
    WorldMessageWriter self;
    self.u8(0x6A).position(square).creature(hero);
    feed(self);
    EXPECT_EQ(g_map.getCreatureById(PLAYER_ID), m_player);
    EXPECT_EQ(m_player->getId(), PLAYER_ID);

    // An invisible outfit: look type 0 and no item.
    WorldMessageWriter invisible;
    invisible.u16(0).u16(0).u16(0);
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(invisible.bytes());
    const Outfit outfit = m_protocol->getOutfit(msg, true);
    EXPECT_EQ(outfit.category, ThingCategoryEffect);
    EXPECT_EQ(outfit.auxId, 13);
    EXPECT_TRUE(msg->eof());

    // A turn sets the direction and the passable flag.
    WorldMessageWriter turn;
    turn.u8(0x8B).u32(other.id).u8(0).creatureTurn(other.id, 3, false);
    feed(turn);
    EXPECT_EQ(g_map.getCreatureById(other.id)->getDirection(), Lmc::West);
    EXPECT_TRUE(g_map.getCreatureById(other.id)->isPassable());
}

// A square keeps max-things things: a creature it refuses is not kept known either, whether a tile
// stream or an added thing brings it; a creature known before stays known.
TEST_F(WorldMessages, CreaturesAFullSquareRefusesAreNotKnown)
{
    const CreaturePtr known = ratAt({ 102, 100, 7 });
    const Position square{ 101, 100, 7 };
    const int maxThings = g_gameConfig.getTileMaxThings();
    Record rat;
    rat.name = "rat";
    rat.lookType = RAT;
    WorldMessageWriter w;
    // A ground and items up to one place short of full, then three new creatures.
    w.u8(0x69).position(square).item(GROUND);
    for (int i = 2; i < maxThings; ++i)
        w.item(STACKABLE, 1);
    for (uint32_t i = 0; i < 3; ++i) {
        rat.id = RAT_ID + 10 + i;
        w.creature(rat);
    }
    w.tileEnd();
    rat.id = RAT_ID + 20;
    w.u8(0x6A).position(square).creature(rat);
    rat.id = rat.removeId = RAT_ID;
    w.u8(0x6A).position(square).creature(rat);
    feed(w);

    const TilePtr tile = g_map.getTile(square);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->getThingCount(), maxThings);
    const CreaturePtr placed = g_map.getCreatureById(RAT_ID + 10);
    ASSERT_TRUE(placed);
    EXPECT_EQ(tile->getThing(maxThings - 1), placed);
    for (const uint32_t id : { RAT_ID + 11, RAT_ID + 12, RAT_ID + 20 })
        EXPECT_FALSE(g_map.getCreatureById(id)) << id;
    EXPECT_EQ(g_map.getCreatureById(RAT_ID), known);
    EXPECT_EQ(known->getPosition(), Position(102, 100, 7));
}

// Descriptions of many over-full squares log the first of each fault and, when the session ends,
// one count of the rest, not a line per thing: the reader's too-many-things and the full tiles'
// refusals.
TEST_F(WorldMessages, OverFullSquaresOfDescriptionsLogAFewLines)
{
    constexpr int SQUARES = 60;
    constexpr int ITEMS = 250;
    constexpr int DESCRIPTIONS = 2;
    const int maxThings = g_gameConfig.getTileMaxThings();
    std::map<int, TileContents> tiles;
    for (int i = 0; i < SQUARES; ++i)
        tiles[i] = [](WorldMessageWriter& w) {
            w.item(GROUND);
            for (int n = 1; n < ITEMS; ++n)
                w.item(ON_BOTTOM);
        };
    m_warnings.clear();
    for (int round = 0; round < DESCRIPTIONS; ++round)
        feed(mapDescription(CENTER, tiles));
    const auto count = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const std::vector<std::string> firsts = std::exchange(m_warnings, {});
    EXPECT_EQ(firsts.size(), 2u) << ::testing::PrintToString(firsts);
    EXPECT_EQ(count(firsts, "ProtocolGame::setTileDescription: too many things, pos="), 1);
    EXPECT_EQ(count(firsts, "already holds"), 1);
    EXPECT_EQ(g_map.getTile({ 92, 94, 7 })->getThingCount(), maxThings);

    g_game.processGameEnd();
    poll();
    const std::vector<std::string> counts = std::exchange(m_warnings, {});
    EXPECT_EQ(counts.size(), 2u) << ::testing::PrintToString(counts);
    EXPECT_EQ(count(counts, fmt::format("too many things at {} more stack positions", DESCRIPTIONS * SQUARES * (ITEMS - 1 - maxThings) - 1)), 1);
    EXPECT_EQ(count(counts, fmt::format("Full tiles refused {} more things", DESCRIPTIONS * SQUARES * (ITEMS - maxThings) - 1)), 1);
}

// A fault that each creature of a description, each entry of an effect list or each effect of a
// creature repeats logs its first case and, when the session ends, one count of the rest, not a
// line per entry.
TEST_F(WorldMessages, FaultsRepeatedByTheEntriesOfOneMessageLogTheFirstAndACount)
{
    constexpr int SQUARES = 100;
    const auto describedCreatures = [](std::function<void(WorldMessageWriter&)> write) {
        std::map<int, TileContents> tiles;
        for (int i = 0; i < SQUARES; ++i)
            tiles[i] = write;
        return mapDescription(CENTER, tiles);
    };
    // One new creature whose record ends with 255 entries of the feature's list.
    const auto creatureWith = [&](std::function<void(WorldMessageWriter&)> entry) {
        WorldMessageWriter w;
        w.u8(0x6A).position(CENTER).creature(stranger(RAT)).u8(255);
        for (int i = 0; i < 255; ++i)
            entry(w);
        return w;
    };
    // An outfit the reader replaced by none has no thing type either.
    const std::pair<std::string, std::string> SET_OUTFIT{ "Creature::setOutfit - Invalid thing type for creature 31337.",
        "Creature::setOutfit: 99 more creatures of an invalid thing type" };
    struct Case
    {
        const char* what;
        uint16_t protocolVersion;
        uint8_t feature;
        WorldMessageWriter message;
        // Each fault: its first line (a prefix) and the count of the rest.
        std::vector<std::pair<std::string, std::string>> faults;
        std::function<void()> prepare{ [] {} };
    };
    // Registered, and pointing at types the game data lacks.
    constexpr uint16_t BROKEN = 8;
    const Case cases[] = {
        { "creatures of an unknown look type", 1098, 0, describedCreatures([&](auto& w) { w.creature(stranger(250)); }),
            { { "invalid outfit looktype 250", "99 more invalid outfit looktypes" }, SET_OUTFIT } },
        { "creatures shown as an unknown item", 1098, 0, describedCreatures([&](auto& w) { w.creature(stranger(0, 60000)); }),
            { { "invalid outfit looktypeex 60000", "99 more invalid outfit looktypeex ids" }, SET_OUTFIT } },
        { "invisible creatures without the effect type", 1098, 0, describedCreatures([&](auto& w) { w.creature(stranger(0)); }),
            { { "Invalid thing type client id 13 in category 2", "99 more invalid thing type client ids" },
                SET_OUTFIT } },
        { "known creatures the client does not know", 1098, 0, describedCreatures([&](auto& w) { w.creature(stranger(RAT), true); }),
            { { "ProtocolGame::getCreature: server said that a creature is known, but it's not",
                "ProtocolGame::getCreature: 99 more unknown creatures said to be known" } } },
        { "creatures of an invalid type", 1098, 0, describedCreatures([&](auto& w) { w.creature(stranger(RAT, 0, 7)); }),
            { { "ProtocolGame::getCreature: creature type is invalid", "ProtocolGame::getCreature: 99 more invalid creature types" } } },
        { "turns of unknown creatures", 1098, 0, describedCreatures([&](auto& w) { w.creatureTurn(STRANGER, 1); }),
            { { "ProtocolGame::getCreature: invalid creature", "ProtocolGame::getCreature: 99 more invalid creatures" } } },
        { "effect list of invalid effects", 1203, 0, effectList(CENTER, 255, [](auto& w) { w.u8(3).u8(200); }),
            { { "invalid effect id 200", "254 more invalid effect ids" } } },
        { "effect list of invalid missiles", 1203, 0, effectList(CENTER, 255, [](auto& w) { w.u8(4).u8(200).u8(1).u8(1); }),
            { { "invalid missile id 200", "254 more invalid missile ids" } } },
        { "effect list off the map", 1203, 0, effectList({ 100, 100, 200 }, 255, [](auto& w) { w.u8(3).u8(1); }),
            { { "Map::addThing: position 100,100,200 is outside the map", "Map::addThing: 254 more things outside the map" } } },
        { "unregistered attached effects", 1098, 103, creatureWith([](auto& w) { w.u16(7); }),
            { { "AttachedEffectManager::getById(7): not found.", "AttachedEffectManager::getById: 254 more unregistered ids" } } },
        { "unregistered paperdolls", 1098, 128, creatureWith([](auto& w) { w.u16(7).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).string(""); }),
            { { "PaperdollManager::getById(7): not found.", "PaperdollManager::getById: 254 more unregistered ids" } } },
        { "attached effects of a missing type", 1098, 103, creatureWith([](auto& w) { w.u16(BROKEN); }),
            { { "AttachedEffectManager::getById(8): invalid thing with id 999.", "AttachedEffectManager::getById: 254 more invalid things" } },
            [] { g_attachedEffects.registerByThing(BROKEN, "broken", 999, ThingCategoryEffect); } },
        { "paperdolls of a missing type", 1098, 128, creatureWith([](auto& w) { w.u16(BROKEN).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).string(""); }),
            { { "PaperdollManager::getById(8): invalid thing with id 999.", "PaperdollManager::getById: 254 more invalid things" } },
            [] { g_paperdolls.registerPaperdoll(BROKEN, 999); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartAt(1098, c.protocolVersion);
        groundAt(CENTER);
        if (c.feature != 0)
            g_game.enableFeature(c.feature);
        c.prepare();
        WorldMessageWriter w = c.message;
        w.u8(0x82).u8(9).u8(9);
        g_map.setLight({ 0, 0 });
        m_warnings.clear();
        feed(w);
        const std::vector<std::string> lines = std::exchange(m_warnings, {});
        EXPECT_EQ(g_map.getLight(), (Light{ 9, 9 })) << "the message was read to its end";
        // The first cases in the order they came; the counts when the session ends.
        ASSERT_EQ(lines.size(), c.faults.size()) << ::testing::PrintToString(lines.size() > 6 ? std::vector<std::string>(lines.begin(), lines.begin() + 6) : lines);
        for (size_t i = 0; i < c.faults.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.faults[i].first, 0), 0u) << lines[i];
        g_game.processGameEnd();
        poll();
        std::vector<std::string> counts = std::exchange(m_warnings, {});
        std::vector<std::string> expected;
        for (const auto& fault : c.faults)
            expected.push_back(fault.second);
        std::sort(counts.begin(), counts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(counts, expected);
        if (c.feature != 0)
            g_game.disableFeature(c.feature);
        g_map.removeCreatureById(STRANGER);
        g_attachedEffects.remove(BROKEN);
        g_paperdolls.remove(BROKEN);
    }
}

// Effects of a list are placed one by one: game data whose effects have no sprites would give a
// line for each where the tiles keep every effect (no effect optimization).
TEST_F(WorldMessages, EffectsWithoutSpritesOfOneListLogTheFirstAndACount)
{
    constexpr int EFFECTS = 200;
    // Read as the fixture reads its set: before the version's features are on.
    for (int feature = 0; feature < GAME_FEATURE_COUNT; ++feature)
        g_game.disableFeature(static_cast<uint8_t>(feature));
    ASSERT_TRUE(load(thingSet(EFFECTS)));
    g_app.forceEffectOptimization(false);
    g_app.optimize(false);
    for (int id = 1; id <= EFFECTS; ++id)
        ThingTypeTestAccess::setPatternX(*g_things.rawThingType(static_cast<uint16_t>(id), ThingCategoryEffect), 0);
    restartAt(1098, 1203);
    groundAt(CENTER);
    WorldMessageWriter w;
    w.u8(0x83).position(CENTER);
    for (int id = 1; id <= EFFECTS; ++id)
        w.u8(3).u8(static_cast<uint8_t>(id));
    w.u8(0);
    m_warnings.clear();
    feed(w);
    g_app.forceEffectOptimization(true);
    g_app.optimize(true);
    EXPECT_EQ(g_map.getTile(CENTER)->getEffects().size(), size_t{ EFFECTS });
    EXPECT_EQ(std::exchange(m_warnings, {}), std::vector<std::string>{ "Failed to send magic effect 1. No sprites declared." });
    g_game.processGameEnd();
    poll();
    EXPECT_EQ(m_warnings, std::vector<std::string>{ "199 more magic effects without sprites" });
}

// The count a count line of the kind tells; -1 for any other line.
int64_t countIn(const std::string& line, InputFault fault)
{
    const std::string_view format = inputFaultKind(fault).countLine;
    const size_t hole = format.find("{}");
    const std::string_view before = format.substr(0, hole);
    const std::string_view after = format.substr(hole + 2);
    if (line.size() <= before.size() + after.size() || !line.starts_with(before) || !line.ends_with(after))
        return -1;
    const std::string digits = line.substr(before.size(), line.size() - before.size() - after.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

// Every kind of fault the session's limiter knows (the dispatcher's own, told apart by opcode,
// have a test of their own), repeated by each of thousands of messages over a minute of the
// session: per kind its first line, then a count line at most once per interval (and one more
// when the session ends), and the counts add up to what the messages held.
TEST_F(WorldMessages, FaultsRepeatedAcrossMessagesLogABoundedNumberOfLines)
{
    constexpr int MESSAGES = 2000;
    constexpr int64_t STEP = 30;
    constexpr int64_t SPAN = MESSAGES * STEP;
    constexpr int64_t INTERVAL = RepeatLimiter::DEFAULT_INTERVAL_MS;
    constexpr uint16_t BROKEN = 8;
    constexpr uint16_t CONTAINER = 101;
    constexpr uint8_t LOOT_KIND = 4;
    constexpr int EFFECTS = 200;
    const Position SQUARE{ 101, 100, 7 };

    // A creature placed by a tile update, its record ending with the feature's list.
    const auto creatureWith = [&](std::function<void(WorldMessageWriter&)> tail) {
        return [SQUARE, tail](int) {
            WorldMessageWriter w;
            w.u8(0x69).position(SQUARE).item(GROUND).creature(stranger(RAT));
            tail(w);
            w.tileEnd();
            return w;
        };
    };
    const auto oneEffect = [](const Position& position, std::function<void(WorldMessageWriter&)> entry) {
        return [position, entry](int) { return effectList(position, 1, entry); };
    };
    // A thing added to the square (0x6A).
    const auto added = [SQUARE](std::function<void(WorldMessageWriter&)> thing) {
        return [SQUARE, thing](int) {
            WorldMessageWriter w;
            w.u8(0x6A).position(SQUARE);
            thing(w);
            return w;
        };
    };
    const auto bytes = [](std::string data) {
        return [data](int) {
            WorldMessageWriter w;
            w.bytes() = data;
            return w;
        };
    };
    struct Case
    {
        uint16_t clientVersion;
        uint16_t protocolVersion;
        uint8_t feature;
        std::function<WorldMessageWriter(int)> message;
        // What the first line of the case's own kind begins with.
        std::string first;
        // Every kind one message makes, with how often.
        std::vector<std::pair<InputFault, int>> faults;
        std::function<void()> prepare{ [] {} };
        std::function<void()> cleanup{ [] {} };
    };
    const auto paperdoll = [](uint16_t id) { return [id](WorldMessageWriter& w) { w.u8(1).u16(id).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).string(""); }; };
    const auto attached = [](uint16_t id) { return [id](WorldMessageWriter& w) { w.u8(1).u16(id); }; };
    const std::map<InputFault, Case> cases = {
        { InputFault::UnknownItemId,
            { 1098, 0, 0, bytes(sessiontest::ServerMessage().u8(0x7B).u32(0).u8(1).u16(65535).u16(1)), "unknown item id 65535", { { InputFault::UnknownItemId, 1 } } } },
        { InputFault::InvalidThingType,
            { 1310, 0, 0, bytes(sessiontest::ServerMessage().u8(0xDA).u8(6).u8(0).u16(1).u16(9999).u32(1).u16(0).u16(0).u16(0).u16(0)),
                "Invalid thing type client id 9999 in category 0", { { InputFault::InvalidThingType, 1 } } } },
        { InputFault::InvalidOutfitLookType,
            { 1310, 0, 0, bytes(sessiontest::ServerMessage().u8(0xE8).u8(1).u8(3).u8(1).string("Rat").u16(250).u8(0).u8(0).u8(0).u8(0).u8(0).u32(60).u8(0)),
                "invalid outfit looktype 250", { { InputFault::InvalidOutfitLookType, 1 } } } },
        { InputFault::InvalidOutfitLookTypeEx,
            { 1310, 0, 0, bytes(sessiontest::ServerMessage().u8(0xE8).u8(1).u8(3).u8(1).string("Rat").u16(0).u16(60000).u32(60).u8(0)),
                "invalid outfit looktypeex 60000", { { InputFault::InvalidOutfitLookTypeEx, 1 } } } },
        { InputFault::InvalidGameFeature,
            { 1098, 0, 0, bytes(sessiontest::ServerMessage().u8(0x43).u16(1).u8(200).u8(1)), "ProtocolGame::parseFeatures: invalid game feature 200",
                { { InputFault::InvalidGameFeature, 1 } } } },
        { InputFault::InvalidEffectId,
            { 1098, 1203, 0, oneEffect(CENTER, [](auto& w) { w.u8(3).u8(200); }), "invalid effect id 200", { { InputFault::InvalidEffectId, 1 } } } },
        { InputFault::InvalidMissileId,
            { 1098, 1203, 0, oneEffect(CENTER, [](auto& w) { w.u8(4).u8(200).u8(1).u8(1); }), "invalid missile id 200", { { InputFault::InvalidMissileId, 1 } } } },
        { InputFault::UnknownCreatureSaidKnown,
            { 1098, 0, 0, added([](auto& w) { w.creature(stranger(RAT), true); }), "ProtocolGame::getCreature: server said that a creature is known, but it's not", { { InputFault::UnknownCreatureSaidKnown, 1 } } } },
        { InputFault::InvalidCreatureType,
            { 1098, 0, 0, added([](auto& w) { w.creature(stranger(RAT, 0, 7)); }), "ProtocolGame::getCreature: creature type is invalid", { { InputFault::InvalidCreatureType, 1 } } } },
        { InputFault::InvalidCreature,
            { 1098, 0, 0, added([](auto& w) { w.creatureTurn(STRANGER, 1); }), "ProtocolGame::getCreature: invalid creature", { { InputFault::InvalidCreature, 1 } } } },
        // Twelve things: the twelfth is one too many for the reader, and the last two find the
        // tile full.
        { InputFault::TooManyThingsOnTile,
            { 1098, 0, 0,
                [&](int) {
                    WorldMessageWriter w;
                    w.u8(0x69).position(SQUARE).item(GROUND);
                    for (int i = 1; i <= g_gameConfig.getTileMaxThings() + 1; ++i)
                        w.item(ON_BOTTOM);
                    w.tileEnd();
                    return w;
                },
                "ProtocolGame::setTileDescription: too many things, pos=", { { InputFault::TooManyThingsOnTile, 1 }, { InputFault::ThingRefusedByFullTile, 2 } } } },
        { InputFault::ThingRefusedByFullTile,
            { 1098, 0, 0, added([](auto& w) { w.item(ON_BOTTOM); }), "Tile 101,100,7 already holds", { { InputFault::ThingRefusedByFullTile, 1 } },
                [&] {
                    const TilePtr tile = groundAt(SQUARE);
                    while (tile->getThingCount() < g_gameConfig.getTileMaxThings())
                        tile->addThing(Item::create(ON_BOTTOM), -1);
                } } },
        { InputFault::CreatureWithoutThingType,
            { 1098, 0, 0,
                [&](int) {
                    WorldMessageWriter w;
                    w.u8(0x8E).u32(RAT_ID).outfit(stranger(250));
                    return w;
                },
                "Creature::setOutfit - Invalid thing type for creature", { { InputFault::CreatureWithoutThingType, 1 }, { InputFault::InvalidOutfitLookType, 1 } },
                [&] { ratAt(SQUARE); } } },
        // A different effect each time, so that none is refused as the same animation again.
        { InputFault::EffectWithoutSprites,
            { 1098, 1203, 0,
                [](int i) {
                    WorldMessageWriter w;
                    w.u8(0x83).position(CENTER).u8(3).u8(static_cast<uint8_t>(1 + i % EFFECTS)).u8(0);
                    return w;
                },
                "Failed to send magic effect", { { InputFault::EffectWithoutSprites, 1 } },
                [&] {
                    // Read as the fixture reads its set: before the version's features are on.
                    for (int feature = 0; feature < GAME_FEATURE_COUNT; ++feature)
                        g_game.disableFeature(static_cast<uint8_t>(feature));
                    ASSERT_TRUE(load(thingSet(EFFECTS)));
                    restartAt(1098, 1203);
                    for (int id = 1; id <= EFFECTS; ++id)
                        ThingTypeTestAccess::setPatternX(*g_things.rawThingType(static_cast<uint16_t>(id), ThingCategoryEffect), 0);
                    g_app.forceEffectOptimization(false);
                    g_app.optimize(false);
                    groundAt(CENTER);
                },
                [&] {
                    g_app.forceEffectOptimization(true);
                    g_app.optimize(true);
                    for (int feature = 0; feature < GAME_FEATURE_COUNT; ++feature)
                        g_game.disableFeature(static_cast<uint8_t>(feature));
                    ASSERT_TRUE(load(thingSet()));
                } } },
        { InputFault::ThingOutsideMap,
            { 1098, 1203, 0, oneEffect({ 100, 100, 200 }, [](auto& w) { w.u8(3).u8(1); }), "Map::addThing: position 100,100,200 is outside the map",
                { { InputFault::ThingOutsideMap, 1 } } } },
        { InputFault::UnregisteredAttachedEffect,
            { 1098, 0, 103, creatureWith(attached(7)), "AttachedEffectManager::getById(7): not found.", { { InputFault::UnregisteredAttachedEffect, 1 } } } },
        { InputFault::AttachedEffectWithoutThing,
            { 1098, 0, 103, creatureWith(attached(BROKEN)), "AttachedEffectManager::getById(8): invalid thing with id 999.",
                { { InputFault::AttachedEffectWithoutThing, 1 } }, [] { g_attachedEffects.registerByThing(BROKEN, "broken", 999, ThingCategoryEffect); },
                [] { g_attachedEffects.remove(BROKEN); } } },
        // Loot containers get a highlight effect that the game data lacks.
        { InputFault::InvalidAttachedEffectThing,
            { 1098, 0, 106,
                [&](int) {
                    WorldMessageWriter w;
                    w.u8(0x69).position(SQUARE).item(GROUND).item(CONTAINER).u8(LOOT_KIND).tileEnd();
                    return w;
                },
                "AttachedEffectManager::getInstance(252, 2): invalid thing with id or category.", { { InputFault::InvalidAttachedEffectThing, 1 } } } },
        { InputFault::UnregisteredPaperdoll,
            { 1098, 0, 128, creatureWith(paperdoll(7)), "PaperdollManager::getById(7): not found.", { { InputFault::UnregisteredPaperdoll, 1 } } } },
        { InputFault::PaperdollWithoutThing,
            { 1098, 0, 128, creatureWith(paperdoll(BROKEN)), "PaperdollManager::getById(8): invalid thing with id 999.",
                { { InputFault::PaperdollWithoutThing, 1 } }, [] { g_paperdolls.registerPaperdoll(BROKEN, 999); }, [] { g_paperdolls.remove(BROKEN); } } },
    };

    for (size_t kind = 0; kind < INPUT_FAULT_KINDS.size(); ++kind) {
        const auto fault = static_cast<InputFault>(kind);
        if (inputFaultKind(fault).details > 0)
            continue;
        SCOPED_TRACE(inputFaultKind(fault).countLine);
        const auto found = cases.find(fault);
        ASSERT_NE(found, cases.end()) << "no message makes this kind";
        const Case& c = found->second;
        restartAt(c.clientVersion, c.protocolVersion);
        if (c.feature != 0)
            g_game.enableFeature(c.feature);
        c.prepare();
        m_warnings.clear();
        for (int i = 0; i < MESSAGES; ++i) {
            feed(c.message(i));
            advance(STEP);
        }
        const std::vector<std::string> during = std::exchange(m_warnings, {});
        g_game.processGameEnd();
        poll();
        const std::vector<std::string> atEnd = std::exchange(m_warnings, {});
        if (c.feature != 0)
            g_game.disableFeature(c.feature);
        c.cleanup();
        g_map.removeCreatureById(STRANGER);

        size_t countLines = 0;
        for (const auto& [made, perMessage] : c.faults) {
            SCOPED_TRACE(inputFaultKind(made).countLine);
            size_t linesDuring = 0;
            size_t lines = 0;
            uint64_t counted = 0;
            for (const auto* part : { &during, &atEnd }) {
                for (const std::string& line : *part) {
                    if (const int64_t count = countIn(line, made); count >= 0) {
                        ++lines;
                        counted += static_cast<uint64_t>(count);
                        linesDuring += part == &during ? 1 : 0;
                    }
                }
            }
            EXPECT_EQ(counted + 1, static_cast<uint64_t>(MESSAGES) * perMessage) << "the first case and the counts tell every case";
            EXPECT_LE(lines, static_cast<size_t>(SPAN / INTERVAL + 1));
            EXPECT_GE(linesDuring, static_cast<size_t>(SPAN / INTERVAL - 1)) << "counts are told while the faults go on";
            countLines += lines;
        }
        // Nothing but one first line per kind and the count lines.
        EXPECT_EQ(during.size() + atEnd.size(), c.faults.size() + countLines)
            << ::testing::PrintToString(std::vector<std::string>(during.begin(), during.begin() + std::min<size_t>(during.size(), 4)));
        EXPECT_EQ(std::count_if(during.begin(), during.end(), [&](const std::string& line) { return line.starts_with(c.first); }), 1);
    }
}

// Magic effects, missiles and their lists; removal of an effect.
TEST_F(WorldMessages, EffectsAndMissilesArePlacedOnTheMap)
{
    restartAt(1098, 1203);
    groundAt(CENTER);
    m_errors.clear();
    WorldMessageWriter list;
    list.u8(0x83).position(CENTER);
    list.u8(3).u8(1);                                    // effect 1
    list.u8(1).u8(0);                                    // ignored
    list.u8(3).u8(99);                                   // invalid effect: skipped
    list.u8(3).u8(1);                                    // effect 1 again
    list.u8(4).u8(1).u8(static_cast<uint8_t>(-2)).u8(1); // missile out to (98, 101)
    list.u8(5).u8(1).u8(static_cast<uint8_t>(-2)).u8(1); // missile in from (98, 101)
    list.u8(4).u8(9).u8(1).u8(1);                        // invalid missile: skipped
    list.u8(6).u8(1).u16(500);                           // sounds
    list.u8(7).u8(0).u8(1).u16(501);
    list.u8(8);
    list.u8(0);
    list.u8(0x83).position(CENTER).u8(0);
    list.u8(0x82).u8(6).u8(6);
    feed(list);

    ASSERT_FALSE(g_map.getTile(CENTER)->getEffects().empty());
    EXPECT_EQ(g_map.getTile(CENTER)->getEffects()[0]->getId(), 1u);
    const auto& missiles = g_map.getFloorMissiles(7);
    ASSERT_EQ(missiles.size(), 2u);
    EXPECT_EQ(missiles[0]->getPosition(), CENTER);
    EXPECT_EQ(missiles[0]->getDelta(), Point(-64, 32));
    EXPECT_EQ(missiles[1]->getPosition(), CENTER);
    EXPECT_EQ(missiles[1]->getDelta(), Point(64, -32));
    EXPECT_TRUE(errorLogged("invalid effect id 99"));
    EXPECT_TRUE(errorLogged("invalid missile id 9"));
    EXPECT_EQ(g_map.getLight(), (Light{ 6, 6 }));

    // Before 1203 a single effect; client versions up to 750 count their ids from 0.
    const struct
    {
        uint16_t version;
        uint8_t id;
        size_t placed;
    } single[] = { { 750, 0, 1 }, { 751, 0, 0 }, { 751, 1, 1 } };
    for (const auto& c : single) {
        restartAt(c.version, 1202);
        g_map.cleanTile({ 102, 100, 7 });
        groundAt({ 102, 100, 7 });
        WorldMessageWriter w;
        w.u8(0x83).position({ 102, 100, 7 }).u8(c.id);
        feed(w);
        EXPECT_EQ(g_map.getTile({ 102, 100, 7 })->getEffects().size(), c.placed) << c.version << " id " << int(c.id);
    }

    // A missile flies from its source, where it is placed.
    restartAt(1098);
    WorldMessageWriter missile;
    missile.u8(0x85).position(CENTER).position({ 103, 100, 7 }).u8(1);
    feed(missile);
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 3u);
    EXPECT_EQ(g_map.getFloorMissiles(7)[2]->getDelta(), Point(96, 0));

    // With game feature 95 the message is a short form: kind 3 carries nothing more.
    g_game.enableFeature(95);
    WorldMessageWriter shortForm;
    shortForm.u8(0x85).u8(3).u8(0x85).u8(2).u16(7).u8(0xD9).u16(1).u8(0x82).u8(5).u8(5);
    feed(shortForm);
    EXPECT_EQ(g_map.getLight(), (Light{ 5, 5 }));
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 3u);

    // From 1320 on, 0x84 removes the first effect of that id from the tile (ids are 16-bit there).
    restartAt(1320);
    ASSERT_EQ(g_map.getTile(CENTER)->getEffects().size(), 1u);
    WorldMessageWriter remove;
    remove.u8(0x84).position(CENTER).u16(1);
    remove.u8(0x84).position({ 1, 1, 7 }).u16(1);
    remove.u8(0x84).position(CENTER).u16(77);
    remove.u8(0x82).u8(8).u8(8);
    feed(remove);
    EXPECT_TRUE(g_map.getTile(CENTER)->getEffects().empty());
    EXPECT_TRUE(std::find(m_warnings.begin(), m_warnings.end(), "[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type 77")
        != m_warnings.end());
    EXPECT_EQ(g_map.getLight(), (Light{ 8, 8 }));
}

// The world light fires its event only when it changes; the map views take it either way.
TEST_F(WorldMessages, WorldLightChangesFireTheirEvent)
{
    runLuaChunk("g_game.onWorldLightChange = function(l, o) record('light', l, o) end");
    WorldMessageWriter w;
    w.u8(0x82).u8(200).u8(215);
    w.u8(0x82).u8(200).u8(215);
    w.u8(0x82).u8(40).u8(215);
    g_map.setLight({ 0, 215 });
    feed(w);
    EXPECT_EQ(recorded(), "light {color=215,intensity=200} {color=215,intensity=0}; "
                          "light {color=215,intensity=40} {color=215,intensity=200}");
    EXPECT_EQ(g_map.getLight(), (Light{ 40, 215 }));
    runLuaChunk("g_game.onWorldLightChange = nil");
}

// What the server sends is not trusted: every bad value is refused with its error, reading
// stops only where the rest cannot be read, and nothing is sized by an unchecked count.
TEST_F(WorldMessages, BadServerDataIsRefused)
{
    static const Position SQUARE{ 102, 100, 7 };
    groundAt(SQUARE);
    const struct
    {
        const char* what;
        std::function<void(WorldMessageWriter&)> write;
        const char* error;
        bool restRead;
    } cases[] = {
        { "thing marker 0", [](auto& w) { w.u8(0x6A).position(SQUARE).u16(0); }, "ProtocolGame::getThing: invalid thing id", false },
        { "unknown item id", [](auto& w) { w.u8(0x6A).position(SQUARE).u16(60000); },
            "ProtocolGame::getItem: unable to create item with invalid id 60000", false },
        { "creature marker of an item", [](auto& w) { w.u8(0x8B).u32(RAT_ID).u8(0).u16(100); },
            "ProtocolGame::getCreature: invalid creature opcode", false },
        { "icon count beyond the message", [](auto& w) { w.u8(0x8B).u32(RAT_ID).u8(14).u8(200).u8(1); }, "InputMessage eof reached",
            false },
        { "aware range of width 0", [](auto& w) { w.u8(0x33).u8(0).u8(14); }, "ProtocolGame::parseMapAwareRange: invalid range 0x14",
            true },
        { "stack position out of range", [](auto& w) { w.u8(0x6C).mappedThing(SQUARE, 200); }, "no thing at pos:", true },
        { "reference off the map", [](auto& w) { w.u8(0x6C).mappedThing({ 0xFFFE, 0xFFFE, 200 }, 0); }, "no thing at pos:", true },
        { "unknown known creature",
            [](auto& w) {
                Record r;
                r.id = 31337;
                w.u8(0x6A).position(SQUARE).creature(r, true);
            },
            "server said that a creature is known, but it's not", true },
        { "invalid creature type",
            [](auto& w) {
                Record r;
                r.id = 31338;
                r.type = 7;
                w.u8(0x6A).position(SQUARE).creature(r);
            },
            "ProtocolGame::getCreature: creature type is invalid", true },
        { "turn of an unknown creature", [](auto& w) { w.u8(0x8B).u32(31337).u8(0).creatureTurn(31337, 1); },
            "ProtocolGame::getCreature: invalid creature", true },
        { "invalid effect id", [](auto& w) { w.u8(0x83).position(SQUARE).u8(200); }, "invalid effect id 200", true },
        { "invalid missile id", [](auto& w) { w.u8(0x85).position(SQUARE).position(SQUARE).u8(200); }, "invalid missile id 200",
            true },
        { "outfit look type out of range",
            [](auto& w) {
                Record r;
                r.lookType = 250;
                w.u8(0x8E).u32(RAT_ID).outfit(r);
            },
            "invalid outfit looktype 250", true },
        { "outfit item out of range",
            [](auto& w) {
                Record r;
                r.lookType = 0;
                r.auxId = 60000;
                w.u8(0x8E).u32(RAT_ID).outfit(r);
            },
            "invalid outfit looktypeex 60000", true },
        // Messages that would put things on squares the map cannot hold are refused whole.
        { "thing on a square off the map", [](auto& w) { w.u8(0x6A).position({ 100, 100, 200 }).item(GROUND); },
            "position 100,100,200 is outside the map", false },
        { "creature moved off the map", [](auto& w) { w.u8(0x6D).mappedThing({ 101, 100, 7 }, 1).position({ 101, 100, 16 }); },
            "is outside the map", false },
        { "map description centred on floor 255",
            [](auto& w) {
                w.u8(0x64).position({ 100, 100, 255 });
                writeTiles(w, 8 * FLOOR_TILES, { { 0, thing(GROUND) } });
            },
            "is outside the map", false },
        { "tile update off the map", [](auto& w) { w.u8(0x69).position({ 100, 100, 16 }).tileEnd(); }, "is outside the map", false },
        { "description around a corner of the map",
            [](auto& w) {
                w.u8(0x64).position({ 2, 2, 7 });
                writeTiles(w, 8 * FLOOR_TILES, { { 0, thing(GROUND) } });
            },
            "", true },
    };

    const AwarenessRange range = g_map.getAwareRange();
    for (const auto& c : cases) {
        // A session of its own: a session logs the first case of a fault and counts the others.
        restartAt(1098);
        g_map.setCentralPosition(CENTER);
        const auto rat = ratAt({ 101, 100, 7 });
        m_errors.clear();
        g_map.setLight({ 0, 0 });
        WorldMessageWriter w;
        c.write(w);
        w.u8(0x82).u8(9).u8(9);
        feed(w);
        if (*c.error) {
            EXPECT_TRUE(errorLogged(c.error)) << c.what << ": " << (m_errors.empty() ? "no error" : m_errors.front());
        }
        EXPECT_EQ(g_map.getLight() == (Light{ 9, 9 }), c.restRead) << c.what;
        EXPECT_EQ(g_map.getAwareRange(), range) << c.what;
        EXPECT_EQ(g_map.getTile(SQUARE)->getThingCount(), 1) << c.what;
        EXPECT_EQ(rat->getOutfit().id, RAT) << c.what;
        EXPECT_FALSE(g_map.getCreatureById(31338)) << c.what;
        if (!c.restRead) {
            EXPECT_EQ(rat->getPosition(), Position(101, 100, 7)) << c.what;
            EXPECT_EQ(g_map.getCentralPosition(), CENTER) << c.what;
        }
        g_map.cleanTile({ 101, 100, 7 });
        g_map.removeCreatureById(RAT_ID);
    }
}

// The awareness range from the size the server gives.
TEST_F(WorldMessages, AwareRangeFollowsTheServer)
{
    runLuaChunk("g_game.onMapChangeAwareRange = function(w, h) record('range', w, h) end");
    const struct
    {
        uint8_t width, height;
        AwarenessRange range;
    } cases[] = { { 18, 14, { 8, 6, 9, 7 } }, { 17, 13, { 8, 6, 8, 6 } }, { 1, 2, { 0, 0, 0, 1 } } };
    for (const auto& c : cases) {
        WorldMessageWriter w;
        w.u8(0x33).u8(c.width).u8(c.height);
        feed(w);
        EXPECT_EQ(g_map.getAwareRange(), c.range) << int(c.width) << "x" << int(c.height);
        EXPECT_EQ(recorded(), "range " + std::to_string(c.width) + " " + std::to_string(c.height));
    }
    runLuaChunk("g_game.onMapChangeAwareRange = nil");
    g_map.resetAwareRange();
}
}
