/*
 * Reads the server's messages about containers, inventory, item information and trades, and hands
 * the results to the session, to an open container or to the Lua field g_game. The row table ties
 * each opcode to its handler. The handlers take the fields in wire order, with widths and optional
 * fields chosen by version and feature, and act once the fields are read. One message can hold
 * several opcodes, so a handler has to consume exactly its own bytes, including the fields it has
 * no use for; otherwise the next opcode is read from the wrong place.
 */
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/session/container.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "framework/core/logger.h"
#include "framework/lua/luacalls.h"
#include "framework/net/inputmessage.h"

namespace {

// More entries than any character carries: the message is refused rather than read.
constexpr uint16_t MAX_INVENTORY_ENTRIES = 10000;
// A trade price the server sends for "not offered".
constexpr uint32_t NO_PRICE = std::numeric_limits<uint32_t>::max();

// The type's upgrade classification, 0 for an unknown id (without the manager's error).
uint16_t classificationOf(uint16_t itemId)
{
    // The ids index the type table: with 100 types, id 99 is looked up and id 100 returns 0 here.
    if (itemId >= g_things.getThingTypes(ThingCategoryItem).size())
        return 0;
    const ThingType* type = g_things.rawThingType(itemId, ThingCategoryItem);
    return type ? type->getClassification() : 0;
}

// A container slot takes two bytes with pagination and one without, which then reaches slot 255 at
// most.
uint16_t readSlot(const InputMessagePtr& msg)
{
    return g_protocolSettings.has(GameFeature::ContainerPagination) ? msg->getU16() : msg->getU8();
}

// From protocol version 1500 the count takes one, two or four bytes, chosen by the first.
uint32_t readInventoryCount(const InputMessagePtr& msg)
{
    if (g_protocolSettings.protocolVersion() < 1500)
        return msg->getU16();
    const uint8_t b0 = msg->getU8();
    if (b0 < 0x40)
        return b0;
    // Two bytes hold 64 values of the first byte times 256: 0x41 0x10 gives (1 << 8) | 0x10 = 272,
    // and the largest count is 16383.
    if (b0 < 0x80)
        return (uint32_t(b0 - 0x40) << 8) | msg->getU8();
    // A first byte of 0x80 or more only selects this form and adds nothing to the count: 0x80 0x01
    // 0x00 0x02 gives 65538. The bytes are read in separate statements because the operands of one
    // expression have no fixed order of evaluation, and the highest byte must come first.
    const uint32_t b1 = msg->getU8();
    const uint32_t b2 = msg->getU8();
    const uint32_t b3 = msg->getU8();
    return (b1 << 16) | (b2 << 8) | b3;
}

// Builds an item from a bare id and count, for messages that carry no full item record. The
// patterns are updated last, when the item already has its count.
ItemPtr makeItem(uint16_t id, int count)
{
    const ItemPtr item = Item::create(id);
    item->setCount(count);
    item->updatePatterns();
    return item;
}
}

// Server messages: containers, inventory, item information and trade.
MessageRows ProtocolGame::containerRows()
{
    // Static, so that the table outlives the call even where the returned rows only refer to it.
    static const MessageRow rows[] = {
        memberRow<&ProtocolGame::parseOpenContainer>(ServerOpcode::OpenContainer),
        memberRow<&ProtocolGame::parseCloseContainer>(ServerOpcode::CloseContainer),
        memberRow<&ProtocolGame::parseContainerAddItem>(ServerOpcode::ContainerAddItem),
        memberRow<&ProtocolGame::parseContainerUpdateItem>(ServerOpcode::ContainerUpdateItem),
        memberRow<&ProtocolGame::parseContainerRemoveItem>(ServerOpcode::ContainerRemoveItem),
        memberRow<&ProtocolGame::parseAddInventoryItem>(ServerOpcode::InventorySet),
        memberRow<&ProtocolGame::parseRemoveInventoryItem>(ServerOpcode::InventoryClear),
        memberRow<&ProtocolGame::parseOpenNpcTrade>(ServerOpcode::NpcTradeOpen),
        memberRow<&ProtocolGame::parsePlayerGoods>(ServerOpcode::PlayerGoods),
        memberRow<&ProtocolGame::parseCloseNpcTrade>(ServerOpcode::NpcTradeClose),
        memberRow<&ProtocolGame::parseOwnTrade>(ServerOpcode::OwnTrade),
        memberRow<&ProtocolGame::parseCounterTrade>(ServerOpcode::CounterTrade),
        memberRow<&ProtocolGame::parseCloseTrade>(ServerOpcode::TradeClose),
        memberRow<&ProtocolGame::parseItemList>(ServerOpcode::ItemList),
        memberRow<&ProtocolGame::parseItemInfo>(ServerOpcode::ItemInfo),
        memberRow<&ProtocolGame::parsePlayerInventory>(ServerOpcode::PlayerInventory),
    };
    return rows;
}

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const uint8_t capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    // Read and dropped, to reach the fields behind it.
    if (g_protocolSettings.clientVersion() >= 1281)
        msg->getU8();

    // These values stand when the server does not use pagination: an unlocked container without
    // pages, with size and first index 0.
    bool isUnlocked = true;
    bool hasPages = false;
    uint16_t containerSize = 0;
    uint16_t firstIndex = 0;
    if (g_protocolSettings.has(GameFeature::ContainerPagination)) {
        isUnlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        containerSize = msg->getU16();
        firstIndex = msg->getU16();
    }

    // Not reserved ahead: each item record is read (and checked) before it is kept.
    const uint8_t itemCount = msg->getU8();
    std::vector<ItemPtr> items;
    for (int i = 0; i < itemCount; ++i)
        items.push_back(getItem(msg));

    // None of this block is kept, but its length varies: each entry is one byte and a string, so
    // the entries have to be read one by one to find the end.
    if (g_protocolSettings.has(GameFeature::ContainerExtraBlock)) {
        msg->getU8();
        const uint8_t entries = msg->getU8();
        for (int i = 0; i < entries; ++i) {
            msg->getU8();
            msg->getString();
        }
    }
    if (g_protocolSettings.clientVersion() >= 1340) {
        msg->getU8();
        msg->getU8();
    }

    // The session is told only after the last field. A read that throws further up therefore
    // leaves the open containers as they were.
    g_game.processOpenContainer(containerId, containerItem, name, capacity, hasParent, items, isUnlocked, hasPages,
        containerSize, firstIndex);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    g_game.processCloseContainer(msg->getU8());
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    // Without pagination the message has no slot at all, not even a one-byte one, which is why
    // readSlot does not fit here.
    const uint16_t slot = g_protocolSettings.has(GameFeature::ContainerPagination) ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg);
    // The item has been read by now, so an addition to a container that is not open is dropped
    // without harm to the messages behind it.
    if (const ContainerPtr container = g_game.getContainer(containerId))
        container->onAddItem(item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const uint16_t slot = readSlot(msg);
    const ItemPtr item = getItem(msg);
    // Unlike additions and removals, the search for the container is left to the session.
    g_game.processContainerUpdateItem(containerId, slot, item);
}

void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    uint16_t slot = 0;
    ItemPtr lastItem;
    if (g_protocolSettings.has(GameFeature::ContainerPagination)) {
        // An id of 0 must not reach getItem: it would take 0 as the order to read the id itself
        // and swallow two bytes of whatever follows. Any other id is passed on, since it has
        // already left the message.
        slot = msg->getU16();
        // The item that moves up from the next page, if any.
        if (const uint16_t itemId = msg->getU16(); itemId != 0)
            lastItem = getItem(msg, itemId);
    } else {
        // Without pagination nothing moves up, and lastItem stays null.
        slot = msg->getU8();
    }
    if (const ContainerPtr container = g_game.getContainer(containerId))
        container->onRemoveItem(slot, lastItem);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processInventoryChange(slot, item);
}

void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& msg)
{
    // A null item stands for the slot becoming empty; setting and clearing share one path in the
    // session.
    g_game.processInventoryChange(msg->getU8(), nullptr);
}

void ProtocolGame::parsePlayerInventory(const InputMessagePtr& msg)
{
    const uint16_t entries = msg->getU16();
    // Exactly 10000 entries are still accepted.
    if (entries > MAX_INVENTORY_ENTRIES) {
        g_logger.warning("[game_actionBar][parsePlayerInventory]: inventory size {} exceeds maximum allowed {}",
            entries, MAX_INVENTORY_ENTRIES);
        // The entries' sizes vary, so they cannot be stepped over one by one: the rest of the
        // message goes with them rather than being read as opcodes.
        msg->skipBytes(static_cast<uint16_t>(msg->getUnreadSize()));
        // The player keeps the counts of the message before, and the scripts are not called.
        return;
    }

    // Keyed by item id and tier, so several entries for the same pair add up to one total.
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts;
    for (int i = 0; i < entries; ++i) {
        const uint16_t itemId = msg->getU16();
        uint8_t tier = msg->getU8();
        const uint32_t count = readInventoryCount(msg);
        // Only classified items are told apart by tier. For an unclassified id, 3 pieces of tier 0
        // and 4 of tier 2 become one total of 7 under tier 0.
        if (classificationOf(itemId) == 0)
            tier = 0;
        // A new pair starts at 0. The sum stops at the largest uint32 instead of wrapping: with a
        // total of 4294967290 only 5 more fit, so a count of 10 gives 4294967295. Comparing
        // against the room left avoids an addition that could itself overflow.
        uint32_t& total = counts[{ itemId, tier }];
        total = count > std::numeric_limits<uint32_t>::max() - total ? std::numeric_limits<uint32_t>::max()
                                                                     : total + count;
    }

    const auto& player = g_game.getLocalPlayer();
    if (!player)
        return;
    // Stored before the scripts are called, so that they find the new counts on the player.
    player->setInventoryCounts(counts);
    g_lua.callGlobalField("g_game", "updateInventoryItems");
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    const uint8_t entries = msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string>> list;
    for (int i = 0; i < entries; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint16_t count = g_protocolSettings.has(GameFeature::CountU16) ? msg->getU16() : msg->getU8();
        std::string description = msg->getString();
        list.emplace_back(makeItem(itemId, count), std::move(description));
    }
    g_lua.callGlobalField("g_game", "onItemInfo", list);
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    // The fields ahead of the offers are skipped: the scripts receive the list of offers only.
    if (g_protocolSettings.has(GameFeature::NameOnNpcTrade))
        msg->getString();
    if (g_protocolSettings.clientVersion() >= 1281) {
        msg->getU16();
        msg->getString();
    }

    const uint16_t offers = g_protocolSettings.clientVersion() >= 900 ? msg->getU16() : msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>> list;
    for (int i = 0; i < offers; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint8_t subType = msg->getU8();
        std::string name = msg->getString();
        const uint32_t weight = msg->getU32();
        uint32_t buyPrice = msg->getU32();
        uint32_t sellPrice = msg->getU32();
        // The scripts see 0 for a price that is not offered, the same as for a price sent as 0.
        if (buyPrice == NO_PRICE)
            buyPrice = 0;
        if (sellPrice == NO_PRICE)
            sellPrice = 0;
        // The subtype goes into the item as its count.
        list.emplace_back(makeItem(itemId, subType), std::move(name), weight, buyPrice, sellPrice);
    }
    g_lua.callGlobalField("g_game", "onOpenNpcTrade", list);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    uint64_t money = 0;
    // The amount stays 0 if a newer server's message arrives while there is no local player; the
    // goods are read and reported all the same.
    if (g_protocolSettings.clientVersion() < 1281) {
        money = g_protocolSettings.has(GameFeature::MoneyU64) ? msg->getU64() : msg->getU32();
    } else if (const auto& player = g_game.getLocalPlayer()) {
        // Newer servers leave the money out: it is the bank and inventory balances.
        money = player->getResourceBalance(static_cast<Lmc::ResourceTypes_t>(0)) + player->getResourceBalance(static_cast<Lmc::ResourceTypes_t>(1));
    }

    const uint16_t entries = g_protocolSettings.clientVersion() >= 1334 ? msg->getU16() : msg->getU8();
    std::vector<std::tuple<ItemPtr, uint16_t>> goods;
    for (int i = 0; i < entries; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint16_t amount = g_protocolSettings.has(GameFeature::DoubleShopSellAmount) ? msg->getU16() : msg->getU8();
        // The amount travels beside the item in the tuple; the item itself keeps the count it was
        // created with.
        goods.emplace_back(Item::create(itemId), amount);
    }
    g_lua.callGlobalField("g_game", "onPlayerGoods", money, goods);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseNpcTrade");
}

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    g_lua.callGlobalField("g_game", "onOwnTrade", name, items);
}

// Same layout as the own trade; only the Lua callback differs, which tells the scripts whose side
// the items are on.
void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    g_lua.callGlobalField("g_game", "onCounterTrade", name, items);
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseTrade");
}

void ProtocolGame::parseItemList(const InputMessagePtr& msg)
{
    // Read to keep the stream in step; the client has no use for the list.
    const uint16_t entries = msg->getU16();
    for (int i = 0; i < entries; ++i) {
        const uint16_t itemId = msg->getU16();
        if (g_protocolSettings.clientVersion() >= 1281) {
            // The extra byte is there for classified items only, so an entry takes 11 bytes with
            // it and 10 without. The length thus depends on the loaded item types: if they
            // disagree with the server about one id, the rest of the message is read out of step.
            if (classificationOf(itemId) != 0)
                msg->getU8();
            msg->getU64();
        } else {
            // Older entries have a fixed length of 6 bytes, id included.
            msg->getU32();
        }
    }
}
