#include "client/session/protocolgame.h"
#include "framework/net/outputmessage.h"

namespace {
constexpr uint8_t ClientAutoWalk = 0x64;
constexpr uint8_t ClientWalkNorth = 0x65;
constexpr uint8_t ClientStop = 0x69;
constexpr uint8_t ClientWalkNorthEast = 0x6A;
constexpr uint8_t ClientTurnNorth = 0x6F;
}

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
    uint8_t opcode;
    if (direction <= Lmc::West)
        opcode = ClientWalkNorth + direction;
    else if (direction <= Lmc::NorthWest)
        opcode = ClientWalkNorthEast + (direction - Lmc::NorthEast);
    else
        return;

    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(opcode);
    send(msg);
}

void ProtocolGame::sendAutoWalk(const std::vector<Lmc::Direction>& path)
{
    // The step count is one byte; Game::autoWalk refuses longer paths before they get here.
    if (path.empty() || path.size() > 127)
        return;

    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientAutoWalk);
    msg->addU8(static_cast<uint8_t>(path.size()));
    for (const Lmc::Direction direction : path)
        msg->addU8(pathStepCode(direction));
    send(msg);
}

void ProtocolGame::sendTurn(Lmc::Direction direction)
{
    if (direction > Lmc::West)
        return;
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientTurnNorth + direction);
    send(msg);
}

void ProtocolGame::sendStop()
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientStop);
    send(msg);
}
