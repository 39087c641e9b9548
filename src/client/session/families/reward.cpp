/*
 * Decodes the daily reward messages into records and tuples and ties each to the script event that
 * receives it. The rewards of a day are nested: readDailyReward calls readRewardItems twice per
 * day, and that calls readBundleItem for each bundle entry. Each count is checked against the
 * smallest size of its entries before memory is set aside for them.
 */
#include "client/session/families/reward.h"

#include "client/session/families/familyrows.h"

namespace {

using family::checkedCount;

// Values of the mode byte; another mode leaves both item lists empty.
enum RedeemMode : uint8_t
{
    RedeemSelect = 1,
    RedeemBundle = 2,
};

// Decides which fields follow the type byte of a bundle entry.
enum BundleType : uint8_t
{
    BundleItem = 1,
    BundlePreyWildcards = 2,
    BundleXpBoost = 3,
};

// The smallest forms: an item id, an empty name and a weight; a bundle entry's type alone; a
// reward description's mode byte; a bonus's empty name and id; a history entry with an empty text.
constexpr int MIN_SELECTABLE_BYTES = 8;
// One byte is enough here because an entry of unlisted type is its type byte alone.
constexpr int MIN_BUNDLE_BYTES = 1;
constexpr int MIN_REWARD_BYTES = 1;
constexpr int MIN_BONUS_BYTES = 3;
// Time 4, flag 1, text length 2 and value 2 make 9.
constexpr int MIN_HISTORY_BYTES = 9;

// Fields that a type does not carry keep their defaults: prey wildcards have item id 0, an XP
// boost has count 0.
DailyRewardBundleItem readBundleItem(InputMessage& msg)
{
    DailyRewardBundleItem item;
    item.bundleType = msg.getU8();
    switch (item.bundleType) {
    case BundleItem:
        item.itemId = msg.getU16();
        item.name = msg.getString();
        item.count = msg.getU8();
        break;
    case BundlePreyWildcards:
        // The message has no name for this type, so a fixed one is filled in for the scripts.
        item.name = "Prey Wildcards";
        item.count = msg.getU8();
        break;
    case BundleXpBoost:
        item.itemId = msg.getU16();
        item.name = "XP Boost";
        break;
    default:
        break;
    }
    return item;
}

DailyRewardItems readRewardItems(InputMessage& msg)
{
    DailyRewardItems reward;
    reward.redeemMode = msg.getU8();
    if (reward.redeemMode == RedeemSelect) {
        reward.itemsToSelect = msg.getU8();
        reward.selectableItems.resize(checkedCount(msg, msg.getU8(), MIN_SELECTABLE_BYTES));
        for (DailyRewardSelectableItem& item : reward.selectableItems) {
            item.itemId = msg.getU16();
            item.name = msg.getString();
            // The 32 bits are taken as signed, so 0xFFFFFFFF becomes -1.
            item.weight = static_cast<int32_t>(msg.getU32());
        }
    } else if (reward.redeemMode == RedeemBundle) {
        const uint8_t count = msg.getU8();
        reward.bundleItems.reserve(checkedCount(msg, count, MIN_BUNDLE_BYTES));
        for (uint8_t i = 0; i < count; ++i)
            reward.bundleItems.push_back(readBundleItem(msg));
    }
    return reward;
}

}

DailyRewardData readDailyReward(InputMessage& msg, const ProtocolContext&)
{
    DailyRewardData data;
    data.days = msg.getU8();
    // Each day holds a free and a premium reward of at least one byte each, so 7 days need 14
    // bytes or more.
    checkedCount(msg, data.days, 2 * MIN_REWARD_BYTES);
    data.freeRewards.reserve(data.days);
    data.premiumRewards.reserve(data.days);
    for (uint8_t day = 0; day < data.days; ++day) {
        // Free and premium alternate day by day, so the same index in both vectors means the same
        // day.
        data.freeRewards.push_back(readRewardItems(msg));
        data.premiumRewards.push_back(readRewardItems(msg));
    }
    data.bonuses.resize(checkedCount(msg, msg.getU8(), MIN_BONUS_BYTES));
    for (DailyRewardBonus& bonus : data.bonuses) {
        bonus.name = msg.getString();
        bonus.id = msg.getU8();
    }
    data.maxUnlockableDragons = msg.getU8();
    return data;
}

DailyRewardCollectionState readDailyRewardCollectionState(InputMessage& msg, const ProtocolContext&) { return { msg.getU8() }; }

RewardWall readRewardWall(InputMessage& msg, const ProtocolContext&)
{
    RewardWall wall;
    // The bindings refer to the tuple's elements in script order, which is not the order of the
    // reads: g is last in the tuple but is read before h and f. The tuple starts out zeroed, so
    // whatever a branch does not read stays 0 or empty.
    auto& [a, b, c, d, text, f, h, i, g] = wall;
    a = msg.getU8();
    b = msg.getU32();
    c = msg.getU8();
    d = msg.getU8();
    if (d != 0) {
        text = msg.getString();
        // A flag byte says whether f follows; with 0 there is nothing more to read in this branch.
        if (msg.getU8() != 0)
            f = msg.getU16();
    } else {
        g = msg.getU8();
        h = msg.getU32();
        f = msg.getU16();
    }
    i = msg.getU16();
    return wall;
}

RewardHistory readRewardHistory(InputMessage& msg, const ProtocolContext&)
{
    RewardHistory history;
    auto& entries = std::get<0>(history);
    const uint8_t count = msg.getU8();
    entries.reserve(checkedCount(msg, count, MIN_HISTORY_BYTES));
    for (uint8_t n = 0; n < count; ++n) {
        const uint32_t time = msg.getU32();
        const bool flag = msg.getU8() != 0;
        std::string description = msg.getString();
        // The earlier fields are read into locals first, because the order in which function
        // arguments are evaluated is not fixed. Only one read may stay in the call.
        entries.emplace_back(time, flag, std::move(description), msg.getU16());
    }
    return history;
}

MessageRows rewardMessageRows()
{
    static const MessageRow rows[] = {
        rows::event<readDailyRewardCollectionState>(ServerOpcode::DailyRewardCollectionState, "onDailyRewardCollectionState"),
        rows::event<readRewardWall>(ServerOpcode::RewardWall, "onOpenRewardWall"),
        rows::event<readDailyReward>(ServerOpcode::DailyReward, "onDailyReward"),
        rows::event<readRewardHistory>(ServerOpcode::RewardHistory, "onRewardHistory"),
    };
    return rows;
}
