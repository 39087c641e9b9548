#pragma once

// The in-game store's messages: coin balances (kept by the local player), the category tree, the
// store pages with their offers, the purchase history, purchase results, errors and offer
// descriptions. The scripts draw the store from the g_game.onParseStore... events.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/lua/recordfields.h"

class InputMessage;
struct ProtocolContext;

struct StoreCategory
{
    std::string name;
    uint8_t state{ 0 };
    std::vector<std::string> icons;
    // Only a category with a parent has the key.
    std::optional<std::string> parent;
    // Filled for top-level categories only.
    std::vector<StoreCategory> subCategories;
};

struct StoreSubOffer
{
    int32_t id{ 0 };
    uint16_t count{ 0 };
    int32_t price{ 0 };
    uint8_t coinType{ 0 };
    bool disabled{ false };
    // Both only when disabled; no message fills the first.
    std::optional<uint16_t> disabledReason;
    std::optional<uint16_t> reasonIdDisable;
    uint8_t state{ 0 };
    // Both only in state 2.
    std::optional<int32_t> validUntil;
    std::optional<int32_t> basePrice;
    // The four only below client version 1310.
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> icons;
    std::optional<std::string> parent;
};

struct StoreOffer
{
    std::string name;
    std::vector<StoreSubOffer> subOffers;
    // Below client version 1310 only (0, empty or false where the message lacks them).
    std::optional<std::string> description;
    std::optional<int32_t> id;
    std::optional<int32_t> price;
    std::optional<uint8_t> state;
    std::optional<int32_t> basePrice;
    std::optional<bool> disabled;
    // Below 1310 and disabled only.
    std::optional<std::string> reasonIdDisable;
    // From 1310 only.
    std::optional<bool> configurable;
    // By type: 0 icon, 1 mount, 2 outfit, 3 item, 4 outfit by sex; other types have no look.
    uint8_t type{ 0 };
    std::optional<std::string> icon;
    std::optional<uint16_t> mountId;
    std::optional<uint16_t> itemId;
    std::optional<uint16_t> outfitId;
    std::optional<uint8_t> sex;
    std::optional<uint16_t> maleOutfitId;
    std::optional<uint16_t> femaleOutfitId;
    std::optional<uint8_t> outfitHead;
    std::optional<uint8_t> outfitBody;
    std::optional<uint8_t> outfitLegs;
    std::optional<uint8_t> outfitFeet;
    uint8_t tryOnType{ 0 };
    uint16_t collection{ 0 };
    uint16_t popularityScore{ 0 };
    int32_t stateNewUntil{ 0 };
    uint16_t productsCapacity{ 0 };
};

struct StoreOfferOutfit
{
    uint8_t lookHead{ 0 };
    uint8_t lookBody{ 0 };
    uint8_t lookLegs{ 0 };
    uint8_t lookFeet{ 0 };
};

struct StoreHomeOffer
{
    std::string name;
    uint8_t unknownByte{ 0 };
    int32_t id{ 0 };
    uint16_t unknownU16{ 0 };
    int32_t price{ 0 };
    uint8_t coinType{ 0 };
    uint16_t disabledReasonIndex{ 0 };
    uint8_t unknownByte2{ 0 };
    uint8_t type{ 0 };
    std::optional<std::string> icon;
    std::optional<uint16_t> mountClientId;
    std::optional<uint16_t> itemType;
    std::optional<uint16_t> sexId;
    std::optional<StoreOfferOutfit> outfit;
    uint8_t tryOnType{ 0 };
    uint16_t collection{ 0 };
    uint16_t popularityScore{ 0 };
    int32_t stateNewUntil{ 0 };
    uint8_t userConfiguration{ 0 };
    uint16_t productsCapacity{ 0 };
};

struct StoreBanner
{
    std::string image;
    uint8_t bannerType{ 0 };
    int32_t offerId{ 0 };
    uint8_t unknownByte1{ 0 };
    uint8_t unknownByte2{ 0 };
};

// The offers of a page: home offers on the home page, ordinary offers on any other.
struct StoreOfferList
{
    bool home{ false };
    std::vector<StoreHomeOffer> homeOffers;
    std::vector<StoreOffer> offers;
};

// The home list or the ordinary one, whichever the page has.
int luavalue_push(const StoreOfferList& list);

struct StoreData
{
    std::string categoryName;
    int32_t redirectId{ 0 };
    std::vector<std::string> menuFilter;
    std::vector<std::string> disableReasons;
    StoreOfferList offers;
    // The home page only.
    std::optional<std::vector<StoreBanner>> banners;
    std::optional<uint8_t> bannerDelay;
    // The "Search" page only.
    std::optional<bool> tooManyResults;
};

// The store's coin balances, by resource type; unsent ones are absent.
struct StoreBalances
{
    std::vector<std::pair<uint8_t, uint32_t>> balances;
};

// Coins and transferable coins, when the message carries them.
using StoreCoins = std::optional<std::tuple<uint32_t, uint32_t>>;

struct StoreCategories
{
    StoreBalances balances;
    // Arranged as the scripts get them: each top-level category with its children, then the
    // children again one by one.
    std::vector<StoreCategory> categories;
};

using StoreHistoryEntry = std::tuple<uint32_t, uint8_t, int32_t, uint8_t, std::string>;
// Current page, page count, entries.
using StoreHistory = std::tuple<uint32_t, uint32_t, std::vector<StoreHistoryEntry>>;

struct StorePurchaseStatus
{
    StoreCoins coins;
    std::string message;
};

// Message text, error type.
using StoreError = std::tuple<std::string, uint8_t>;
// Offer id, description.
using StoreOfferDescription = std::tuple<uint32_t, std::string>;

// Readers throw stdext::exception on a short or malformed message, before anything is handed on.
StoreBalances readStoreBalances(InputMessage& msg, const ProtocolContext& context);
StoreCoins readStoreCoinBalance(InputMessage& msg, const ProtocolContext& context);
StoreError readStoreError(InputMessage& msg, const ProtocolContext& context);
StoreOfferDescription readStoreOfferDescription(InputMessage& msg, const ProtocolContext& context);
StoreCategories readStoreCategories(InputMessage& msg, const ProtocolContext& context);
StoreData readStoreOffers(InputMessage& msg, const ProtocolContext& context);
StoreHistory readStoreHistory(InputMessage& msg, const ProtocolContext& context);
StorePurchaseStatus readStorePurchaseStatus(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<StoreCategory>
{
    using F = StoreCategory;
    static constexpr auto fields = std::tuple{ record::field("name", &F::name), record::field("parent", &F::parent),
        record::field("state", &F::state), record::field("icons", &F::icons), record::field("subCategories", &F::subCategories) };
};

template<>
struct RecordFields<StoreSubOffer>
{
    using F = StoreSubOffer;
    static constexpr auto fields = std::tuple{ record::field("id", &F::id), record::field("count", &F::count),
        record::field("price", &F::price), record::field("coinType", &F::coinType), record::field("disabled", &F::disabled),
        record::field("disabledReason", &F::disabledReason), record::field("reasonIdDisable", &F::reasonIdDisable),
        record::field("state", &F::state), record::field("validUntil", &F::validUntil), record::field("basePrice", &F::basePrice),
        record::field("name", &F::name), record::field("description", &F::description), record::field("icons", &F::icons),
        record::field("parent", &F::parent) };
};

template<>
struct RecordFields<StoreOffer>
{
    using F = StoreOffer;
    static constexpr auto fields = std::tuple{ record::field("name", &F::name), record::field("subOffers", &F::subOffers),
        record::field("description", &F::description), record::field("id", &F::id), record::field("price", &F::price),
        record::field("state", &F::state), record::field("basePrice", &F::basePrice), record::field("disabled", &F::disabled),
        record::field("reasonIdDisable", &F::reasonIdDisable), record::field("configurable", &F::configurable),
        record::field("type", &F::type), record::field("icon", &F::icon), record::field("mountId", &F::mountId),
        record::field("itemId", &F::itemId), record::field("outfitId", &F::outfitId), record::field("sex", &F::sex),
        record::field("maleOutfitId", &F::maleOutfitId), record::field("femaleOutfitId", &F::femaleOutfitId),
        record::field("outfitHead", &F::outfitHead), record::field("outfitBody", &F::outfitBody),
        record::field("outfitLegs", &F::outfitLegs), record::field("outfitFeet", &F::outfitFeet), record::field("tryOnType", &F::tryOnType), record::field("collection", &F::collection),
        record::field("popularityScore", &F::popularityScore), record::field("stateNewUntil", &F::stateNewUntil),
        record::field("productsCapacity", &F::productsCapacity) };
};

template<>
struct RecordFields<StoreOfferOutfit>
{
    using F = StoreOfferOutfit;
    static constexpr auto fields = std::tuple{ record::field("lookHead", &F::lookHead), record::field("lookBody", &F::lookBody),
        record::field("lookLegs", &F::lookLegs), record::field("lookFeet", &F::lookFeet) };
};

template<>
struct RecordFields<StoreHomeOffer>
{
    using F = StoreHomeOffer;
    static constexpr auto fields = std::tuple{ record::field("name", &F::name), record::field("unknownByte", &F::unknownByte),
        record::field("id", &F::id), record::field("unknownU16", &F::unknownU16), record::field("price", &F::price),
        record::field("coinType", &F::coinType), record::field("disabledReasonIndex", &F::disabledReasonIndex),
        record::field("unknownByte2", &F::unknownByte2), record::field("type", &F::type), record::field("icon", &F::icon),
        record::field("mountClientId", &F::mountClientId), record::field("itemType", &F::itemType), record::field("sexId", &F::sexId),
        record::field("outfit", &F::outfit), record::field("tryOnType", &F::tryOnType), record::field("collection", &F::collection),
        record::field("popularityScore", &F::popularityScore), record::field("stateNewUntil", &F::stateNewUntil),
        record::field("userConfiguration", &F::userConfiguration), record::field("productsCapacity", &F::productsCapacity) };
};

template<>
struct RecordFields<StoreBanner>
{
    using F = StoreBanner;
    static constexpr auto fields = std::tuple{ record::field("image", &F::image), record::field("bannerType", &F::bannerType),
        record::field("offerId", &F::offerId), record::field("unknownByte1", &F::unknownByte1),
        record::field("unknownByte2", &F::unknownByte2) };
};

template<>
struct RecordFields<StoreData>
{
    using F = StoreData;
    static constexpr auto fields = std::tuple{ record::field("categoryName", &F::categoryName),
        record::field("redirectId", &F::redirectId), record::field("menuFilter", &F::menuFilter),
        record::field("disableReasons", &F::disableReasons), record::field("offers", &F::offers),
        record::field("banners", &F::banners), record::field("bannerDelay", &F::bannerDelay),
        record::field("tooManyResults", &F::tooManyResults) };
};
