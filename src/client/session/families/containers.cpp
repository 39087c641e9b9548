/*
 * Reads the container, inventory, NPC trade and player trade messages and carries out their
 * effect. Each message passes through two steps: a read function consumes the bytes into a plain
 * record, then an apply function changes the game state or fires the event named in its row; rows
 * without an apply function go straight to an event or are dropped. Because reading is finished
 * first, a container that is not open or a missing player cannot leave bytes behind in the
 * message. Many field widths depend on the client version or a feature flag, and a wrong width
 * misreads everything after it.
 */
#include "client/session/families/containers.h"

#include <limits>
#include <map>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/container.h"
#include "client/session/families/cyclopedia.h"
#include "client/session/families/familyrows.h"
#include "client/session/families/families.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "framework/core/logger.h"

namespace {

// More entries than any character carries: the message is refused rather than read.
constexpr uint16_t MAX_INVENTORY_ENTRIES = 10000;
// A trade price the server sends for "not offered".
constexpr uint32_t NO_PRICE = std::numeric_limits<uint32_t>::max();

// The type's upgrade classification, 0 for an unknown id (without the manager's error).
uint16_t classificationOf(uint16_t itemId)
{
    // Checked first so that the raw lookup only gets ids inside the item table.
    if (itemId >= g_things.getThingTypes(ThingCategoryItem).size())
        return 0;
    const ThingType* type = g_things.rawThingType(itemId, ThingCategoryItem);
    return type ? type->getClassification() : 0;
}

// Widens the 8-bit slot, so callers work with 16 bits in either protocol.
uint16_t readSlot(InputMessage& msg, const ProtocolContext& context)
{
    return context.has(GameFeature::ContainerPagination) ? msg.getU16() : msg.getU8();
}

// From protocol version 1500 the count takes one, two or four bytes, chosen by the first.
uint32_t readInventoryCount(InputMessage& msg, const ProtocolContext& context)
{
    if (context.protocolVersion < 1500)
        return msg.getU16();
    const uint8_t b0 = msg.getU8();
    // A first byte below 0x40 is the count itself: 0x25 gives 37.
    if (b0 < 0x40)
        return b0;
    // Two bytes with 0x40 taken off the first: 0x41 0x2C gives (1 << 8) | 44 = 300, and the form
    // reaches up to 16383.
    if (b0 < 0x80)
        return (uint32_t(b0 - 0x40) << 8) | msg.getU8();
    // From 0x80 on the first byte adds nothing to the count; the next three hold it, highest
    // first: 01 86 A0 gives 100000. Each is read in its own statement because the operands of |
    // have no fixed order of evaluation.
    const uint32_t b1 = msg.getU8();
    const uint32_t b2 = msg.getU8();
    const uint32_t b3 = msg.getU8();
    return (b1 << 16) | (b2 << 8) | b3;
}

// Builds an item that was sent as a bare id and a number, not as a full item record. The count is
// set before the patterns are updated, so the update sees it.
ItemPtr makeItem(uint16_t id, int count)
{
    const ItemPtr item = Item::create(id);
    item->setCount(count);
    item->updatePatterns();
    return item;
}

// Not reserved ahead: each item record is read (and checked) before it is kept.
std::vector<ItemPtr> readItems(InputMessage& msg, uint8_t count)
{
    std::vector<ItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.push_back(readItemRecord(msg));
    return items;
}

// The container id, the slot as `readSlotValue` reads it, the item.
template<typename ReadSlot>
ContainerSlotItem readSlotItemWith(InputMessage& msg, ReadSlot&& readSlotValue)
{
    ContainerSlotItem slotItem;
    slotItem.containerId = msg.getU8();
    // The slot sits between container id and item, and its width differs between messages, hence
    // the callable. It may also read nothing, as when adding without pagination.
    slotItem.slot = readSlotValue();
    slotItem.item = readItemRecord(msg);
    return slotItem;
}

void applyOpenContainer(ProtocolGame&, ContainerOpening&& open, const MessageRow&)
{
    g_game.processOpenContainer(open.containerId, open.containerItem, open.name, open.capacity, open.hasParent, open.items,
        open.isUnlocked, open.hasPages, open.size, open.firstIndex);
}

void applyCloseContainer(ProtocolGame&, std::tuple<uint8_t>&& close, const MessageRow&)
{
    g_game.processCloseContainer(std::get<0>(close));
}

void applyContainerAddItem(ProtocolGame&, ContainerSlotItem&& add, const MessageRow&)
{
    // If the container is not open on this side, the item is dropped without a message.
    if (const ContainerPtr container = g_game.getContainer(add.containerId))
        container->onAddItem(add.item, add.slot);
}

void applyContainerUpdateItem(ProtocolGame&, ContainerSlotItem&& update, const MessageRow&)
{
    // Unlike adding and removing, the update goes through g_game by id, so no lookup is made here.
    g_game.processContainerUpdateItem(update.containerId, update.slot, update.item);
}

void applyContainerRemoveItem(ProtocolGame&, ContainerRemoval&& removal, const MessageRow&)
{
    if (const ContainerPtr container = g_game.getContainer(removal.containerId))
        container->onRemoveItem(removal.slot, removal.lastItem);
}

// Serves both setting and clearing a slot; clearing arrives as a null item.
void applyInventorySlot(ProtocolGame&, InventorySlot&& slot, const MessageRow&) { g_game.processInventoryChange(slot.slot, slot.item); }

void applyPlayerInventory(ProtocolGame&, InventoryCounts&& inventory, const MessageRow& row)
{
    // A refused list leaves the previous counts in place and fires no event.
    if (inventory.refused) {
        g_logger.warning("[game_actionBar][parsePlayerInventory]: inventory size {} exceeds maximum allowed {}", inventory.announced,
            MAX_INVENTORY_ENTRIES);
        return;
    }

    // Tiers of items without classification mean nothing: their counts add up under tier 0.
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts;
    for (const InventoryEntry& entry : inventory.entries) {
        // With tier 0 count 5 and tier 2 count 3 of an unclassified item, both land on the same
        // key and give 8; a classified item keeps two keys.
        const uint8_t tier = classificationOf(entry.itemId) == 0 ? 0 : entry.tier;
        uint32_t& total = counts[{ entry.itemId, tier }];
        // Adds with a ceiling. The room left is compared before adding, so the sum cannot wrap:
        // with a total of 4294967290 there is room for 5, and a count of 10 gives 4294967295.
        total = entry.count > std::numeric_limits<uint32_t>::max() - total ? std::numeric_limits<uint32_t>::max() : total + entry.count;
    }

    const auto& player = g_game.getLocalPlayer();
    if (!player)
        return;
    // Stored before the event fires, so scripts that ask the player for counts during it get the
    // new ones.
    player->setInventoryCounts(counts);
    gameevents::callGameEvent(row.event);
}

void applyPlayerGoods(ProtocolGame&, PlayerGoods&& goods, const MessageRow& row)
{
    uint64_t money = goods.money.value_or(0);
    // From client 1281 the message has no money; the sum of two resource balances held by the
    // player takes its place, or 0 without a player.
    if (!goods.money) {
        if (const auto& player = g_game.getLocalPlayer())
            money = player->getResourceBalance(static_cast<Lmc::ResourceTypes_t>(0))
                + player->getResourceBalance(static_cast<Lmc::ResourceTypes_t>(1));
    }
    gameevents::callGameEvent(row.event, money, goods.goods);
}

// Shared by the own and the counter offer; only the event name in the row tells them apart.
void applyTradeOffer(ProtocolGame&, TradeOffer&& offer, const MessageRow& row)
{
    gameevents::callGameEvent(row.event, g_game.formatCreatureName(offer.name), offer.items);
}

// For messages that are nothing but their opcode: the event fires without arguments.
std::tuple<> readNothing(InputMessage&, const ProtocolContext&) { return {}; }

}

// Values that are read without being stored still have to be consumed in their place, or the
// fields behind them would be read from the wrong offset.
ContainerOpening readOpenContainer(InputMessage& msg, const ProtocolContext& context)
{
    ContainerOpening open;
    open.containerId = msg.getU8();
    open.containerItem = readItemRecord(msg);
    open.name = msg.getString();
    open.capacity = msg.getU8();
    open.hasParent = msg.getU8() != 0;
    if (context.clientVersion >= 1281)
        msg.getU8();

    if (context.has(GameFeature::ContainerPagination)) {
        open.isUnlocked = msg.getU8() != 0;
        open.hasPages = msg.getU8() != 0;
        open.size = msg.getU16();
        open.firstIndex = msg.getU16();
    }

    // The count is an argument, so it is read before readItems() starts on the items.
    open.items = readItems(msg, msg.getU8());

    // Dropped whole: a byte, then a count of entries, each a byte and a string, so it has to be
    // walked rather than skipped by a fixed length.
    if (context.has(GameFeature::ContainerExtraBlock)) {
        msg.getU8();
        const uint8_t entries = msg.getU8();
        for (int i = 0; i < entries; ++i) {
            msg.getU8();
            msg.getString();
        }
    }
    if (context.clientVersion >= 1340) {
        msg.getU8();
        msg.getU8();
    }
    return open;
}

std::tuple<uint8_t> readCloseContainer(InputMessage& msg, const ProtocolContext&) { return { msg.getU8() }; }

ContainerSlotItem readContainerAddItem(InputMessage& msg, const ProtocolContext& context)
{
    // Without pagination an item always goes in front.
    return readSlotItemWith(msg, [&]() -> uint16_t { return context.has(GameFeature::ContainerPagination) ? msg.getU16() : 0; });
}

// Differs from adding in that a slot is on the wire even without pagination, as one byte.
ContainerSlotItem readContainerUpdateItem(InputMessage& msg, const ProtocolContext& context)
{
    return readSlotItemWith(msg, [&] { return readSlot(msg, context); });
}

// With pagination the message may also bring an item, kept in lastItem and passed on with the
// removal. An id of 0 means that none follows.
ContainerRemoval readContainerRemoveItem(InputMessage& msg, const ProtocolContext& context)
{
    ContainerRemoval removal;
    removal.containerId = msg.getU8();
    removal.slot = readSlot(msg, context);
    if (context.has(GameFeature::ContainerPagination)) {
        // The id is consumed here to test it, so it is passed to getItem(). That call is given a
        // shared pointer, while the reader only has a reference, hence the detour through
        // asLuaObject().
        if (const uint16_t itemId = msg.getU16(); itemId != 0)
            removal.lastItem = ProtocolGame::getItem(std::static_pointer_cast<InputMessage>(msg.asLuaObject()), itemId);
    }
    return removal;
}

InventorySlot readInventorySet(InputMessage& msg, const ProtocolContext&)
{
    InventorySlot slot;
    slot.slot = msg.getU8();
    slot.item = readItemRecord(msg);
    return slot;
}

InventorySlot readInventoryClear(InputMessage& msg, const ProtocolContext&) { return { .slot = msg.getU8(), .item = nullptr }; }

// Entries are kept exactly as sent, tier included; merging them is left to applyPlayerInventory().
// A count of exactly 10000 is still accepted.
InventoryCounts readPlayerInventory(InputMessage& msg, const ProtocolContext& context)
{
    InventoryCounts inventory;
    inventory.announced = msg.getU16();
    if (inventory.announced > MAX_INVENTORY_ENTRIES) {
        // The entries' sizes vary, so they cannot be stepped over one by one: the rest of the
        // message goes with them rather than being read as opcodes.
        inventory.refused = true;
        msg.skipBytes(static_cast<uint16_t>(msg.getUnreadSize()));
        return inventory;
    }
    for (int i = 0; i < inventory.announced; ++i) {
        InventoryEntry entry;
        entry.itemId = msg.getU16();
        entry.tier = msg.getU8();
        entry.count = readInventoryCount(msg, context);
        inventory.entries.push_back(entry);
    }
    return inventory;
}

ItemInfoList readItemInfo(InputMessage& msg, const ProtocolContext& context)
{
    ItemInfoList info;
    const uint8_t entries = msg.getU8();
    for (int i = 0; i < entries; ++i) {
        const uint16_t itemId = msg.getU16();
        // The width is a matter of the feature flag, not of the item.
        const uint16_t count = context.has(GameFeature::CountU16) ? msg.getU16() : msg.getU8();
        std::string description = msg.getString();
        std::get<0>(info).emplace_back(makeItem(itemId, count), std::move(description));
    }
    return info;
}

// The NPC's name and the two values from client 1281 on are consumed but not handed to the event.
NpcOffers readOpenNpcTrade(InputMessage& msg, const ProtocolContext& context)
{
    if (context.has(GameFeature::NameOnNpcTrade))
        msg.getString();
    if (context.clientVersion >= 1281) {
        msg.getU16();
        msg.getString();
    }

    NpcOffers offers;
    const uint16_t count = context.clientVersion >= 900 ? msg.getU16() : msg.getU8();
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg.getU16();
        // Goes to makeItem() as the count, so the item is shown with it.
        const uint8_t subType = msg.getU8();
        std::string name = msg.getString();
        const uint32_t weight = msg.getU32();
        uint32_t buyPrice = msg.getU32();
        uint32_t sellPrice = msg.getU32();
        // Scripts therefore see 0 for a direction that is not offered, never the largest 32-bit
        // number.
        if (buyPrice == NO_PRICE)
            buyPrice = 0;
        if (sellPrice == NO_PRICE)
            sellPrice = 0;
        std::get<0>(offers).emplace_back(makeItem(itemId, subType), std::move(name), weight, buyPrice, sellPrice);
    }
    return offers;
}

PlayerGoods readPlayerGoods(InputMessage& msg, const ProtocolContext& context)
{
    PlayerGoods goods;
    // Left unset from client 1281 on, which tells applyPlayerGoods() to work the sum out itself.
    // An unset value is not the same as a received 0, which is used as it is.
    if (context.clientVersion < 1281)
        goods.money = context.has(GameFeature::MoneyU64) ? msg.getU64() : msg.getU32();

    const uint16_t entries = context.clientVersion >= 1334 ? msg.getU16() : msg.getU8();
    for (int i = 0; i < entries; ++i) {
        const uint16_t itemId = msg.getU16();
        const uint16_t amount = context.has(GameFeature::DoubleShopSellAmount) ? msg.getU16() : msg.getU8();
        // The amount travels beside the item and is not set as its count.
        goods.goods.emplace_back(Item::create(itemId), amount);
    }
    return goods;
}

TradeOffer readTradeOffer(InputMessage& msg, const ProtocolContext&)
{
    TradeOffer offer;
    offer.name = msg.getString();
    offer.items = readItems(msg, msg.getU8());
    return offer;
}

// Nothing is kept, yet each entry must be walked because its size varies: 6 bytes below client
// 1281, after that 10, or 11 for a classified item.
std::tuple<> readItemList(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t entries = msg.getU16();
    for (int i = 0; i < entries; ++i) {
        const uint16_t itemId = msg.getU16();
        if (context.clientVersion >= 1281) {
            // The extra byte depends on local item data, not on anything in the message. An id
            // unknown here counts as unclassified, and no byte is read for it.
            if (classificationOf(itemId) != 0)
                msg.getU8();
            msg.getU64();
        } else {
            msg.getU32();
        }
    }
    return {};
}

MessageRows containerMessageRows()
{
    // Rows with an apply function may also carry an event name, which that function reads from the
    // row it is given; the container and slot rows have none. The array is static, so it outlives
    // the call.
    static const MessageRow rows[] = {
        rows::apply<readOpenContainer, applyOpenContainer>(ServerOpcode::OpenContainer),
        rows::apply<readCloseContainer, applyCloseContainer>(ServerOpcode::CloseContainer),
        rows::apply<readContainerAddItem, applyContainerAddItem>(ServerOpcode::ContainerAddItem),
        rows::apply<readContainerUpdateItem, applyContainerUpdateItem>(ServerOpcode::ContainerUpdateItem),
        rows::apply<readContainerRemoveItem, applyContainerRemoveItem>(ServerOpcode::ContainerRemoveItem),
        rows::apply<readInventorySet, applyInventorySlot>(ServerOpcode::InventorySet),
        rows::apply<readInventoryClear, applyInventorySlot>(ServerOpcode::InventoryClear),
        rows::event<readOpenNpcTrade>(ServerOpcode::NpcTradeOpen, "onOpenNpcTrade"),
        rows::apply<readPlayerGoods, applyPlayerGoods>(ServerOpcode::PlayerGoods, "onPlayerGoods"),
        rows::event<readNothing>(ServerOpcode::NpcTradeClose, "onCloseNpcTrade"),
        rows::apply<readTradeOffer, applyTradeOffer>(ServerOpcode::OwnTrade, "onOwnTrade"),
        rows::apply<readTradeOffer, applyTradeOffer>(ServerOpcode::CounterTrade, "onCounterTrade"),
        rows::event<readNothing>(ServerOpcode::TradeClose, "onCloseTrade"),
        rows::discard<readItemList>(ServerOpcode::ItemList),
        rows::event<readItemInfo>(ServerOpcode::ItemInfo, "onItemInfo"),
        rows::apply<readPlayerInventory, applyPlayerInventory>(ServerOpcode::PlayerInventory, "updateInventoryItems"),
    };
    return rows;
}
