/*
 * Turns the player's actions on things, containers, loot and the stash into protocol messages, and
 * applies the server's container and inventory messages to the session. Actions check that the
 * session is ready and then send; asking to open or close a container changes nothing locally
 * until the matching process method runs. Those methods keep the open containers and the inventory
 * current for item searches. The positions they give to inventory items are the ones later moves
 * and uses send back.
 */
#include <algorithm>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/session/container.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "framework/lua/luacalls.h"

// The player's actions on items, containers and the stash, and the session's side of the
// container and inventory messages.
namespace {

// What the server reads as "no particular place" for a used item.
constexpr Position UNPLACED_POSITION{ 0xFFFF, 0, 0 };
// A creature is looked at or moved by its position; the server wants this id for it.
constexpr uint16_t CREATURE_THING_ID = 99;
// The z of a container slot position that asks the server for the parent container.
constexpr uint8_t PARENT_CONTAINER_Z = 254;

Position usedPosition(const Position& position)
{
    return position.isInvalidMarker() ? UNPLACED_POSITION : position;
}

uint16_t sentThingId(const ThingPtr& thing)
{
    return thing->isCreature() ? CREATURE_THING_ID : static_cast<uint16_t>(thing->getId());
}

uint8_t stackPosOf(const ThingPtr& thing)
{
    return static_cast<uint8_t>(thing->getStackPos());
}
}

void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!isReadyForAction() || !thing)
        return;
    // From 961 a creature picked in the battle list is looked at by its own id. Otherwise a
    // creature goes out as id 99, so its position and stack position must tell the server which
    // one is meant.
    if (thing->isCreature() && isBattleList && getProtocolVersion() >= 961)
        m_protocolGame->sendLookCreature(thing->getId());
    else
        m_protocolGame->sendLook(thing->getPosition(), sentThingId(thing), stackPosOf(thing));
}

void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    if (!isReadyForAction() || !thing)
        return;
    if (thing->getPosition() == toPos)
        return;
    const uint16_t sentCount = count <= 0 ? 1 : static_cast<uint16_t>(count);
    m_protocolGame->sendMove(thing->getPosition(), sentThingId(thing), stackPosOf(thing), toPos, sentCount);
}

void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    // A count of zero or less is refused here, because move would raise it to 1 and send it.
    if (!isReadyForAction() || !thing || count <= 0)
        return;
    // Only z changes; x and y stay those of the thing's present place. The new z also gets the
    // request past move's check for an unchanged position.
    Position target = thing->getPosition();
    target.z = PARENT_CONTAINER_Z;
    move(thing, target, count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!isReadyForAction() || !thing)
        return;
    m_protocolGame->sendRotateItem(thing->getPosition(), static_cast<uint16_t>(thing->getId()), stackPosOf(thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if (!isReadyForAction() || !thing)
        return;
    m_protocolGame->sendWrapItem(thing->getPosition(), static_cast<uint16_t>(thing->getId()), stackPosOf(thing));
}

void Game::use(const ThingPtr& thing)
{
    if (!isReadyForAction() || !thing)
        return;
    const Position position = usedPosition(thing->getPosition());
    const auto itemId = static_cast<uint16_t>(thing->getId());
    const uint8_t stackPos = stackPosOf(thing);
    // The server opens a container that the use opens under this id.
    const auto index = static_cast<uint8_t>(findEmptyContainerId());
    m_protocolGame->sendUseItem(position, itemId, stackPos, index);
    g_lua.callGlobalField("g_game", "onUse", position, itemId, stackPos, 0);
}

void Game::useInventoryItem(uint16_t itemId)
{
    if (!isReadyForAction())
        return;
    // Id 0 and ids past the end of the item types are refused: with 5000 types, 1 to 4999 pass.
    if (itemId == 0 || itemId >= g_things.getThingTypes(ThingCategoryItem).size())
        return;
    m_protocolGame->sendUseItem(UNPLACED_POSITION, itemId, 0, 0);
    g_lua.callGlobalField("g_game", "onUse", UNPLACED_POSITION, itemId, 0, 0);
}

void Game::useWith(const ItemPtr& item, const ThingPtr& toThing)
{
    if (!isReadyForAction() || !item || !toThing)
        return;
    const Position position = usedPosition(item->getPosition());
    const auto itemId = static_cast<uint16_t>(item->getId());
    const uint8_t stackPos = stackPosOf(item);
    // A creature is named by its id alone; other targets need position, item id and stack position
    // together. Scripts get the target object itself in both cases.
    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(position, itemId, stackPos, toThing->getId());
    else
        m_protocolGame->sendUseItemWith(position, itemId, stackPos, toThing->getPosition(),
            static_cast<uint16_t>(toThing->getId()), stackPosOf(toThing));
    g_lua.callGlobalField("g_game", "onUseWith", position, itemId, toThing, stackPos);
}

void Game::useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing)
{
    if (!isReadyForAction() || !toThing)
        return;

    // Old servers only know items by where they lie: use a real one when the player has it.
    if (getClientVersion() < 780) {
        ItemPtr found;
        // The slots run from the head up to, but not including, LastInventorySlot, and the first
        // match ends the search. If none matches, the open containers are tried, for any subtype
        // but only tier 0.
        for (int slot = Lmc::InventorySlotHead; slot < Lmc::LastInventorySlot && !found; ++slot) {
            const auto item = m_localPlayer->getInventoryItem(static_cast<Lmc::InventorySlot>(slot));
            if (item && item->getId() == itemId)
                found = item;
        }
        if (!found)
            found = findItemInContainers(itemId, -1, 0);
        if (found) {
            // useWith sends the request and calls onUseWith itself, so returning here keeps the
            // action from being sent and reported twice. With nothing found, the code below sends
            // the id with the unplaced position, as for newer clients.
            useWith(found, toThing);
            return;
        }
    }

    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(UNPLACED_POSITION, itemId, 0, toThing->getId());
    else
        m_protocolGame->sendUseItemWith(UNPLACED_POSITION, itemId, 0, toThing->getPosition(),
            static_cast<uint16_t>(toThing->getId()), stackPosOf(toThing));
    g_lua.callGlobalField("g_game", "onUseWith", UNPLACED_POSITION, itemId, toThing, 0);
}

// Searches the containers the session holds, without looking inside items that are themselves
// unopened containers, and returns the first match or null. A subType of -1 matches any, but the
// tier must match exactly: a search with tier 0 skips an item of tier 2.
ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier)
{
    for (const auto& [id, container] : m_containers) {
        if (!container)
            continue;
        for (const auto& item : container->getItems()) {
            if (item && item->getId() == itemId && (subType == -1 || item->getSubType() == subType) && item->getTier() == tier)
                return item;
        }
    }
    return nullptr;
}

int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!isReadyForAction() || !item)
        return -1;
    // Passing the previous container reuses its id, so processOpenContainer will replace it when
    // the server answers. The returned id is only the one asked for; the container is not there
    // yet.
    const int index = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<uint16_t>(item->getId()), stackPosOf(item),
        static_cast<uint8_t>(index));
    return index;
}

void Game::openParent(const ContainerPtr& container)
{
    if (!isReadyForAction() || !container)
        return;
    m_protocolGame->sendUpContainer(container->getId());
}

void Game::close(const ContainerPtr& container)
{
    if (!isReadyForAction() || !container)
        return;
    m_protocolGame->sendCloseContainer(container->getId());
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (!isReadyForAction() || !container)
        return;
    m_protocolGame->sendRefreshContainer(container->getId());
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (!isReadyForAction() || !g_protocolSettings.has(GameFeature::ContainerPagination))
        return;
    m_protocolGame->sendSeekInContainer(containerId, index);
}

void Game::equipItem(const ItemPtr& item)
{
    if (!isReadyForAction() || !item)
        return;
    const auto itemId = static_cast<uint16_t>(item->getId());
    const ThingType* type = item->getThingType();
    // The tier is sent only when the feature is on and the item type has a classification;
    // otherwise the count or subtype goes out.
    if (g_protocolSettings.has(GameFeature::ItemTiers) && type && type->getClassification() != 0)
        m_protocolGame->sendEquipItemTier(itemId, item->getTier());
    else
        m_protocolGame->sendEquipItem(itemId, item->getCountOrSubType());
}

void Game::equipItemId(uint16_t itemId, uint8_t tier)
{
    if (!isReadyForAction())
        return;
    if (g_protocolSettings.has(GameFeature::ItemTiers)) {
        // There is no item object to ask, so the type is looked up by id. A null type ends in the
        // plain request, like an unclassified one.
        const ThingType* type = g_things.rawThingType(itemId, ThingCategoryItem);
        if (type && type->getClassification() != 0) {
            m_protocolGame->sendEquipItemTier(itemId, tier);
            return;
        }
    }
    // Without a classification the server reads the byte as a count.
    m_protocolGame->sendEquipItem(itemId, tier);
}

void Game::requestItemInfo(const ItemPtr& item, uint8_t index)
{
    if (!isReadyForAction() || !item)
        return;
    m_protocolGame->sendRequestItemInfo(static_cast<uint8_t>(item->getSubType()), static_cast<uint16_t>(item->getId()),
        index);
}

void Game::browseField(const Position& position)
{
    if (!isReadyForAction() || !g_protocolSettings.has(GameFeature::BrowseField))
        return;
    m_protocolGame->sendBrowseField(position);
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    if (!isReadyForAction())
        return;
    m_protocolGame->sendStashWithdraw(itemId, count, stackPos);
}

void Game::stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action)
{
    if (!isReadyForAction())
        return;
    // The protocol call takes its arguments in another order than this method: action leads and
    // count comes last.
    m_protocolGame->sendStashStowItem(action, position, itemId, stackPos, count);
}

void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    if (!isReadyForAction())
        return;
    // Without an item the position, id and stack position go out as zero. An item with the invalid
    // marker also sends (0, 0, 0), not the (0xFFFF, 0, 0) that use sends, but keeps its id and
    // stack position.
    Position position(0, 0, 0);
    uint16_t itemId = 0;
    uint8_t stackPos = 0;
    if (item) {
        if (!item->getPosition().isInvalidMarker())
            position = item->getPosition();
        itemId = static_cast<uint16_t>(item->getId());
        stackPos = stackPosOf(item);
    }
    m_protocolGame->sendQuickLoot(variant, position, itemId, stackPos);
}

void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds)
{
    if (!isReadyForAction())
        return;
    m_protocolGame->sendQuickLootBlackWhiteList(filter, size, itemIds);
}

void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
    uint8_t stackPos, bool useMainAsFallback)
{
    if (!isReadyForAction())
        return;
    m_protocolGame->sendOpenContainerQuickLoot(action, category, position, itemId, stackPos, useMainAsFallback);
}

void Game::processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
    bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages,
    int containerSize, int firstIndex)
{
    const auto container = std::make_shared<Container>(
        static_cast<uint8_t>(containerId), static_cast<uint8_t>(capacity), name, containerItem, hasParent, isUnlocked,
        hasPages, static_cast<uint16_t>(containerSize), static_cast<uint16_t>(firstIndex));
    // The old container must be fetched before setContainer replaces it. The new one is registered
    // and filled before onOpen, so whatever reacts to the opening finds it complete, and the old
    // one is closed last. Opening under id 2 while 2 is in use thus ends with the new container
    // registered and the old one told to close.
    const ContainerPtr previous = getContainer(containerId);
    setContainer(containerId, container);
    container->onAddItems(items);
    container->onOpen(previous);
    if (previous)
        previous->onClose();
}

void Game::processCloseContainer(int containerId)
{
    const ContainerPtr container = getContainer(containerId);
    if (!container)
        return;
    // Unregistered before onClose, so a reaction to the closing no longer finds it under this id;
    // the local pointer keeps it usable for the call.
    setContainer(containerId, nullptr);
    container->onClose();
}

void Game::processContainerUpdateItem(int containerId, int slot, const ItemPtr& item)
{
    // An update for a container that is not open is dropped.
    if (const ContainerPtr container = getContainer(containerId))
        container->onUpdateItem(slot, item);
}

void Game::processInventoryChange(int slot, const ItemPtr& item)
{
    if (item) {
        // Inventory items get x 0xFFFF and the slot number as y, so slot 6 gives (65535, 6, 0).
        // This is set before the player receives the item, even when there is no local player to
        // take it.
        const Position slotPosition(0xFFFF, slot, 0);
        if (item->getPosition() != slotPosition)
            item->setPosition(slotPosition);
    }
    if (m_localPlayer)
        m_localPlayer->setInventoryItem(static_cast<Lmc::InventorySlot>(slot), item);
}
