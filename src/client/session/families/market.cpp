/*
 * Reads the market's three messages into records and passes them to the scripts. The readers take
 * the fields in wire order, choosing widths and optional fields by client version, and fire
 * nothing themselves. Enter and browse records go through an apply step that shapes the Lua
 * arguments, while the detail tuple goes to its event as read. A tier byte is present only for
 * item types that g_things lists as classified, so finding the next field depends on the loaded
 * item types agreeing with the server's.
 */
#include "client/session/families/market.h"

#include <algorithm>
#include <ctime>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/families/familyrows.h"
#include "client/session/game.h"
#include "client/world/model/localplayer.h"

namespace {

using family::checkedCount;

// Browse requests whose offers name their item and do not name their player.
constexpr uint16_t REQUEST_OWN_OFFERS = 1;
// History entries end at the price: neither a state byte nor a player name follows.
constexpr uint16_t REQUEST_OWN_HISTORY = 2;
// The 16-bit forms of the two requests above; a one-byte request type cannot hold them.
constexpr uint16_t REQUEST_OLD_OWN_HISTORY = 65534;
constexpr uint16_t REQUEST_OLD_OWN_OFFERS = 65535;
// From client version 1281 a browse of one item gives this type, then the item.
constexpr uint8_t REQUEST_ITEM = 3;

// Smallest bytes of an offer: time, counter, amount, a 32-bit price.
constexpr int MIN_OFFER_BYTES = 12;
// A 32-bit value and three prices at their narrow width: 4 + 3 * 4 = 16. With 64-bit prices an
// entry takes 28, so this stays a lower bound.
constexpr int MIN_STATISTICS_BYTES = 16;
constexpr int SECONDS_PER_DAY = 86400;

// Tiered item types carry a tier byte after their id from client version 1281.
uint8_t readTier(InputMessage& msg, const ProtocolContext& context, uint16_t itemId)
{
    // An id past the loaded item types has no classification to look up, so nothing is read and
    // the tier is 0.
    if (context.clientVersion < 1281 || itemId >= g_things.getThingTypes(ThingCategoryItem).size())
        return 0;
    const ThingType* type = g_things.rawThingType(itemId, ThingCategoryItem);
    // The byte is taken only for a classified type; reading it for another would shift every later
    // field by one.
    return type && type->getClassification() > 0 ? msg.getU8() : 0;
}

// Offers and statistics share this width. The minimum entry sizes above count on the narrow,
// 4-byte form.
uint64_t readPrice(InputMessage& msg, const ProtocolContext& context)
{
    return context.clientVersion >= 1281 ? msg.getU64() : msg.getU32();
}

// How many description texts a detail message holds. The newest threshold is tested first, so
// version 1290 passes over 1510 and 1500 and stops at 1282 with 23. The number must be exact,
// because the statistics follow the last text without a marker.
size_t descriptionCount(uint16_t version)
{
    if (version >= 1510)
        return 26;
    if (version >= 1500)
        return 25;
    if (version >= 1282)
        return 23;
    if (version >= 1270)
        return 22;
    if (version >= 1100)
        return 17;
    return 15;
}

// The start of the day before today, UTC.
uint64_t statisticsDay()
{
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    // Integer division drops the time of day: 200000 / 86400 is 2, times 86400 is 172800, less one
    // day is 86400.
    return static_cast<uint32_t>(now / SECONDS_PER_DAY * SECONDS_PER_DAY - SECONDS_PER_DAY);
}

// Reads one list behind a byte count. The day and kind that open each row are not in the message;
// the caller supplies them so the scripts can tell the lists apart.
std::vector<std::vector<uint64_t>> readStatistics(InputMessage& msg, const ProtocolContext& context, uint64_t kind, uint64_t day)
{
    const uint8_t count = msg.getU8();
    std::vector<std::vector<uint64_t>> entries;
    entries.reserve(checkedCount(msg, count, MIN_STATISTICS_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        const uint64_t first = msg.getU32();
        const uint64_t second = readPrice(msg, context);
        const uint64_t third = readPrice(msg, context);
        const uint64_t fourth = readPrice(msg, context);
        entries.push_back({ day, kind, first, second, third, fourth });
    }
    return entries;
}

// The request decides the layout. Own offers carry item, optional tier and a closing state byte;
// own history is the same without the state; an item browse leaves out the item and closes with
// the player's name.
MarketOffer readOffer(InputMessage& msg, const ProtocolContext& context, uint8_t action, uint16_t request)
{
    MarketOffer offer;
    offer.action = action;
    offer.request = request;
    offer.time = msg.getU32();
    offer.counter = msg.getU16();
    const bool ownOffers = request == REQUEST_OWN_OFFERS || request == REQUEST_OLD_OWN_OFFERS;
    const bool ownHistory = request == REQUEST_OWN_HISTORY || request == REQUEST_OLD_OWN_HISTORY;
    if (ownOffers || ownHistory) {
        offer.itemId = msg.getU16();
        offer.tier = readTier(msg, context, offer.itemId);
    } else {
        // For an item browse the request is the item id itself.
        offer.itemId = request;
    }
    offer.amount = msg.getU16();
    offer.price = readPrice(msg, context);
    if (ownOffers)
        offer.state = msg.getU8();
    else if (!ownHistory)
        offer.playerName = msg.getString();
    return offer;
}

void applyEnter(ProtocolGame&, MarketEnter&& enter, const MessageRow& row)
{
    // No balance marks the layout from 1281 on: the scripts still get four arguments, with -1 for
    // balance and vocation.
    if (!enter.balance) {
        gameevents::callGameEvent(row.event, enter.items, enter.offerCount, -1, -1);
        return;
    }
    uint8_t vocation = enter.vocation.value_or(0);
    // From 950 up to 1280 the balance comes without a vocation, so the local player's is used, or
    // 0 when there is no player.
    if (!enter.vocation) {
        if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
            vocation = player->getVocation();
    }
    gameevents::callGameEvent(row.event, enter.items, enter.offerCount, *enter.balance, vocation);
}

void applyBrowse(ProtocolGame&, MarketBrowse&& browse, const MessageRow& row)
{
    std::vector<std::vector<uint64_t>> offers;
    std::vector<std::string> names;
    offers.reserve(browse.offers.size());
    names.reserve(browse.offers.size());
    for (const MarketOffer& o : browse.offers) {
        gameevents::callGameEvent("onMarketReadOffer", o.action, o.amount, o.counter, o.itemId, o.playerName, o.price, o.state, o.time,
            o.request, o.tier);
        // These rows hold numbers only, so the names travel in a second list; both are filled in
        // step, and row i belongs to name i.
        offers.push_back({ o.action, o.amount, o.counter, o.itemId, o.price, o.state, o.time, o.request, o.tier });
        names.push_back(o.playerName);
    }
    gameevents::callGameEvent(row.event, offers, names);
}

}

MarketEnter readMarketEnter(InputMessage& msg, const ProtocolContext& context)
{
    MarketEnter enter;
    const bool tiers = context.clientVersion >= 1281;
    if (!tiers) {
        enter.balance = context.clientVersion >= 981 ? msg.getU64() : msg.getU32();
        if (context.clientVersion < 950)
            enter.vocation = msg.getU8();
    }
    enter.offerCount = msg.getU8();
    const uint16_t count = msg.getU16();
    // Four bytes are an id and a count. The tier is left out of the minimum because unclassified
    // items have none.
    enter.items.reserve(checkedCount(msg, count, 4));
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t itemId = msg.getU16();
        if (tiers) {
            const uint8_t tier = readTier(msg, context, itemId);
            enter.items.push_back({ itemId, tier, msg.getU16() });
        } else {
            enter.items.push_back({ itemId, msg.getU16() });
        }
    }
    return enter;
}

MarketDetail readMarketDetail(InputMessage& msg, const ProtocolContext& context)
{
    MarketDetail detail;
    const uint16_t itemId = msg.getU16();
    // The tier is the tuple's last element but the second field on the wire, so the elements are
    // filled out of order.
    std::get<0>(detail) = itemId;
    std::get<4>(detail) = readTier(msg, context, itemId);

    // Without the sixteenth attribute the texts run on from the seventeenth: the count stays.
    const bool sixteenth = context.has(GameFeature::MarketDescriptionSixteen);
    const size_t count = descriptionCount(context.clientVersion);
    auto& descriptions = std::get<1>(detail);
    int32_t attribute = 0;
    for (size_t i = 0; i < count; ++i) {
        // Attributes count from 1. With 17 texts and no sixteenth attribute, the sixteenth text
        // gets 17 and the last one 18.
        ++attribute;
        if (attribute == 16 && !sixteenth)
            ++attribute;
        // An empty text is still read to reach the next one, but leaves no entry in the map.
        std::string text = msg.getString();
        if (!text.empty())
            descriptions.emplace(attribute, std::move(text));
    }

    // Taken once for both lists, so that midnight passing between them cannot give them different
    // days.
    const uint64_t day = statisticsDay();
    std::get<2>(detail) = readStatistics(msg, context, 0, day);
    std::get<3>(detail) = readStatistics(msg, context, 1, day);
    return detail;
}

MarketBrowse readMarketBrowse(InputMessage& msg, const ProtocolContext& context)
{
    uint16_t request = 0;
    if (context.clientVersion < 1281) {
        request = msg.getU16();
    } else {
        request = msg.getU8();
        // The type is replaced by the item id behind it, which gives readOffer the same form as
        // below 1281. The item's tier byte is read only to reach the offers.
        if (request == REQUEST_ITEM) {
            request = msg.getU16();
            readTier(msg, context, request);
        }
    }

    MarketBrowse browse;
    // Two lists follow each other, action 0 and then action 1, each with its own count; both are
    // appended to one vector.
    for (uint8_t action = 0; action < 2; ++action) {
        const uint32_t count = msg.getU32();
        browse.offers.reserve(browse.offers.size() + checkedCount(msg, count, MIN_OFFER_BYTES));
        for (uint32_t i = 0; i < count; ++i)
            browse.offers.push_back(readOffer(msg, context, action, request));
    }
    return browse;
}

MessageRows marketMessageRows()
{
    // The returned span points into this table, so it must be static to outlive the call.
    static const MessageRow rows[] = {
        rows::apply<readMarketEnter, applyEnter>(ServerOpcode::MarketEnter, "onMarketEnter"),
        rows::event<readMarketDetail>(ServerOpcode::MarketDetail, "onMarketDetail"),
        rows::apply<readMarketBrowse, applyBrowse>(ServerOpcode::MarketBrowse, "onMarketBrowse"),
    };
    return rows;
}
