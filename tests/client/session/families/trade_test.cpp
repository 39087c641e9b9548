/*
 * Checks both directions of trading. TradeActions calls g_game functions for the NPC shop, player
 * trade, store and market, and compares the bytes sent with the expected message. TradeEvents
 * feeds server messages and compares the Lua events, with their items shown as id and count. The
 * same opcode means different things in the two directions: 0x7A buys an item when sent and opens
 * the NPC trade when received.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "appearances.pb.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "client/session/sessionfixture.h"
#include "client/world/model/map.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"

using sessiontest::ServerMessage;

namespace {

// Item 104 is given a classification (it has tiers); 103 has none. 102 is stackable.
constexpr uint16_t TIERED = 104;
constexpr uint16_t PLAIN = 103;
constexpr uint16_t STACKABLE = 102;
// This and the next two are feature numbers for setFeature(), not sizes or item ids.
constexpr uint8_t WIDE_AMOUNTS = 39;
constexpr uint8_t STORE_SERVICE_TYPE = 75;
constexpr uint8_t WIDE_COUNTS = 104;

class TradeActions : public SessionFixture
{
protected:
    // The features are set after the version, so the setting of a case is the one that stands, and
    // before enterGame(), so it holds from the login on.
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features)
    {
        g_game.forceLogout();
        useVersion(version);
        for (const auto& [feature, on] : features)
            g_game.setFeature(feature, on);
        enterGame();
        lumecast::protobuf::appearances::AppearanceFlags flags;
        flags.mutable_upgradeclassification()->set_upgrade_classification(1);
        // The market messages look at this classification to decide on the tier byte; without it
        // item 104 would be sent like item 103.
        g_things.rawThingType(TIERED, ThingCategoryItem)->applyAppearanceFlags(flags);
    }

    std::vector<sessiontest::Bytes> sentBy(const std::function<void()>& action)
    {
        // Drops what the login or an earlier action sent, so the result holds the messages of this
        // action alone.
        clearSent();
        action();
        return sent();
    }
};

ServerMessage msg(uint8_t opcode) { return ServerMessage().u8(opcode); }

TEST_F(TradeActions, MessagesFollowTheirVersionAndFeatures)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        // The list does not own its pairs. They live as long as the cases array, so a copy of a
        // Case that outlives it would point at dead storage.
        std::initializer_list<std::pair<uint8_t, bool>> features;
        std::function<void()> action;
        sessiontest::Bytes expected;
    };
    // Makes a new stack of 7 for each call. It has to run after session(), which is why the cases
    // hold functions and not ready-made items.
    const auto stack = [] {
        const auto item = Item::create(STACKABLE);
        item->setCount(7);
        return item;
    };
    // One-byte fields keep the low byte: an amount of 300 is 0x12C and goes out as 0x2C, which is
    // 44. Buying sends the stack's count of 7, selling sends 0 in that place. Store offers of
    // types 1 and 4 add the name, type 6 does not. The market's tier byte needs version 1251,
    // request type 3 and a tiered item together; at 1250 even the request type is missing. The
    // price 0xFFFFFFFFFF does not fit 32 bits and so shows that 64 are sent.
    const Case cases[] = {
        // Counts and amounts: two bytes with their features, one byte (the low byte) without.
        { "inspectNpcTrade wide count", 1098, { { WIDE_COUNTS, true } }, [&] { g_game.inspectNpcTrade(stack()); }, msg(0x79).u16(STACKABLE).u16(7) },
        { "buyItem narrow amount", 1098, { { WIDE_AMOUNTS, false } }, [&] { g_game.buyItem(stack(), 300, false, true); },
            msg(0x7A).u16(STACKABLE).u8(7).u8(44).u8(0).u8(1) },
        { "sellItem narrow amount", 1098, { { WIDE_AMOUNTS, false } }, [&] { g_game.sellItem(stack(), 5, false); },
            msg(0x7B).u16(STACKABLE).u8(0).u8(5).u8(0) },
        { "closeNpcTrade", 1098, {}, [] { g_game.closeNpcTrade(); }, msg(0x7C) },
        { "acceptTrade", 1098, {}, [] { g_game.acceptTrade(); }, msg(0x7F) },
        { "rejectTrade", 1098, {}, [] { g_game.rejectTrade(); }, msg(0x80) },
        // The store.
        { "openStore with service type", 1098, { { STORE_SERVICE_TYPE, true } }, [] { g_game.openStore(2, "Hats"); },
            msg(0xFA).u8(2).string("Hats") },
        { "sendRequestStoreHome", 1310, {}, [] { g_game.sendRequestStoreHome(); }, msg(0xFB).u8(0) },
        { "sendRequestUsefulThings", 1310, {}, [] { g_game.sendRequestUsefulThings(7); }, msg(0xFB).u8(3).u8(7) },
        { "sendRequestStoreSearch", 1310, {}, [] { g_game.sendRequestStoreSearch("hat", 1, 2); }, msg(0xFB).u8(5).string("hat").u8(1).u8(2) },
        { "buyStoreOffer type 1", 1310, {}, [] { g_game.buyStoreOffer(9, 1, "n", 1, "l"); }, msg(0xFC).u32(9).u8(1).string("n") },
        { "buyStoreOffer type 4", 1310, {}, [] { g_game.buyStoreOffer(9, 4, "n", 1, "l"); }, msg(0xFC).u32(9).u8(4).string("n") },
        { "buyStoreOffer type 6", 1310, {}, [] { g_game.buyStoreOffer(9, 6, "n", 1, "l"); }, msg(0xFC).u32(9).u8(6) },
        { "openTransactionHistory", 1310, {}, [] { g_game.openTransactionHistory(20); }, msg(0xFD).u8(20) },
        { "requestTransactionHistory", 1310, {}, [] { g_game.requestTransactionHistory(0x01020304, 300); }, msg(0xFE).u32(0x01020304).u8(44) },
        // The market: a tier byte only for an item type with tiers.
        { "browseMarket tiered", 1251, {}, [] { g_game.browseMarket(3, TIERED, 2); }, msg(0xF5).u8(3).u16(TIERED).u8(2) },
        { "browseMarket tiered other type", 1310, {}, [] { g_game.browseMarket(2, TIERED, 2); }, msg(0xF5).u8(2).u16(TIERED) },
        { "browseMarket untiered", 1310, {}, [] { g_game.browseMarket(3, PLAIN, 2); }, msg(0xF5).u8(3).u16(PLAIN) },
        { "browseMarket before 1251", 1250, {}, [] { g_game.browseMarket(3, TIERED, 2); }, msg(0xF5).u16(TIERED) },
        { "createMarketOffer tiered", 1310, {}, [] { g_game.createMarketOffer(0, TIERED, 4, 3, 0xFFFFFFFFFFull, 0); },
            msg(0xF6).u8(0).u16(TIERED).u8(4).u16(3).u64(0xFFFFFFFFFFull).u8(0) },
        { "createMarketOffer untiered", 1310, {}, [] { g_game.createMarketOffer(1, PLAIN, 4, 3, 10, 1); },
            msg(0xF6).u8(1).u16(PLAIN).u16(3).u64(10).u8(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.version);
        session(c.version, c.features);
        // Comparing the whole list also fails when an action sends nothing or a second message.
        EXPECT_EQ(sentBy(c.action), std::vector<sessiontest::Bytes>{ c.expected });
    }
}

TEST_F(TradeActions, RequestTradeNamesTheItemByItsPlaceAndTheCreatureById)
{
    session(1098, {});
    const auto item = Item::create(PLAIN);
    const Position position{ 101, 100, 7 };
    // The item has to lie on the map, because the message names it by position, item id and place
    // in the stack, with the creature's id at the end.
    g_map.addThing(item, position, -1);
    const auto creature = std::make_shared<Creature>();
    creature->setId(0x10000002);
    EXPECT_EQ(sentBy([&] { g_game.requestTrade(item, creature); }),
        std::vector<sessiontest::Bytes>{ msg(0x7D).position(position).u16(PLAIN).u8(static_cast<uint8_t>(item->getStackPos())).u32(0x10000002) });
    // Without a creature there is nobody to trade with, and nothing is sent.
    EXPECT_TRUE(sentBy([&] { g_game.requestTrade(item, nullptr); }).empty());
}

// The trade windows' events with their items shown by id and count.
class TradeEvents : public SessionFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the chunk below uses the events table and the show
        // function that exist after it.
        SessionFixture::SetUp();
        // An entry is either a bare item or a table with the item first, whose other values are
        // printed after it. Money goes through %.0f so that large amounts appear in full digits
        // and not with an exponent.
        runLuaChunk(R"lua(
            local function items(list)
                local shown = {}
                for i, entry in ipairs(list) do
                    local item = type(entry) == 'table' and entry[1] or entry
                    local rest = type(entry) == 'table' and { select(2, unpack(entry)) } or {}
                    shown[i] = item:getId() .. 'x' .. item:getCount() .. (#rest > 0 and (' ' .. show(unpack(rest))) or '')
                end
                return '[' .. table.concat(shown, '; ') .. ']'
            end
            g_game.onOpenNpcTrade = function(list) events[#events + 1] = 'npc ' .. items(list) end
            g_game.onPlayerGoods = function(money, list) events[#events + 1] = 'goods ' .. string.format('%.0f', money) .. ' ' .. items(list) end
            g_game.onOwnTrade = function(name, list) events[#events + 1] = 'own ' .. name .. ' ' .. items(list) end
            g_game.onCounterTrade = function(name, list) events[#events + 1] = 'counter ' .. name .. ' ' .. items(list) end
        )lua");
    }
};

TEST_F(TradeEvents, ValuesReachTheScriptsWhole)
{
    // The first price is passed as sent; only the other two mean "none" at 0xFFFFFFFF. The money
    // keeps its 64 bits.
    g_game.forceLogout();
    // The money below is sent as 64 bits with this feature on; the short goods message in the next
    // test, where it is not set, sends 32.
    g_game.setFeature(98, true);
    enterGame();
    feed(ServerMessage()
             .u8(0x7A).u16(1).u16(STACKABLE).u8(5).string("arrow").u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(7)
             .u8(0x7B).u64(0x1'0000'0001ull).u8(1).u16(PLAIN).u16(2));
    // Cut to 32 bits, the money 0x100000001 would show as 1. Of the two prices sent as 0xFFFFFFFF,
    // the first stays 4294967295 and the second becomes 0, while 7 passes unchanged.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "npc [102x5 arrow 4294967295 0 7]", "goods 4294967297 [103x1 2]" }));
}

TEST_F(TradeEvents, ShortMessagesFireNothingAndLoseTheRestOfThePacket)
{
    // The first three announce more entries than they hold: two offers with one sent, three goods
    // with one, two items with one. The last gives a name length of 9 and three letters. No event
    // may show the part that did arrive.
    const ServerMessage cases[] = {
        ServerMessage().u8(0x7A).u16(2).u16(STACKABLE).u8(5).string("arrow").u32(1).u32(2).u32(3),
        ServerMessage().u8(0x7B).u32(5).u8(3).u16(PLAIN).u16(2),
        ServerMessage().u8(0x7D).string("Bob").u8(2).u16(PLAIN),
        ServerMessage().u8(0x7E).u16(9).raw("Bob"),
    };
    for (const ServerMessage& message : cases) {
        SCOPED_TRACE(int(static_cast<uint8_t>(message.data()[0])));
        feed(message);
        EXPECT_TRUE(takeEvents().empty());
    }
}

}
