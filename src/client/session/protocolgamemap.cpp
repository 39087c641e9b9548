/*
 * Decodes map messages into g_map. Tile contents pass through three nested readers:
 * setMapDescription picks the floors, setFloorDescription walks the squares of one floor, and
 * setTileDescription reads the things of one square and returns how many following squares are
 * empty. That count is handed from square to square and floor to floor, so the readers must run in
 * the order of the stream. The slice and floor-change handlers read just the squares that come
 * into view, then move the central position, which the next such message starts from unless it
 * carries its own. The handlers for single things edit one stack entry instead.
 */
#include <algorithm>

#include <fmt/format.h>

#include "client/data/gameconfig.h"
#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/families/familyrows.h"
#include "client/session/protocolgame.h"
#include "client/world/model/creature.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"

// Server messages that describe the visible part of the map and change it tile by tile.

namespace {
// A tile's stream ends with a uint16 of at least this value; its low byte counts empty tiles.
constexpr uint16_t TILE_END = 0xFF00;
// A tile of this many things ends without terminator.
constexpr int MAX_TILE_STREAM_THINGS = 256;

void postGameEvent(const char* field)
{
    // The lambda keeps just the pointer, so the text must outlive the queued event; the callers
    // here pass string literals, which do.
    g_dispatcher.addEvent([field] { g_lua.callGlobalField("g_game", field); });
}
}

Position ProtocolGame::getPosition(const InputMessagePtr& msg) { return family::readPosition(*msg); }

// Throws on a position the map cannot hold. parseMessages catches that and leaves the rest of the
// message unread, so handlers call this before they change the map.
Position ProtocolGame::getMapPosition(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // Refused before the message changes anything: a square the map cannot hold would lose
    // whatever the message moves there, the local player included.
    if (!g_map.isValidPosition(position))
        throw stdext::exception(fmt::format("position {} is outside the map", position.toString()));
    return position;
}

// Writes five bytes: x and y as 16 bits each, z as 8. The casts keep only the low bits, so larger
// values do not survive the trip.
void ProtocolGame::addPosition(OutputMessage& msg, const Position& position)
{
    msg.addU16(static_cast<uint16_t>(position.x));
    msg.addU16(static_cast<uint16_t>(position.y));
    msg.addU8(static_cast<uint8_t>(position.z));
}

// Must be read before a handler moves the player or the centre, or the old position is lost.
// Without a local player it gives a default Position.
Position ProtocolGame::localPlayerOldPosition() const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // The local player reports its last queued pre-walk step while it walks ahead.
    return player ? player->getPosition() : Position();
}

// Calls the script directly, not through the dispatcher as postGameEvent does; the handlers here
// call it once the central position is already the new one.
void ProtocolGame::teleportNotice(const Position& newPosition, const Position& oldPosition)
{
    g_lua.callGlobalField("g_game", "onTeleport", g_game.getLocalPlayer(), newPosition, oldPosition);
}

// Replaces the content of one square with what the stream holds and returns the number of squares
// after it that are empty and have no data of their own.
int ProtocolGame::setTileDescription(const InputMessagePtr& msg, const Position& position)
{
    g_map.cleanTile(position);

    bool environmentRead = false;
    for (int stackPos = 0; stackPos < MAX_TILE_STREAM_THINGS; ++stackPos) {
        // Only peeked, because a value below TILE_END belongs to the next thing and getThing has
        // to read it. A marker of 0xFF05 is consumed and returns 5: the next five squares are
        // empty.
        const uint16_t marker = msg->peekU16();
        if (marker >= TILE_END) {
            msg->getU16();
            return marker & 0xFF;
        }

        // The environment value comes at most once per square, ahead of the things. It is read and
        // dropped to keep the stream aligned.
        if (g_protocolSettings.has(GameFeature::EnvironmentEffect) && !environmentRead) {
            msg->getU16();
            environmentRead = true;
            continue;
        }

        // Too many things are only logged. They are still read and added, since stopping here
        // would leave their bytes to be taken for the next square.
        if (stackPos > g_gameConfig.getTileMaxThings())
            g_logger.traceError("ProtocolGame::setTileDescription: too many things, pos={}, stackpos={}",
                position.toString(), stackPos);

        const ThingPtr thing = getThing(msg);
        // Queued pre-walk steps are dropped before the player is placed, so that they no longer
        // stand in for the position the server gives.
        if (thing && thing->isLocalPlayer())
            std::static_pointer_cast<LocalPlayer>(thing)->clearPreWalkQueue();
        g_map.addThing(thing, position, static_cast<int16_t>(stackPos));
    }
    return 0;
}

// Visits squares column by column, y running fastest, as the stream orders them. skip comes in as
// the empty squares still owed from the floor before and goes out as those left for the next one.
// The offset shifts x and y alike: a floor two levels above the viewer has offset 2, so its first
// square is (x + 2, y + 2).
int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
    int offset, int skip)
{
    // Scopes nest: setMapDescription holds one around all its floors, and this one covers handlers
    // that read a single floor directly.
    const Map::DescriptionScope scope;
    for (int nx = 0; nx < width; ++nx) {
        for (int ny = 0; ny < height; ++ny) {
            const Position position(x + nx + offset, y + ny + offset, static_cast<uint8_t>(z));
            if (skip == 0)
                skip = setTileDescription(msg, position);
            else {
                // An empty square has no bytes in the stream but may still hold old things, so it
                // is cleaned too.
                g_map.cleanTile(position);
                --skip;
            }
        }
    }
    return skip;
}

int ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    const Map::DescriptionScope scope;
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    int startz, endz, zstep;
    // Underground, the floors run downwards around z: with a sea floor of 7 and a range of 2, z 8
    // reads floors 6 to 10. At the sea floor or above, they run upwards from the sea floor to 0,
    // whatever z is.
    if (z > seaFloor) {
        startz = z - range;
        endz = std::min<int>(z + range, g_gameConfig.getMapMaxZ());
        zstep = 1;
    } else {
        startz = seaFloor;
        endz = 0;
        zstep = -1;
    }

    int skip = 0;
    // Comparing with endz + zstep serves both directions and includes endz: going up from 7, the
    // loop stops when nz reaches -1.
    for (int nz = startz; nz != endz + zstep; nz += zstep)
        skip = setFloorDescription(msg, x, y, nz, width, height, z - nz, skip);

    finishWalkDelayMeasurement();
    return skip;
}

void ProtocolGame::finishWalkDelayMeasurement()
{
    // Only the first description after the measured step ends the measurement.
    if (!g_game.isWalkDelayMeasured())
        g_game.finishWalkDelayMeasurement();
}

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position position = getMapPosition(msg);
    const Position oldPosition = localPlayerOldPosition();
    const LocalPlayerPtr& player = g_game.getLocalPlayer();

    // The player is placed directly only until the map is first known. This comes after
    // oldPosition is taken, which it would otherwise overwrite.
    if (!m_mapKnown && player)
        player->setPosition(position);
    g_map.setCentralPosition(position);

    const AwarenessRange& range = g_map.getAwareRange();
    setMapDescription(msg, position.x - range.left, position.y - range.top, position.z, range.left + range.right + 1,
        range.top + range.bottom + 1);

    if (!m_mapKnown) {
        postGameEvent("onMapKnown");
        m_mapKnown = true;
    }
    postGameEvent("onMapDescription");
    teleportNotice(position, oldPosition);
}

// Reads one floor around a position. Only when that is the position's own floor does the message
// also move the centre and raise the events of a full description; other floors just fill in
// squares.
void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position position = getMapPosition(msg);
    const uint8_t floor = msg->getU8();
    if (floor > g_gameConfig.getMapMaxZ())
        throw stdext::exception(fmt::format("floor {} is outside the map", floor));

    if (floor == position.z) {
        const Position oldPosition = localPlayerOldPosition();
        const LocalPlayerPtr& player = g_game.getLocalPlayer();
        if (!m_mapKnown && player)
            player->setPosition(position);
        g_map.setCentralPosition(position);
        if (!m_mapKnown) {
            postGameEvent("onMapKnown");
            m_mapKnown = true;
        }
        postGameEvent("onMapDescription");
        teleportNotice(position, oldPosition);
    }

    const AwarenessRange& range = g_map.getAwareRange();
    // The count returned is dropped and skip starts at 0, so empty squares do not carry over
    // between messages.
    setFloorDescription(msg, position.x - range.left, position.y - range.top, floor, range.left + range.right + 1,
        range.top + range.bottom + 1, position.z - floor, 0);
    finishWalkDelayMeasurement();
}

namespace {
// Gives the centre before the step, either sent along by the server or remembered by the map. In
// the second case each handler must leave the centre updated, or every later slice would land
// beside its place.
Position sliceBase(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    if (g_protocolSettings.has(GameFeature::MapMovePosition))
        return protocol.getMapPosition(msg);
    return g_map.getCentralPosition();
}

int awareWidth(const AwarenessRange& range) { return range.left + range.right + 1; }
int awareHeight(const AwarenessRange& range) { return range.top + range.bottom + 1; }
}

// Reads the one row that a step north brings into view. With base.y 100 and range.top 6 that is
// row 93, the top row around the new centre at 99. The other three slices mirror this.
void ProtocolGame::parseMapSliceNorth(const InputMessagePtr& msg)
{
    const Position base = sliceBase(*this, msg);
    const AwarenessRange& range = g_map.getAwareRange();
    setMapDescription(msg, base.x - range.left, base.y - 1 - range.top, base.z, awareWidth(range), 1);
    g_map.setCentralPosition(base.translated(0, -1));
}

void ProtocolGame::parseMapSliceEast(const InputMessagePtr& msg)
{
    const Position base = sliceBase(*this, msg);
    const AwarenessRange& range = g_map.getAwareRange();
    setMapDescription(msg, base.x + 1 + range.right, base.y - range.top, base.z, 1, awareHeight(range));
    g_map.setCentralPosition(base.translated(1, 0));
}

void ProtocolGame::parseMapSliceSouth(const InputMessagePtr& msg)
{
    const Position base = sliceBase(*this, msg);
    const AwarenessRange& range = g_map.getAwareRange();
    setMapDescription(msg, base.x - range.left, base.y + 1 + range.bottom, base.z, awareWidth(range), 1);
    g_map.setCentralPosition(base.translated(0, 1));
}

void ProtocolGame::parseMapSliceWest(const InputMessagePtr& msg)
{
    const Position base = sliceBase(*this, msg);
    const AwarenessRange& range = g_map.getAwareRange();
    setMapDescription(msg, base.x - 1 - range.left, base.y - range.top, base.z, 1, awareHeight(range));
    g_map.setCentralPosition(base.translated(-1, 0));
}

// Reads only floors that were out of view before. Offsets count from the old floor, as x and y
// still come from the old base.
void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    const Position base = sliceBase(*this, msg);
    const AwarenessRange& range = g_map.getAwareRange();
    const int z = base.z - 1;
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int floorRange = g_gameConfig.getMapAwareUndergroundFloorRange();

    // Coming up to the sea floor shows all floors above it. With a sea floor of 7 and a range of
    // 2, floors 6 and 7 were visible from 8 already, so 5 to 0 are read, with offsets 3 to 8.
    if (z == seaFloor) {
        int skip = 0;
        for (int nz = seaFloor - floorRange; nz >= 0; --nz)
            skip = setFloorDescription(msg, base.x - range.left, base.y - range.top, nz, awareWidth(range),
                awareHeight(range), 8 - nz, skip);
    } else if (z > seaFloor)
        setFloorDescription(msg, base.x - range.left, base.y - range.top, z - floorRange, awareWidth(range),
            awareHeight(range), 3, 0);

    // Floor 0 has no floor above it: the base position is kept as it is.
    const uint8_t newZ = static_cast<uint8_t>(std::max(z, 0));
    // The centre moves one square diagonally with the floor, which keeps the view aligned: a floor
    // at offset 3 from the base is at offset 2 from this centre.
    const Position center(base.x + 1, base.y + 1, newZ);
    g_map.setCentralPosition(center);
    // Both positions carry the new floor, so scripts see the diagonal shift and no change of z.
    teleportNotice(center, Position(base.x, base.y, newZ));
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    const Position base = sliceBase(*this, msg);
    const AwarenessRange& range = g_map.getAwareRange();
    const int z = base.z + 1;
    const int undergroundFloor = g_gameConfig.getMapUndergroundFloorRange();
    const int floorRange = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int maxZ = g_gameConfig.getMapMaxZ();

    // The first underground floor brings itself and the floors below into view: from 7 to 8 with a
    // range of 2, floors 8, 9 and 10 are read with offsets -1, -2 and -3. Deeper down, one new
    // floor is read, until it would lie below the map: with maxZ 15, z 13 still reads floor 15 and
    // z 14 reads nothing.
    if (z == undergroundFloor) {
        int skip = 0;
        int offset = -1;
        for (int nz = z; nz <= z + floorRange; ++nz, --offset)
            skip = setFloorDescription(msg, base.x - range.left, base.y - range.top, nz, awareWidth(range),
                awareHeight(range), offset, skip);
    } else if (z > undergroundFloor && z < maxZ - 1)
        setFloorDescription(msg, base.x - range.left, base.y - range.top, z + floorRange, awareWidth(range),
            awareHeight(range), -3, 0);

    const uint8_t newZ = static_cast<uint8_t>(std::min(z, maxZ));
    const Position center(base.x - 1, base.y - 1, newZ);
    g_map.setCentralPosition(center);
    teleportNotice(center, Position(base.x, base.y, newZ));
}

void ProtocolGame::parseTileUpdate(const InputMessagePtr& msg)
{
    const Position position = getMapPosition(msg);
    setTileDescription(msg, position);
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position position = getMapPosition(msg);
    // Stays -1 when the protocol sends no stack position, which tells addThing that none was
    // given.
    int16_t stackPos = -1;
    if (g_protocolSettings.has(GameFeature::AddThingStackPos))
        stackPos = msg->getU8();
    const ThingPtr thing = getThing(msg);
    g_map.addThing(thing, position, stackPos);
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // Read before the check for a missing thing, so that the message is consumed in full and the
    // next opcode is found where it belongs.
    const ThingPtr newThing = getThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: no thing");
        return;
    }

    // Position and stack position are taken while the old thing is still on its tile; the new one
    // then goes into the same slot.
    const Position position = thing->getPosition();
    const int stackPos = thing->getStackPos();
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: unable to remove thing");
        return;
    }
    g_map.addThing(newThing, position, static_cast<int16_t>(stackPos));
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    if (!g_map.removeThing(thing))
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // Read before the creature is checked or removed: the bytes are consumed either way, and a bad
    // destination throws while the creature is still in its old place.
    const Position destination = getMapPosition(msg);
    if (!thing || !thing->isCreature()) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }

    const auto creature = std::static_pointer_cast<Creature>(thing);
    // Called between removal and re-adding, so the creature already has this permission when
    // addThing puts it on its new square.
    creature->allowAppearWalk();
    g_map.addThing(creature, destination);
}

void ProtocolGame::parseMapAwareRange(const InputMessagePtr& msg)
{
    const uint8_t width = msg->getU8();
    const uint8_t height = msg->getU8();
    // An even size of 0 would make the left or top edge -1, wrapping to 255 squares.
    if (width == 0 || height == 0) {
        g_logger.traceError("ProtocolGame::parseMapAwareRange: invalid range {}x{}", width, height);
        return;
    }

    // The player's own square is not counted in the edges, and an even size gives the extra square
    // to the right and bottom: width 18 becomes 8 and 9, width 15 becomes 7 and 7. left + right +
    // 1 yields the width again.
    AwarenessRange range;
    range.left = static_cast<uint8_t>(width / 2 - (width % 2 == 0 ? 1 : 0));
    range.right = static_cast<uint8_t>(width / 2);
    range.top = static_cast<uint8_t>(height / 2 - (height % 2 == 0 ? 1 : 0));
    range.bottom = static_cast<uint8_t>(height / 2);
    g_map.setAwareRange(range);
    g_lua.callGlobalField("g_game", "onMapChangeAwareRange", width, height);
}

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    // Read even without a local player, to leave the read position at the next message;
    // parseWalkWait does the same.
    const auto direction = static_cast<Lmc::Direction>(msg->getU8());
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->cancelWalk(direction);
}

void ProtocolGame::parseWalkWait(const InputMessagePtr& msg)
{
    const uint16_t millis = msg->getU16();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->lockWalk(millis);
}
