#include "client/session/families/forge.h"

#include "client/session/families/familyrows.h"

namespace {

using family::checkedCount;

// Bytes of one (tier, price) entry.
constexpr int TIER_PRICE_BYTES = 9;

std::vector<ForgeTierPrice> readTierPrices(InputMessage& msg)
{
    std::vector<ForgeTierPrice> prices(checkedCount(msg, msg.getU8(), TIER_PRICE_BYTES));
    for (ForgeTierPrice& price : prices) {
        price.tier = msg.getU8();
        price.price = msg.getU64();
    }
    return prices;
}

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

MessageRows forgeMessageRows()
{
    static const MessageRow rows[] = {
        rows::event<readForgeData>(ServerOpcode::ForgeData, "forgeData", rows::fromClientVersion<1281>),
    };
    return rows;
}
