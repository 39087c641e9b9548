#pragma once

// The local player's data: basic data, statistics, skills, states, blessings, fight modes and
// resource balances go to the local player (whose setters fire its events); cooldowns and the
// resting area reach the scripts; a few messages carry values the client does not use.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class InputMessage;
struct ProtocolContext;

struct PlayerBasicData
{
    bool premium{ false };
    uint8_t vocation{ 0 };
    std::vector<uint16_t> spells;
};

struct MagicLevel
{
    uint16_t level{ 0 };
    uint16_t base{ 0 };
    uint16_t percent{ 0 };
};

struct PlayerStats
{
    uint32_t health{ 0 };
    uint32_t maxHealth{ 0 };
    uint32_t freeCapacity{ 0 };
    uint32_t totalCapacity{ 0 };
    uint64_t experience{ 0 };
    uint16_t level{ 0 };
    // As sent: the apply step keeps it within the bar.
    uint16_t levelPercent{ 0 };
    // [type, rate]
    std::vector<std::pair<uint8_t, uint16_t>> experienceRates;
    uint32_t mana{ 0 };
    uint32_t maxMana{ 0 };
    // Before 1281 the statistics carry the magic level; later the skills do.
    std::optional<MagicLevel> magicLevel;
    uint8_t soul{ 0 };
    uint16_t stamina{ 0 };
    uint16_t baseSpeed{ 0 };
    uint16_t regenerationTime{ 0 };
    uint16_t offlineTrainingTime{ 0 };
    std::optional<uint16_t> storeExpBoostTime;
    uint32_t manaShield{ 0 };
    uint32_t maxManaShield{ 0 };
};

struct SkillValues
{
    uint8_t skill{ 0 };
    uint16_t level{ 0 };
    uint16_t baseLevel{ 0 };
    uint16_t percent{ 0 };
};

// The combat values block of the skills message.
struct CombatValues
{
    uint32_t totalCapacity{ 0 };
    uint32_t baseCapacity{ 0 };
    uint16_t flatDamageHealing{ 0 };
    uint16_t attackValue{ 0 };
    uint8_t attackElement{ 0 };
    double convertedDamage{ 0 };
    uint8_t convertedElement{ 0 };
    std::array<double, 5> imbuements{};
    uint16_t defense1{ 0 };
    uint16_t defense2{ 0 };
    uint16_t defense3{ 0 };
    double defense4{ 0 };
    double defense5{ 0 };
    uint16_t defense6{ 0 };
    std::map<uint8_t, double> absorbValues;
    std::array<double, 3> forgeBonuses{};
};

struct PlayerSkills
{
    std::optional<MagicLevel> magicLevel;
    std::vector<SkillValues> skills;
    std::optional<uint32_t> forgeTotalCapacity;
    std::optional<CombatValues> combat;
};

struct PlayerModes
{
    // Absent with the no-fight-mode-byte feature: the session's fight mode stays.
    std::optional<uint8_t> fight;
    uint8_t chase{ 0 };
    bool safeFight{ false };
    uint8_t pvp{ 0 };
};

struct ResourceBalance
{
    uint8_t type{ 0 };
    uint64_t balance{ 0 };
};

// Throw stdext::exception on a short message, before anything is applied.
PlayerBasicData readPlayerBasicData(InputMessage& msg, const ProtocolContext& context);
PlayerStats readPlayerStats(InputMessage& msg, const ProtocolContext& context);
PlayerSkills readPlayerSkills(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint64_t> readPlayerStates(InputMessage& msg, const ProtocolContext& context);
// Blessings and, from 1200, their status.
std::tuple<uint16_t, uint8_t> readBlessings(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint16_t, uint32_t> readSpellCooldown(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint8_t, uint32_t> readSpellGroupCooldown(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint32_t> readMultiUseCooldown(InputMessage& msg, const ProtocolContext& context);
PlayerModes readPlayerModes(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint8_t, uint8_t, std::string> readRestingAreaState(InputMessage& msg, const ProtocolContext& context);
ResourceBalance readResourceBalance(InputMessage& msg, const ProtocolContext& context);
