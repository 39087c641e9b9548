#include "client/session/families/map.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "client/data/gameconfig.h"
#include "client/inputfaults.h"
#include "client/session/families/families.h"
#include "client/session/families/familyrows.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"

namespace {
// A tile's stream ends with a uint16 of at least this value; its low byte counts empty tiles.
constexpr uint16_t TILE_END = 0xFF00;
// A tile of this many things ends without terminator.
constexpr int MAX_TILE_STREAM_THINGS = 256;
// The x of a mapped thing that names a creature by its id instead of a square.
constexpr uint16_t MAPPED_CREATURE = 0xFFFF;

// ---- reading ----

// The item reader of the session takes the message by its shared pointer.
InputMessagePtr sharedMessage(InputMessage& msg) { return std::static_pointer_cast<InputMessage>(msg.asLuaObject()); }

// What reading an area needs at hand, taken once per message rather than per thing.
struct AreaReader
{
    InputMessage& msg;
    InputMessagePtr shared;
    const ProtocolContext& context;
    MapAreaRecord& into;
    bool environmentEffect;
    int maxTileThings;
    // The aware area around the record's position: its north-west square and its size.
    int viewX{ 0 };
    int viewY{ 0 };
    int viewWidth{ 0 };
    int viewHeight{ 0 };

    AreaReader(InputMessage& message, const ProtocolContext& ctx, MapAreaRecord& record) :
        msg(message), shared(sharedMessage(message)), context(ctx), into(record),
        environmentEffect(ctx.has(GameFeature::EnvironmentEffect)), maxTileThings(g_gameConfig.getTileMaxThings())
    {
        into.clear();
    }

    void addThing(uint16_t marker, int stackPos)
    {
        if (isCreatureMarker(marker))
            addCreature(marker, stackPos);
        else
            into.things.push_back({ ProtocolGame::getAreaItem(shared, marker), 0, static_cast<int16_t>(stackPos) });
    }

    // Out of line: a creature's record is large, and items, far more of them, need no room for it.
    [[gnu::noinline]] void addCreature(uint16_t marker, int stackPos)
    {
        into.things.push_back({ nullptr, static_cast<uint32_t>(into.creatures.size()), static_cast<int16_t>(stackPos) });
        readCreature(msg, context, marker, into.creatures.emplace_back());
    }

    // One tile's stream; the count of empty tiles still to skip.
    int readTile(const Position& position)
    {
        const auto firstThing = static_cast<uint32_t>(into.things.size());
        int skip = 0;
        bool environmentRead = false;
        for (int stackPos = 0; stackPos < MAX_TILE_STREAM_THINGS; ++stackPos) {
            const uint16_t marker = msg.peekU16();
            if (marker >= TILE_END) {
                msg.getU16();
                skip = marker & 0xFF;
                break;
            }
            // The environment value takes a stack position of its own.
            if (environmentEffect && !environmentRead) {
                msg.getU16();
                environmentRead = true;
                continue;
            }
            // Things past a tile's limit: the first is logged, the rest counted for the whole message.
            if (stackPos > maxTileThings
                && firstInputFault(InputFault::TooManyThingsOnTile))
                g_logger.traceError("ProtocolGame::setTileDescription: too many things, pos={}, stackpos={}",
                    position.toString(), stackPos);

            const uint16_t thingMarker = msg.getU16();
            if (thingMarker == 0)
                throw stdext::exception("ProtocolGame::getThing: invalid thing id");
            addThing(thingMarker, stackPos);
        }
        // Written in place once the stream is read: a record built on the stack and copied would
        // read back stores that are still in flight, and stall on them.
        MapTileRecord& tile = into.tiles.emplace_back();
        tile.position = position;
        tile.firstThing = firstThing;
        tile.thingCount = static_cast<uint32_t>(into.things.size()) - firstThing;
        return skip;
    }

    // A floor of width x height squares from (x, y) shifted by `offset` on both axes; `skip` empty
    // tiles are carried in from the floor before and the rest is carried out.
    int readFloor(int x, int y, int z, int width, int height, int offset, int skip)
    {
        MapFloorRecord floor{ static_cast<uint32_t>(into.tiles.size()), 0 };
        for (int nx = 0; nx < width; ++nx) {
            const int tileX = x + nx + offset;
            for (int ny = 0; ny < height;) {
                const int tileY = y + ny + offset;
                if (skip == 0) {
                    skip = readTile(Position(tileX, tileY, static_cast<uint8_t>(z)));
                    ++ny;
                    continue;
                }
                // The skipped squares of this column in one record, written in place as readTile writes its own.
                const int squares = std::min(skip, height - ny);
                MapTileRecord& tile = into.tiles.emplace_back();
                tile.position = Position(tileX, tileY, static_cast<uint8_t>(z));
                tile.firstThing = static_cast<uint32_t>(into.things.size());
                tile.squares = static_cast<uint32_t>(squares);
                skip -= squares;
                ny += squares;
            }
        }
        floor.tileCount = static_cast<uint32_t>(into.tiles.size()) - floor.firstTile;
        into.floors.push_back(floor);
        return skip;
    }

    // The area around `position` that the awareness range covers.
    void view(const Position& position)
    {
        const AwarenessRange& range = g_map.getAwareRange();
        into.position = position;
        viewX = position.x - range.left;
        viewY = position.y - range.top;
        viewWidth = range.left + range.right + 1;
        viewHeight = range.top + range.bottom + 1;
    }

    // Floor z of the viewed area.
    int readViewFloor(int z, int offset, int skip) { return readFloor(viewX, viewY, z, viewWidth, viewHeight, offset, skip); }

    // The floors a view from floor z holds: above ground every floor from the sea floor up, below
    // it the aware range of floors around z.
    void readFloors(int x, int y, int z, int width, int height)
    {
        const int seaFloor = g_gameConfig.getMapSeaFloor();
        const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
        int startz, endz, zstep;
        if (z > seaFloor) {
            startz = z - range;
            endz = std::min<int>(z + range, g_gameConfig.getMapMaxZ());
            zstep = 1;
        } else {
            startz = seaFloor;
            endz = 0;
            zstep = -1;
        }
        const size_t floors = static_cast<size_t>(std::abs(endz - startz) + 1);
        into.floors.reserve(floors);
        into.tiles.reserve(floors * static_cast<size_t>(width * height));

        int skip = 0;
        for (int nz = startz; nz != endz + zstep; nz += zstep)
            skip = readFloor(x, y, nz, width, height, z - nz, skip);
    }
};

// A slice names its base with the feature; older servers move from the map's centre.
Position sliceBase(InputMessage& msg, const ProtocolContext& context)
{
    if (context.has(GameFeature::MapMovePosition))
        return readMapPosition(msg);
    return g_map.getCentralPosition();
}

// The slice one square beyond the aware range: dx, dy is the step it reveals.
template<int Dx, int Dy>
void readMapSlice(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into)
{
    AreaReader reader(msg, context, into);
    reader.view(sliceBase(msg, context));
    // The row or column just beyond the view's edge on the side of the step.
    const int x = Dx < 0 ? reader.viewX - 1 : (Dx > 0 ? reader.viewX + reader.viewWidth : reader.viewX);
    const int y = Dy < 0 ? reader.viewY - 1 : (Dy > 0 ? reader.viewY + reader.viewHeight : reader.viewY);
    reader.readFloors(x, y, into.position.z, Dx == 0 ? reader.viewWidth : 1, Dy == 0 ? reader.viewHeight : 1);
}

// ---- applying ----

void postGameEvent(const char* field)
{
    g_dispatcher.addEvent([field] { g_lua.callGlobalField("g_game", field); });
}

Position localPlayerOldPosition()
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // The local player reports its last queued pre-walk step while it walks ahead.
    return player ? player->getPosition() : Position();
}

void teleportNotice(const Position& newPosition, const Position& oldPosition)
{
    g_lua.callGlobalField("g_game", "onTeleport", g_game.getLocalPlayer(), newPosition, oldPosition);
}

void finishWalkDelayMeasurement()
{
    // Only the first description after the measured step ends the measurement.
    if (!g_game.isWalkDelayMeasured())
        g_game.finishWalkDelayMeasurement();
}

// The map is centred on the square the server described; the local player stands there until
// the map is known. The local player's position before it.
Position centreOn(const ProtocolGame& protocol, const Position& position)
{
    const Position oldPosition = localPlayerOldPosition();
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!protocol.isMapKnown() && player)
        player->setPosition(position);
    g_map.setCentralPosition(position);
    return oldPosition;
}

// The first description makes the map known.
void announceDescription(ProtocolGame& protocol, const Position& position, const Position& oldPosition)
{
    if (!protocol.isMapKnown()) {
        postGameEvent("onMapKnown");
        protocol.setMapKnown(true);
    }
    postGameEvent("onMapDescription");
    teleportNotice(position, oldPosition);
}

// `madeKnown` tells whether a creature's record made the map learn it.
ThingPtr placeableThing(const MapThingRecord& thing, bool& madeKnown)
{
    madeKnown = false;
    if (const auto* item = std::get_if<ItemPtr>(&thing))
        return *item;
    return applyCreature(std::get<CreatureUpdate>(thing), &madeKnown);
}

// A creature that its square refuses (a full stack, a square off the map) is not kept known when
// its record made it known: nothing else would ever forget it.
void placeThing(ThingPtr thing, const Position& position, int16_t stackPos, bool madeKnown)
{
    if (!madeKnown) {
        g_map.addThing(std::move(thing), position, stackPos);
        return;
    }
    const auto creature = std::static_pointer_cast<Creature>(thing);
    g_map.addThing(std::move(thing), position, stackPos);
    if (creature->getRawStackPos() < 0 && !creature->isLocalPlayer() && g_map.getCreatureById(creature->getId()) == creature)
        g_map.removeCreatureById(creature->getId());
}

// The items were made while the whole message was read: the next one has left the cache.
void prefetchNextItem(const MapStackEntry* entry, const MapStackEntry* last)
{
    if (entry + 1 != last && entry[1].item) {
        __builtin_prefetch(entry[1].item.get());
        __builtin_prefetch(reinterpret_cast<const char*>(entry[1].item.get()) + 64);
    }
}

// Whether the record's thing at `index` of its stack is one of the items it starts with, none
// placed by priority nor below the ones before it: on the stack that the clean-up leaves empty,
// each goes on top.
bool leadsOnTop(const MapStackEntry& entry, int index) { return entry.item && entry.stackPos >= index && entry.stackPos < 255; }

// The tile's stack as the record holds it, creatures applied in reading order.
// The record's items are handed over to the map: the record is cleared after it was applied.
void placeTile(MapAreaRecord& area, const MapTileRecord& tile)
{
    MapStackEntry* entry = area.things.data() + tile.firstThing;
    MapStackEntry* const last = area.things.data() + area.things.size();
    MapStackEntry* const end = entry + tile.thingCount;
    // The items below the first creature go in a row where the map lets them.
    if (Tile* run = entry != end && leadsOnTop(*entry, 0) ? g_map.beginItemRun(tile.position) : nullptr) {
        AppendedItems appended;
        int index = 0;
        do {
            run->appendItem(std::move(entry->item), appended);
            ++entry;
            ++index;
        } while (entry != end && leadsOnTop(*entry, index));
        g_map.endItemRun(*run, appended);
    } else
        g_map.cleanTile(tile.position);
    for (; entry != end; ++entry) {
        prefetchNextItem(entry, last);
        if (entry->item) {
            g_map.addThing(std::move(entry->item), tile.position, entry->stackPos);
            continue;
        }
        bool madeKnown = false;
        CreaturePtr creature = applyCreature(area.creatures[entry->creature], &madeKnown);
        if (creature && creature->isLocalPlayer())
            std::static_pointer_cast<LocalPlayer>(creature)->clearPreWalkQueue();
        placeThing(std::move(creature), tile.position, entry->stackPos, madeKnown);
    }
}

// Each floor is one description of its own; `oneScope` holds them all in one more.
void placeFloors(MapAreaRecord& area, bool oneScope)
{
    std::optional<Map::DescriptionScope> outer;
    if (oneScope)
        outer.emplace();
    for (const MapFloorRecord& floor : area.floors) {
        const Map::DescriptionScope scope;
        const uint32_t end = floor.firstTile + floor.tileCount;
        for (uint32_t i = floor.firstTile; i < end;) {
            const MapTileRecord& tile = area.tiles[i++];
            if (tile.thingCount != 0) {
                placeTile(area, tile);
                continue;
            }
            // Squares without things down one column are cleaned in one call.
            int count = static_cast<int>(tile.squares);
            while (i < end && area.tiles[i].thingCount == 0 && area.tiles[i].position == tile.position.translated(0, count)) {
                count += static_cast<int>(area.tiles[i].squares);
                ++i;
            }
            g_map.cleanTiles(tile.position, count);
        }
    }
}

void applyMapDescription(ProtocolGame& protocol, MapAreaRecord& area)
{
    const Position oldPosition = centreOn(protocol, area.position);
    placeFloors(area, true);
    finishWalkDelayMeasurement();
    announceDescription(protocol, area.position, oldPosition);
}

template<int Dx, int Dy>
void applyMapSlice(ProtocolGame&, MapAreaRecord& area)
{
    placeFloors(area, true);
    finishWalkDelayMeasurement();
    g_map.setCentralPosition(area.position.translated(Dx, Dy));
}

void applyFloorDescription(ProtocolGame& protocol, MapAreaRecord& area)
{
    if (area.floor == area.position.z)
        announceDescription(protocol, area.position, centreOn(protocol, area.position));
    placeFloors(area, false);
    finishWalkDelayMeasurement();
}

// A floor change moves the centre one square diagonally to the floor `z`.
void changeFloor(MapAreaRecord& area, int dxy, uint8_t z)
{
    placeFloors(area, false);
    const Position& base = area.position;
    const Position center(base.x + dxy, base.y + dxy, z);
    g_map.setCentralPosition(center);
    teleportNotice(center, Position(base.x, base.y, z));
}

void applyFloorChangeUp(ProtocolGame&, MapAreaRecord& area)
{
    // Floor 0 has no floor above it: the base position is kept as it is.
    changeFloor(area, 1, static_cast<uint8_t>(std::max(area.position.z - 1, 0)));
}

void applyFloorChangeDown(ProtocolGame&, MapAreaRecord& area)
{
    changeFloor(area, -1, static_cast<uint8_t>(std::min<int>(area.position.z + 1, g_gameConfig.getMapMaxZ())));
}

void applyTileUpdate(ProtocolGame&, MapAreaRecord& area) { placeTile(area, area.tiles.front()); }

ThingPtr findMappedThing(const MappedThing& mapped)
{
    if (mapped.creatureId) {
        CreaturePtr creature = g_map.getCreatureById(*mapped.creatureId);
        if (!creature)
            g_logger.traceError("ProtocolGame::getMappedThing: no creature with id {}", *mapped.creatureId);
        return creature;
    }
    const TilePtr tile = g_map.getTile(mapped.position);
    if (!tile || mapped.stackPos >= tile->getThingCount()) {
        g_logger.traceError("no thing at pos:{}, stackpos:{}", mapped.position.toString(), mapped.stackPos);
        return nullptr;
    }
    return tile->getThing(mapped.stackPos);
}

void applyTileAddThing(ProtocolGame&, TileThingAdd&& add, const MessageRow&)
{
    bool madeKnown = false;
    ThingPtr thing = placeableThing(add.thing, madeKnown);
    placeThing(std::move(thing), add.position, add.stackPos, madeKnown);
}

void applyTileTransformThing(ProtocolGame&, TileThingTransform&& transform, const MessageRow&)
{
    const ThingPtr thing = findMappedThing(transform.from);
    bool madeKnown = false;
    ThingPtr newThing = placeableThing(transform.thing, madeKnown);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: no thing");
        return;
    }
    const Position position = thing->getPosition();
    const int stackPos = thing->getStackPos();
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: unable to remove thing");
        return;
    }
    placeThing(std::move(newThing), position, static_cast<int16_t>(stackPos), madeKnown);
}

void applyTileRemoveThing(ProtocolGame&, MappedThing&& mapped, const MessageRow&)
{
    const ThingPtr thing = findMappedThing(mapped);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    if (!g_map.removeThing(thing))
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void applyCreatureMove(ProtocolGame&, CreatureMoveRecord&& move, const MessageRow&)
{
    const ThingPtr thing = findMappedThing(move.creature);
    if (!thing || !thing->isCreature()) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }
    const auto creature = std::static_pointer_cast<Creature>(thing);
    creature->allowAppearWalk();
    g_map.addThing(creature, move.destination);
}

void applyMapAwareSize(ProtocolGame&, MapAwareSize&& size, const MessageRow&)
{
    // An even size of 0 would make the left or top edge -1, wrapping to 255 squares.
    if (size.width == 0 || size.height == 0) {
        g_logger.traceError("ProtocolGame::parseMapAwareRange: invalid range {}x{}", size.width, size.height);
        return;
    }
    AwarenessRange range;
    range.left = static_cast<uint8_t>(size.width / 2 - (size.width % 2 == 0 ? 1 : 0));
    range.right = static_cast<uint8_t>(size.width / 2);
    range.top = static_cast<uint8_t>(size.height / 2 - (size.height % 2 == 0 ? 1 : 0));
    range.bottom = static_cast<uint8_t>(size.height / 2);
    g_map.setAwareRange(range);
    g_lua.callGlobalField("g_game", "onMapChangeAwareRange", size.width, size.height);
}

void applyCancelWalk(ProtocolGame&, uint8_t&& direction, const MessageRow&)
{
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->cancelWalk(static_cast<Lmc::Direction>(direction));
}

void applyWalkWait(ProtocolGame&, uint16_t&& millis, const MessageRow&)
{
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->lockWalk(millis);
}

// ---- rows ----

// The session's one area record: each area message borrows its buffers and gives them back
// cleared. A message read while another is applied (a script may parse one) takes fresh ones.
MapAreaRecord& spareArea()
{
    static MapAreaRecord spare;
    return spare;
}

class AreaLease
{
public:
    AreaLease() :
        m_record(std::move(spareArea())) { }
    ~AreaLease()
    {
        m_record.clear();
        spareArea() = std::move(m_record);
    }
    AreaLease(const AreaLease&) = delete;
    AreaLease& operator=(const AreaLease&) = delete;

    MapAreaRecord& record() { return m_record; }

private:
    MapAreaRecord m_record;
};

using AreaRead = void (*)(InputMessage&, const ProtocolContext&, MapAreaRecord&);
// The apply may take the record's things over: the lease clears it afterwards.
using AreaApply = void (*)(ProtocolGame&, MapAreaRecord&);

// An area message: read whole into the borrowed record, then applied.
template<AreaRead Read, AreaApply Apply>
constexpr MessageRow areaRow(uint8_t opcode)
{
    return { opcode,
        [](ProtocolGame& protocol, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow&) {
            AreaLease lease;
            Read(*msg, context, lease.record());
            Apply(protocol, lease.record());
        },
        nullptr, nullptr };
}
}

void MapAreaRecord::clear()
{
    position = Position();
    floor = 0;
    floors.clear();
    tiles.clear();
    things.clear();
    creatures.clear();
}

Position readMapPosition(InputMessage& msg)
{
    const Position position = family::readPosition(msg);
    // Refused before the message changes anything: a square the map cannot hold would lose
    // whatever the message moves there, the local player included.
    if (!g_map.isValidPosition(position))
        throw stdext::exception(fmt::format("position {} is outside the map", position.toString()));
    return position;
}

void readMapDescription(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into)
{
    AreaReader reader(msg, context, into);
    reader.view(readMapPosition(msg));
    reader.readFloors(reader.viewX, reader.viewY, into.position.z, reader.viewWidth, reader.viewHeight);
}

void readMapSliceNorth(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into) { readMapSlice<0, -1>(msg, context, into); }
void readMapSliceEast(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into) { readMapSlice<1, 0>(msg, context, into); }
void readMapSliceSouth(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into) { readMapSlice<0, 1>(msg, context, into); }
void readMapSliceWest(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into) { readMapSlice<-1, 0>(msg, context, into); }

void readFloorDescription(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into)
{
    AreaReader reader(msg, context, into);
    const Position position = readMapPosition(msg);
    const uint8_t floor = msg.getU8();
    if (floor > g_gameConfig.getMapMaxZ())
        throw stdext::exception(fmt::format("floor {} is outside the map", floor));
    reader.view(position);
    into.floor = floor;
    reader.readViewFloor(floor, position.z - floor, 0);
}

void readFloorChangeUp(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into)
{
    AreaReader reader(msg, context, into);
    reader.view(sliceBase(msg, context));
    const int z = into.position.z - 1;
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int floorRange = g_gameConfig.getMapAwareUndergroundFloorRange();

    // Coming up to the surface shows every floor above the sea floor's range.
    if (z == seaFloor) {
        int skip = 0;
        for (int nz = seaFloor - floorRange; nz >= 0; --nz)
            skip = reader.readViewFloor(nz, 8 - nz, skip);
    } else if (z > seaFloor)
        reader.readViewFloor(z - floorRange, 3, 0);
}

void readFloorChangeDown(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into)
{
    AreaReader reader(msg, context, into);
    reader.view(sliceBase(msg, context));
    const int z = into.position.z + 1;
    const int undergroundFloor = g_gameConfig.getMapUndergroundFloorRange();
    const int floorRange = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int maxZ = g_gameConfig.getMapMaxZ();

    // Going underground shows the aware range of floors below at once.
    if (z == undergroundFloor) {
        int skip = 0;
        int offset = -1;
        for (int nz = z; nz <= z + floorRange; ++nz, --offset)
            skip = reader.readViewFloor(nz, offset, skip);
    } else if (z > undergroundFloor && z < maxZ - 1)
        reader.readViewFloor(z + floorRange, -3, 0);
}

void readTileUpdate(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into)
{
    AreaReader reader(msg, context, into);
    into.position = readMapPosition(msg);
    reader.readTile(into.position);
}

MapThingRecord readMapThing(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t marker = msg.getU16();
    if (marker == 0)
        throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (isCreatureMarker(marker))
        return readCreature(msg, context, marker);
    return ProtocolGame::getItem(sharedMessage(msg), marker);
}

MappedThing readMappedThing(InputMessage& msg)
{
    MappedThing mapped;
    const uint16_t x = msg.getU16();
    if (x == MAPPED_CREATURE) {
        mapped.creatureId = msg.getU32();
        return mapped;
    }
    const uint16_t y = msg.getU16();
    const uint8_t z = msg.getU8();
    mapped.position = Position(x, y, z);
    mapped.stackPos = msg.getU8();
    return mapped;
}

TileThingAdd readTileAddThing(InputMessage& msg, const ProtocolContext& context)
{
    TileThingAdd add;
    add.position = readMapPosition(msg);
    if (context.has(GameFeature::AddThingStackPos))
        add.stackPos = msg.getU8();
    add.thing = readMapThing(msg, context);
    return add;
}

TileThingTransform readTileTransformThing(InputMessage& msg, const ProtocolContext& context)
{
    TileThingTransform transform;
    transform.from = readMappedThing(msg);
    transform.thing = readMapThing(msg, context);
    return transform;
}

MappedThing readTileRemoveThing(InputMessage& msg, const ProtocolContext&) { return readMappedThing(msg); }

CreatureMoveRecord readCreatureMove(InputMessage& msg, const ProtocolContext&)
{
    CreatureMoveRecord move;
    move.creature = readMappedThing(msg);
    move.destination = readMapPosition(msg);
    return move;
}

MapAwareSize readMapAwareSize(InputMessage& msg, const ProtocolContext&)
{
    MapAwareSize size;
    size.width = msg.getU8();
    size.height = msg.getU8();
    return size;
}

uint8_t readCancelWalk(InputMessage& msg, const ProtocolContext&) { return msg.getU8(); }

uint16_t readWalkWait(InputMessage& msg, const ProtocolContext&) { return msg.getU16(); }

MessageRows mapMessageRows()
{
    static const MessageRow rows[] = {
        rows::apply<readMapAwareSize, applyMapAwareSize>(ServerOpcode::MapAwareRange),
        areaRow<readFloorDescription, applyFloorDescription>(ServerOpcode::FloorDescription),
        areaRow<readMapDescription, applyMapDescription>(ServerOpcode::MapDescription),
        areaRow<readMapSliceNorth, applyMapSlice<0, -1>>(ServerOpcode::MapSliceNorth),
        areaRow<readMapSliceEast, applyMapSlice<1, 0>>(ServerOpcode::MapSliceEast),
        areaRow<readMapSliceSouth, applyMapSlice<0, 1>>(ServerOpcode::MapSliceSouth),
        areaRow<readMapSliceWest, applyMapSlice<-1, 0>>(ServerOpcode::MapSliceWest),
        areaRow<readTileUpdate, applyTileUpdate>(ServerOpcode::TileUpdate),
        rows::apply<readTileAddThing, applyTileAddThing>(ServerOpcode::TileAddThing),
        rows::apply<readTileTransformThing, applyTileTransformThing>(ServerOpcode::TileTransformThing),
        rows::apply<readTileRemoveThing, applyTileRemoveThing>(ServerOpcode::TileRemoveThing),
        rows::apply<readCreatureMove, applyCreatureMove>(ServerOpcode::CreatureMove),
        rows::apply<readCancelWalk, applyCancelWalk>(ServerOpcode::CancelWalk),
        rows::apply<readWalkWait, applyWalkWait>(ServerOpcode::WalkWait),
        areaRow<readFloorChangeUp, applyFloorChangeUp>(ServerOpcode::FloorChangeUp),
        areaRow<readFloorChangeDown, applyFloorChangeDown>(ServerOpcode::FloorChangeDown),
    };
    return rows;
}
