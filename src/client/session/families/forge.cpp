#include "client/session/families/forge.h"

#include "client/session/families/familyrows.h"

namespace {

using family::checkedCount;

// Bytes of one (tier, price) entry.
constexpr int TIER_PRICE_BYTES = 9;
// Bytes of one item stack: id, tier, count; a receiver has no tier.
constexpr int TIER_COUNT_BYTES = 5;
constexpr int RECEIVER_BYTES = 4;
// A transfer is at least its two counts.
constexpr int MIN_TRANSFER_BYTES = 4;
// A history entry is at least its time, action, text length and bonus.
constexpr int MIN_HISTORY_BYTES = 8;
// The result's action that carries one unread byte in place of its bonus.
constexpr uint8_t TRANSFER_ACTION = 1;
// Bonus types that carry the core count, and those that carry the item that replaces the left one.
constexpr uint8_t CORE_BONUS = 2;
constexpr uint8_t FIRST_ITEM_BONUS = 4;
constexpr uint8_t LAST_ITEM_BONUS = 8;

std::vector<ForgeTierPrice> readTierPrices(InputMessage& msg)
{
    std::vector<ForgeTierPrice> prices(checkedCount(msg, msg.getU8(), TIER_PRICE_BYTES));
    for (ForgeTierPrice& price : prices) {
        price.tier = msg.getU8();
        price.price = msg.getU64();
    }
    return prices;
}

ForgeTierCount readTierCount(InputMessage& msg)
{
    ForgeTierCount item;
    item.id = msg.getU16();
    item.tier = msg.getU8();
    item.count = msg.getU16();
    return item;
}

std::vector<ForgeTransferEntry> readTransfers(InputMessage& msg)
{
    std::vector<ForgeTransferEntry> transfers(checkedCount(msg, msg.getU8(), MIN_TRANSFER_BYTES));
    for (ForgeTransferEntry& transfer : transfers) {
        transfer.donors.resize(checkedCount(msg, msg.getU16(), TIER_COUNT_BYTES));
        for (ForgeTierCount& donor : transfer.donors)
            donor = readTierCount(msg);
        transfer.receivers.resize(checkedCount(msg, msg.getU16(), RECEIVER_BYTES));
        for (ForgeTierCount& receiver : transfer.receivers) {
            receiver.id = msg.getU16();
            receiver.count = msg.getU16();
        }
    }
    return transfers;
}

// Nothing follows the opcode.
std::tuple<> readNothing(InputMessage&, const ProtocolContext&) { return {}; }

}

ForgeConfiguration readForgeData(InputMessage& msg, const ProtocolContext& context)
{
    const bool forgeGrades = context.has(GameFeature::ForgeGrades);
    const bool convergence = context.has(GameFeature::ForgeConvergence);
    ForgeConfiguration config;
    // A class is at least its id and its tier count.
    config.classPrices.resize(checkedCount(msg, msg.getU8(), 2));
    for (ForgeClassPrices& prices : config.classPrices) {
        prices.classId = msg.getU8();
        prices.tiers = readTierPrices(msg);
    }
    config.hasConvergence = convergence;

    const bool wideDust = context.clientVersion >= 1316;
    if (!forgeGrades) {
        // The fixed tail is there but not read: dust and chance values of a server that sends
        // no grade list.
        const int tail = (wideDust ? 13 : 11) + (convergence ? 2 : 0);
        msg.checkRead(tail);
        msg.skipBytes(static_cast<uint16_t>(tail));
        return config;
    }

    config.fusionGrades.resize(checkedCount(msg, msg.getU8(), 2));
    for (ForgeGrade& grade : config.fusionGrades) {
        grade.tier = msg.getU8();
        grade.exaltedCores = msg.getU8();
    }
    if (convergence) {
        config.convergenceFusionPrices = readTierPrices(msg);
        config.convergenceTransferPrices = readTierPrices(msg);
    }
    config.dustPercent = msg.getU8();
    config.dustToSliver = msg.getU8();
    config.sliverToCore = msg.getU8();
    config.dustPercentUpgrade = msg.getU8();
    config.maxDustLevel = wideDust ? msg.getU16() : msg.getU8();
    config.maxDustCap = wideDust ? msg.getU16() : msg.getU8();
    config.normalDustFusion = msg.getU8();
    if (convergence)
        config.convergenceDustFusion = msg.getU8();
    config.normalDustTransfer = msg.getU8();
    if (convergence)
        config.convergenceDustTransfer = msg.getU8();
    config.fusionChanceBase = msg.getU8();
    config.fusionChanceImproved = msg.getU8();
    config.fusionReduceTierLoss = msg.getU8();
    return config;
}

ForgeOpenData readOpenForge(InputMessage& msg, const ProtocolContext&)
{
    ForgeOpenData data;
    // Each fusion item has a byte in front that the client does not use.
    data.fusionItems.resize(checkedCount(msg, msg.getU16(), 1 + TIER_COUNT_BYTES));
    for (ForgeTierCount& item : data.fusionItems) {
        msg.getU8();
        item = readTierCount(msg);
    }
    data.convergenceFusion.resize(checkedCount(msg, msg.getU16(), 1));
    for (std::vector<ForgeTierCount>& group : data.convergenceFusion) {
        group.resize(checkedCount(msg, msg.getU8(), TIER_COUNT_BYTES));
        for (ForgeTierCount& item : group)
            item = readTierCount(msg);
    }
    data.transfers = readTransfers(msg);
    data.convergenceTransfers = readTransfers(msg);
    data.dustLevel = msg.getU16();
    return data;
}

ForgeResult readForgeResult(InputMessage& msg, const ProtocolContext&)
{
    ForgeResult result;
    result.actionType = msg.getU8();
    result.convergence = msg.getU8() == 1;
    result.success = msg.getU8() == 1;
    result.leftItemId = msg.getU16();
    result.leftTier = msg.getU8();
    result.rightItemId = msg.getU16();
    result.rightTier = msg.getU8();
    if (result.actionType == TRANSFER_ACTION) {
        msg.getU8();
        return result;
    }
    result.bonus = msg.getU8();
    if (result.bonus == CORE_BONUS) {
        result.coreCount = msg.getU8();
    } else if (result.bonus >= FIRST_ITEM_BONUS && result.bonus <= LAST_ITEM_BONUS) {
        result.leftItemId = msg.getU16();
        result.leftTier = msg.getU8();
    }
    return result;
}

ForgeHistoryPage readForgeHistory(InputMessage& msg, const ProtocolContext&)
{
    ForgeHistoryPage page;
    auto& [first, second, count, entries] = page;
    first = msg.getU16();
    second = msg.getU16();
    count = msg.getU8();
    entries.resize(checkedCount(msg, count, MIN_HISTORY_BYTES));
    for (ForgeHistoryEntry& entry : entries) {
        entry.createdAt = static_cast<int32_t>(msg.getU32());
        entry.actionType = msg.getU8();
        entry.description = msg.getString();
        entry.bonus = msg.getU8();
    }
    return page;
}

MessageRows forgeMessageRows()
{
    static const MessageRow rows[] = {
        rows::event<readForgeData>(ServerOpcode::ForgeData, "forgeData", rows::fromClientVersion<1281>),
        rows::event<readOpenForge>(ServerOpcode::OpenForge, "onOpenForge", rows::fromClientVersion<1281>),
        rows::event<readForgeHistory>(ServerOpcode::ForgeHistory, "onBrowseForgeHistory"),
        rows::event<readNothing>(ServerOpcode::CloseForge, "onCloseForgeCloseWindows"),
        rows::event<readForgeResult>(ServerOpcode::ForgeResult, "forgeResultData", rows::fromClientVersion<1281>),
        // Older servers send the opcode without a body.
        rows::discard<readNothing>(ServerOpcode::ForgeResult, rows::belowClientVersion<1281>),
    };
    return rows;
}
