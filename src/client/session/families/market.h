#pragma once

// The market's messages: entering it with the items the player can offer, an item's details and
// trade statistics, and the offers a browse request found. The scripts hear g_game.onMarketEnter,
// onMarketDetail, onMarketReadOffer (one per offer) and onMarketBrowse.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class InputMessage;
struct ProtocolContext;

struct MarketEnter
{
    // From client version 1281 each item is [id, tier, count], below it [id, count].
    std::vector<std::vector<uint16_t>> items;
    uint8_t offerCount{ 0 };
    // Below 1281 only: the balance, and the vocation when the message carries it (below 950).
    std::optional<uint64_t> balance;
    std::optional<uint8_t> vocation;
};

struct MarketOffer
{
    uint8_t action{ 0 };
    uint32_t time{ 0 };
    uint16_t counter{ 0 };
    uint16_t itemId{ 0 };
    uint8_t tier{ 0 };
    uint16_t amount{ 0 };
    uint64_t price{ 0 };
    uint8_t state{ 0 };
    std::string playerName;
    uint16_t request{ 0 };
};

struct MarketBrowse
{
    std::vector<MarketOffer> offers;
};

// Item id, descriptions by attribute, the two statistics lists, tier.
using MarketDetail = std::tuple<uint16_t, std::map<int32_t, std::string>, std::vector<std::vector<uint64_t>>,
    std::vector<std::vector<uint64_t>>, uint8_t>;

// Readers throw stdext::exception on a short message, before anything is handed on.
MarketEnter readMarketEnter(InputMessage& msg, const ProtocolContext& context);
MarketDetail readMarketDetail(InputMessage& msg, const ProtocolContext& context);
MarketBrowse readMarketBrowse(InputMessage& msg, const ProtocolContext& context);
