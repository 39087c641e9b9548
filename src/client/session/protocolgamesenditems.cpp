/*
 * Builds the outgoing messages for acting on items, for looting and stashing, and for container
 * windows. The methods keep no state: each one creates a message with its opcode, appends the
 * arguments in the order the protocol fixes, and sends it. A thing on the map or in a container is
 * mostly named by position, id and stack position together. A few opcodes serve several actions,
 * and there a leading byte or a protocol feature decides which fields follow. Arguments are
 * written as given, so the caller answers for their validity.
 */
#include "client/protocolsettings.h"
#include "client/session/clientopcodes.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "framework/net/outputmessage.h"

// Client messages of the item actions and the container windows.
namespace {

// In the one-byte form only the low 8 bits are sent: 300 would go out as 44. Callers must keep the
// count at 255 or less there.
void addCount(OutputMessage& msg, uint16_t count)
{
    if (g_protocolSettings.has(GameFeature::CountU16))
        msg.addU16(count);
    else
        msg.addU8(static_cast<uint8_t>(count));
}
}

void ProtocolGame::sendLook(const Position& position, uint16_t thingId, uint8_t stackPos)
{
    const auto msg = newMessage(ClientOpcode::Look);
    addPosition(*msg, position);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    send(msg);
}

void ProtocolGame::sendLookCreature(uint32_t creatureId)
{
    const auto msg = newMessage(ClientOpcode::LookCreature);
    msg->addU32(creatureId);
    send(msg);
}

// Source first, then target, then the count. Behind the opcode that makes 5 + 2 + 1 + 5 = 13 bytes
// plus one or two for the count. The target has no stack position.
void ProtocolGame::sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos,
    uint16_t count)
{
    const auto msg = newMessage(ClientOpcode::Move);
    addPosition(*msg, fromPos);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    addPosition(*msg, toPos);
    addCount(*msg, count);
    send(msg);
}

void ProtocolGame::sendRotateItem(const Position& position, uint16_t thingId, uint8_t stackPos)
{
    const auto msg = newMessage(ClientOpcode::RotateItem);
    addPosition(*msg, position);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    send(msg);
}

void ProtocolGame::sendWrapItem(const Position& position, uint16_t thingId, uint8_t stackPos)
{
    const auto msg = newMessage(ClientOpcode::WrapItem);
    addPosition(*msg, position);
    msg->addU16(thingId);
    msg->addU8(stackPos);
    send(msg);
}

// The index is one byte and comes last, after the three fields that name the item.
void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    const auto msg = newMessage(ClientOpcode::UseItem);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU8(index);
    send(msg);
}

// The source is described in full before the target, in the same field order, so swapping the two
// groups would still give a message of the right length but reverse its meaning.
void ProtocolGame::sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos,
    const Position& toPos, uint16_t toThingId, uint8_t toStackPos)
{
    const auto msg = newMessage(ClientOpcode::UseItemWith);
    addPosition(*msg, fromPos);
    msg->addU16(itemId);
    msg->addU8(fromStackPos);
    addPosition(*msg, toPos);
    msg->addU16(toThingId);
    msg->addU8(toStackPos);
    send(msg);
}

// The target is named by creature id alone, so no target position is sent.
void ProtocolGame::sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos,
    uint32_t creatureId)
{
    const auto msg = newMessage(ClientOpcode::UseOnCreature);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

// Shares its opcode with sendEquipItem, and nothing in the message tells the two apart. The caller
// must choose the one that fits the server: a tier is always one byte, while a count can take two.
void ProtocolGame::sendEquipItemTier(uint16_t itemId, uint8_t tier)
{
    const auto msg = newMessage(ClientOpcode::EquipItem);
    msg->addU16(itemId);
    msg->addU8(tier);
    send(msg);
}

void ProtocolGame::sendEquipItem(uint16_t itemId, uint16_t count)
{
    const auto msg = newMessage(ClientOpcode::EquipItem);
    msg->addU16(itemId);
    addCount(*msg, count);
    send(msg);
}

// The sub type leads the message, ahead of the item it concerns.
void ProtocolGame::sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index)
{
    const auto msg = newMessage(ClientOpcode::RequestItemInfo);
    msg->addU8(subType);
    msg->addU16(itemId);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendBrowseField(const Position& position)
{
    const auto msg = newMessage(ClientOpcode::BrowseField);
    addPosition(*msg, position);
    send(msg);
}

// Shares the opcode with sendStashStowItem; the leading byte 3 selects the withdrawal. No position
// is sent, and the count is always 32 bits, whatever CountU16 says.
void ProtocolGame::sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    const auto msg = newMessage(ClientOpcode::Stash);
    msg->addU8(3); // withdraw
    msg->addU16(itemId);
    msg->addU32(count);
    msg->addU8(stackPos);
    send(msg);
}

// The action byte leads and also decides the length: action 0 takes 1 + 5 + 2 + 1 + 4 = 13 bytes
// behind the opcode, any other action 9, with the count argument ignored.
void ProtocolGame::sendStashStowItem(uint8_t action, const Position& position, uint16_t itemId, uint8_t stackPos,
    uint32_t count)
{
    const auto msg = newMessage(ClientOpcode::Stash);
    msg->addU8(action);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    // Only the single-item stow names a count; the others take the whole stack or container.
    if (action == 0)
        msg->addU32(count);
    send(msg);
}

void ProtocolGame::sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos)
{
    const auto msg = newMessage(ClientOpcode::QuickLoot);
    // Older versions have no variant byte, but the variant still decides below whether the item
    // fields are written.
    if (g_protocolSettings.clientVersion() >= 1332)
        msg->addU8(variant);
    addPosition(*msg, position);
    // Variant 2 loots the whole square.
    if (variant != 2) {
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg);
}

void ProtocolGame::sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds)
{
    const auto msg = newMessage(ClientOpcode::QuickLootFilter);
    msg->addU8(filter);
    // The size is written as passed and not taken from the list, so the caller must pass exactly
    // the number of ids; otherwise the length field and the data disagree.
    msg->addU16(size);
    for (const uint16_t id : itemIds)
        msg->addU16(id);
    send(msg);
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position,
    uint16_t itemId, uint8_t stackPos, bool useMainAsFallback)
{
    const auto msg = newMessage(ClientOpcode::QuickLootContainer);
    msg->addU8(action);
    // The action selects the fields behind it: 0 and 4 send the category and the full description
    // of a container, nine bytes; 1, 2, 5 and 6 send the category only; 3 sends the fallback flag.
    // Any other action goes out alone. Arguments that an action does not use are ignored.
    switch (action) {
    case 0:
    case 4:
        msg->addU8(category);
        addPosition(*msg, position);
        msg->addU16(itemId);
        msg->addU8(stackPos);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        msg->addU8(category);
        break;
    case 3:
        msg->addU8(useMainAsFallback ? 1 : 0);
        break;
    default:
        break;
    }
    send(msg);
}

void ProtocolGame::sendCloseContainer(uint8_t containerId)
{
    const auto msg = newMessage(ClientOpcode::CloseContainer);
    msg->addU8(containerId);
    send(msg);
}

void ProtocolGame::sendUpContainer(uint8_t containerId)
{
    const auto msg = newMessage(ClientOpcode::UpContainer);
    msg->addU8(containerId);
    send(msg);
}

void ProtocolGame::sendRefreshContainer(uint8_t containerId)
{
    const auto msg = newMessage(ClientOpcode::RefreshContainer);
    msg->addU8(containerId);
    send(msg);
}

// The index takes 16 bits, so positions beyond 255 can be reached in large containers.
void ProtocolGame::sendSeekInContainer(uint8_t containerId, uint16_t index)
{
    const auto msg = newMessage(ClientOpcode::SeekInContainer);
    msg->addU8(containerId);
    msg->addU16(index);
    // With this feature the message has one more byte, which the client always fills with 0.
    if (g_protocolSettings.has(GameFeature::ContainerExtraBlock))
        msg->addU8(0);
    send(msg);
}
