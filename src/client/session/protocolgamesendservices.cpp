/*
 * Sends imbuement selections and task board actions, whose length depends on a leading kind or
 * option byte. That byte is written first and decides which arguments follow. Arguments that the
 * chosen form does not use are left out without a message.
 */
#include <algorithm>

#include "client/session/clientopcodes.h"
#include "client/session/protocolgame.h"
#include "framework/core/logger.h"
#include "framework/core/position.h"
#include "framework/net/outputmessage.h"

void ProtocolGame::sendImbuementSelection(uint8_t kind, uint16_t itemId, const Position& position, uint8_t stackPos)
{
    const auto msg = newMessage(ClientOpcode::ImbuementSelection);
    msg->addU8(kind);
    if (kind == 1) {
        addPosition(*msg, position);
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg);
}

void ProtocolGame::sendTaskBoardAction(uint8_t option, uint16_t first, uint16_t second)
{
    // Clamps instead of wrapping: 300 is sent as 255, where a plain cast would give 44.
    const auto byteOf = [](uint16_t value) { return static_cast<uint8_t>(std::min<uint16_t>(value, 255)); };
    if (option > 16) {
        g_logger.error("Unknown task board action option {}", option);
        return;
    }

    const auto msg = newMessage(ClientOpcode::TaskBoard);
    msg->addU8(option);
    switch (option) {
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
        msg->addU8(byteOf(first));
        break;
    case 11:
        msg->addU8(byteOf(first));
        msg->addU8(byteOf(second));
        break;
    case 12:
    case 13:
    case 14:
        msg->addU16(first);
        break;
    case 15:
    case 16:
        msg->addU16(first);
        msg->addU16(second);
        break;
    // Options 0, 1, 3, 4, 6 and 10 consist of the option byte alone.
    default:
        break;
    }
    send(msg);
}
