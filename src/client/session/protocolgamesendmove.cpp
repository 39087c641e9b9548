/*
 * Sends the player's movement requests: one step, a whole path, a turn or a stop. Steps and turns
 * put the direction in the opcode itself, while a path sends a count and then one code per step
 * from pathStepCode. A direction that a single step or turn cannot express sends nothing.
 */
#include "client/session/clientopcodes.h"
#include "client/session/protocolgame.h"
#include "framework/net/outputmessage.h"

// The codes run counter-clockwise from East = 1 through North = 3 to SouthEast = 8; an unknown
// direction becomes 0, so a path keeps its announced length.
uint8_t ProtocolGame::pathStepCode(Lmc::Direction direction)
{
    switch (direction) {
    case Lmc::North:
        return 3;
    case Lmc::East:
        return 1;
    case Lmc::South:
        return 7;
    case Lmc::West:
        return 5;
    case Lmc::NorthEast:
        return 2;
    case Lmc::SouthEast:
        return 8;
    case Lmc::SouthWest:
        return 6;
    case Lmc::NorthWest:
        return 4;
    default:
        return 0;
    }
}

void ProtocolGame::sendWalk(Lmc::Direction direction)
{
    const int step = static_cast<int>(direction);
    uint8_t opcode;
    // Needs the straight directions numbered before the diagonals, with the opcodes in the same
    // order.
    if (direction <= Lmc::West)
        opcode = ClientOpcode::WalkNorth + step;
    else if (direction <= Lmc::NorthWest)
        opcode = ClientOpcode::WalkNorthEast + (step - Lmc::NorthEast);
    else
        return;

    send(newMessage(opcode));
}

void ProtocolGame::sendAutoWalk(const std::vector<Lmc::Direction>& path)
{
    // The step count is one byte; Game::autoWalk refuses longer paths before they get here.
    if (path.empty() || path.size() > 127)
        return;

    const auto msg = newMessage(ClientOpcode::AutoWalk);
    msg->addU8(static_cast<uint8_t>(path.size()));
    for (const Lmc::Direction direction : path)
        msg->addU8(pathStepCode(direction));
    send(msg);
}

void ProtocolGame::sendTurn(Lmc::Direction direction)
{
    if (direction > Lmc::West)
        return;
    send(newMessage(ClientOpcode::TurnNorth + static_cast<int>(direction)));
}

void ProtocolGame::sendStop()
{
    send(newMessage(ClientOpcode::Stop));
}
