#pragma once

// The forge's messages (from client version 1281): the price tables are read whole into a record
// and handed to the scripts as g_game.forgeData.

#include <cstdint>
#include <vector>

#include "client/lua/recordfields.h"

class InputMessage;
struct ProtocolContext;

struct ForgeTierPrice
{
    uint8_t tier{ 0 };
    uint64_t price{ 0 };
};

struct ForgeClassPrices
{
    uint8_t classId{ 0 };
    std::vector<ForgeTierPrice> tiers;
};

struct ForgeGrade
{
    uint8_t tier{ 0 };
    uint8_t exaltedCores{ 0 };
};

struct ForgeConfiguration
{
    std::vector<ForgeClassPrices> classPrices;
    std::vector<ForgeGrade> fusionGrades;
    std::vector<ForgeTierPrice> convergenceFusionPrices;
    std::vector<ForgeTierPrice> convergenceTransferPrices;
    uint8_t dustPercent{ 0 };
    uint8_t dustToSliver{ 0 };
    uint8_t sliverToCore{ 0 };
    uint8_t dustPercentUpgrade{ 0 };
    uint16_t maxDustLevel{ 0 };
    uint16_t maxDustCap{ 0 };
    uint8_t normalDustFusion{ 0 };
    uint8_t convergenceDustFusion{ 0 };
    uint8_t normalDustTransfer{ 0 };
    uint8_t convergenceDustTransfer{ 0 };
    uint8_t fusionChanceBase{ 0 };
    uint8_t fusionChanceImproved{ 0 };
    uint8_t fusionReduceTierLoss{ 0 };
    bool hasConvergence{ false };
};

// Throws stdext::exception on a short message, before anything is handed on.
ForgeConfiguration readForgeData(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<ForgeTierPrice>
{
    static constexpr auto fields = std::tuple{ record::field("tier", &ForgeTierPrice::tier), record::field("price", &ForgeTierPrice::price) };
};

template<>
struct RecordFields<ForgeClassPrices>
{
    static constexpr auto fields = std::tuple{ record::field("classId", &ForgeClassPrices::classId),
        record::field("tiers", &ForgeClassPrices::tiers) };
};

template<>
struct RecordFields<ForgeGrade>
{
    static constexpr auto fields = std::tuple{ record::field("tier", &ForgeGrade::tier),
        record::field("exaltedCores", &ForgeGrade::exaltedCores) };
};

template<>
struct RecordFields<ForgeConfiguration>
{
    using F = ForgeConfiguration;
    static constexpr auto fields = std::tuple{
        record::field("classPrices", &F::classPrices),
        record::field("fusionGrades", &F::fusionGrades),
        record::field("convergenceFusionPrices", &F::convergenceFusionPrices),
        record::field("convergenceTransferPrices", &F::convergenceTransferPrices),
        record::field("dustPercent", &F::dustPercent),
        record::field("dustToSliver", &F::dustToSliver),
        record::field("sliverToCore", &F::sliverToCore),
        record::field("dustPercentUpgrade", &F::dustPercentUpgrade),
        record::field("maxDustLevel", &F::maxDustLevel),
        record::field("maxDustCap", &F::maxDustCap),
        record::field("normalDustFusion", &F::normalDustFusion),
        record::field("convergenceDustFusion", &F::convergenceDustFusion),
        record::field("normalDustTransfer", &F::normalDustTransfer),
        record::field("convergenceDustTransfer", &F::convergenceDustTransfer),
        record::field("fusionChanceBase", &F::fusionChanceBase),
        record::field("fusionChanceImproved", &F::fusionChanceImproved),
        record::field("fusionReduceTierLoss", &F::fusionReduceTierLoss),
        record::field("hasConvergence", &F::hasConvergence),
    };
};
