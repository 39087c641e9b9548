/*
 * Plain records for the forge messages, the readers that fill them, and the RecordFields tables
 * that name their members for the scripts. A reader takes values in wire order and returns a
 * finished record, which its row in forge.cpp passes to an event. ForgeHistoryPage is a tuple, so
 * its event gets four separate arguments; the other records arrive as one table each. The strings
 * in the RecordFields tables are the keys the scripts use, so renaming one breaks scripts without
 * a compile error.
 */
#pragma once

// The forge's messages: the price tables (g_game.forgeData), the forge window's items
// (onOpenForge), the result of one action (forgeResultData), a history page (onBrowseForgeHistory)
// and the order to close the windows (onCloseForgeCloseWindows). Each is read whole into a record
// before the scripts get it.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "client/lua/recordfields.h"

// Forward declarations are enough because the readers take both by reference; forge.cpp brings in
// the full types.
class InputMessage;
struct ProtocolContext;

// Nine bytes on the wire: the tier byte, then a 64-bit price. The class prices and both
// convergence lists share this shape.
struct ForgeTierPrice
{
    uint8_t tier{ 0 };
    uint64_t price{ 0 };
};

// A class without tiers is accepted: it takes two bytes, its id and a zero count.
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

// Without GameFeature::ForgeGrades the reader fills only classPrices and hasConvergence, and the
// other members keep their defaults. It still skips the bytes it does not use: 13 + 2 = 15 of them
// at client version 1316 with convergence.
struct ForgeConfiguration
{
    std::vector<ForgeClassPrices> classPrices;
    std::vector<ForgeGrade> fusionGrades;
    // Both convergence lists are read only when ForgeGrades and ForgeConvergence are on together;
    // otherwise they stay empty.
    std::vector<ForgeTierPrice> convergenceFusionPrices;
    std::vector<ForgeTierPrice> convergenceTransferPrices;
    uint8_t dustPercent{ 0 };
    uint8_t dustToSliver{ 0 };
    uint8_t sliverToCore{ 0 };
    uint8_t dustPercentUpgrade{ 0 };
    // This and maxDustCap take two bytes each from client version 1316 and one byte before, so the
    // wider type holds both forms.
    uint16_t maxDustLevel{ 0 };
    uint16_t maxDustCap{ 0 };
    uint8_t normalDustFusion{ 0 };
    // Stays 0 without ForgeConvergence: the byte is then not expected in the message, and reading
    // it anyway would shift every value after it.
    uint8_t convergenceDustFusion{ 0 };
    uint8_t normalDustTransfer{ 0 };
    uint8_t convergenceDustTransfer{ 0 };
    uint8_t fusionChanceBase{ 0 };
    uint8_t fusionChanceImproved{ 0 };
    uint8_t fusionReduceTierLoss{ 0 };
    // Set from the client's feature, not from a byte in the message, and before the early return
    // for servers without grades.
    bool hasConvergence{ false };
};

// An item stack of the forge window.
struct ForgeTierCount
{
    uint16_t id{ 0 };
    uint8_t tier{ 0 };
    uint16_t count{ 0 };
};

// Each list has its own 16-bit count, so an entry with two empty lists is four bytes long.
struct ForgeTransferEntry
{
    std::vector<ForgeTierCount> donors;
    // Receivers carry no tier on the wire: theirs is 0.
    std::vector<ForgeTierCount> receivers;
};

struct ForgeOpenData
{
    std::vector<ForgeTierCount> fusionItems;
    // A 16-bit group count, then an 8-bit item count before each group. An empty group stays in
    // the list as an empty vector, so group positions match the message.
    std::vector<std::vector<ForgeTierCount>> convergenceFusion;
    std::vector<ForgeTransferEntry> transfers;
    std::vector<ForgeTransferEntry> convergenceTransfers;
    uint16_t dustLevel{ 0 };
};

// What follows the two items depends on actionType and bonus. Action 1 has one more byte, which is
// dropped, so bonus and coreCount stay 0. Otherwise bonus 2 brings coreCount, bonuses 4 to 8 bring
// an item id and tier, and other values bring nothing.
struct ForgeResult
{
    uint8_t actionType{ 0 };
    // True only for a wire byte of exactly 1; the same goes for success.
    bool convergence{ false };
    bool success{ false };
    // Bonuses 4 to 8 overwrite the left item: item 100 of tier 2, followed by bonus 5 with item
    // 200 of tier 1, reaches the scripts as 200 and 1.
    uint16_t leftItemId{ 0 };
    uint8_t leftTier{ 0 };
    uint16_t rightItemId{ 0 };
    uint8_t rightTier{ 0 };
    uint8_t bonus{ 0 };
    uint8_t coreCount{ 0 };
};

// The reader checks for eight bytes per entry (4 + 1 + 2 + 1) before it sizes the list, so a count
// of 10 needs at least 80 bytes left.
struct ForgeHistoryEntry
{
    // The scripts get the server's time value as a signed 32-bit number.
    int32_t createdAt{ 0 };
    uint8_t actionType{ 0 };
    std::string description;
    uint8_t bonus{ 0 };
};

// The server's two paging values, the entry count, the entries.
using ForgeHistoryPage = std::tuple<uint16_t, uint16_t, uint8_t, std::vector<ForgeHistoryEntry>>;

// Throw stdext::exception on a short message, before anything is handed on.
ForgeConfiguration readForgeData(InputMessage& msg, const ProtocolContext& context);
ForgeOpenData readOpenForge(InputMessage& msg, const ProtocolContext& context);
// Its row applies from client version 1281; below that, the same opcode has a row that reads no
// body.
ForgeResult readForgeResult(InputMessage& msg, const ProtocolContext& context);
ForgeHistoryPage readForgeHistory(InputMessage& msg, const ProtocolContext& context);

// A specialisation must be declared before anything instantiates the conversion of its type, so
// each stands in the same header as its record.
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
    // The two convergence dust fields name the same feature that decides whether readForgeData
    // takes their bytes; keep the two conditions in step.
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
        record::field("convergenceDustFusion", &F::convergenceDustFusion, { .feature = GameFeature::ForgeConvergence }),
        record::field("normalDustTransfer", &F::normalDustTransfer),
        record::field("convergenceDustTransfer", &F::convergenceDustTransfer, { .feature = GameFeature::ForgeConvergence }),
        record::field("fusionChanceBase", &F::fusionChanceBase),
        record::field("fusionChanceImproved", &F::fusionChanceImproved),
        record::field("fusionReduceTierLoss", &F::fusionReduceTierLoss),
        record::field("hasConvergence", &F::hasConvergence),
    };
};

template<>
struct RecordFields<ForgeTierCount>
{
    static constexpr auto fields = std::tuple{ record::field("id", &ForgeTierCount::id), record::field("tier", &ForgeTierCount::tier),
        record::field("count", &ForgeTierCount::count) };
};

template<>
struct RecordFields<ForgeTransferEntry>
{
    static constexpr auto fields = std::tuple{ record::field("donors", &ForgeTransferEntry::donors),
        record::field("receivers", &ForgeTransferEntry::receivers) };
};

template<>
struct RecordFields<ForgeOpenData>
{
    using F = ForgeOpenData;
    static constexpr auto fields = std::tuple{
        record::field("fusionItems", &F::fusionItems),
        record::field("convergenceFusion", &F::convergenceFusion),
        record::field("transfers", &F::transfers),
        record::field("convergenceTransfers", &F::convergenceTransfers),
        record::field("dustLevel", &F::dustLevel),
    };
};

// No field here has a condition, so coreCount is listed even for results that carried none; bonus
// tells whether it counts.
template<>
struct RecordFields<ForgeResult>
{
    using F = ForgeResult;
    static constexpr auto fields = std::tuple{
        record::field("actionType", &F::actionType),
        record::field("convergence", &F::convergence),
        record::field("success", &F::success),
        record::field("leftItemId", &F::leftItemId),
        record::field("leftTier", &F::leftTier),
        record::field("rightItemId", &F::rightItemId),
        record::field("rightTier", &F::rightTier),
        record::field("bonus", &F::bonus),
        record::field("coreCount", &F::coreCount),
    };
};

// Covers the elements of the page's fourth value. The page itself needs no table, since fire()
// unpacks the tuple into arguments.
template<>
struct RecordFields<ForgeHistoryEntry>
{
    using F = ForgeHistoryEntry;
    static constexpr auto fields = std::tuple{
        record::field("createdAt", &F::createdAt),
        record::field("actionType", &F::actionType),
        record::field("description", &F::description),
        record::field("bonus", &F::bonus),
    };
};
