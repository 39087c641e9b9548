#pragma once

// The visible part of the map: the full description, the slices a step reveals, whole floors and
// floor changes, single tiles and their stacks, creature moves, the awareness range and the
// server's walk replies. Each message is read whole before the map changes, so a short one
// changes nothing and fires nothing.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "client/declarations.h"
#include "client/session/families/creaturerecord.h"
#include "framework/core/position.h"

class InputMessage;
struct ProtocolContext;

// A thing of a tile's stack as read: an item, or a creature record that is applied when the thing
// is placed.
using MapThingRecord = std::variant<ItemPtr, CreatureUpdate>;

// One thing of a described tile: the item, or (item null) the area's creature record of that index.
struct MapStackEntry
{
    // The item, typed as a tile's stack holds it; null for a creature.
    ThingPtr item;
    uint32_t creature{ 0 };
    int16_t stackPos{ 0 };
};

// A square of a described area and its things; a square without things is emptied.
struct MapTileRecord
{
    Position position;
    uint32_t firstThing{ 0 };
    uint32_t thingCount{ 0 };
    // Squares without things down one column from position stand in one record: a description
    // is mostly empty squares.
    uint32_t squares{ 1 };
};

// The squares of one floor of a described area; each floor is placed as one description.
struct MapFloorRecord
{
    uint32_t firstTile{ 0 };
    uint32_t tileCount{ 0 };
};

// A described area in reading order. The session keeps one and reuses its buffers from message
// to message: the map description is the largest and most frequent of the server's messages.
struct MapAreaRecord
{
    // The description's centre, the base of a slice or floor change, or the floor description's square.
    Position position;
    // The floor a floor description carries.
    uint8_t floor{ 0 };
    std::vector<MapFloorRecord> floors;
    std::vector<MapTileRecord> tiles;
    std::vector<MapStackEntry> things;
    std::vector<CreatureUpdate> creatures;

    void clear();
};

// A thing named by its square and stack position, or a creature by its id.
struct MappedThing
{
    std::optional<uint32_t> creatureId;
    Position position;
    uint8_t stackPos{ 0 };
};

struct TileThingAdd
{
    Position position;
    // -1: where the tile's stack order puts it.
    int16_t stackPos{ -1 };
    MapThingRecord thing;
};

struct TileThingTransform
{
    MappedThing from;
    MapThingRecord thing;
};

struct CreatureMoveRecord
{
    MappedThing creature;
    Position destination;
};

// Width and height of the area the server describes around the player.
struct MapAwareSize
{
    uint8_t width{ 0 };
    uint8_t height{ 0 };
};

// The area readers fill `into`, which they clear first; they read the awareness range, the map's
// centre and the floor layout of the world model, and change nothing.
void readMapDescription(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
void readMapSliceNorth(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
void readMapSliceEast(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
void readMapSliceSouth(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
void readMapSliceWest(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
void readFloorDescription(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
void readFloorChangeUp(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
void readFloorChangeDown(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);
// One tile: no floors, one square.
void readTileUpdate(InputMessage& msg, const ProtocolContext& context, MapAreaRecord& into);

// A square the map can hold; any other throws stdext::exception.
Position readMapPosition(InputMessage& msg);
// Marker 0 and unknown creature markers throw stdext::exception.
MapThingRecord readMapThing(InputMessage& msg, const ProtocolContext& context);
MappedThing readMappedThing(InputMessage& msg);

TileThingAdd readTileAddThing(InputMessage& msg, const ProtocolContext& context);
TileThingTransform readTileTransformThing(InputMessage& msg, const ProtocolContext& context);
MappedThing readTileRemoveThing(InputMessage& msg, const ProtocolContext& context);
CreatureMoveRecord readCreatureMove(InputMessage& msg, const ProtocolContext& context);
MapAwareSize readMapAwareSize(InputMessage& msg, const ProtocolContext& context);
uint8_t readCancelWalk(InputMessage& msg, const ProtocolContext& context);
uint16_t readWalkWait(InputMessage& msg, const ProtocolContext& context);
