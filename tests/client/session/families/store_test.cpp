/*
 * Plays in-game store and coin messages into a session and checks the script events and the
 * player's coin balances that result. Small builders put together the parts that several messages
 * share, such as a category, a page header or a product offer, and take the client version where
 * the layout depends on it. Expected Lua tables are built from key maps and printed with sorted
 * keys, so they can be compared as plain strings. Well-formed messages are followed by a text
 * message in the same packet, whose event proves that neither too few nor too many bytes were
 * read. Messages with bad counts, cut texts or missing fields must fire nothing.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "client/session/game.h"
#include "client/session/sessionfixture.h"
#include "client/world/model/localplayer.h"

using sessiontest::ServerMessage;

namespace {

// With this feature a category carries a state byte. On pages below 1291 it also adds the end time
// and base price of a timed offer and the reason text of a disabled one.
constexpr uint8_t HIGHLIGHTS = 74;
// Adds one more 32-bit value, the forge coins, at the end of the balances in 0xDF and 0xF2.
constexpr uint8_t FORGE_BALANCES = 92;

class StoreMessages : public SessionFixture
{
protected:
    // Starts a fresh session, also in the middle of a test, by logging out of the one before. Only
    // the listed features are set here, after the version is chosen and before the game is
    // entered. onTextMessage is recorded too, since the message appended by after() is recognised
    // by that event.
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features = {})
    {
        g_game.forceLogout();
        useVersion(version);
        for (const auto& [feature, on] : features)
            g_game.setFeature(feature, on);
        enterGame();
        recordGameEvents({ "onParseStoreError", "onParseStoreOfferDescriptions", "onParseStoreGetCoin", "onParseStoreGetCategories",
            "onParseStoreCreateHome", "onParseStoreCreateProducts", "onParseStoreGetHistory", "onParseStoreGetPurchaseStatus",
            "onTextMessage" });
    }

    // Tests name the resources by number: 90 is coins, 91 transferable coins, 92 tournament coins
    // and 93 forge coins.
    uint64_t balance(uint8_t type) const { return m_player->getResourceBalance(static_cast<Lmc::ResourceTypes_t>(type)); }
};

// A text message that must still be read after the family's message in the same packet.
ServerMessage after() { return ServerMessage().u8(0xB4).u8(0x11).string("after"); }
// The event of the message built by after(). The mode byte 0x11, which is 17, reaches the scripts
// as 16.
constexpr const char* AFTER = "onTextMessage(16 after)";

using Keys = std::map<std::string, std::string>;

// A table as the recorder shows it: keys in sorted order.
std::string table(const Keys& keys)
{
    // The map yields keys in string order, so { b=2, a=1 } prints as "{a=1,b=2}". Numbered rows
    // are strings too, and "10" would come before "2"; the lists built this way have fewer than
    // ten rows. Values are copied in unchanged, so a nested table given as a literal must already
    // have its keys sorted.
    std::string shown;
    for (const auto& [key, value] : keys)
        shown += (shown.empty() ? "" : ",") + key + "=" + value;
    return "{" + shown + "}";
}

// Works on a copy and leaves the caller's map alone. insert() does not replace a key that is
// already there, so on a duplicate the first argument wins. The 1299 product page relies on this:
// { reasonIdDisable=0 } comes first and keeps its 0 against the 6 in disabledSub.
Keys with(Keys keys, const Keys& more)
{
    keys.insert(more.begin(), more.end());
    return keys;
}

TEST_F(StoreMessages, CoinBalancesGoToThePlayersResources)
{
    struct Case
    {
        uint16_t version;
        bool forgeBalances;
        ServerMessage message;
        std::vector<std::pair<uint8_t, uint64_t>> balances;
    };
    // 0xFFFFFFFF has to arrive as 4294967295, so the amounts are read as unsigned. Balances that a
    // version does not send are listed as 0, to show that nothing else was written to them.
    const Case cases[] = {
        // Coins and transferable coins only.
        { 1098, false, ServerMessage().u8(0xDF).u8(1).u32(100).u32(0xFFFFFFFF), { { 90, 100 }, { 91, 0xFFFFFFFF }, { 92, 0 }, { 93, 0 } } },
        // Tournament coins from 1281, forge coins with their feature.
        { 1281, false, ServerMessage().u8(0xDF).u8(1).u32(1).u32(2).u32(3), { { 90, 1 }, { 91, 2 }, { 92, 3 }, { 93, 0 } } },
        { 1310, true, ServerMessage().u8(0xDF).u8(1).u32(1).u32(2).u32(3).u32(4), { { 90, 1 }, { 91, 2 }, { 92, 3 }, { 93, 4 } } },
        // Not updating: one byte read, nothing changed.
        { 1310, true, ServerMessage().u8(0xDF).u8(0), { { 90, 0 }, { 91, 0 }, { 92, 0 }, { 93, 0 } } },
    };
    // The last case expects zeros right after a case that stored 1 to 4, so it depends on
    // session() starting with empty balances.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " with " << c.message.size() << " bytes");
        session(c.version, { { FORGE_BALANCES, c.forgeBalances } });
        feed(ServerMessage().raw(c.message).raw(after()));
        // A balance message fires none of the recorded store events; its effect is seen only in
        // the player's resources.
        EXPECT_EQ(takeEvents(), std::vector<std::string>{ AFTER });
        for (const auto& [type, value] : c.balances)
            EXPECT_EQ(balance(type), value) << "type " << int(type);
    }
}

TEST_F(StoreMessages, CoinUpdateHasItsEventFrom1291Only)
{
    struct Case
    {
        uint16_t version;
        bool forgeBalances;
        ServerMessage message;
        std::vector<std::string> events;
    };
    // After the flag come a 16-bit value and the coin amounts, of which only the first two are
    // passed on. The 9s are the tournament and forge amounts: they must be read, or the text
    // message after them would be misread, but they are not in the event. 4000000000 is above the
    // signed 32-bit range and has to stay positive.
    const Case cases[] = {
        // Below 1291 one byte, no event.
        { 1290, false, ServerMessage().u8(0xF2).u8(1), { AFTER } },
        { 1291, false, ServerMessage().u8(0xF2).u8(1).u16(0).u32(50).u32(4000000000u).u32(9), { "onParseStoreGetCoin(50 4000000000)", AFTER } },
        { 1310, true, ServerMessage().u8(0xF2).u8(1).u16(0).u32(50).u32(7).u32(9).u32(9), { "onParseStoreGetCoin(50 7)", AFTER } },
        { 1310, true, ServerMessage().u8(0xF2).u8(0), { AFTER } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " with " << c.message.size() << " bytes");
        session(c.version, { { FORGE_BALANCES, c.forgeBalances } });
        feed(ServerMessage().raw(c.message).raw(after()));
        EXPECT_EQ(takeEvents(), c.events);
    }
}

TEST_F(StoreMessages, ErrorsDescriptionsAndTheIgnoredMessage)
{
    session(1310);
    // Three messages share one packet. The error sends its type before the text, but the event has
    // them the other way round. 0xE1 takes a 32-bit value and a byte and fires nothing; reading it
    // at the wrong length would spoil the description after it. The offer id 0xFFFFFFF0 is
    // unsigned and shows as 4294967280.
    feed(ServerMessage()
             .u8(0xE0).u8(3).string("no coins")
             .u8(0xE1).u32(1).u8(2)
             .u8(0xEA).u32(0xFFFFFFF0).string("a fine hat")
             .raw(after()));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onParseStoreError(no coins 3)", "onParseStoreOfferDescriptions(4294967280 a fine hat)", AFTER }));
}

// One category of the form from client version 1291: name, state (with highlights), icons, parent.
ServerMessage category(const std::string& name, const std::string& parent)
{
    // The first 1 is the state, which is only sent with HIGHLIGHTS on, and the second is the icon
    // count. With the feature off the same bytes would be read as an icon count of 1 followed by a
    // wrong text length.
    return ServerMessage().string(name).u8(1).u8(1).string(name + ".png").string(parent);
}

TEST_F(StoreMessages, CategoriesBecomeATwoLevelTree)
{
    // A category with an empty parent text, like A, has no parent key at all, while B has one.
    const std::string a = "{icons={1=A.png},name=A,state=1,subCategories={1={icons={1=B.png},name=B,parent=A,state=1,subCategories={}}}}";
    // B is expected twice: nested in A and again as the second entry of the outer table. Its
    // subCategories stay empty in both places, because D is not attached to it.
    const std::string b = "{icons={1=B.png},name=B,parent=A,state=1,subCategories={}}";
    // C names no category, D's parent is not at the top: both are left out.
    const ServerMessage categories =
        ServerMessage().u16(4).raw(category("A", "")).raw(category("B", "A")).raw(category("C", "X")).raw(category("D", "B"));
    const std::string event = "onParseStoreGetCategories({1=" + a + ",2=" + b + "})";

    session(1310, { { HIGHLIGHTS, true } });
    feed(ServerMessage().u8(0xFB).raw(categories).raw(after()));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ event, AFTER }));

    // From 1332 two trailing bytes.
    session(1332, { { HIGHLIGHTS, true } });
    feed(ServerMessage().u8(0xFB).raw(categories).u16(0).raw(after()));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ event, AFTER }));

    // Up to 1100 the coin balance comes first and each category has a second text; without
    // highlights no state.
    session(1098, { { HIGHLIGHTS, false } });
    // The byte 1 and the amounts 30 and 40 are the coin balance, then comes the category count.
    // The text "x" is read and dropped. Top has no icons and no parent, while Sub has two icons
    // and the parent Top. state shows as 0 although it is not in the message.
    feed(ServerMessage()
             .u8(0xFB).u8(1).u32(30).u32(40)
             .u16(2)
             .string("Top").string("x").u8(0).string("")
             .string("Sub").string("x").u8(2).string("i1").string("i2").string("Top")
             .raw(after()));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onParseStoreGetCategories({1={icons={},name=Top,state=0,subCategories={1={icons={1=i1,2=i2},"
                                                       "name=Sub,parent=Top,state=0,subCategories={}}}},2={icons={1=i1,2=i2},name=Sub,parent=Top,"
                                                       "state=0,subCategories={}}})",
                      AFTER }));
    // The balance at the head of the category message goes to the player's resources and leaves no
    // trace in the event.
    EXPECT_EQ(balance(90), 30u);
    EXPECT_EQ(balance(91), 40u);
}

// The page header from client version 1291; disable reasons from 1310.
ServerMessage pageHeader(const std::string& name, uint16_t version)
{
    ServerMessage header;
    // 0xFFFFFFFF is the redirect id, read as signed and shown as -1. One menu filter follows, then
    // a block that gives its own length: 3, and three bytes to skip.
    header.string(name).u32(0xFFFFFFFF).u8(0).u8(1).string("filter").u16(3).u8(9).u8(9).u8(9);
    if (version >= 1310)
        header.u16(1).string("too poor");
    return header;
}

TEST_F(StoreMessages, HomePageReadsItsOffersAndBanners)
{
    struct Case
    {
        uint16_t version;
        // The flag that opens the disabled part. With 1 another byte and the reason follow; with 0
        // nothing more is sent, and the reason index in the event stays 0.
        ServerMessage disabledPart;
        std::string disableReasons, reasonIndex;
    };
    // The disabled reason is an index from 1300 and a dropped text below.
    const Case cases[] = {
        { 1299, ServerMessage().u8(1).u8(0).string("reason"), "{}", "0" },
        { 1310, ServerMessage().u8(1).u8(0).u16(12), "{1=too poor}", "12" },
        { 1310, ServerMessage().u8(0), "{1=too poor}", "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " reason " << c.reasonIndex);
        session(c.version);
        ServerMessage message = ServerMessage().u8(0xFC).raw(pageHeader("Home", c.version)).u16(5);
        // One offer of each type 0 to 3 and one of an unknown type, which has no look.
        const ServerMessage looks[] = { ServerMessage().u8(0).string("hat.png"), ServerMessage().u8(1).u16(368),
            ServerMessage().u8(2).u16(1).u8(10).u8(20).u8(30).u8(40), ServerMessage().u8(3).u16(3031), ServerMessage().u8(9) };
        // All five offers share their fields and differ only in the look, so a look read at the
        // wrong length shifts every offer after it. Type 9 is just its type byte: an unknown type
        // must consume nothing further.
        for (const ServerMessage& look : looks) {
            // In order: name, unknownByte 2, id 7, unknownU16 8, price 250, coin type 1, the
            // disabled part, unknownByte2 3 and the look.
            message.string("Hat").u8(2).u32(7).u16(8).u32(250).u8(1).raw(c.disabledPart).u8(3).raw(look);
            // Then tryOnType 4, collection 0, popularity 5, stateNewUntil as signed -1,
            // userConfiguration 1 and productsCapacity 6.
            message.u8(4).u16(0).u16(5).u32(0xFFFFFFFF).u8(1).u16(6);
        }
        // One banner with image, type 2, offer id 7 and two more bytes, and after the list the
        // delay of 15.
        message.u8(1).string("banner.png").u8(2).u32(7).u8(5).u8(6).u8(15);
        feed(message.raw(after()));

        const Keys offer = { { "coinType", "1" }, { "collection", "0" }, { "disabledReasonIndex", c.reasonIndex }, { "id", "7" },
            { "name", "Hat" }, { "popularityScore", "5" }, { "price", "250" }, { "productsCapacity", "6" }, { "stateNewUntil", "-1" },
            { "tryOnType", "4" }, { "unknownByte", "2" }, { "unknownByte2", "3" }, { "unknownU16", "8" }, { "userConfiguration", "1" } };
        // Adds the type and the keys of its look to the shared ones. type 9 adds no look key. The
        // outfit bytes 10, 20, 30 and 40 are head, body, legs and feet, but the literal lists them
        // by key name, because table() does not sort inside a value.
        const std::string offers = table({ { "1", table(with(offer, { { "type", "0" }, { "icon", "hat.png" } })) },
            { "2", table(with(offer, { { "type", "1" }, { "mountClientId", "368" } })) },
            { "3", table(with(offer, { { "type", "2" }, { "sexId", "1" }, { "outfit", "{lookBody=20,lookFeet=40,lookHead=10,lookLegs=30}" } })) },
            { "4", table(with(offer, { { "type", "3" }, { "itemType", "3031" } })) }, { "5", table(with(offer, { { "type", "9" } })) } });
        const std::string expected = "onParseStoreCreateHome("
            + table({ { "bannerDelay", "15" }, { "banners", "{1={bannerType=2,image=banner.png,offerId=7,unknownByte1=5,unknownByte2=6}}" },
                { "categoryName", "Home" }, { "disableReasons", c.disableReasons }, { "menuFilter", "{1=filter}" }, { "offers", offers },
                { "redirectId", "-1" } })
            + ")";
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{ expected, AFTER }));
    }
}

// An ordinary page's offer from client version 1291, with a type-4 look and one product.
ServerMessage productOffer(uint16_t version, const ServerMessage& subOffers)
{
    // subOffers must bring its own count byte, which lets a test pass a count that does not match
    // the data. Look type 4 carries the male look 128 and the female look 136, then the colours 1
    // to 4.
    ServerMessage offer = ServerMessage().string("Outfit").raw(subOffers).u8(4).u8(1).u16(128).u16(136).u8(1).u8(2).u8(3).u8(4).u8(1);
    if (version >= 1311)
        offer.u16(77);
    else
        offer.string("collection");
    // Popularity 9, new until 1000, configurable 1, then the product list. Its count of 1 shows up
    // as productsCapacity; the product's own text and numbers are read but are not in the event.
    return offer.u16(9).u32(1000).u8(1).u16(1).string("product").u8(1).u16(2);
}

TEST_F(StoreMessages, ProductPagesReadTheLayoutOfTheirVersion)
{
    // The first sub-offer is id 1, count 1, price 100, coin type 0, disabled, three reasons 4, 5
    // and 6, state 0. Each reason replaces the one before, hence reasonIdDisable=6. The second is
    // not disabled, so its state follows at once, and state 2 brings the end 99 and the base price
    // 500.
    const ServerMessage newSubOffers = ServerMessage()
                                           .u8(2)
                                           .u32(1).u16(1).u32(100).u8(0).u8(1).u8(3).u16(4).u16(5).u16(6).u8(0)
                                           .u32(2).u16(5).u32(400).u8(1).u8(0).u8(2).u32(99).u32(500);
    const ServerMessage oldSubOffers = ServerMessage()
                                           .u8(1)
                                           .u32(1).u16(1).u32(100).u8(0).u8(1).u8(2).string("r1").string("r2").u8(0);
    const Keys look = { { "femaleOutfitId", "136" }, { "maleOutfitId", "128" }, { "name", "Outfit" }, { "outfitBody", "2" },
        { "outfitFeet", "4" }, { "outfitHead", "1" }, { "outfitLegs", "3" }, { "popularityScore", "9" }, { "productsCapacity", "1" },
        { "sex", "1" }, { "stateNewUntil", "1000" }, { "tryOnType", "1" }, { "type", "4" } };
    // Below 1310 the offer's older keys are there with nothing in them.
    const Keys olderKeys = { { "basePrice", "0" }, { "description", "" }, { "disabled", "false" }, { "id", "0" }, { "price", "0" }, { "state", "0" } };
    // These have to be spelled out although they are empty: the whole event is compared as one
    // string, so a key that is present with no value still counts.
    const Keys olderSubKeys = { { "description", "" }, { "icons", "{}" }, { "name", "" }, { "parent", "" } };
    const Keys disabledSub = { { "coinType", "0" }, { "count", "1" }, { "disabled", "true" }, { "disabledReason", "0" }, { "id", "1" },
        { "price", "100" }, { "reasonIdDisable", "6" }, { "state", "0" } };
    const Keys timedSub = { { "basePrice", "500" }, { "coinType", "1" }, { "count", "5" }, { "disabled", "false" }, { "id", "2" },
        { "price", "400" }, { "state", "2" }, { "validUntil", "99" } };
    // Wraps one offer in the page table. extra is for the search page, the only one whose event
    // has tooManyResults; below 1311 or above, other page names must not show that key.
    const auto page = [](const std::string& name, const std::string& reasons, const std::string& offer, const Keys& extra = {}) {
        return "onParseStoreCreateProducts("
            + table(with({ { "categoryName", name }, { "disableReasons", reasons }, { "menuFilter", "{1=filter}" }, { "offers", "{1=" + offer + "}" },
                             { "redirectId", "-1" } },
                extra))
            + ")";
    };
    struct Case
    {
        uint16_t version;
        std::string page;
        ServerMessage subOffers;
        ServerMessage pageTail;
        std::string expected;
    };
    // Only the search page has a closing byte, passed as pageTail. The 1300 case shows that the
    // home layout depends on the exact name "Home", since "home" is read as a page of products.
    const Case cases[] = {
        // A disabled sub-offer with three reasons keeps the last; a timed one has its end and
        // base price.
        { 1311, "Search", newSubOffers, ServerMessage().u8(1),
            page("Search", "{1=too poor}",
                table(with(look, { { "collection", "77" }, { "configurable", "true" },
                                     { "subOffers", table({ { "1", table(disabledSub) }, { "2", table(timedSub) } }) } })),
                { { "tooManyResults", "true" } }) },
        // Below 1311 the collection is a dropped text. "home" is not the home page.
        { 1300, "home", newSubOffers, ServerMessage(),
            page("home", "{}",
                table(with(with(look, olderKeys), { { "collection", "0" },
                                                      { "subOffers", table({ { "1", table(with(disabledSub, olderSubKeys)) },
                                                                         { "2", table(with(timedSub, olderSubKeys)) } }) } }))) },
        // Below 1300 the reasons are texts: the reason id stays 0.
        { 1299, "Hats", oldSubOffers, ServerMessage(),
            page("Hats", "{}",
                table(with(with(look, olderKeys),
                    { { "collection", "0" },
                        { "subOffers", table({ { "1", table(with(with({ { "reasonIdDisable", "0" } }, disabledSub), olderSubKeys)) } }) } }))) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.page);
        session(c.version);
        feed(ServerMessage().u8(0xFC).raw(pageHeader(c.page, c.version)).u16(1).raw(productOffer(c.version, c.subOffers)).raw(c.pageTail).raw(after()));
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{ c.expected, AFTER }));
    }
}

TEST_F(StoreMessages, PagesBelow1291CarryTextsAndIcons)
{
    // With highlights a timed offer has its end and base price, a disabled one its reason.
    const ServerMessage offers = ServerMessage()
                                     .u16(2)
                                     .u32(5).string("Potion").string("heals").u32(30).u8(2).u32(77).u32(40).u8(1).string("sold out")
                                     .u8(2).string("a.png").string("b.png")
                                     .u16(1).string("Big").string("very").u8(1).string("c.png").string("Potion")
                                     .u32(6).string("Rune").string("hurts").u32(10).u8(0).u8(0).u8(0).u16(0);
    // The first offer has state 2, so its end 77 and base price 40 follow, then disabled 1 and
    // "sold out". Of its two icons the last is kept, b.png. The second offer has state 0 and is
    // not disabled, so it has neither time nor reason bytes, and no reasonIdDisable key. At this
    // version no closing byte follows "Search", yet the event still has tooManyResults=false.
    session(1098, { { HIGHLIGHTS, true } });
    feed(ServerMessage().u8(0xFC).string("Search").raw(offers).raw(after()));
    EXPECT_EQ(takeEvents(),
        (std::vector<std::string>{ "onParseStoreCreateProducts({categoryName=Search,disableReasons={},menuFilter={},offers={1={basePrice=40,"
                                   "collection=0,description=heals,disabled=true,icon=b.png,id=5,name=Potion,popularityScore=0,price=30,"
                                   "productsCapacity=0,reasonIdDisable=sold out,state=2,stateNewUntil=77,subOffers={1={coinType=0,count=0,"
                                   "description=very,disabled=false,icons={1=c.png},id=0,name=Big,parent=Potion,price=0,state=0}},"
                                   "tryOnType=0,type=0},2={basePrice=0,collection=0,description=hurts,disabled=false,icon=,id=6,name=Rune,"
                                   "popularityScore=0,price=10,productsCapacity=0,state=0,stateNewUntil=0,subOffers={},tryOnType=0,"
                                   "type=0}},redirectId=0,tooManyResults=false})",
            AFTER }));

    // Without highlights neither the time nor the reason is in the message; "Home" is an
    // ordinary page at this version.
    session(1098, { { HIGHLIGHTS, false } });
    // State 2 is followed directly by the disabled flag, then by an empty icon list and an empty
    // sub-offer list. stateNewUntil and basePrice stay 0, and reasonIdDisable is there but empty
    // because the offer is disabled.
    feed(ServerMessage()
             .u8(0xFC).string("Home").u16(1)
             .u32(5).string("Potion").string("").u32(30).u8(2).u8(1).u8(0).u16(0)
             .raw(after()));
    EXPECT_EQ(takeEvents(),
        (std::vector<std::string>{ "onParseStoreCreateProducts({categoryName=Home,disableReasons={},menuFilter={},offers={1={basePrice=0,"
                                   "collection=0,description=,disabled=true,icon=,id=5,name=Potion,popularityScore=0,price=30,"
                                   "productsCapacity=0,reasonIdDisable=,state=2,stateNewUntil=0,subOffers={},tryOnType=0,type=0}},"
                                   "redirectId=0})",
            AFTER }));
}

TEST_F(StoreMessages, HistoryEntriesOfEachVersion)
{
    struct Case
    {
        uint16_t version;
        ServerMessage message;
        std::string event;
    };
    // An entry shows time, type, amount, coin type and text; the amount is signed, so 0xFFFFFFFF
    // is -1. The coin type is only in the 1310 message, and the older forms show 1. There the 9s
    // around each entry are read and dropped; with two entries, a missed byte would break the
    // second. The 1096 form starts with three bytes that are not passed on, so the page numbers
    // show as 0 0.
    const Case cases[] = {
        { 1096, ServerMessage().u8(0xFD).u16(1).u8(2).u8(1).u32(1000).u8(0).u32(0xFFFFFFFF).string("bought"),
            "onParseStoreGetHistory(0 0 {1={1=1000,2=0,3=-1,4=1,5=bought}})" },
        { 1098, ServerMessage().u8(0xFD).u32(2).u32(5).u8(1).u32(1000).u8(3).u32(25).string("gift"),
            "onParseStoreGetHistory(2 5 {1={1=1000,2=3,3=25,4=1,5=gift}})" },
        { 1310, ServerMessage().u8(0xFD).u32(1).u32(1).u8(2).u32(9).u32(1000).u8(3).u32(0xFFFFFFFF).u8(4).string("a").u8(9)
                    .u32(9).u32(2000).u8(0).u32(5).u8(0).string("b").u8(9),
            "onParseStoreGetHistory(1 1 {1={1=1000,2=3,3=-1,4=4,5=a},2={1=2000,2=0,3=5,4=0,5=b}})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        session(c.version);
        feed(ServerMessage().raw(c.message).raw(after()));
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{ c.event, AFTER }));
    }
}

TEST_F(StoreMessages, PurchaseStatusCarriesTheCoinsUpTo1290)
{
    session(1290);
    // The coins come after the text in the message, but their event is fired first, so scripts
    // already know the new balance when the purchase status arrives.
    feed(ServerMessage().u8(0xFE).u8(0).string("thanks").u32(10).u32(20).raw(after()));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onParseStoreGetCoin(10 20)", "onParseStoreGetPurchaseStatus(thanks)", AFTER }));

    session(1291);
    feed(ServerMessage().u8(0xFE).u8(0).string("thanks").raw(after()));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onParseStoreGetPurchaseStatus(thanks)", AFTER }));
}

TEST_F(StoreMessages, MalformedMessagesFireNothing)
{
    struct Case
    {
        uint16_t version;
        ServerMessage message;
    };
    // The messages are otherwise well formed, so only the bad count or the missing bytes can stop
    // them. In the 1290 purchase the text and the first coin amount are complete, yet not even the
    // status event may fire without the second amount.
    const Case cases[] = {
        // Counts beyond the data.
        { 1310, ServerMessage().u8(0xFB).u16(60000).raw(category("A", "")) },
        { 1310, ServerMessage().u8(0xFC).raw(pageHeader("Hats", 1310)).u16(40000).raw(productOffer(1310, ServerMessage().u8(0))) },
        { 1310, ServerMessage().u8(0xFC).raw(pageHeader("Hats", 1310)).u16(1).raw(productOffer(1310, ServerMessage().u8(200))) },
        { 1310, ServerMessage().u8(0xFD).u32(1).u32(1).u8(255).u32(9) },
        { 1098, ServerMessage().u8(0xFC).string("Hats").u16(1).u32(5).string("Potion").string("").u32(30).u8(0).u8(0).u8(250) },
        // A skipped block longer than the message.
        { 1310, ServerMessage().u8(0xFC).string("Hats").u32(0).u8(0).u8(0).u16(500).u8(1) },
        // Texts cut off.
        { 1310, ServerMessage().u8(0xE0).u8(1).u16(20).raw("short") },
        { 1310, ServerMessage().u8(0xFE).u8(0).u16(9).raw("thank") },
        // The last field missing.
        { 1310, ServerMessage().u8(0xFC).raw(pageHeader("Search", 1310)).u16(0) },
        { 1290, ServerMessage().u8(0xFE).u8(0).string("thanks").u32(10) },
        { 1310, ServerMessage().u8(0xF2).u8(1).u16(0).u32(1).u32(2).u32(3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " opcode " << int(static_cast<uint8_t>(c.message.data()[0])));
        // The last case needs this feature: with it 0xF2 has four amounts, and only three are in
        // the message.
        session(c.version, { { FORGE_BALANCES, true } });
        // Sent without after(), whose bytes would otherwise be taken for the missing ones.
        feed(c.message);
        EXPECT_TRUE(takeEvents().empty());
    }
    // A short balance changes no balance.
    session(1310, { { FORGE_BALANCES, true } });
    // Coins are the first amount and are complete here; only the fourth amount is missing. The
    // balance must still be 0, so nothing may be stored until all amounts have been read.
    feed(ServerMessage().u8(0xDF).u8(1).u32(1).u32(2).u32(3));
    EXPECT_EQ(balance(90), 0u);
}

}
