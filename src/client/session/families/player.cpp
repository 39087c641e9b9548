/*
 * Reads the messages about the local player, such as stats, skills, states, modes and cooldowns,
 * and puts them into effect. Readers turn the bytes into records, taking widths and optional
 * fields from the client version and features of the context, and leave the player untouched.
 * Apply functions then write a record to the local player, or to g_game for the fight modes;
 * cooldowns and the resting area state go to Lua events instead. Fields carry no tags, so a value
 * the client has no use for must still be read, or the fields behind it would be misread.
 */
#include "client/session/families/player.h"

#include <algorithm>

#include "client/session/families/familyrows.h"
#include "client/session/families/families.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"

namespace {

// The resource types whose balance is sent as 32 bits; all others take 64.
constexpr std::array<uint8_t, 6> NARROW_RESOURCE_TYPES{ 30, 31, 32, 33, 86, 87 };

// Features widen a field without moving it, so readers pass the feature's presence as `wide`;
// narrow values are zero-extended.
uint32_t getU16OrU32(InputMessage& msg, bool wide) { return wide ? msg.getU32() : msg.getU16(); }
uint16_t getU8OrU16(InputMessage& msg, bool wide) { return wide ? msg.getU16() : msg.getU8(); }

// The player the messages are about; a message that arrives without one was read and is dropped.
LocalPlayerPtr localPlayer(std::string_view message)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        g_logger.debug("ProtocolGame: {} without a local player", message);
    // Returned by value, so the apply step keeps working on the same player even if g_game's
    // pointer changes meanwhile.
    return player;
}

// The server is not trusted with the level percent: a bar is never filled past its end.
uint16_t checkedLevelPercent(uint16_t percent)
{
    // Apply steps do not get the reader's context, so the feature is looked up in the global
    // settings. It must agree with the one the percent was read under: 150 is valid on the scale
    // to 10000, but is cut to 100 on the other.
    const uint16_t max = g_protocolSettings.has(GameFeature::LevelPercentU16) ? 10000 : 100;
    if (percent <= max)
        return percent;
    g_logger.traceError("invalid level percent {}", percent);
    return max;
}

// The magic level comes with the stats below 1281 and with the skills from 1281 on. The message
// that lacks it passes an empty optional, which leaves the player's values alone.
void setMagicLevel(LocalPlayer& player, const std::optional<MagicLevel>& magic)
{
    if (!magic)
        return;
    player.setMagicLevel(magic->level, magic->percent);
    player.setBaseMagicLevel(magic->base);
}

// A byte before 1281; later a dropped word, then the percent in hundredths.
uint16_t readSkillPercent(InputMessage& msg, const ProtocolContext& context)
{
    if (context.clientVersion < 1281)
        return msg.getU8();
    msg.getU16();
    // Whole percents are kept and the rest is cut off: 4567 gives 45.
    return msg.getU16() / 100;
}

// Skills sent as level and base level only.
void readPlainSkills(InputMessage& msg, uint8_t first, uint8_t last, bool (*sent)(uint8_t, const ProtocolContext&),
    const ProtocolContext& context, std::vector<SkillValues>& skills)
{
    // Both ends are included. A null `sent` means the whole range is in the message; a skill it
    // rejects takes no bytes and gets no entry, so applySkills leaves that skill as it was.
    for (uint8_t skill = first; skill <= last; ++skill) {
        if (sent && !sent(skill, context))
            continue;
        const uint16_t level = msg.getU16();
        const uint16_t baseLevel = msg.getU16();
        // No percent is sent for these skills, so 0 is recorded and later set.
        skills.push_back({ skill, level, baseLevel, 0 });
    }
}

// Reads the block that closes the skills message. The order of the reads is the wire layout, so a
// new field must go exactly where the server puts it.
CombatValues readCombatValues(InputMessage& msg, const ProtocolContext& context)
{
    CombatValues c;
    // Capacities arrive in hundredths and lose their fraction: 45050 becomes 450.
    c.totalCapacity = msg.getU32() / 100;
    c.baseCapacity = msg.getU32() / 100;
    c.flatDamageHealing = msg.getU16();
    c.attackValue = msg.getU16();
    c.attackElement = msg.getU8();
    c.convertedDamage = msg.getDouble();
    c.convertedElement = msg.getU8();
    // The size of the record's container decides how many doubles are read, here and for the forge
    // bonuses below; changing it changes the layout read.
    for (double& value : c.imbuements)
        value = msg.getDouble();
    c.defense1 = msg.getU16();
    c.defense2 = msg.getU16();
    // Without the feature the field takes no bytes, and 0 stands in for it.
    c.defense3 = context.has(GameFeature::Harmony) ? msg.getU16() : 0;
    c.defense4 = msg.getDouble();
    c.defense5 = msg.getDouble();
    c.defense6 = msg.getU16();
    const uint8_t count = msg.getU8();
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t element = msg.getU8();
        const double value = msg.getDouble();
        c.absorbValues.emplace(element, value);
    }
    for (double& value : c.forgeBonuses)
        value = msg.getDouble();
    return c;
}

void applyBasicData(ProtocolGame&, PlayerBasicData&& data, const MessageRow&)
{
    if (const LocalPlayerPtr player = localPlayer("player info")) {
        player->setPremium(data.premium);
        player->setVocation(data.vocation);
        player->setSpells(data.spells);
    }
}

void applyStats(ProtocolGame&, PlayerStats&& stats, const MessageRow&)
{
    // Checked before the player is looked up, so an invalid percent is logged even when the stats
    // are dropped.
    const uint16_t levelPercent = checkedLevelPercent(stats.levelPercent);
    const LocalPlayerPtr player = localPlayer("player stats");
    if (!player)
        return;

    // Only the rate types the message carried are listed; the player's other rates are not
    // touched.
    for (const auto& [type, rate] : stats.experienceRates)
        player->setExperienceRate(type, rate);
    setMagicLevel(*player, stats.magicLevel);
    // Absent below 1097, where the player's boost time is left as it is.
    if (stats.storeExpBoostTime)
        player->setStoreExpBoostTime(*stats.storeExpBoostTime);

    player->setHealth(stats.health, stats.maxHealth);
    player->setFreeCapacity(stats.freeCapacity);
    player->setTotalCapacity(stats.totalCapacity);
    player->setExperience(stats.experience);
    player->setLevel(stats.level, levelPercent);
    player->setMana(stats.mana, stats.maxMana);
    player->setManaShield(stats.manaShield, stats.maxManaShield);
    player->setStamina(stats.stamina);
    player->setSoul(stats.soul);
    player->setBaseSpeed(stats.baseSpeed);
    player->setRegenerationTime(stats.regenerationTime);
    player->setOfflineTrainingTime(stats.offlineTrainingTime);
}

void applySkills(ProtocolGame&, PlayerSkills&& skills, const MessageRow&)
{
    const LocalPlayerPtr player = localPlayer("player skills");
    if (!player)
        return;

    setMagicLevel(*player, skills.magicLevel);
    for (const SkillValues& s : skills.skills) {
        // The casts take the wire's skill number as it is, so the values of Lmc::Skill must match
        // the numbers the reader assigns.
        player->setSkill(static_cast<Lmc::Skill>(s.skill), s.level, s.percent);
        player->setBaseSkill(static_cast<Lmc::Skill>(s.skill), s.baseLevel);
    }
    // Set before the combat block on purpose of order: when both are present, the block's total
    // capacity is written last and stays.
    if (skills.forgeTotalCapacity)
        player->setTotalCapacity(*skills.forgeTotalCapacity);
    if (const auto& combat = skills.combat) {
        player->setBaseCapacity(combat->baseCapacity);
        player->setTotalCapacity(combat->totalCapacity);
        player->setFlatDamageHealing(combat->flatDamageHealing);
        player->setAttackInfo(combat->attackValue, combat->attackElement);
        player->setConvertedDamage(combat->convertedDamage, combat->convertedElement);
        player->setImbuements(combat->imbuements);
        player->setDefenseInfo(combat->defense1, combat->defense2, combat->defense3, combat->defense4, combat->defense5,
            combat->defense6);
        player->setCombatAbsorbValues(combat->absorbValues);
        player->setForgeBonuses(combat->forgeBonuses);
    }
}

void applyStates(ProtocolGame&, std::tuple<uint64_t>&& states, const MessageRow&)
{
    if (const LocalPlayerPtr player = localPlayer("player state"))
        player->setStates(std::get<0>(states));
}

void applyBlessings(ProtocolGame&, std::tuple<uint16_t, uint8_t>&& blessings, const MessageRow&)
{
    if (const LocalPlayerPtr player = localPlayer("blessings"))
        player->setBlessings(std::get<0>(blessings), std::get<1>(blessings));
}

void applyModes(ProtocolGame&, PlayerModes&& modes, const MessageRow&)
{
    // Fight modes belong to g_game, so no local player is needed. When the message has no fight
    // byte, the current mode is passed back and only the other modes can change.
    g_game.processPlayerModes(modes.fight.value_or(g_game.getFightMode()), modes.chase, modes.safeFight, modes.pvp);
}

void applyResourceBalance(ProtocolGame&, ResourceBalance&& resource, const MessageRow&)
{
    if (const LocalPlayerPtr player = localPlayer("resource balance"))
        player->setResourceBalance(static_cast<Lmc::ResourceTypes_t>(resource.type), resource.balance);
}

// Messages whose values the client does not use: read and dropped.
std::tuple<> readIgnoredValues(InputMessage& msg, const ProtocolContext&)
{
    msg.getU32();
    msg.getU8();
    return {};
}

std::tuple<> readIgnoredValue(InputMessage& msg, const ProtocolContext&)
{
    msg.getU32();
    return {};
}

std::tuple<> readIgnoredList(InputMessage& msg, const ProtocolContext& context)
{
    // The list's entries are one byte each, so the count is also the number of bytes to skip.
    const uint8_t count = msg.getU8();
    msg.skipBytes(count);
    // Up to 1096 one more byte follows the list.
    if (context.clientVersion <= 1096)
        msg.getU8();
    return {};
}

std::tuple<> readIgnoredByte(InputMessage& msg, const ProtocolContext&)
{
    msg.getU8();
    return {};
}

}

PlayerBasicData readPlayerBasicData(InputMessage& msg, const ProtocolContext& context)
{
    PlayerBasicData data;
    data.premium = msg.getU8() != 0;
    // The value is not kept, but its four bytes lie before the vocation and must be passed.
    if (context.has(GameFeature::PremiumExpiration))
        msg.getU32();
    data.vocation = msg.getU8();
    if (context.has(GameFeature::BasicDataVocationByte))
        msg.getU8();

    const uint16_t count = msg.getU16();
    // Ids take one or two bytes: 300 spells need 600 bytes with wide ids. The largest product,
    // 65535 * 2, fits an int, which keeps the comparison below signed.
    const bool wideIds = context.has(GameFeature::SpellIdsU16);
    // The count sizes the list: it must fit what the message still holds.
    if (static_cast<int>(count) * (wideIds ? 2 : 1) > msg.getUnreadSize())
        throw stdext::exception("invalid spell count {}", count);
    data.spells.reserve(count);
    for (uint16_t i = 0; i < count; ++i)
        data.spells.push_back(getU8OrU16(msg, wideIds));

    if (context.clientVersion >= 1281)
        msg.getU8();
    return data;
}

// Reads the stats in wire order. One feature, DoubleHealth, widens health, mana and mana shield
// together, while capacity, experience, level and level percent each have their own.
PlayerStats readPlayerStats(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t version = context.clientVersion;
    const bool wideHealth = context.has(GameFeature::DoubleHealth);

    PlayerStats stats;
    stats.health = getU16OrU32(msg, wideHealth);
    stats.maxHealth = getU16OrU32(msg, wideHealth);

    stats.freeCapacity = getU16OrU32(msg, context.has(GameFeature::DoubleFreeCapacity));
    // From 773 on the capacity is sent in hundredths, so 45050 becomes 450; older versions send it
    // whole.
    if (version >= 773)
        stats.freeCapacity /= 100;

    // From 1281 on the stats no longer carry the total capacity; readPlayerSkills reads it when
    // the matching features are on.
    if (version < 1281 && context.has(GameFeature::TotalCapacity))
        stats.totalCapacity = static_cast<uint32_t>(static_cast<float>(msg.getU32()) / 100.f);

    stats.experience = context.has(GameFeature::DoubleExperience) ? msg.getU64() : msg.getU32();
    stats.level = getU8OrU16(msg, context.has(GameFeature::PlayerLevelU16));
    stats.levelPercent = getU8OrU16(msg, context.has(GameFeature::LevelPercentU16));

    if (context.has(GameFeature::ExperienceBonus)) {
        // Up to 1096 there is a single factor, stored as a percent: 1.5 becomes 150. Later
        // versions send 16-bit rates for types 0 to 4 in order, without type 1 from 1281 on.
        if (version <= 1096) {
            stats.experienceRates.emplace_back(0, static_cast<uint16_t>(msg.getDouble() * 100));
        } else {
            stats.experienceRates.emplace_back(0, msg.getU16());
            if (version < 1281)
                stats.experienceRates.emplace_back(1, msg.getU16());
            for (uint8_t type = 2; type <= 4; ++type)
                stats.experienceRates.emplace_back(type, msg.getU16());
        }
    }

    stats.mana = getU16OrU32(msg, wideHealth);
    stats.maxMana = getU16OrU32(msg, wideHealth);

    if (version < 1281) {
        MagicLevel& magic = stats.magicLevel.emplace();
        magic.level = msg.getU8();
        // Without the feature no base is sent, and the level stands for both.
        magic.base = context.has(GameFeature::SkillsBase) ? msg.getU8() : magic.level;
        magic.percent = msg.getU8();
    }

    // A field whose feature is off takes no bytes and is recorded as 0, which applyStats then
    // writes to the player.
    stats.soul = context.has(GameFeature::PlayerSoul) ? msg.getU8() : 0;
    stats.stamina = context.has(GameFeature::PlayerStamina) ? msg.getU16() : 0;
    stats.baseSpeed = context.has(GameFeature::SkillsBase) ? msg.getU16() : 0;
    stats.regenerationTime = context.has(GameFeature::PlayerRegenerationTime) ? msg.getU16() : 0;
    stats.offlineTrainingTime = context.has(GameFeature::OfflineTrainingTime) ? msg.getU16() : 0;

    if (version >= 1097) {
        // The boost time is followed by a byte that is read and dropped.
        stats.storeExpBoostTime = msg.getU16();
        msg.getU8();
    }

    if (version >= 1281) {
        stats.manaShield = getU16OrU32(msg, wideHealth);
        stats.maxManaShield = getU16OrU32(msg, wideHealth);
    }
    return stats;
}

// Collects skills from blocks that follow one another, each present only under its version or
// feature. Except for the combat block, skills carry no number on the wire: a skill is known by
// its place in the loop, so neither the blocks nor the loops may be reordered.
PlayerSkills readPlayerSkills(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t version = context.clientVersion;
    PlayerSkills skills;

    if (version >= 1281) {
        MagicLevel& magic = skills.magicLevel.emplace();
        magic.level = msg.getU16();
        magic.base = msg.getU16();
        // A dropped word stands between the base level and the percent, as in readSkillPercent.
        msg.getU16();
        magic.percent = msg.getU16() / 100;
    }

    for (uint8_t skill = Lmc::Fist; skill <= Lmc::Fishing; ++skill) {
        const uint16_t level = getU8OrU16(msg, context.has(GameFeature::DoubleSkills));
        // The base equals the level unless the message sends one; its width has a feature of its
        // own, apart from the level's.
        uint16_t baseLevel = level;
        if (context.has(GameFeature::SkillsBase))
            baseLevel = getU8OrU16(msg, context.has(GameFeature::BaseSkillU16));
        const uint16_t percent = readSkillPercent(msg, context);
        skills.skills.push_back({ skill, level, baseLevel, percent });
    }

    if (context.has(GameFeature::AdditionalSkills)) {
        // Skills 10 and 12 come with their own feature.
        readPlainSkills(
            msg, 7, 12,
            [](uint8_t skill, const ProtocolContext& ctx) {
                // Without the feature the block holds skills 7, 8, 9 and 11.
                return (skill != 10 && skill != 12) || ctx.has(GameFeature::ExtraSkillsTenAndTwelve);
            },
            context, skills.skills);
    }

    if (context.has(GameFeature::SkillsDroppedByte))
        msg.getU8();

    if (context.has(GameFeature::ExtraSkillsThirteenToSixteen)) {
        // Skill 16 is sent from 1332 on; before that the range ends at 15 and the capacity follows
        // directly.
        readPlainSkills(msg, 13, version >= 1332 ? 16 : 15, nullptr, context, skills.skills);
        skills.forgeTotalCapacity = msg.getU32();
        msg.getU32();
    }

    if (context.has(GameFeature::CombatSkillsBlock))
        skills.combat = readCombatValues(msg, context);
    return skills;
}

std::tuple<uint64_t> readPlayerStates(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t version = context.clientVersion;
    // The states grow with the version: 8 or 16 bits below 1281, 32 from 1281 and 64 from 1405.
    // Each form is widened to 64 bits, so applyStates handles one type.
    if (version < 1281)
        return { getU8OrU16(msg, context.has(GameFeature::PlayerStateU16)) };
    const uint64_t states = version >= 1405 ? msg.getU64() : msg.getU32();
    if (context.has(GameFeature::PlayerStatesTrailingByte))
        msg.getU8();
    return { states };
}

std::tuple<uint16_t, uint8_t> readBlessings(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t blessings = msg.getU16();
    // Below 1200 no status is sent and the player gets 0.
    const uint8_t status = context.clientVersion >= 1200 ? msg.getU8() : 0;
    return { blessings, status };
}

std::tuple<uint16_t, uint32_t> readSpellCooldown(InputMessage& msg, const ProtocolContext& context)
{
    // The same feature sets the id width in readPlayerBasicData, so both messages give a spell the
    // same id.
    const uint16_t spellId = getU8OrU16(msg, context.has(GameFeature::SpellIdsU16));
    return { spellId, msg.getU32() };
}

std::tuple<uint8_t, uint32_t> readSpellGroupCooldown(InputMessage& msg, const ProtocolContext&)
{
    // Group ids stay one byte even when spell ids are wide.
    const uint8_t groupId = msg.getU8();
    return { groupId, msg.getU32() };
}

std::tuple<uint32_t> readMultiUseCooldown(InputMessage& msg, const ProtocolContext&) { return { msg.getU32() }; }

PlayerModes readPlayerModes(InputMessage& msg, const ProtocolContext& context)
{
    PlayerModes modes;
    const bool noFightMode = context.has(GameFeature::NoFightModeByte);
    // An unread fight mode stays empty, which tells applyModes to keep the current one.
    if (!noFightMode)
        modes.fight = msg.getU8();
    modes.chase = msg.getU8();
    modes.safeFight = msg.getU8() != 0;
    // The layout without a fight byte carries the pvp byte even if PVPMode is off.
    if (noFightMode || context.has(GameFeature::PVPMode))
        modes.pvp = msg.getU8();
    return modes;
}

std::tuple<uint8_t, uint8_t, std::string> readRestingAreaState(InputMessage& msg, const ProtocolContext&)
{
    const uint8_t first = msg.getU8();
    const uint8_t second = msg.getU8();
    return { first, second, msg.getString() };
}

ResourceBalance readResourceBalance(InputMessage& msg, const ProtocolContext&)
{
    ResourceBalance resource;
    resource.type = msg.getU8();
    // The type must be read first because it picks the width: type 30 is followed by 4 bytes, type
    // 34 by 8.
    const bool narrow = std::ranges::find(NARROW_RESOURCE_TYPES, resource.type) != NARROW_RESOURCE_TYPES.end();
    resource.balance = narrow ? msg.getU32() : msg.getU64();
    return resource;
}

MessageRows playerMessageRows()
{
    // Static because the returned span only points at it. Rows without an event name fire none
    // from the table: their values are applied or dropped.
    static const MessageRow rows[] = {
        rows::discard<readIgnoredValues>(ServerOpcode::IgnoredValues),
        rows::apply<readBlessings, applyBlessings>(ServerOpcode::Blessings),
        rows::discard<readIgnoredValue>(ServerOpcode::IgnoredValue),
        rows::discard<readIgnoredList>(ServerOpcode::IgnoredList),
        rows::apply<readPlayerBasicData, applyBasicData>(ServerOpcode::PlayerBasicData),
        rows::apply<readPlayerStats, applyStats>(ServerOpcode::PlayerStats),
        rows::apply<readPlayerSkills, applySkills>(ServerOpcode::PlayerSkills),
        rows::apply<readPlayerStates, applyStates>(ServerOpcode::PlayerStates),
        rows::event<readSpellCooldown>(ServerOpcode::SpellCooldown, "onSpellCooldown"),
        rows::event<readSpellGroupCooldown>(ServerOpcode::SpellGroupCooldown, "onSpellGroupCooldown"),
        rows::event<readMultiUseCooldown>(ServerOpcode::MultiUseCooldown, "onMultiUseCooldown"),
        rows::apply<readPlayerModes, applyModes>(ServerOpcode::PlayerModes),
        rows::discard<readIgnoredByte>(ServerOpcode::IgnoredByte),
        rows::event<readRestingAreaState>(ServerOpcode::RestingAreaState, "onRestingAreaState"),
        rows::apply<readResourceBalance, applyResourceBalance>(ServerOpcode::ResourceBalance),
    };
    return rows;
}
