/*
 * Decodes two loot messages into tuples and pairs each decoder with its opcode and script event in
 * one table.
 */
#include "client/session/families/loot.h"

#include "client/session/families/familyrows.h"

namespace {
// An item id and its 32-bit count.
constexpr int STASH_ITEM_BYTES = 6;
}

SupplyStash readSupplyStash(InputMessage& msg, const ProtocolContext& context)
{
    SupplyStash stash;
    auto& items = std::get<0>(stash);
    const uint16_t count = msg.getU16();
    items.reserve(family::checkedCount(msg, count, STASH_ITEM_BYTES));
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t itemId = msg.getU16();
        items.push_back({ itemId, msg.getU32() });
    }
    // Left unread, these two bytes would be taken for the start of whatever is read next.
    if (context.protocolVersion < 1410)
        msg.getU16();
    return stash;
}

QuickLootContainers readQuickLootContainers(InputMessage& msg, const ProtocolContext& context)
{
    QuickLootContainers containers;
    std::get<0>(containers) = msg.getU8() != 0;
    auto& entries = std::get<1>(containers);
    const bool secondId = context.clientVersion >= 1332;
    const uint8_t count = msg.getU8();
    // With the second id an entry takes 1 + 2 + 2 bytes, else 1 + 2: four entries need 20 or 12.
    entries.reserve(family::checkedCount(msg, count, secondId ? 5 : 3));
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t category = msg.getU8();
        const uint16_t id = msg.getU16();
        // Only one read may stand among these arguments, as C++ leaves their evaluation order
        // open.
        entries.emplace_back(category, id, secondId ? msg.getU16() : uint16_t{ 0 });
    }
    return containers;
}

MessageRows lootMessageRows()
{
    // Static, so the rows outlive the call that returns them.
    static const MessageRow rows[] = {
        rows::event<readSupplyStash>(ServerOpcode::SupplyStash, "onSupplyStashEnter"),
        rows::event<readQuickLootContainers>(ServerOpcode::QuickLootContainers, "onQuickLootContainers"),
    };
    return rows;
}
