#pragma once

// Containers, the inventory, item information, NPC trade and trade between players. The container
// and inventory messages change the session's containers and the local player; the others reach
// the scripts as their events.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/declarations.h"

class InputMessage;
struct ProtocolContext;

struct ContainerOpening
{
    uint8_t containerId{ 0 };
    ItemPtr containerItem;
    std::string name;
    uint8_t capacity{ 0 };
    bool hasParent{ false };
    std::vector<ItemPtr> items;
    // Without pagination a container is unlocked, has one page and counts its items.
    bool isUnlocked{ true };
    bool hasPages{ false };
    uint16_t size{ 0 };
    uint16_t firstIndex{ 0 };
};

// An item put into, or changed in, a slot of an open container.
struct ContainerSlotItem
{
    uint8_t containerId{ 0 };
    uint16_t slot{ 0 };
    ItemPtr item;
};

struct ContainerRemoval
{
    uint8_t containerId{ 0 };
    uint16_t slot{ 0 };
    // The item that moves up from the next page, if any.
    ItemPtr lastItem;
};

// An inventory slot's item; null clears the slot.
struct InventorySlot
{
    uint8_t slot{ 0 };
    ItemPtr item;
};

struct InventoryEntry
{
    uint16_t itemId{ 0 };
    uint8_t tier{ 0 };
    uint32_t count{ 0 };
};

// The counts of everything the player carries; a list too long for any character is refused
// unread (the rest of the message goes with it).
struct InventoryCounts
{
    uint16_t announced{ 0 };
    bool refused{ false };
    std::vector<InventoryEntry> entries;
};

using ItemInfoList = std::tuple<std::vector<std::tuple<ItemPtr, std::string>>>;
// [item, name, weight, buy price, sell price]; a price not offered is 0.
using NpcOffers = std::tuple<std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>>>;

struct PlayerGoods
{
    // Absent from 1281 on: the bank and inventory balances stand for it.
    std::optional<uint64_t> money;
    std::vector<std::tuple<ItemPtr, uint16_t>> goods;
};

// One side of a trade between players; the name is formatted when it is applied.
struct TradeOffer
{
    std::string name;
    std::vector<ItemPtr> items;
};

// Throw stdext::exception on a short message, before anything is applied.
ContainerOpening readOpenContainer(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint8_t> readCloseContainer(InputMessage& msg, const ProtocolContext& context);
ContainerSlotItem readContainerAddItem(InputMessage& msg, const ProtocolContext& context);
ContainerSlotItem readContainerUpdateItem(InputMessage& msg, const ProtocolContext& context);
ContainerRemoval readContainerRemoveItem(InputMessage& msg, const ProtocolContext& context);
InventorySlot readInventorySet(InputMessage& msg, const ProtocolContext& context);
InventorySlot readInventoryClear(InputMessage& msg, const ProtocolContext& context);
InventoryCounts readPlayerInventory(InputMessage& msg, const ProtocolContext& context);
ItemInfoList readItemInfo(InputMessage& msg, const ProtocolContext& context);
NpcOffers readOpenNpcTrade(InputMessage& msg, const ProtocolContext& context);
PlayerGoods readPlayerGoods(InputMessage& msg, const ProtocolContext& context);
TradeOffer readTradeOffer(InputMessage& msg, const ProtocolContext& context);
// The item list is read to keep the stream in step; the client has no use for it.
std::tuple<> readItemList(InputMessage& msg, const ProtocolContext& context);
