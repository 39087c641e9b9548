#pragma once

// The destiny wheel (onDestinyWheel), weapon proficiency (onWeaponProficiency,
// onWeaponProficiencyExperience) and the blessing dialog (onUpdateBlessDialog). The client keeps
// none of it: each message is read whole and handed to the scripts.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "client/lua/recordfields.h"

class InputMessage;
struct ProtocolContext;

struct WheelGem
{
    uint16_t gemID{ 0 };
    uint8_t locked{ 0 };
    uint8_t gemDomain{ 0 };
    uint8_t gemType{ 0 };
    uint8_t lesserBonus{ 0 };
    // Only gems of type 1 and above carry a regular bonus, of type 2 and above a supreme one.
    uint8_t regularBonus{ 0 };
    uint8_t supremeBonus{ 0 };
};

// Upgrade position -> value; a position sent twice keeps its last value.
using WheelUpgrades = std::map<uint8_t, uint8_t>;

// The whole wheel as the server shows it; everything past `canView` stays empty when the player
// may not open the wheel.
struct DestinyWheel
{
    uint32_t playerId{ 0 };
    uint8_t canView{ 0 };
    uint8_t changeState{ 0 };
    uint8_t vocationId{ 0 };
    uint16_t points{ 0 };
    uint16_t extraPoints{ 0 };
    std::vector<uint16_t> pointInvested;
    std::vector<uint16_t> scrolls;
    std::vector<uint16_t> activeGems;
    std::vector<WheelGem> revealedGems;
    WheelUpgrades basicUpgrades;
    WheelUpgrades supremeUpgrades;
};

struct WeaponProficiency
{
    uint16_t itemId{ 0 };
    uint32_t experience{ 0 };
    std::vector<std::tuple<uint8_t, uint8_t>> entries;
};

// Item id, experience, flag.
using ProficiencyExperience = std::tuple<uint16_t, uint32_t, bool>;

struct BlessDialogEntry
{
    uint16_t blessBitwise{ 0 };
    uint8_t playerBlessCount{ 0 };
    uint8_t store{ 0 };
};

struct BlessDialogLogEntry
{
    // The scripts get the server's time value as a signed 32-bit number.
    int32_t timestamp{ 0 };
    uint8_t colorMessage{ 0 };
    std::string historyMessage;
};

struct BlessDialogData
{
    uint8_t totalBless{ 0 };
    std::vector<BlessDialogEntry> blesses;
    uint8_t premium{ 0 };
    uint8_t promotion{ 0 };
    uint8_t pvpMinXpLoss{ 0 };
    uint8_t pvpMaxXpLoss{ 0 };
    uint8_t pveExpLoss{ 0 };
    uint8_t equipPvpLoss{ 0 };
    uint8_t equipPveLoss{ 0 };
    uint8_t skull{ 0 };
    uint8_t aol{ 0 };
    std::vector<BlessDialogLogEntry> logs;
};

// Throw stdext::exception on a short message, before anything is handed on. The wheel's reader
// consumes the rest of the message: what follows its fields is logged and dropped.
DestinyWheel readDestinyWheel(InputMessage& msg, const ProtocolContext& context);
WeaponProficiency readWeaponProficiency(InputMessage& msg, const ProtocolContext& context);
ProficiencyExperience readProficiencyExperience(InputMessage& msg, const ProtocolContext& context);
BlessDialogData readBlessDialog(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<WheelGem>
{
    using F = WheelGem;
    static constexpr auto fields = std::tuple{
        record::field("gemID", &F::gemID),
        record::field("locked", &F::locked),
        record::field("gemDomain", &F::gemDomain),
        record::field("gemType", &F::gemType),
        record::field("lesserBonus", &F::lesserBonus),
        record::field("regularBonus", &F::regularBonus),
        record::field("supremeBonus", &F::supremeBonus),
    };
};

template<>
struct RecordFields<BlessDialogEntry>
{
    using F = BlessDialogEntry;
    static constexpr auto fields = std::tuple{ record::field("blessBitwise", &F::blessBitwise),
        record::field("playerBlessCount", &F::playerBlessCount), record::field("store", &F::store) };
};

template<>
struct RecordFields<BlessDialogLogEntry>
{
    using F = BlessDialogLogEntry;
    static constexpr auto fields = std::tuple{ record::field("timestamp", &F::timestamp), record::field("colorMessage", &F::colorMessage),
        record::field("historyMessage", &F::historyMessage) };
};

template<>
struct RecordFields<BlessDialogData>
{
    using F = BlessDialogData;
    static constexpr auto fields = std::tuple{
        record::field("totalBless", &F::totalBless),
        record::field("blesses", &F::blesses),
        record::field("premium", &F::premium),
        record::field("promotion", &F::promotion),
        record::field("pvpMinXpLoss", &F::pvpMinXpLoss),
        record::field("pvpMaxXpLoss", &F::pvpMaxXpLoss),
        record::field("pveExpLoss", &F::pveExpLoss),
        record::field("equipPvpLoss", &F::equipPvpLoss),
        record::field("equipPveLoss", &F::equipPveLoss),
        record::field("skull", &F::skull),
        record::field("aol", &F::aol),
        record::field("logs", &F::logs),
    };
};
