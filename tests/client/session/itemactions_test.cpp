// The player's actions on items and containers: the client messages byte for byte, the
// conditions under which nothing is sent, and the Lua names of the item groups of g_game.
#include <functional>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "client/session/container.h"
#include "client/world/model/item.h"
#include "sessionfixture.h"
#include "support/luarun.h"

using sessiontest::bytes;
using sessiontest::ServerMessage;

namespace {

constexpr uint16_t STACKABLE_ID = 102;
constexpr uint16_t FLUID_ID = 103;
constexpr uint16_t PLAIN_ID = 104;
// The two squares differ so that a move between them is sent; a move onto the item's own square is
// not. The Lua test repeats the second one as x = 102, y = 101, z = 7.
const Position ITEM_POS{ 101, 100, 7 };
const Position OTHER_POS{ 102, 101, 7 };
constexpr uint8_t FEATURE_DOUBLE_BYTE_COUNTS = 104;

// Puts one item and one stack on the map and records the Lua use events next to the bytes sent. A
// test checks the two sides separately: sent() for the messages and recorded() for the events,
// which gather until they are read.
class ItemActionsTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A ground and then the item: the item is at stack position 1.
        g_map.addThing(Item::create(100), ITEM_POS, -1);
        m_item = Item::create(PLAIN_ID);
        g_map.addThing(m_item, ITEM_POS, -1);
        // The stack lies alone on its square, so its stack position is 0, while the item above a
        // ground has 1. The different values show which thing's position went into a message.
        m_stack = Item::create(STACKABLE_ID);
        m_stack->setCount(5);
        g_map.addThing(m_stack, OTHER_POS, -1);
        // The handlers write their arguments as one line per event. The target goes in by its id,
        // as table.concat takes only strings and numbers.
        runLuaChunk(R"(
            events = {}
            g_game.onUse = function(pos, id, stackPos, index)
                events[#events + 1] = table.concat({ 'use', pos.x, pos.y, pos.z, id, stackPos, index }, ' ')
            end
            g_game.onUseWith = function(pos, id, target, stackPos)
                events[#events + 1] = table.concat({ 'useWith', pos.x, pos.y, pos.z, id, target:getId(), stackPos }, ' ')
            end
        )");
    }

    void TearDown() override
    {
        // The handlers were set on the g_game table itself, so they are taken off again before the
        // base fixture ends.
        runLuaChunk("g_game.onUse = nil g_game.onUseWith = nil");
        SessionFixture::TearDown();
    }

    // Joins the events with semicolons and empties the list, so a second call returns only what
    // came after the first, and an empty string if nothing did.
    static std::string recorded() { return runLuaChunk("local r = table.concat(events, '; ') events = {} return r"); }

    // Starts a new session under other versions. The tests count the messages from one right after
    // it, without a clearSent of their own. Features that a test changed by hand should be set
    // after this call, not before it.
    void switchVersions(uint16_t client, uint16_t protocol)
    {
        g_game.resetSession();
        useVersions(client, protocol);
        enterGame();
    }

    // A container opened as the server would, with the items given.
    static ContainerPtr openContainer(uint8_t id, const std::vector<ItemPtr>& items)
    {
        // Takes the path of a server message, so the container gets its id and its items the way
        // the game itself would register them. The item count passed along has to agree with the
        // list.
        g_game.processOpenContainer(id, Item::create(101), "bag", 8, false, items, true, false,
            static_cast<int>(items.size()), 0);
        // Returns the object the game holds under the id, not a separate one, so it can be handed
        // to close, open and the other actions.
        return g_game.getContainer(id);
    }

    ItemPtr m_item;
    ItemPtr m_stack;
};

struct ActionCase
{
    const char* name;
    // The actions in the table capture the test's locals by reference and run later, in the loop,
    // so a case must not outlive the test body that made it.
    std::function<void()> action;
    // Empty: nothing may be sent.
    sessiontest::Bytes expected;
};

TEST_F(ItemActionsTest, MessagesOfTheActions)
{
    const uint8_t stackPos = static_cast<uint8_t>(m_item->getStackPos());
    // The expected messages below write this position as a plain 1, so the test stops here if the
    // item was stacked differently.
    ASSERT_EQ(stackPos, 1);
    const auto item = m_item;
    const auto stack = m_stack;
    const auto player = m_player;
    const auto inContainer = Item::create(PLAIN_ID);
    // An x of 0xFFFF marks a place off the map. The y 0x43 is 0x40 plus container id 3, and z is
    // slot 5, which is also sent as the stack position. Moving to the parent container keeps the
    // 0x43 and sends 254 as the slot.
    inContainer->setPosition(Position(0xFFFF, 0x43, 5));
    // Never given a position: use then sends 0xFFFF, 0, 0 and quick loot sends 0, 0, 0, both with
    // 0xFF as the stack position.
    const auto unplaced = Item::create(PLAIN_ID);
    const auto fluid = Item::create(FLUID_ID);
    // The information request sends this count as a byte ahead of the item id.
    fluid->setCount(3);
    const uint8_t playerStackPos = static_cast<uint8_t>(player->getStackPos());

    // Move counts 0 and -5 are raised to 1, but 300 is cut to its low byte, 44 (300 - 256). A
    // creature on the map is sent with 99 in the place of the item id. For quick loot, variant 2
    // sends only the position, while 0 and 1 add the id and the stack position. The container
    // actions of quick loot send different fields: 0 sends the category, place, id and slot, 2
    // only the category, 3 only the flag, and 7 nothing after the action byte.
    const std::vector<ActionCase> cases = {
        { "look at an item", [&] { g_game.look(item, false); }, ServerMessage().u8(0x8C).position(ITEM_POS).u16(PLAIN_ID).u8(1) },
        { "look at a creature on the map", [&] { g_game.look(player, false); },
            ServerMessage().u8(0x8C).position(PLAYER_POS).u16(99).u8(playerStackPos) },
        { "look at a creature in the battle list", [&] { g_game.look(player, true); }, ServerMessage().u8(0x8D).u32(PLAYER_ID) },
        { "move", [&] { g_game.move(item, OTHER_POS, 1); },
            ServerMessage().u8(0x78).position(ITEM_POS).u16(PLAIN_ID).u8(1).position(OTHER_POS).u8(1) },
        { "move count 0", [&] { g_game.move(item, OTHER_POS, 0); },
            ServerMessage().u8(0x78).position(ITEM_POS).u16(PLAIN_ID).u8(1).position(OTHER_POS).u8(1) },
        { "move count -5", [&] { g_game.move(item, OTHER_POS, -5); },
            ServerMessage().u8(0x78).position(ITEM_POS).u16(PLAIN_ID).u8(1).position(OTHER_POS).u8(1) },
        { "move count 300 in one byte", [&] { g_game.move(stack, ITEM_POS, 300); },
            ServerMessage().u8(0x78).position(OTHER_POS).u16(STACKABLE_ID).u8(0).position(ITEM_POS).u8(44) },
        { "move a creature", [&] { g_game.move(player, OTHER_POS, 1); },
            ServerMessage().u8(0x78).position(PLAYER_POS).u16(99).u8(playerStackPos).position(OTHER_POS).u8(1) },
        { "move onto its own square", [&] { g_game.move(item, ITEM_POS, 1); }, "" },
        { "move to the parent container", [&] { g_game.moveToParentContainer(inContainer, 2); },
            ServerMessage().u8(0x78).position(0xFFFF, 0x43, 5).u16(PLAIN_ID).u8(5).position(0xFFFF, 0x43, 254).u8(2) },
        { "move to the parent container, count 0", [&] { g_game.moveToParentContainer(inContainer, 0); }, "" },
        { "rotate", [&] { g_game.rotate(item); }, ServerMessage().u8(0x85).position(ITEM_POS).u16(PLAIN_ID).u8(1) },
        { "wrap", [&] { g_game.wrap(item); }, ServerMessage().u8(0x8B).position(ITEM_POS).u16(PLAIN_ID).u8(1) },
        { "use", [&] { g_game.use(item); }, ServerMessage().u8(0x82).position(ITEM_POS).u16(PLAIN_ID).u8(1).u8(0) },
        { "use an item without a place", [&] { g_game.use(unplaced); },
            ServerMessage().u8(0x82).position(0xFFFF, 0, 0).u16(PLAIN_ID).u8(0xFF).u8(0) },
        { "use with a creature", [&] { g_game.useWith(item, player); },
            ServerMessage().u8(0x84).position(ITEM_POS).u16(PLAIN_ID).u8(1).u32(PLAYER_ID) },
        { "use with an item", [&] { g_game.useWith(item, stack); },
            ServerMessage().u8(0x83).position(ITEM_POS).u16(PLAIN_ID).u8(1).position(OTHER_POS).u16(STACKABLE_ID).u8(0) },
        { "use with nothing", [&] { g_game.useWith(item, nullptr); }, "" },
        { "use an inventory item", [&] { g_game.useInventoryItem(STACKABLE_ID); },
            ServerMessage().u8(0x82).position(0xFFFF, 0, 0).u16(STACKABLE_ID).u8(0).u8(0) },
        { "use inventory item 0", [&] { g_game.useInventoryItem(0); }, "" },
        { "use an unknown inventory item", [&] { g_game.useInventoryItem(999); }, "" },
        { "use an inventory item with an item", [&] { g_game.useInventoryItemWith(STACKABLE_ID, item); },
            ServerMessage().u8(0x83).position(0xFFFF, 0, 0).u16(STACKABLE_ID).u8(0).position(ITEM_POS).u16(PLAIN_ID).u8(1) },
        { "use an inventory item with a creature", [&] { g_game.useInventoryItemWith(STACKABLE_ID, player); },
            ServerMessage().u8(0x84).position(0xFFFF, 0, 0).u16(STACKABLE_ID).u8(0).u32(PLAYER_ID) },
        { "equip", [&] { g_game.equipItem(stack); }, ServerMessage().u8(0x77).u16(STACKABLE_ID).u8(5) },
        { "equip by id", [&] { g_game.equipItemId(PLAIN_ID, 2); }, ServerMessage().u8(0x77).u16(PLAIN_ID).u8(2) },
        { "item information", [&] { g_game.requestItemInfo(fluid, 7); }, ServerMessage().u8(0xF3).u8(3).u16(FLUID_ID).u8(7) },
        { "browse a field", [&] { g_game.browseField(OTHER_POS); }, ServerMessage().u8(0xCB).position(OTHER_POS) },
        { "stash withdraw", [&] { g_game.stashWithdraw(STACKABLE_ID, 70000, 2); },
            ServerMessage().u8(0x28).u8(3).u16(STACKABLE_ID).u32(70000).u8(2) },
        { "stash stow one", [&] { g_game.stashStowItem(OTHER_POS, STACKABLE_ID, 5, 0, 0); },
            ServerMessage().u8(0x28).u8(0).position(OTHER_POS).u16(STACKABLE_ID).u8(0).u32(5) },
        { "stash stow all", [&] { g_game.stashStowItem(OTHER_POS, STACKABLE_ID, 5, 0, 1); },
            ServerMessage().u8(0x28).u8(1).position(OTHER_POS).u16(STACKABLE_ID).u8(0) },
        { "quick loot of a square", [&] { g_game.sendQuickLoot(2, item); }, ServerMessage().u8(0x8F).position(ITEM_POS) },
        { "quick loot of an item", [&] { g_game.sendQuickLoot(1, item); },
            ServerMessage().u8(0x8F).position(ITEM_POS).u16(PLAIN_ID).u8(1) },
        { "quick loot without an item", [&] { g_game.sendQuickLoot(1, nullptr); }, ServerMessage().u8(0x8F).position(0, 0, 0).u16(0).u8(0) },
        { "quick loot of an unplaced item", [&] { g_game.sendQuickLoot(0, unplaced); },
            ServerMessage().u8(0x8F).position(0, 0, 0).u16(PLAIN_ID).u8(0xFF) },
        { "quick loot lists", [&] { g_game.requestQuickLootBlackWhiteList(1, 5, { 3031 }); },
            ServerMessage().u8(0x91).u8(1).u16(5).u16(3031) },
        { "quick loot container, unknown action", [&] { g_game.openContainerQuickLoot(7, 1, OTHER_POS, 5, 1, true); },
            bytes({ 0x90, 7 }) },
        { "quick loot container, set", [&] { g_game.openContainerQuickLoot(0, 4, OTHER_POS, 3031, 1, true); },
            ServerMessage().u8(0x90).u8(0).u8(4).position(OTHER_POS).u16(3031).u8(1) },
        { "quick loot container, clear", [&] { g_game.openContainerQuickLoot(2, 4, OTHER_POS, 3031, 1, true); },
            ServerMessage().u8(0x90).u8(2).u8(4) },
        { "quick loot container, fallback", [&] { g_game.openContainerQuickLoot(3, 4, OTHER_POS, 3031, 1, true); },
            ServerMessage().u8(0x90).u8(3).u8(1) },
        { "seek in a container", [&] { g_game.seekInContainer(3, 40); }, ServerMessage().u8(0xCC).u8(3).u16(40) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before every action, so the single message found afterwards belongs to this
        // case.
        clearSent();
        c.action();
        if (c.expected.empty()) {
            EXPECT_TRUE(sent().empty());
        } else {
            // The size is asserted, not just expected, because the next line reads the first
            // element.
            ASSERT_EQ(sent().size(), 1u);
            EXPECT_EQ(sent()[0], c.expected);
        }
    }
    // Seven events, in the order of the rows. The use calls that send nothing, with no target or
    // with inventory ids 0 and 999, leave no event either. 268435457 is the player's id, since a
    // creature is recorded by its own id, and 65535 is the 0xFFFF of an item without a place on
    // the map.
    EXPECT_EQ(recorded(), "use 101 100 7 104 1 0; use 65535 0 0 104 255 0; useWith 101 100 7 104 268435457 1; "
                          "useWith 101 100 7 104 102 1; use 65535 0 0 102 0 0; useWith 65535 0 0 102 104 0; "
                          "useWith 65535 0 0 102 268435457 0");
}

TEST_F(ItemActionsTest, FeaturesAndVersionsChangeTheMessages)
{
    // With this feature the count 300 goes out whole in two bytes instead of as 44, and the equip
    // count 5 takes two bytes too.
    g_game.enableFeature(FEATURE_DOUBLE_BYTE_COUNTS);
    g_game.move(m_stack, ITEM_POS, 300);
    g_game.equipItem(m_stack);
    // Adds one byte, 0 here, to the end of the seek message.
    g_game.enableFeature(113);
    g_game.seekInContainer(3, 40);
    // Without feature 40 the second seek sends nothing, and without 58 neither does browsing the
    // field. Five of the calls in this part can send, and three messages are left.
    g_game.disableFeature(40);
    g_game.seekInContainer(3, 40);
    g_game.disableFeature(58);
    g_game.browseField(OTHER_POS);
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent()[0], ServerMessage().u8(0x78).position(OTHER_POS).u16(STACKABLE_ID).u8(0).position(ITEM_POS).u16(300).data());
    EXPECT_EQ(sent()[1], ServerMessage().u8(0x77).u16(STACKABLE_ID).u16(5).data());
    EXPECT_EQ(sent()[2], ServerMessage().u8(0xCC).u8(3).u16(40).u8(0).data());

    // Looks by creature id only from 961 on.
    switchVersions(960, 960);
    // The same call sends 0x8D with the creature id in the table above. At 960, the last version
    // before the change, it falls back to the look by position, 0x8C.
    g_game.look(m_player, true);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0][0], '\x8C');

    // The quick-loot variant byte from 1332 on.
    switchVersions(1332, 1332);
    const auto item = Item::create(PLAIN_ID);
    // Slot 2 of container 0. Because the item is off the map, its container place has to reach the
    // message unchanged.
    item->setPosition(Position(0xFFFF, 0x40, 2));
    g_game.sendQuickLoot(2, item);
    ASSERT_EQ(sent().size(), 1u);
    // The variant 2 now stands between the opcode and the position, where earlier versions go
    // straight to the position. The id and the stack position are still left out.
    EXPECT_EQ(sent()[0], ServerMessage().u8(0x8F).u8(2).position(0xFFFF, 0x40, 2).data());
}

TEST_F(ItemActionsTest, OldVersionsUseTheRealInventoryItem)
{
    const auto inSlot = Item::create(PLAIN_ID);
    // The two versions lie on either side of the limit at 780, so the same call has to give two
    // different places.
    for (const uint16_t version : { 772, 780 }) {
        SCOPED_TRACE(version);
        switchVersions(version, version);
        // Has to come after the switch, which starts a new session: the item is put in slot 3 of
        // the inventory of that session.
        g_game.processInventoryChange(3, inSlot);
        g_game.useInventoryItemWith(PLAIN_ID, m_stack);
        ASSERT_EQ(sent().size(), 1u);
        // Below 780 the message names the slot the item is in, here y = 3. From 780 on it has y =
        // 0, and the server is given only the item id to go by.
        const Position from = version < 780 ? Position(0xFFFF, 3, 0) : Position(0xFFFF, 0, 0);
        EXPECT_EQ(sent()[0], ServerMessage().u8(0x83).position(from).u16(PLAIN_ID).u8(0).position(OTHER_POS).u16(STACKABLE_ID).u8(0).data());
    }

    // Not in the inventory but in an open container: that item, at its slot.
    switchVersions(772, 772);
    // The wanted item is second in container 0, so its place is y = 0x40 and slot 1. The slot is
    // sent again as the stack position byte, which was 0 for the item in the inventory.
    openContainer(0, { Item::create(STACKABLE_ID), Item::create(PLAIN_ID) });
    g_game.useInventoryItemWith(PLAIN_ID, m_stack);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], ServerMessage().u8(0x83).position(0xFFFF, 0x40, 1).u16(PLAIN_ID).u8(1).position(OTHER_POS).u16(STACKABLE_ID).u8(0).data());
    recorded();
}

TEST_F(ItemActionsTest, ContainerActions)
{
    const auto c0 = openContainer(0, {});
    openContainer(1, {});
    const auto c3 = openContainer(3, {});

    // With no container to reuse, the lowest free id is taken: 0, 1 and 3 are open, so it is 2.
    // Given a container, its own id is reused, and without an item the result is -1.
    EXPECT_EQ(g_game.open(m_item, nullptr), 2);
    EXPECT_EQ(g_game.open(m_item, c3), 3);
    EXPECT_EQ(g_game.open(nullptr, c3), -1);
    g_game.openParent(c0);
    g_game.close(c3);
    g_game.refreshContainer(c3);
    g_game.close(nullptr);
    // Seven calls, five messages: opening no item and closing no container send nothing.
    ASSERT_EQ(sent().size(), 5u);
    // The last byte is the container id that open returned, 2 here and 3 in the next message, so
    // the server's answer lands in the window the caller was told of.
    EXPECT_EQ(sent()[0], ServerMessage().u8(0x82).position(ITEM_POS).u16(PLAIN_ID).u8(1).u8(2).data());
    EXPECT_EQ(sent()[1], ServerMessage().u8(0x82).position(ITEM_POS).u16(PLAIN_ID).u8(1).u8(3).data());
    EXPECT_EQ(sent()[2], bytes({ 0x88, 0 }));
    EXPECT_EQ(sent()[3], bytes({ 0x87, 3 }));
    EXPECT_EQ(sent()[4], bytes({ 0xCA, 3 }));
    // Closing only asks the server.
    EXPECT_EQ(g_game.getContainer(3), c3);
    EXPECT_FALSE(c3->isClosed());
}

TEST_F(ItemActionsTest, FindItemInContainersMatchesIdSubTypeAndTier)
{
    const auto arrows = Item::create(STACKABLE_ID);
    arrows->setCount(17);
    const auto water = Item::create(FLUID_ID);
    water->setCount(2);
    // Container 0 holds no match and the ids 1 to 3 are unused, so the search must go on past both
    // to reach container 4.
    openContainer(0, { Item::create(PLAIN_ID) });
    openContainer(4, { water, arrows });

    // A subtype of -1 matches any, so the arrows are found despite their count of 17. The tier has
    // no such wildcard here: the same search with tier 1 fails while the arrows have tier 0.
    EXPECT_EQ(g_game.findItemInContainers(STACKABLE_ID, -1, 0), arrows);
    EXPECT_FALSE(g_game.findItemInContainers(STACKABLE_ID, -1, 1));
    // For a fluid the subtype is compared with the count that was set: 2 is found and 5 is not.
    EXPECT_EQ(g_game.findItemInContainers(FLUID_ID, 2, 0), water);
    EXPECT_FALSE(g_game.findItemInContainers(FLUID_ID, 5, 0));
    EXPECT_FALSE(g_game.findItemInContainers(100, -1, 0));
    // The container holds the same object as this pointer, so raising the tier here changes what
    // the search sees.
    arrows->setTier(1);
    EXPECT_EQ(g_game.findItemInContainers(STACKABLE_ID, -1, 1), arrows);
}

TEST_F(ItemActionsTest, NothingIsSentWhenTheSessionIsNotReady)
{
    // Opened while the session still runs, so that close gets a real container below and its
    // silence comes from the session, not from a missing argument.
    const auto container = openContainer(0, {});
    g_game.resetSession();
    // The result is -1, as for a missing item, so a caller does not wait for a container that was
    // never asked for.
    EXPECT_EQ(g_game.open(m_item, nullptr), -1);
    g_game.look(m_item, false);
    g_game.move(m_item, OTHER_POS, 1);
    g_game.use(m_item);
    g_game.useInventoryItem(STACKABLE_ID);
    g_game.useWith(m_item, m_stack);
    g_game.equipItemId(PLAIN_ID, 1);
    g_game.close(container);
    g_game.stashWithdraw(STACKABLE_ID, 1, 0);
    // In a running session this call does send a message even without an item, so here too only
    // the session state keeps it back.
    g_game.sendQuickLoot(1, nullptr);
    EXPECT_TRUE(sent().empty());
    // The Lua handlers are not called either: an action that is refused leaves no trace on the
    // script side.
    EXPECT_EQ(recorded(), "");
}

// Calls the actions by their Lua names, so a name that is not bound raises an error in the chunk.
// Only the opcodes are compared, as the tests above check the full bytes.
TEST_F(ItemActionsTest, ItemGroupsOfGameFromLua)
{
    // Each push is followed by setGlobal, which gives the pushed object the name that the chunk
    // uses.
    g_lua.pushObject(m_item);
    g_lua.setGlobal("item");
    g_lua.pushObject(m_stack);
    g_lua.setGlobal("stack");
    g_lua.pushObject(openContainer(1, { Item::create(PLAIN_ID) }));
    g_lua.setGlobal("bag");
    // The result 65 0 comes from two calls. The found item lies in container 1, so its y is 0x40 +
    // 1 = 65, and open returns 0 because only id 1 is taken.
    EXPECT_EQ(runLuaChunk(R"(
        g_game.look(item, false)
        g_game.move(item, { x = 102, y = 101, z = 7 }, 1)
        g_game.moveToParentContainer(bag:getItem(0), 1)
        g_game.rotate(item)
        g_game.wrap(item)
        g_game.use(item)
        g_game.useWith(item, stack)
        g_game.useInventoryItem(102)
        g_game.useInventoryItemWith(102, stack)
        local found = g_game.findItemInContainers(104, -1, 0)
        local index = g_game.open(item, nil)
        g_game.openParent(bag)
        g_game.close(bag)
        g_game.refreshContainer(bag)
        g_game.equipItem(stack)
        g_game.equipItemId(104, 1)
        g_game.mount(true)
        g_game.requestItemInfo(item, 1)
        g_game.stashWithdraw(102, 1, 0)
        g_game.stashStowItem({ x = 102, y = 101, z = 7 }, 102, 1, 0, 0)
        g_game.requestHighscore(0, 1, 2, 'world', 0, 0, 1, 20)
        g_game.imbuementDurations(true)
        g_game.requestBless()
        g_game.sendQuickLoot(1, nil)
        g_game.requestQuickLootBlackWhiteList(1, 2, { 102, 104 })
        g_game.openContainerQuickLoot(1, 2, { x = 0, y = 0, z = 0 }, 0, 0, false)
        return found:getPosition().y .. ' ' .. index
    )"),
        "65 0");
    std::string opcodes;
    // The cast matters: where char is signed, an opcode such as 0x8C would be negative and would
    // not print as two hex digits.
    for (const auto& message : sent())
        opcodes += fmt::format("{:02X} ", static_cast<uint8_t>(message[0]));
    // One opcode per call in the order of the chunk, except for findItemInContainers, which only
    // searches on the client: 26 calls give 25 opcodes.
    EXPECT_EQ(opcodes, "8C 78 78 85 8B 82 83 82 83 82 88 87 CA 77 77 D4 F3 28 28 B1 60 CF 8F 91 90 ");
    recorded();
}

} // namespace
