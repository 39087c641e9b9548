/*
 * Builds container, trade and item list messages byte by byte, feeds them to a client session and
 * checks the container held by g_game or the recorded events. A test starts a session at a version
 * first, since the version and the feature switches decide which bytes a message must hold.
 * Complete messages go through feedThenText, so a field read too short or too long also upsets the
 * text message behind them. Cut messages go through feed and must change and record nothing.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appearances.pb.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/container.h"
#include "client/session/families/windowfixture.h"
#include "client/world/model/item.h"

namespace {

// 104 is a plain item: its id, and the mark byte before 1281.
constexpr uint16_t PLAIN = 104;
constexpr uint8_t NAME_ON_NPC_TRADE = 5;
constexpr uint8_t CONTAINER_EXTRA_BLOCK = 113;
constexpr uint8_t FORMAT_NAMES = 22;

class ContainerMessages : public WindowMessagesFixture
{
protected:
    // Names the two trade events and the text message for recording; containers are checked by
    // their state in g_game instead.
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features = {})
    {
        windowSession(version, features, { "onOpenNpcTrade", "onOwnTrade", "onTextMessage" });
    }
};

TEST_F(ContainerMessages, OpenContainerReadsEachVersionForm)
{
    struct Case
    {
        uint16_t version;
        // Switches CONTAINER_EXTRA_BLOCK on or off explicitly. In the 1310 tail the 2 is followed
        // by two pairs of a byte and a name, 3 with loot and 4 with gold; the 1340 tail has 0
        // there, so no pairs, and then 7 and 8.
        bool extraBlock;
        // After the parent flag: the byte of 1281, before the paging fields.
        ServerMessage afterParent;
        // After the items: the extra block and the two bytes of 1340.
        ServerMessage tail;
    };
    const Case cases[] = {
        { 1098, false, {}, {} },
        { 1310, false, ServerMessage().u8(0), {} },
        { 1310, true, ServerMessage().u8(0), ServerMessage().u8(1).u8(2).u8(3).string("loot").u8(4).string("gold") },
        { 1340, true, ServerMessage().u8(0), ServerMessage().u8(1).u8(0).u8(7).u8(8) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << (c.extraBlock ? " with extra block" : ""));
        session(c.version, { { CONTAINER_EXTRA_BLOCK, c.extraBlock } });
        ServerMessage open;
        open.u8(0x6E).u8(3).raw(plainItem(c.version).data()).string("Bag").u8(20).u8(1).raw(c.afterParent.data());
        open.u8(0).u8(1).u16(40).u16(20).u8(2).raw(plainItem(c.version).data()).raw(plainItem(c.version).data()).raw(c.tail.data());
        EXPECT_TRUE(feedThenText(open).empty());

        const ContainerPtr container = g_game.getContainer(3);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->getName(), "Bag");
        EXPECT_EQ(container->getCapacity(), 20);
        EXPECT_TRUE(container->hasParent());
        EXPECT_FALSE(container->isUnlocked());
        EXPECT_TRUE(container->hasPages());
        // The size is that of the whole container, not of the page: 40 in total, with this page
        // starting at index 20 and holding the two items sent.
        EXPECT_EQ(container->getSize(), 40);
        EXPECT_EQ(container->getFirstIndex(), 20);
        EXPECT_EQ(container->getItemsCount(), 2);
    }
}

TEST_F(ContainerMessages, ShortContainerMessagesChangeNothing)
{
    session(1098);
    const ServerMessage cases[] = {
        // The name cut off; the item count beyond the items sent; the moved-up item cut off.
        ServerMessage().u8(0x6E).u8(3).raw(plainItem(1098).data()).u16(9).raw("Ba"),
        ServerMessage().u8(0x6E).u8(3).raw(plainItem(1098).data()).string("Bag").u8(20).u8(0).u8(1).u8(0).u16(2).u16(0).u8(2).raw(plainItem(1098).data()),
        ServerMessage().u8(0x72).u8(3).u16(0).u16(PLAIN),
    };
    // A complete container with the same id comes first, so a short message applied in part would
    // show against the name Old and its one item. The session is not restarted in the loop, so
    // this container has to outlast all the cases.
    feed(ServerMessage().u8(0x6E).u8(3).raw(plainItem(1098).data()).string("Old").u8(20).u8(0).u8(1).u8(0).u16(1).u16(0).u8(1).raw(plainItem(1098).data()));
    for (const ServerMessage& c : cases) {
        feed(c);
        const ContainerPtr container = g_game.getContainer(3);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->getName(), "Old");
        EXPECT_EQ(container->getItemsCount(), 1);
    }
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ContainerMessages, NpcTradeReadsEachVersionForm)
{
    struct Case
    {
        uint16_t version;
        bool nameOnTrade;
        ServerMessage head;
    };
    const Case cases[] = {
        { 1098, false, {} },
        { 1098, true, ServerMessage().string("Seller") },
        // From 1281 a currency id and name come before the offers.
        { 1310, false, ServerMessage().u16(3031).string("gold") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << (c.nameOnTrade ? " with the NPC's name" : ""));
        session(c.version, { { NAME_ON_NPC_TRADE, c.nameOnTrade } });
        const auto events = feedThenText(ServerMessage()
                .u8(0x7A)
                .raw(c.head.data())
                .u16(2)
                .u16(PLAIN)
                .u8(0)
                .string("torch")
                .u32(50)
                .u32(2)
                .u32(0xFFFFFFFF)
                .u16(PLAIN)
                .u8(0)
                .string("lamp")
                .u32(60)
                .u32(0xFFFFFFFF)
                .u32(9));
        // One expectation serves all the forms, as the seller's name and the currency are read but
        // not passed on. The value 0xFFFFFFFF arrives as 0, in field 5 of the torch and field 4 of
        // the lamp, while 2 and 9 come through unchanged.
        EXPECT_EQ(events, std::vector<std::string>{ "onOpenNpcTrade({1={1=item104,2=torch,3=50,4=2,5=0},2={1=item104,2=lamp,3=60,4=0,5=9}})" });
    }
}

TEST_F(ContainerMessages, ItemListOfNewerVersionsReadsTheTierOfClassifiedItems)
{
    session(1310);
    constexpr uint16_t TIERED = 103;
    lumecast::protobuf::appearances::AppearanceFlags flags;
    // The classification adds a tier byte between the id and the 64-bit value, here the 2 before
    // the 6. PLAIN has none, so its 5 follows the id directly.
    flags.mutable_upgradeclassification()->set_upgrade_classification(1);
    g_things.rawThingType(TIERED, ThingCategoryItem)->applyAppearanceFlags(flags);

    // Nothing fires; the text message after it is read in step.
    EXPECT_TRUE(feedThenText(ServerMessage().u8(0xCD).u16(2).u16(PLAIN).u64(5).u16(TIERED).u8(2).u64(6)).empty());
    // Before 1281 the entries are an id and 32 bits.
    session(1098);
    EXPECT_TRUE(feedThenText(ServerMessage().u8(0xCD).u16(1).u16(TIERED).u32(6)).empty());
}

TEST_F(ContainerMessages, TradeOffersFormatTheNameWhenTheyAreApplied)
{
    session(1098, { { FORMAT_NAMES, true } });
    const auto events = feedThenText(ServerMessage().u8(0x7D).string("sir john").u8(1).raw(plainItem(1098).data()));
    EXPECT_EQ(events, std::vector<std::string>{ "onOwnTrade(Sir John {1=item104})" });
    // A trade whose last item is cut off fires nothing.
    feed(ServerMessage().u8(0x7D).string("sir john").u8(2).raw(plainItem(1098).data()));
    EXPECT_TRUE(takeEvents().empty());
}

} // namespace
