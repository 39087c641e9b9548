/*
 * Pairs the map and walking opcodes with the ProtocolGame methods that parse them. It does no
 * reading itself: like sessionRows and talkRows, it only returns a table that links an opcode to
 * its parser. None of these rows has a version condition of the kind talkRows puts on
 * RuleViolationLock.
 */
#include "client/session/protocolgame.h"

// The table of the map and walking messages that ProtocolGame still reads itself.

MessageRows ProtocolGame::worldRows()
{
    // Built on the first call and kept from then on, so later calls return the same rows. A new
    // message of this family needs both an opcode name and a row here.
    static const MessageRow rows[] = {
        memberRow<&ProtocolGame::parseMapAwareRange>(ServerOpcode::MapAwareRange),
        memberRow<&ProtocolGame::parseFloorDescription>(ServerOpcode::FloorDescription),
        memberRow<&ProtocolGame::parseMapDescription>(ServerOpcode::MapDescription),
        memberRow<&ProtocolGame::parseMapSliceNorth>(ServerOpcode::MapSliceNorth),
        memberRow<&ProtocolGame::parseMapSliceEast>(ServerOpcode::MapSliceEast),
        memberRow<&ProtocolGame::parseMapSliceSouth>(ServerOpcode::MapSliceSouth),
        memberRow<&ProtocolGame::parseMapSliceWest>(ServerOpcode::MapSliceWest),
        memberRow<&ProtocolGame::parseTileUpdate>(ServerOpcode::TileUpdate),
        memberRow<&ProtocolGame::parseTileAddThing>(ServerOpcode::TileAddThing),
        memberRow<&ProtocolGame::parseTileTransformThing>(ServerOpcode::TileTransformThing),
        memberRow<&ProtocolGame::parseTileRemoveThing>(ServerOpcode::TileRemoveThing),
        memberRow<&ProtocolGame::parseCreatureMove>(ServerOpcode::CreatureMove),
        memberRow<&ProtocolGame::parseCancelWalk>(ServerOpcode::CancelWalk),
        memberRow<&ProtocolGame::parseWalkWait>(ServerOpcode::WalkWait),
        memberRow<&ProtocolGame::parseFloorChangeUp>(ServerOpcode::FloorChangeUp),
        memberRow<&ProtocolGame::parseFloorChangeDown>(ServerOpcode::FloorChangeDown),
    };
    return rows;
}
