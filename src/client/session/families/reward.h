#pragma once

// Daily rewards: the reward wall's opening state, the rewards of each day, the reward history and
// the collection state, handed to the scripts as they arrive.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "client/lua/recordfields.h"

class InputMessage;
struct ProtocolContext;

struct DailyRewardSelectableItem
{
    uint16_t itemId{ 0 };
    std::string name;
    int32_t weight{ 0 };
};

struct DailyRewardBundleItem
{
    uint8_t bundleType{ 0 };
    uint16_t itemId{ 0 };
    std::string name;
    uint8_t count{ 0 };
};

// One day's free or premium reward: a choice among selectable items (redeem mode 1) or a bundle
// (redeem mode 2).
struct DailyRewardItems
{
    uint8_t redeemMode{ 0 };
    uint8_t itemsToSelect{ 0 };
    std::vector<DailyRewardSelectableItem> selectableItems;
    std::vector<DailyRewardBundleItem> bundleItems;
};

struct DailyRewardBonus
{
    std::string name;
    uint8_t id{ 0 };
};

struct DailyRewardData
{
    uint8_t days{ 0 };
    std::vector<DailyRewardItems> freeRewards;
    std::vector<DailyRewardItems> premiumRewards;
    std::vector<DailyRewardBonus> bonuses;
    uint8_t maxUnlockableDragons{ 0 };
};

// Throw stdext::exception on a short message, before anything is handed on.
DailyRewardData readDailyReward(InputMessage& msg, const ProtocolContext& context);

using DailyRewardCollectionState = std::tuple<uint8_t>;
DailyRewardCollectionState readDailyRewardCollectionState(InputMessage& msg, const ProtocolContext& context);

// The wall's values in the order the scripts take them; the ones a message form does not carry
// are 0 (the text empty).
using RewardWall = std::tuple<uint8_t, uint32_t, uint8_t, uint8_t, std::string, uint16_t, uint32_t, uint16_t, uint8_t>;
RewardWall readRewardWall(InputMessage& msg, const ProtocolContext& context);

// Each entry [time, flag, description, value].
using RewardHistory = std::tuple<std::vector<std::tuple<uint32_t, bool, std::string, uint16_t>>>;
RewardHistory readRewardHistory(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<DailyRewardSelectableItem>
{
    using F = DailyRewardSelectableItem;
    static constexpr auto fields = std::tuple{ record::field("itemId", &F::itemId), record::field("name", &F::name),
        record::field("weight", &F::weight) };
};

template<>
struct RecordFields<DailyRewardBundleItem>
{
    using F = DailyRewardBundleItem;
    static constexpr auto fields = std::tuple{ record::field("bundleType", &F::bundleType), record::field("itemId", &F::itemId),
        record::field("name", &F::name), record::field("count", &F::count) };
};

template<>
struct RecordFields<DailyRewardItems>
{
    using F = DailyRewardItems;
    static constexpr auto fields = std::tuple{ record::field("redeemMode", &F::redeemMode), record::field("itemsToSelect", &F::itemsToSelect),
        record::field("selectableItems", &F::selectableItems), record::field("bundleItems", &F::bundleItems) };
};

template<>
struct RecordFields<DailyRewardBonus>
{
    static constexpr auto fields = std::tuple{ record::field("name", &DailyRewardBonus::name), record::field("id", &DailyRewardBonus::id) };
};

template<>
struct RecordFields<DailyRewardData>
{
    using F = DailyRewardData;
    static constexpr auto fields = std::tuple{ record::field("days", &F::days), record::field("freeRewards", &F::freeRewards),
        record::field("premiumRewards", &F::premiumRewards), record::field("bonuses", &F::bonuses),
        record::field("maxUnlockableDragons", &F::maxUnlockableDragons) };
};
