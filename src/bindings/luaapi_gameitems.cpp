/*
 * Binds the item and container part of the g_game table, and separately the Container class whose
 * objects scripts handle. The g_game entries are small lambdas without captures that forward their
 * arguments to the global g_game object, so the lambda's parameter list, not the Game declaration,
 * sets what a script passes. The table itself is declared in registerGameSession, which then calls
 * registerGameItems; registerContainer runs later, from registerGameLuaApi.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/session/container.h"
#include "client/session/game.h"
#include "client/world/model/item.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

namespace {
// Most wrappers here have no return statement, so a result of the Game method would not reach the
// script; findItemInContainers and open are the two that pass one back. To expose another result,
// add the return in the lambda as well as in Game.
void registerThingsAndContainers()
{
    g_lua.exposeSingletonMethod("g_game", "look", [](const ThingPtr& thing, bool isBattleList) { g_game.look(thing, isBattleList); });
    g_lua.exposeSingletonMethod("g_game", "move", [](const ThingPtr& thing, const Position& to, int count) { g_game.move(thing, to, count); });
    g_lua.exposeSingletonMethod("g_game", "moveToParentContainer", [](const ThingPtr& thing, int count) { g_game.moveToParentContainer(thing, count); });
    g_lua.exposeSingletonMethod("g_game", "rotate", [](const ThingPtr& thing) { g_game.rotate(thing); });
    g_lua.exposeSingletonMethod("g_game", "wrap", [](const ThingPtr& thing) { g_game.wrap(thing); });
    g_lua.exposeSingletonMethod("g_game", "use", [](const ThingPtr& thing) { g_game.use(thing); });
    g_lua.exposeSingletonMethod("g_game", "useWith", [](const ItemPtr& item, const ThingPtr& toThing) { g_game.useWith(item, toThing); });
    g_lua.exposeSingletonMethod("g_game", "useInventoryItem", [](uint16_t itemId) { g_game.useInventoryItem(itemId); });
    g_lua.exposeSingletonMethod("g_game", "useInventoryItemWith", [](uint16_t itemId, const ThingPtr& toThing) { g_game.useInventoryItemWith(itemId, toThing); });
    // The item id is 32 bits wide here, while the useInventoryItem wrappers take 16 bits and
    // therefore cannot carry an id above 65535.
    g_lua.exposeSingletonMethod("g_game", "findItemInContainers", [](uint32_t itemId, int subType, uint8_t tier) { return g_game.findItemInContainers(itemId, subType, tier); });
    // Takes both the item to open and a previous container, and hands the result of Game::open to
    // the script.
    g_lua.exposeSingletonMethod("g_game", "open", [](const ItemPtr& item, const ContainerPtr& previous) { return g_game.open(item, previous); });
    g_lua.exposeSingletonMethod("g_game", "openParent", [](const ContainerPtr& container) { g_game.openParent(container); });
    g_lua.exposeSingletonMethod("g_game", "close", [](const ContainerPtr& container) { g_game.close(container); });
    g_lua.exposeSingletonMethod("g_game", "refreshContainer", [](const ContainerPtr& container) { g_game.refreshContainer(container); });
}

// Besides the two ways to equip, by item object or by id and tier, this group holds the mount
// switch and the item information request.
void registerEquipment()
{
    g_lua.exposeSingletonMethod("g_game", "equipItem", [](const ItemPtr& item) { g_game.equipItem(item); });
    g_lua.exposeSingletonMethod("g_game", "equipItemId", [](uint16_t itemId, uint8_t tier) { g_game.equipItemId(itemId, tier); });
    g_lua.exposeSingletonMethod("g_game", "mount", [](bool mount) { g_game.mount(mount); });
    g_lua.exposeSingletonMethod("g_game", "requestItemInfo", [](const ItemPtr& item, uint8_t index) { g_game.requestItemInfo(item, index); });
}

// The group is wider than its name: the highscore, imbuement duration and bless requests are bound
// here too, so look here before adding them elsewhere.
void registerStashAndQuickLoot()
{
    g_lua.exposeSingletonMethod("g_game", "stashWithdraw", [](uint16_t itemId, uint32_t count, uint8_t stackPos) { g_game.stashWithdraw(itemId, count, stackPos); });
    g_lua.exposeSingletonMethod("g_game", "stashStowItem", [](const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action) {
        g_game.stashStowItem(position, itemId, count, stackPos, action);
    });
    // Eight positional values, five of them uint8_t, are forwarded in the same order. Swapping two
    // of the small integers would still compile, so keep this list in step with
    // Game::requestHighscore.
    g_lua.exposeSingletonMethod("g_game", "requestHighscore", [](uint8_t action, uint8_t category, uint32_t vocation, const std::string& world, uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage) {
        g_game.requestHighscore(action, category, vocation, world, worldType, battlEye, page, entriesPerPage);
    });
    g_lua.exposeSingletonMethod("g_game", "imbuementDurations", [](bool open) { g_game.imbuementDurations(open); });
    g_lua.exposeSingletonMethod("g_game", "requestBless", [] { g_game.requestBless(); });
    g_lua.exposeSingletonMethod("g_game", "sendQuickLoot", [](uint8_t variant, const ItemPtr& item) { g_game.sendQuickLoot(variant, item); });
    // The size and the list travel as separate arguments and the wrapper does not compare them.
    // With three ids the script passes 3 as the size itself.
    g_lua.exposeSingletonMethod("g_game", "requestQuickLootBlackWhiteList", [](uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds) {
        g_game.requestQuickLootBlackWhiteList(filter, size, itemIds);
    });
    g_lua.exposeSingletonMethod("g_game", "openContainerQuickLoot", [](uint8_t action, uint8_t category, const Position& position, uint16_t itemId, uint8_t stackPos, bool useMainAsFallback) {
        g_game.openContainerQuickLoot(action, category, position, itemId, stackPos, useMainAsFallback);
    });
}
}

// The item groups of g_game; registerGameSession calls this in the table's registration order.
void luaapi::registerGameItems()
{
    // These helpers only add entries to g_game, so the table has to be declared by the caller
    // first.
    registerThingsAndContainers();
    registerEquipment();
    registerStashAndQuickLoot();
}

// Declares Container with LuaObject as its base before attaching methods. Unlike the g_game
// entries, these name no instance: the script supplies the container the method runs on.
void luaapi::registerContainer()
{
    g_lua.declareClass<Container, LuaObject>();
    g_lua.exposeClassMethod<Container>("getItem", &Container::getItem);
    g_lua.exposeClassMethod<Container>("getItems", &Container::getItems);
    g_lua.exposeClassMethod<Container>("getItemsCount", &Container::getItemsCount);
    g_lua.exposeClassMethod<Container>("getSlotPosition", &Container::getSlotPosition);
    g_lua.exposeClassMethod<Container>("getName", &Container::getName);
    g_lua.exposeClassMethod<Container>("getId", &Container::getId);
    g_lua.exposeClassMethod<Container>("getCapacity", &Container::getCapacity);
    g_lua.exposeClassMethod<Container>("getContainerItem", &Container::getContainerItem);
    g_lua.exposeClassMethod<Container>("hasParent", &Container::hasParent);
    g_lua.exposeClassMethod<Container>("isClosed", &Container::isClosed);
    g_lua.exposeClassMethod<Container>("isUnlocked", &Container::isUnlocked);
    g_lua.exposeClassMethod<Container>("hasPages", &Container::hasPages);
    g_lua.exposeClassMethod<Container>("getSize", &Container::getSize);
    g_lua.exposeClassMethod<Container>("getFirstIndex", &Container::getFirstIndex);
}
