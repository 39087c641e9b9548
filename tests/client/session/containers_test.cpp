// Containers, the inventory, item information and trade: the server's messages, the Container
// model with its pages and events, and the Lua names of containers.
#include <string>
#include <vector>

#include "client/session/container.h"
#include "client/world/model/item.h"
#include "framework/core/logger.h"
#include "sessionfixture.h"
#include "support/luarun.h"

using sessiontest::bytes;
using sessiontest::ServerMessage;

namespace {

constexpr uint16_t CONTAINER_ID = 101;
constexpr uint16_t STACKABLE_ID = 102;
constexpr uint16_t PLAIN_ID = 104;

class ContainersTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Every Container event and the game's item events are written to the list events as
        // "name arguments...", items as item<id>x<count>@<position>.
        runLuaChunk(R"(
            events = {}
            function describe(v)
                if v == nil then return 'nil' end
                if type(v) == 'table' then
                    if v.x then return '{' .. v.x .. ',' .. v.y .. ',' .. v.z .. '}' end
                    local parts = {}
                    for _, e in ipairs(v) do parts[#parts + 1] = describe(e) end
                    return '[' .. table.concat(parts, ' ') .. ']'
                end
                if type(v) == 'userdata' then
                    if v.getCapacity then return 'container' .. v:getId() end
                    local p = v:getPosition()
                    return 'item' .. v:getId() .. 'x' .. v:getCount() .. (p and ('@' .. p.y .. '.' .. p.z) or '')
                end
                return tostring(v)
            end
            function record(name, ...)
                local parts = { name }
                for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
                events[#events + 1] = table.concat(parts, ' ')
            end
            for _, name in ipairs({ 'onOpen', 'onClose', 'onSizeChange', 'onAddItem', 'onRemoveItem', 'onUpdateItem' }) do
                Container[name] = function(self, ...) record(name .. '#' .. self:getId(), ...) end
            end
            for _, name in ipairs({ 'onItemInfo', 'onOpenNpcTrade', 'onPlayerGoods', 'onCloseNpcTrade', 'onOwnTrade',
                                    'onCounterTrade', 'onCloseTrade', 'updateInventoryItems', 'onUse', 'onUseWith' }) do
                g_game[name] = function(...) record(name, ...) end
            end
        )");
    }

    void TearDown() override
    {
        runLuaChunk("for _, n in ipairs({ 'onOpen', 'onClose', 'onSizeChange', 'onAddItem', 'onRemoveItem', "
                    "'onUpdateItem' }) do Container[n] = nil end");
        SessionFixture::TearDown();
    }

    // Versions change only offline: the session is left and entered again.
    void switchVersions(uint16_t client, uint16_t protocol)
    {
        g_game.resetSession();
        useVersions(client, protocol);
        enterGame();
        recorded();
    }

    // The texts logged at that level while the function runs.
    template<typename F>
    static std::vector<std::string> logged(Fw::LogLevel wanted, F&& run)
    {
        std::vector<std::string> texts;
        g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level == wanted)
                texts.emplace_back(text);
        });
        run();
        // The log's listeners are told through the dispatcher.
        poll();
        g_logger.setOnLog(nullptr);
        return texts;
    }

    static std::string recorded() { return runLuaChunk("local r = table.concat(events, '; ') events = {} return r"); }

    // Item records of the 1098 set: id and the mark byte; stackables add their count.
    static sessiontest::Bytes item(uint16_t id) { return ServerMessage().u16(id).u8(0xFF); }
    static sessiontest::Bytes stack(uint8_t count) { return ServerMessage().u16(STACKABLE_ID).u8(0xFF).u8(count); }

    // An open-container message with pagination (the fixture's sessions have it).
    static ServerMessage openMessage(uint8_t id, uint8_t capacity, bool hasPages, uint16_t size, uint16_t firstIndex,
        const std::vector<sessiontest::Bytes>& items)
    {
        ServerMessage msg;
        msg.u8(0x6E).u8(id).raw(item(CONTAINER_ID)).string("Backpack").u8(capacity).u8(1);
        msg.u8(1).u8(hasPages ? 1 : 0).u16(size).u16(firstIndex);
        msg.u8(static_cast<uint8_t>(items.size()));
        for (const auto& record : items)
            msg.raw(record);
        return msg;
    }

    // A page of `count` stackables whose counts are 1, 2, 3 ... so that each is recognisable.
    static std::vector<sessiontest::Bytes> page(int count)
    {
        std::vector<sessiontest::Bytes> items;
        for (int i = 1; i <= count; ++i)
            items.push_back(stack(static_cast<uint8_t>(i)));
        return items;
    }

    static std::string counts(const ContainerPtr& container)
    {
        std::string out;
        for (const auto& it : container->getItems())
            out += std::to_string(it->getCount()) + "@" + std::to_string(it->getPosition().z) + " ";
        return out;
    }
};

TEST_F(ContainersTest, OpenMessageBuildsTheContainerAndReplacesAnOpenOne)
{
    feed(openMessage(2, 8, false, 2, 0, { stack(5), item(PLAIN_ID) }));

    const ContainerPtr container = g_game.getContainer(2);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->getName(), "Backpack");
    EXPECT_EQ(container->getCapacity(), 8);
    EXPECT_TRUE(container->hasParent());
    EXPECT_TRUE(container->isUnlocked());
    EXPECT_FALSE(container->hasPages());
    EXPECT_EQ(container->getSize(), 2);
    EXPECT_EQ(container->getContainerItem()->getId(), CONTAINER_ID);
    ASSERT_EQ(container->getItemsCount(), 2);
    EXPECT_EQ(container->getItem(0)->getPosition(), Position(0xFFFF, 0x42, 0));
    EXPECT_EQ(container->getItem(1)->getPosition(), Position(0xFFFF, 0x42, 1));
    EXPECT_EQ(recorded(), "onOpen#2 nil");

    feed(openMessage(2, 4, false, 0, 0, {}));
    EXPECT_EQ(recorded(), "onOpen#2 container2; onClose#2");
    EXPECT_TRUE(container->isClosed());
    EXPECT_NE(g_game.getContainer(2), container);
    EXPECT_FALSE(g_game.getContainer(2)->isClosed());

    feed(ServerMessage().u8(0x6F).u8(2));
    EXPECT_EQ(recorded(), "onClose#2");
    EXPECT_FALSE(g_game.getContainer(2));
    // A close for an id that is not open changes nothing.
    feed(ServerMessage().u8(0x6F).u8(9));
    EXPECT_EQ(recorded(), "");
}

TEST_F(ContainersTest, WithoutPaginationSlotsAreBytesAndAddsGoInFront)
{
    g_game.disableFeature(40);
    feed(ServerMessage().u8(0x6E).u8(0).raw(item(CONTAINER_ID)).string("Bag").u8(3).u8(0).u8(1).raw(stack(1)));
    const ContainerPtr container = g_game.getContainer(0);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->isUnlocked());
    EXPECT_FALSE(container->hasPages());
    EXPECT_EQ(container->getSize(), 0);
    EXPECT_EQ(container->getFirstIndex(), 0);
    recorded();

    feed(ServerMessage().u8(0x70).u8(0).raw(stack(2)));
    EXPECT_EQ(counts(container), "2@0 1@1 ");
    feed(ServerMessage().u8(0x71).u8(0).u8(1).raw(stack(7)));
    feed(ServerMessage().u8(0x72).u8(0).u8(0));
    EXPECT_EQ(counts(container), "7@0 ");
    EXPECT_EQ(recorded(), "onSizeChange#0 1; onAddItem#0 0 item102x2@64.0; onUpdateItem#0 1 item102x7@64.1 item102x1@64.1; "
                          "onSizeChange#0 0; onRemoveItem#0 0 item102x2@64.0");
}

TEST_F(ContainersTest, AddsOnAPagedContainer)
{
    struct Case
    {
        int slot;
        std::string page;
        std::string events;
    };
    const std::vector<Case> cases = {
        // Beyond the page shown: only the total changes.
        { 30, "1@0 2@1 3@2 4@3 5@4 6@5 7@6 8@7 ", "onSizeChange#1 41" },
        { 24, "1@0 2@1 3@2 4@3 5@4 6@5 7@6 8@7 ", "onSizeChange#1 41" },
        // On a full page the last item leaves first; everything is renumbered.
        { 16, "9@0 1@1 2@2 3@3 4@4 5@5 6@6 7@7 ",
            "onSizeChange#1 39; onRemoveItem#1 7 item102x8@65.7; onSizeChange#1 41; onAddItem#1 0 item102x9@65.0" },
        { 23, "1@0 2@1 3@2 4@3 5@4 6@5 7@6 9@7 ",
            "onSizeChange#1 39; onRemoveItem#1 7 item102x8@65.7; onSizeChange#1 41; onAddItem#1 7 item102x9@65.7" },
        // Slots before the page cannot be shown: counted only.
        { 3, "1@0 2@1 3@2 4@3 5@4 6@5 7@6 8@7 ", "onSizeChange#1 41" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        feed(openMessage(1, 8, true, 40, 16, page(8)));
        recorded();
        feed(ServerMessage().u8(0x70).u8(1).u16(static_cast<uint16_t>(c.slot)).raw(stack(9)));
        const ContainerPtr container = g_game.getContainer(1);
        EXPECT_EQ(counts(container), c.page);
        EXPECT_EQ(container->getSize(), 41);
        EXPECT_EQ(recorded(), c.events);
    }
}

TEST_F(ContainersTest, TheSizeStopsAtBothEndsOfItsRange)
{
    // A paged container the server says is full to the last count: more adds leave it there,
    // on a later page and on the full page shown (which drops and regains a count), with one
    // line for the container however many adds follow.
    feed(openMessage(1, 8, true, 65535, 16, page(8)));
    recorded();
    warnings().clear();
    for (int i = 0; i < 3; ++i)
        feed(ServerMessage().u8(0x70).u8(1).u16(40).raw(stack(9)));
    const ContainerPtr container = g_game.getContainer(1);
    EXPECT_EQ(container->getSize(), 65535);
    EXPECT_EQ(recorded(), "onSizeChange#1 65535; onSizeChange#1 65535; onSizeChange#1 65535");
    for (int i = 0; i < 3; ++i)
        feed(ServerMessage().u8(0x70).u8(1).u16(16).raw(stack(9)));
    EXPECT_EQ(container->getSize(), 65535);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("the size stays at 65535"), std::string::npos) << warnings()[0];

    // An empty one does not count below 0, and says so once.
    feed(openMessage(2, 8, true, 0, 0, {}));
    for (int i = 0; i < 3; ++i)
        feed(ServerMessage().u8(0x72).u8(2).u16(3).u16(0));
    EXPECT_EQ(g_game.getContainer(2)->getSize(), 0);
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_NE(warnings()[1].find("the size stays at 0"), std::string::npos) << warnings()[1];
}

TEST_F(ContainersTest, RemovesRefillTheLastSlotAndRefuseSlotsOffThePage)
{
    feed(openMessage(1, 8, true, 40, 16, page(8)));
    recorded();
    // Slot 18 is page slot 2; item 9 moves up from the next page.
    feed(ServerMessage().u8(0x72).u8(1).u16(18).raw(stack(9)));
    const ContainerPtr container = g_game.getContainer(1);
    EXPECT_EQ(counts(container), "1@0 2@1 4@2 5@3 6@4 7@5 8@6 9@7 ");
    EXPECT_EQ(container->getSize(), 39);
    EXPECT_EQ(recorded(), "onSizeChange#1 41; onAddItem#1 7 item102x9@65.7; onSizeChange#1 39; onRemoveItem#1 2 item102x3@65.2");

    // No item moves up (id 0): the page just shrinks.
    feed(ServerMessage().u8(0x72).u8(1).u16(16).u16(0));
    EXPECT_EQ(counts(container), "2@0 4@1 5@2 6@3 7@4 8@5 9@6 ");
    EXPECT_EQ(recorded(), "onSizeChange#1 38; onRemoveItem#1 0 item102x1@65.0");

    // Past the items of a paged container: the item was on a later page.
    feed(ServerMessage().u8(0x72).u8(1).u16(30).u16(0));
    EXPECT_EQ(recorded(), "onSizeChange#1 37");

    // Before the page, on paged and unpaged containers alike: an error, and nothing changes.
    feed(openMessage(3, 8, false, 2, 0, page(2)));
    recorded();
    for (const uint8_t id : { 1, 3 }) {
        SCOPED_TRACE(int(id));
        const ContainerPtr target = g_game.getContainer(id);
        const std::string before = counts(target);
        const uint16_t sizeBefore = target->getSize();
        const auto errors = logged(Fw::LogError, [&] {
            target->onRemoveItem(target->getFirstIndex() - 1, nullptr);
            target->onUpdateItem(target->getFirstIndex() - 1, Item::create(PLAIN_ID));
            target->onUpdateItem(target->getFirstIndex() + target->getItemsCount(), Item::create(PLAIN_ID));
        });
        ASSERT_EQ(errors.size(), 3u);
        for (const auto& error : errors)
            EXPECT_NE(error.find("slot not found"), std::string::npos);
        EXPECT_EQ(counts(target), before);
        EXPECT_EQ(target->getSize(), sizeBefore);
    }
    feed(ServerMessage().u8(0x72).u8(1).u16(2).u16(0));
    EXPECT_EQ(recorded(), "");
    EXPECT_EQ(container->getSize(), 37);
}

TEST_F(ContainersTest, AContainerWithoutCapacityNeverCountsAnItemTwice)
{
    // A page of capacity 0 is always "full"; dropping its last item must not run, or every add
    // would log an error and grow the size by two.
    feed(openMessage(4, 0, false, 0, 0, {}));
    recorded();
    const auto errors = logged(Fw::LogError, [&] { feed(ServerMessage().u8(0x70).u8(4).u16(0).raw(stack(3))); });
    EXPECT_TRUE(errors.empty());
    const ContainerPtr container = g_game.getContainer(4);
    EXPECT_EQ(container->getSize(), 1);
    EXPECT_EQ(counts(container), "3@0 ");
    EXPECT_EQ(recorded(), "onSizeChange#4 1; onAddItem#4 0 item102x3@68.0");
}

TEST_F(ContainersTest, MessagesForAContainerThatIsNotOpenChangeNothing)
{
    feed(ServerMessage()
             .u8(0x70)
             .u8(7)
             .u16(0)
             .raw(stack(1))
             .u8(0x71)
             .u8(7)
             .u16(0)
             .raw(stack(1))
             .u8(0x72)
             .u8(7)
             .u16(0)
             .u16(0)
             .u8(0x6F)
             .u8(7));
    EXPECT_EQ(recorded(), "");
    EXPECT_FALSE(g_game.getContainer(7));
    // The last message still ran: the stream stayed in step.
    feed(openMessage(7, 2, false, 0, 0, {}));
    EXPECT_EQ(recorded(), "onOpen#7 nil");
}

TEST_F(ContainersTest, InventorySlotsSetAndClear)
{
    runLuaChunk("function LocalPlayer.onInventoryChange(self, slot, item, old) record('inv', slot, item, old) end");
    feed(ServerMessage().u8(0x78).u8(3).raw(item(CONTAINER_ID)));
    const ItemPtr backpack = m_player->getInventoryItem(static_cast<Lmc::InventorySlot>(3));
    ASSERT_TRUE(backpack);
    EXPECT_EQ(backpack->getPosition(), Position(0xFFFF, 3, 0));
    feed(ServerMessage().u8(0x79).u8(3));
    EXPECT_FALSE(m_player->getInventoryItem(static_cast<Lmc::InventorySlot>(3)));
    EXPECT_EQ(recorded(), "inv 3 item101x1@3.0 nil; inv 3 nil item101x1@3.0");

    // A slot past the inventory is refused by the player and reading goes on.
    feed(ServerMessage().u8(0x78).u8(200).raw(item(PLAIN_ID)).u8(0x79).u8(255).u8(0x78).u8(1).raw(item(PLAIN_ID)));
    EXPECT_EQ(recorded(), "inv 1 item104x1@1.0 nil");
    runLuaChunk("LocalPlayer.onInventoryChange = nil");
}

TEST_F(ContainersTest, PlayerInventoryCounts)
{
    // 1500 on: the count's length is told by its first byte.
    switchVersions(1098, 1500);
    struct Case
    {
        std::string countBytes;
        uint32_t count;
    };
    const std::vector<Case> cases = {
        { bytes({ 0x3F }), 63 },
        { bytes({ 0x40, 0x05 }), 5 },
        { bytes({ 0x7F, 0xFF }), 16383 },
        { bytes({ 0x80, 0x01, 0x00, 0x00 }), 65536 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        feed(ServerMessage().u8(0xF5).u16(1).u16(PLAIN_ID).u8(0).raw(c.countBytes));
        EXPECT_EQ(m_player->getInventoryCount(PLAIN_ID, 0), c.count);
        EXPECT_EQ(recorded(), "updateInventoryItems");
    }

    // Same id and tier are summed (saturating); a tier on a type without classification counts as 0.
    switchVersions(1098, 1098);
    feed(ServerMessage().u8(0xF5).u16(4).u16(PLAIN_ID).u8(0).u16(10).u16(PLAIN_ID).u8(3).u16(5).u16(STACKABLE_ID).u8(0).u16(0xFFFF).u16(CONTAINER_ID).u8(0).u16(1));
    EXPECT_EQ(m_player->getInventoryCount(PLAIN_ID, 0), 15u);
    EXPECT_EQ(m_player->getInventoryCount(STACKABLE_ID, 0), 0xFFFFu);
    recorded();

    // Too many entries: a warning, nothing changes, no event, and the entries are not read as opcodes.
    ServerMessage tooMany;
    tooMany.u8(0xF5).u16(10001);
    for (int i = 0; i < 3; ++i)
        tooMany.u8(0x7F);
    const auto warnings = logged(Fw::LogWarning, [&] { feed(tooMany); });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("[game_actionBar][parsePlayerInventory]: inventory size 10001 exceeds maximum allowed 10000"),
        std::string::npos);
    EXPECT_EQ(m_player->getInventoryCount(PLAIN_ID, 0), 15u);
    EXPECT_EQ(recorded(), "");
}

TEST_F(ContainersTest, ItemInfoAndTradeMessagesReachTheScripts)
{
    // The NPC trade (1098: an offer count of 16 bits), a price of 0xFFFFFFFF means none.
    feed(ServerMessage().u8(0x7A).u16(2).u16(STACKABLE_ID).u8(20).string("arrow").u32(100).u32(0xFFFFFFFF).u32(3).u16(PLAIN_ID).u8(0).string("torch").u32(50).u32(2).u32(0xFFFFFFFF));
    EXPECT_EQ(recorded(), "onOpenNpcTrade [[item102x20 arrow 100 0 3] [item104x1 torch 50 2 0]]");

    feed(ServerMessage().u8(0x7B).u32(1234).u8(2).u16(STACKABLE_ID).u16(300).u16(PLAIN_ID).u16(1));
    EXPECT_EQ(recorded(), "onPlayerGoods 1234 [[item102x0 300] [item104x1 1]]");

    feed(ServerMessage().u8(0xF4).u8(2).u16(STACKABLE_ID).u8(7).string("seven arrows").u16(999).u8(1).string("?"));
    EXPECT_EQ(recorded(), "onItemInfo [[item102x7 seven arrows] [item0x1 ?]]");

    feed(ServerMessage().u8(0x7D).string("sir john").u8(2).raw(stack(3)).raw(item(PLAIN_ID)).u8(0x7E).string("other").u8(0).u8(0x7F).u8(0x7C));
    EXPECT_EQ(recorded(), "onOwnTrade Sir John [item102x3 item104x1]; onCounterTrade Other []; onCloseTrade; onCloseNpcTrade");

    // The item list is read and dropped; the next message follows in step.
    feed(ServerMessage().u8(0xCD).u16(2).u16(PLAIN_ID).u32(5).u16(STACKABLE_ID).u32(6).u8(0x7F));
    EXPECT_EQ(recorded(), "onCloseTrade");
}

TEST_F(ContainersTest, PlayerGoodsOfNewerVersionsUseTheBalancesAndWideCounts)
{
    switchVersions(1334, 1334);
    m_player->setResourceBalance(static_cast<Lmc::ResourceTypes_t>(0), 1000);
    m_player->setResourceBalance(static_cast<Lmc::ResourceTypes_t>(1), 234);
    ServerMessage goods;
    goods.u8(0x7B).u16(300);
    for (int i = 0; i < 300; ++i)
        goods.u16(PLAIN_ID).u16(1);
    goods.u8(0x7F);
    runLuaChunk("g_game.onPlayerGoods = function(money, list) record('goods', money, #list) end");
    feed(goods);
    EXPECT_EQ(recorded(), "goods 1234 300; onCloseTrade");
}

TEST_F(ContainersTest, ContainerLuaNames)
{
    feed(openMessage(5, 20, true, 30, 10, { stack(4), item(PLAIN_ID) }));
    EXPECT_EQ(runLuaChunk(R"(
        local c = g_game.getContainer(5)
        local p = c:getSlotPosition(3)
        local items = c:getItems()
        return table.concat({ c:getId(), c:getCapacity(), c:getName(), c:getContainerItem():getId(),
            tostring(c:hasParent()), tostring(c:isClosed()), tostring(c:isUnlocked()), tostring(c:hasPages()),
            c:getSize(), c:getFirstIndex(), c:getItemsCount(), #items, items[2]:getId(), c:getItem(0):getCount(),
            tostring(c:getItem(2)), tostring(c:getItem(-1)), p.x, p.y, p.z }, ' ')
    )"),
        "5 20 Backpack 101 true false true true 30 10 2 2 104 4 nil nil 65535 69 3");
    EXPECT_EQ(runLuaChunk("local n = 0 for id, c in pairs(g_game.getContainers()) do n = n + 1 end return n"), "1");
    EXPECT_EQ(runLuaChunk("return tostring(Container.getItem(nil, 0))"), "nil");
}

} // namespace
