/*
 * Decodes the in-game store's messages into plain values and passes them to the scripts, with coin
 * balances going to the local player as resources. The table at the end pairs an opcode with a
 * reader and an event name or apply function. Offer pages have two layouts, split at client
 * version 1291: readOldPage handles the earlier one, and readPage the later one with its separate
 * home page. Both fill the same StoreData, and setOldOfferKeys evens out which keys the scripts
 * see. Fields the client has no use for are still read, because the next field is found only by
 * consuming the one before it.
 */
#include "client/session/families/store.h"

#include "client/session/families/familyrows.h"
#include "client/session/game.h"
#include "client/world/model/localplayer.h"
#include "framework/core/exception.h"

namespace {

using family::checkedCount;

// The store's coin balances are the local player's resources of these types.
constexpr uint8_t COINS = 90;
// setBalances casts these numbers straight to Lmc::ResourceTypes_t, so they have to agree with
// that enum.
constexpr uint8_t TRANSFERABLE_COINS = 91;
constexpr uint8_t TOURNAMENT_COINS = 92;
constexpr uint8_t FORGE_COINS = 93;

// An offer state whose message carries an end time and a base price.
constexpr uint8_t STATE_TIMED = 2;

// Smallest bytes of one entry of each list, for checking a count before it sizes anything.
constexpr int MIN_STRING_BYTES = 2;
// Counts the fixed fields, an empty name, no disable reason and no look data: 17 bytes up to the
// type and 12 after it. A minimum set too high would reject valid pages, so adjust these constants
// together with their readers.
constexpr int MIN_HOME_OFFER_BYTES = 29;
// An empty name (2), sub-offer count (1), type (1), try-on type (1), collection or empty text (2),
// popularity (2), time (4), configurable flag (1) and product count (2).
constexpr int MIN_OFFER_BYTES = 16;
// Id and price (8), two empty texts (4), state and disabled flag (2), icon count (1) and sub-offer
// count (2).
constexpr int MIN_OLD_OFFER_BYTES = 17;
// Id (4), count (2), price (4), coin type, disabled flag and state (1 each); the reasons and the
// timed fields are extra.
constexpr int MIN_SUB_OFFER_BYTES = 13;
// Three empty texts (6) and an icon count (1).
constexpr int MIN_OLD_SUB_OFFER_BYTES = 7;
constexpr int MIN_BANNER_BYTES = 9;
// An empty text (2), one byte and a 16-bit value, as skipped in readOffer.
constexpr int MIN_PRODUCT_BYTES = 5;

// Callers pass `msg.getU8()` or `msg.getU16()` as the count. An argument is evaluated before the
// function body runs, so the count is consumed before the first string.
std::vector<std::string> readStrings(InputMessage& msg, size_t count)
{
    std::vector<std::string> strings;
    strings.reserve(checkedCount(msg, count, MIN_STRING_BYTES));
    for (size_t i = 0; i < count; ++i)
        strings.push_back(msg.getString());
    return strings;
}

// Reinterprets the four bytes as signed: 0xFFFFFFFF becomes -1. Amounts that can be negative, such
// as those in the history, depend on this.
int32_t getI32(InputMessage& msg) { return static_cast<int32_t>(msg.getU32()); }

// The name must match exactly, including case. The answer selects both the page layout and the
// event that is fired.
bool isHomePage(const std::string& name, const ProtocolContext& context) { return context.clientVersion >= 1291 && name == "Home"; }

// The sub-offers of a page from client version 1291.
StoreSubOffer readSubOffer(InputMessage& msg, const ProtocolContext& context)
{
    StoreSubOffer sub;
    sub.id = getI32(msg);
    sub.count = msg.getU16();
    sub.price = getI32(msg);
    sub.coinType = msg.getU8();
    // Only the value 1 counts as disabled, and only then does the list of reasons follow.
    sub.disabled = msg.getU8() == 1;
    if (sub.disabled) {
        // All reasons have to be consumed, but one is kept: ids 4 and 9 leave 9. Below 1300 the
        // reasons are texts, so the id stays 0.
        const uint8_t reasons = msg.getU8();
        uint16_t reason = 0;
        for (uint8_t i = 0; i < reasons; ++i) {
            // Older servers send the reason's text; the scripts have no use for it.
            if (context.clientVersion >= 1300)
                reason = msg.getU16();
            else
                msg.getString();
        }
        sub.disabledReason = 0;
        sub.reasonIdDisable = reason;
    }
    sub.state = msg.getU8();
    // The timed state adds 8 bytes that other states do not have.
    if (sub.state == STATE_TIMED) {
        sub.validUntil = getI32(msg);
        sub.basePrice = getI32(msg);
    }
    // For 1291 to 1309 the scripts still get the text keys of the older sub-offers, which this
    // message does not carry, so they are filled with empty values.
    if (context.clientVersion < 1310) {
        sub.name = "";
        sub.description = "";
        sub.icons = std::vector<std::string>{};
        sub.parent = "";
    }
    return sub;
}

// The type byte decides how many bytes follow: 2 for a mount or item, 6 for an outfit with
// colours, 9 for the male and female pair. An unknown type reads nothing more, so the caller goes
// on with the very next byte.
void readOfferLook(InputMessage& msg, StoreOffer& offer)
{
    offer.type = msg.getU8();
    // Shared by types 2 and 4, which both end with the four colours in this order.
    const auto readColours = [&] {
        offer.outfitHead = msg.getU8();
        offer.outfitBody = msg.getU8();
        offer.outfitLegs = msg.getU8();
        offer.outfitFeet = msg.getU8();
    };
    switch (offer.type) {
        case 0:
            offer.icon = msg.getString();
            break;
        case 1:
            offer.mountId = msg.getU16();
            break;
        case 2:
            offer.outfitId = msg.getU16();
            readColours();
            break;
        case 3:
            offer.itemId = msg.getU16();
            break;
        case 4:
            offer.sex = msg.getU8();
            offer.maleOutfitId = msg.getU16();
            offer.femaleOutfitId = msg.getU16();
            readColours();
            break;
        default:
            break;
    }
}

// Keys the scripts get below client version 1310 whether the message carries them or not.
void setOldOfferKeys(StoreOffer& offer, const ProtocolContext& context)
{
    // From 1310 `configurable` is the one key that is filled in; the others stay absent unless the
    // reader set them.
    if (context.clientVersion >= 1310) {
        offer.configurable = offer.configurable.value_or(false);
        return;
    }
    // Below 1310 `configurable` is withheld from the scripts even where readOffer has read it.
    offer.configurable.reset();
    // value_or keeps what the message brought and fills only the gaps. An offer read by readOffer
    // has no id or price of its own, for instance, so it gets 0 for both.
    offer.description = offer.description.value_or("");
    offer.id = offer.id.value_or(0);
    offer.price = offer.price.value_or(0);
    offer.state = offer.state.value_or(0);
    offer.basePrice = offer.basePrice.value_or(0);
    offer.disabled = offer.disabled.value_or(false);
    // The reason key exists only for a disabled offer, as an empty text if no reason was sent.
    // Reading `*offer.disabled` relies on the line above having set it.
    if (!*offer.disabled)
        offer.reasonIdDisable.reset();
    else
        offer.reasonIdDisable = offer.reasonIdDisable.value_or("");
}

StoreOffer readOffer(InputMessage& msg, const ProtocolContext& context)
{
    StoreOffer offer;
    offer.name = msg.getString();
    const uint8_t subOffers = msg.getU8();
    offer.subOffers.reserve(checkedCount(msg, subOffers, MIN_SUB_OFFER_BYTES));
    for (uint8_t i = 0; i < subOffers; ++i)
        offer.subOffers.push_back(readSubOffer(msg, context));
    readOfferLook(msg, offer);
    offer.tryOnType = msg.getU8();
    // Versions below 1311 send a text in this place; it is consumed and dropped.
    if (context.clientVersion >= 1311)
        offer.collection = msg.getU16();
    else
        msg.getString();
    offer.popularityScore = msg.getU16();
    offer.stateNewUntil = getI32(msg);
    offer.configurable = msg.getU8() == 1;
    offer.productsCapacity = msg.getU16();
    // Nothing is reserved here, but the check makes an impossible product count fail before the
    // loop starts.
    checkedCount(msg, offer.productsCapacity, MIN_PRODUCT_BYTES);
    // The products are read only to get past them; the offer keeps just their number.
    for (uint16_t i = 0; i < offer.productsCapacity; ++i) {
        msg.getString();
        msg.getU8();
        msg.getU16();
    }
    // Comes last because it fills whatever the fields above left unset.
    setOldOfferKeys(offer, context);
    return offer;
}

StoreHomeOffer readHomeOffer(InputMessage& msg, const ProtocolContext& context)
{
    StoreHomeOffer offer;
    offer.name = msg.getString();
    offer.unknownByte = msg.getU8();
    offer.id = getI32(msg);
    offer.unknownU16 = msg.getU16();
    offer.price = getI32(msg);
    offer.coinType = msg.getU8();
    // The extra fields exist only when this flag is 1. From 1300 the reason is a 16-bit number
    // that is kept; before, it is a text that is dropped.
    if (msg.getU8() == 1) {
        msg.getU8();
        if (context.clientVersion >= 1300)
            offer.disabledReasonIndex = msg.getU16();
        else
            msg.getString();
    }
    offer.unknownByte2 = msg.getU8();
    offer.type = msg.getU8();
    // Works like readOfferLook but fills the home offer's own fields, with the colours in a nested
    // outfit. A type not listed here adds no bytes.
    switch (offer.type) {
        case 0:
            offer.icon = msg.getString();
            break;
        case 1:
            offer.mountClientId = msg.getU16();
            break;
        case 2: {
            offer.sexId = msg.getU16();
            StoreOfferOutfit outfit;
            outfit.lookHead = msg.getU8();
            outfit.lookBody = msg.getU8();
            outfit.lookLegs = msg.getU8();
            outfit.lookFeet = msg.getU8();
            offer.outfit = outfit;
            break;
        }
        case 3:
            offer.itemType = msg.getU16();
            break;
        default:
            break;
    }
    offer.tryOnType = msg.getU8();
    offer.collection = msg.getU16();
    offer.popularityScore = msg.getU16();
    offer.stateNewUntil = getI32(msg);
    offer.userConfiguration = msg.getU8();
    // Only the number is read here; no product entries follow it, and the next home offer or the
    // banner count comes directly after.
    offer.productsCapacity = msg.getU16();
    return offer;
}

StoreBanner readBanner(InputMessage& msg)
{
    StoreBanner banner;
    banner.image = msg.getString();
    banner.bannerType = msg.getU8();
    banner.offerId = getI32(msg);
    banner.unknownByte1 = msg.getU8();
    banner.unknownByte2 = msg.getU8();
    return banner;
}

// A page below client version 1291: offers with their texts, sub-offers with texts and icons.
void readOldPage(InputMessage& msg, const ProtocolContext& context, StoreData& data)
{
    const bool highlights = context.has(GameFeature::IngameStoreHighlights);
    const uint16_t count = msg.getU16();
    auto& offers = data.offers.offers;
    offers.reserve(checkedCount(msg, count, MIN_OLD_OFFER_BYTES));
    for (uint16_t i = 0; i < count; ++i) {
        StoreOffer offer;
        offer.id = getI32(msg);
        offer.name = msg.getString();
        offer.description = msg.getString();
        offer.price = getI32(msg);
        offer.state = msg.getU8();
        // The end time and base price are sent only when all three conditions hold. Reading them
        // in any other case would take the disabled flag and the texts after it for numbers.
        if (*offer.state == STATE_TIMED && highlights && context.clientVersion >= 1097) {
            offer.stateNewUntil = getI32(msg);
            offer.basePrice = getI32(msg);
        }
        offer.disabled = msg.getU8() == 1;
        // The reason text is present only for a disabled offer, and only with the highlights
        // feature.
        if (highlights && *offer.disabled)
            offer.reasonIdDisable = msg.getString();
        // All icon names are read, but the offer keeps the last one: "a", "b", "c" give "c", and
        // an empty list gives an empty name.
        const std::vector<std::string> icons = readStrings(msg, msg.getU8());
        offer.icon = icons.empty() ? std::string() : icons.back();

        const uint16_t subOffers = msg.getU16();
        offer.subOffers.reserve(checkedCount(msg, subOffers, MIN_OLD_SUB_OFFER_BYTES));
        for (uint16_t j = 0; j < subOffers; ++j) {
            StoreSubOffer sub;
            sub.name = msg.getString();
            sub.description = msg.getString();
            sub.icons = readStrings(msg, msg.getU8());
            sub.parent = msg.getString();
            offer.subOffers.push_back(std::move(sub));
        }
        // Runs after the offer's own fields are read, so it adds only missing keys, such as a base
        // price of 0 for an offer that is not timed.
        setOldOfferKeys(offer, context);
        offers.push_back(std::move(offer));
    }
}

// Expects data.offers.home to be set already, since it decides how the entries after the common
// header are read.
void readPage(InputMessage& msg, const ProtocolContext& context, StoreData& data)
{
    data.redirectId = getI32(msg);
    msg.getU8();
    data.menuFilter = readStrings(msg, msg.getU8());
    // This number is a length in bytes, not a count of entries. It is checked first so that the
    // skip cannot run past the end of the message.
    const uint16_t skipped = msg.getU16();
    msg.checkRead(skipped);
    msg.skipBytes(skipped);
    if (context.clientVersion >= 1310)
        data.disableReasons = readStrings(msg, msg.getU16());

    const uint16_t count = msg.getU16();
    if (data.offers.home) {
        data.offers.homeOffers.reserve(checkedCount(msg, count, MIN_HOME_OFFER_BYTES));
        for (uint16_t i = 0; i < count; ++i)
            data.offers.homeOffers.push_back(readHomeOffer(msg, context));
        const uint8_t banners = msg.getU8();
        // emplace() creates the list even for a count of 0, so a home page has a banner list that
        // may be empty, while on other pages it is never created.
        data.banners.emplace().reserve(checkedCount(msg, banners, MIN_BANNER_BYTES));
        for (uint8_t i = 0; i < banners; ++i)
            data.banners->push_back(readBanner(msg));
        data.bannerDelay = msg.getU8();
        // A home page ends with the banner delay; the other kind of offers and the search flag
        // below are not part of it.
        return;
    }
    data.offers.offers.reserve(checkedCount(msg, count, MIN_OFFER_BYTES));
    for (uint16_t i = 0; i < count; ++i)
        data.offers.offers.push_back(readOffer(msg, context));
    // Only the page named "Search" ends with this extra byte.
    if (data.categoryName == "Search")
        data.tooManyResults = msg.getU8() == 1;
}

void setBalances(const StoreBalances& balances)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // Without a local player there is nowhere to keep the balances, so they are dropped.
    if (!player)
        return;
    for (const auto& [type, value] : balances.balances)
        player->setResourceBalance(static_cast<Lmc::ResourceTypes_t>(type), value);
}

void applyBalances(ProtocolGame&, StoreBalances&& balances, const MessageRow&) { setBalances(balances); }

// An empty value means the message brought no amounts, and then no event is fired.
void applyCoins(ProtocolGame&, StoreCoins&& coins, const MessageRow& row)
{
    if (coins)
        rows::fire(row, *coins);
}

void applyCategories(ProtocolGame&, StoreCategories&& categories, const MessageRow& row)
{
    // The balances are stored first, so a script handling the event already sees the new amounts.
    // Above version 1100 this message has none and the call changes nothing.
    setBalances(categories.balances);
    gameevents::callGameEvent(row.event, categories.categories);
}

// The kind of page selects the event, so the row has no event name. Both events get the whole
// StoreData, whose offer list is pushed by the luavalue_push overload below.
void applyOffers(ProtocolGame&, StoreData&& data, const MessageRow&)
{
    gameevents::callGameEvent(data.offers.home ? "onParseStoreCreateHome" : "onParseStoreCreateProducts", data);
}

void applyPurchaseStatus(ProtocolGame&, StorePurchaseStatus&& status, const MessageRow& row)
{
    // When the message brought coins, their event comes before the purchase message, so scripts
    // know the new amounts by the time they show the result.
    if (status.coins)
        std::apply([](uint32_t coins, uint32_t transferable) { gameevents::callGameEvent("onParseStoreGetCoin", coins, transferable); },
            *status.coins);
    gameevents::callGameEvent(row.event, status.message);
}

std::tuple<> readIgnored(InputMessage& msg, const ProtocolContext&)
{
    // These 5 bytes are consumed so that whatever follows in the same packet is read from its
    // proper start.
    msg.getU32();
    msg.getU8();
    return {};
}

}

// Scripts get a single plain list, not a pair of lists with a flag: the home offers on a home
// page, the normal offers otherwise.
int luavalue_push(const StoreOfferList& list)
{
    if (list.home)
        return luavalue_push(list.homeOffers);
    return luavalue_push(list.offers);
}

StoreBalances readStoreBalances(InputMessage& msg, const ProtocolContext& context)
{
    StoreBalances balances;
    // A first byte of 0 means no amounts follow. The list stays empty, so setBalances leaves the
    // player's resources as they are.
    if (msg.getU8() == 0)
        return balances;
    balances.balances.emplace_back(COINS, msg.getU32());
    balances.balances.emplace_back(TRANSFERABLE_COINS, msg.getU32());
    // The optional amounts come in this order. Without them the message is 9 bytes long, and each
    // one adds 4.
    if (context.clientVersion >= 1281)
        balances.balances.emplace_back(TOURNAMENT_COINS, msg.getU32());
    if (context.has(GameFeature::ForgeBalances))
        balances.balances.emplace_back(FORGE_COINS, msg.getU32());
    return balances;
}

StoreCoins readStoreCoinBalance(InputMessage& msg, const ProtocolContext& context)
{
    // Below 1291 the message is a single byte with no amounts, so nothing is fired.
    if (context.clientVersion < 1291) {
        msg.getU8();
        return std::nullopt;
    }
    // A 0 here likewise means that no amounts follow. Otherwise only the two coin amounts are
    // kept, and the values around them are read past.
    if (msg.getU8() == 0)
        return std::nullopt;
    msg.getU16();
    const uint32_t coins = msg.getU32();
    const uint32_t transferable = msg.getU32();
    msg.getU32();
    if (context.has(GameFeature::ForgeBalances))
        msg.getU32();
    return std::tuple{ coins, transferable };
}

StoreError readStoreError(InputMessage& msg, const ProtocolContext&)
{
    // The type is sent before the text but comes second in the result, hence the local.
    const uint8_t type = msg.getU8();
    return { msg.getString(), type };
}

StoreOfferDescription readStoreOfferDescription(InputMessage& msg, const ProtocolContext&)
{
    const uint32_t id = msg.getU32();
    return { id, msg.getString() };
}

StoreCategories readStoreCategories(InputMessage& msg, const ProtocolContext& context)
{
    StoreCategories result;
    // Up to version 1100 the balances stand at the head of this message, in the same form as in
    // the balance message.
    if (context.clientVersion <= 1100)
        result.balances = readStoreBalances(msg, context);

    const bool highlights = context.has(GameFeature::IngameStoreHighlights);
    const bool oldForm = context.clientVersion <= 1290;
    const uint16_t count = msg.getU16();
    std::vector<StoreCategory> read;
    // The base of 5 bytes is two empty texts and an icon count. The old form adds a third text and
    // the highlights feature a state byte, which makes 8 with both.
    read.reserve(checkedCount(msg, count, 2 * MIN_STRING_BYTES + 1 + (oldForm ? MIN_STRING_BYTES : 0) + (highlights ? 1 : 0)));
    for (uint16_t i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg.getString();
        if (oldForm)
            msg.getString();
        if (highlights)
            category.state = msg.getU8();
        category.icons = readStrings(msg, msg.getU8());
        std::string parent = msg.getString();
        // An empty parent name is left unset, and that is what marks a category as top-level
        // below.
        if (!parent.empty())
            category.parent = std::move(parent);
        read.push_back(std::move(category));
    }
    if (context.clientVersion >= 1332)
        msg.getU16();

    // Two levels: each top-level category with its children, then the children on their own.
    for (const StoreCategory& top : read) {
        if (top.parent)
            continue;
        StoreCategory entry = top;
        // Children are matched by their parent's name, so they may be sent before or after it. A
        // category is listed only if its parent is a top-level one.
        for (const StoreCategory& child : read) {
            if (child.parent == top.name)
                entry.subCategories.push_back(child);
        }
        // The children are copied before `entry` is moved away. With A holding x and y, and B
        // holding none, the result is A (with x, y), x, y, B.
        std::vector<StoreCategory> children = entry.subCategories;
        result.categories.push_back(std::move(entry));
        for (StoreCategory& child : children)
            result.categories.push_back(std::move(child));
    }
    return result;
}

StoreData readStoreOffers(InputMessage& msg, const ProtocolContext& context)
{
    StoreData data;
    data.categoryName = msg.getString();
    if (context.clientVersion < 1291) {
        readOldPage(msg, context, data);
    } else {
        // Has to be set before readPage, which branches on it.
        data.offers.home = isHomePage(data.categoryName, context);
        readPage(msg, context, data);
    }
    // Below 1291 the message has no such flag, so a search page gets false here and the scripts
    // still find the key.
    if (data.categoryName == "Search" && !data.tooManyResults)
        data.tooManyResults = false;
    return data;
}

StoreHistory readStoreHistory(InputMessage& msg, const ProtocolContext& context)
{
    StoreHistory history;
    // Versions below 1097 send 3 bytes in this place; they are dropped, and the first two results
    // stay 0.
    if (context.clientVersion >= 1097) {
        std::get<0>(history) = msg.getU32();
        std::get<1>(history) = msg.getU32();
    } else {
        msg.getU16();
        msg.getU8();
    }
    const bool newForm = context.clientVersion >= 1291;
    const uint8_t count = msg.getU8();
    auto& entries = std::get<2>(history);
    // An old entry is at least 11 bytes: time (4), a byte, amount (4) and an empty text (2). The
    // new form adds a leading 4-byte value, a second byte and a trailing byte, which makes 17.
    entries.reserve(checkedCount(msg, count, newForm ? 17 : 11));
    for (uint8_t i = 0; i < count; ++i) {
        if (newForm)
            msg.getU32();
        const uint32_t time = msg.getU32();
        const uint8_t first = msg.getU8();
        const int32_t amount = getI32(msg);
        // The old form does not send this byte, so the scripts get 1 in its place.
        const uint8_t second = newForm ? msg.getU8() : 1;
        std::string description = msg.getString();
        if (newForm)
            msg.getU8();
        entries.emplace_back(time, first, amount, second, std::move(description));
    }
    return history;
}

StorePurchaseStatus readStorePurchaseStatus(InputMessage& msg, const ProtocolContext& context)
{
    StorePurchaseStatus status;
    msg.getU8();
    status.message = msg.getString();
    // Up to 1290 the new balances follow the message text. From 1291 `coins` stays unset, and
    // applyPurchaseStatus fires only the purchase event.
    if (context.clientVersion <= 1290) {
        const uint32_t coins = msg.getU32();
        status.coins = std::tuple{ coins, msg.getU32() };
    }
    return status;
}

MessageRows storeMessageRows()
{
    // Static because the returned view must stay valid after the call. The balance and offers rows
    // name no event: the first only updates the player, and the second picks its event from the
    // page.
    static const MessageRow rows[] = {
        rows::apply<readStoreBalances, applyBalances>(ServerOpcode::StoreResourceBalance),
        rows::event<readStoreError>(ServerOpcode::StoreError, "onParseStoreError"),
        rows::discard<readIgnored>(ServerOpcode::StoreIgnored),
        rows::event<readStoreOfferDescription>(ServerOpcode::StoreOfferDescriptions, "onParseStoreOfferDescriptions"),
        rows::apply<readStoreCoinBalance, applyCoins>(ServerOpcode::StoreCoinBalance, "onParseStoreGetCoin"),
        rows::apply<readStoreCategories, applyCategories>(ServerOpcode::StoreCategories, "onParseStoreGetCategories"),
        rows::apply<readStoreOffers, applyOffers>(ServerOpcode::StoreOffers),
        rows::event<readStoreHistory>(ServerOpcode::StoreHistory, "onParseStoreGetHistory"),
        rows::apply<readStorePurchaseStatus, applyPurchaseStatus>(ServerOpcode::StorePurchaseStatus, "onParseStoreGetPurchaseStatus"),
    };
    return rows;
}
