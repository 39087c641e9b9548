/*
 * Decodes the server messages about the player's own character, such as stats, skills, conditions,
 * cooldowns and balances. The row table ties each opcode to its parser, and the parser reads
 * fields strictly in wire order, with widths and optional fields chosen by client version and
 * protocol features. Nothing in a message marks where a field begins, so values the client has no
 * use for are still read to keep the later ones aligned. Parsers that update the local player
 * first read everything into locals and only then look the player up, so a missing player never
 * leaves a message half read. Cooldowns and the resting area go straight to Lua, and the fight
 * modes go to the game object.
 */
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/net/inputmessage.h"

namespace {

uint16_t clientVersion() { return g_protocolSettings.clientVersion(); }

// Both widths come back as 32 bits, so callers keep one variable type whatever the protocol sends.
uint32_t getU16OrU32(const InputMessagePtr& msg, bool wide) { return wide ? msg->getU32() : msg->getU16(); }
uint16_t getU8OrU16(const InputMessagePtr& msg, bool wide) { return wide ? msg->getU16() : msg->getU8(); }

// The player the messages are about; a message that arrives without one was read and is dropped.
LocalPlayerPtr localPlayer(std::string_view message)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        g_logger.debug("ProtocolGame: {} without a local player", message);
    return player;
}

// The server is not trusted with the level percent: a bar is never filled past its end.
uint16_t checkedLevelPercent(uint16_t percent)
{
    // A full bar is 10000 in the wide form and 100 in the narrow one. A wide 10050 is logged and
    // becomes 10000, while a narrow 101 becomes 100.
    const uint16_t max = g_protocolSettings.has(GameFeature::LevelPercentU16) ? 10000 : 100;
    if (percent <= max)
        return percent;
    g_logger.traceError("invalid level percent {}", percent);
    return max;
}

// One decoded skill, held back until the whole message is read, so that no skill is applied from a
// message whose later reads fail.
struct SkillValues
{
    Lmc::Skill skill;
    uint16_t level;
    uint16_t baseLevel;
    // Whole percent toward the next level; 0 for the skills that are sent without progress.
    uint16_t percent;
};
}

// The table is static, so its rows outlive the call. A new message needs its parser declared in
// the class and a row here; without the row nothing in this table leads to the parser.
MessageRows ProtocolGame::playerRows()
{
    static const MessageRow rows[] = {
        memberRow<&ProtocolGame::parseIgnoredValues>(ServerOpcode::IgnoredValues),
        memberRow<&ProtocolGame::parseBlessings>(ServerOpcode::Blessings),
        memberRow<&ProtocolGame::parseIgnoredValue>(ServerOpcode::IgnoredValue),
        memberRow<&ProtocolGame::parseIgnoredList>(ServerOpcode::IgnoredList),
        memberRow<&ProtocolGame::parsePlayerInfo>(ServerOpcode::PlayerBasicData),
        memberRow<&ProtocolGame::parsePlayerStats>(ServerOpcode::PlayerStats),
        memberRow<&ProtocolGame::parsePlayerSkills>(ServerOpcode::PlayerSkills),
        memberRow<&ProtocolGame::parsePlayerState>(ServerOpcode::PlayerStates),
        memberRow<&ProtocolGame::parseSpellCooldown>(ServerOpcode::SpellCooldown),
        memberRow<&ProtocolGame::parseSpellGroupCooldown>(ServerOpcode::SpellGroupCooldown),
        memberRow<&ProtocolGame::parseMultiUseCooldown>(ServerOpcode::MultiUseCooldown),
        memberRow<&ProtocolGame::parsePlayerModes>(ServerOpcode::PlayerModes),
        memberRow<&ProtocolGame::parseIgnoredByte>(ServerOpcode::IgnoredByte),
        memberRow<&ProtocolGame::parseRestingAreaState>(ServerOpcode::RestingAreaState),
        memberRow<&ProtocolGame::parseResourceBalance>(ServerOpcode::ResourceBalance),
    };
    return rows;
}

// Consumes five bytes, four and then one, and keeps none of them.
void ProtocolGame::parseIgnoredValues(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}

void ProtocolGame::parseIgnoredValue(const InputMessagePtr& msg) { msg->getU32(); }

void ProtocolGame::parseIgnoredList(const InputMessagePtr& msg)
{
    // The count is also the number of bytes that follow, one per entry: a count of 3 skips three
    // bytes. Up to version 1096 one more byte closes the message.
    const uint8_t count = msg->getU8();
    msg->skipBytes(count);
    if (clientVersion() <= 1096)
        msg->getU8();
}

void ProtocolGame::parseIgnoredByte(const InputMessagePtr& msg) { msg->getU8(); }

void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const uint16_t blessings = msg->getU16();
    // The status byte exists from version 1200 on; older servers leave it at 0, and reading it
    // there would run past the field.
    const uint8_t status = clientVersion() >= 1200 ? msg->getU8() : 0;
    if (const LocalPlayerPtr player = localPlayer("blessings"))
        player->setBlessings(blessings, status);
}

void ProtocolGame::parsePlayerInfo(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    // This value is dropped, but it sits between the premium flag and the vocation, so skipping
    // the read would turn its first byte into the vocation.
    if (g_protocolSettings.has(GameFeature::PremiumExpiration))
        msg->getU32();
    const uint8_t vocation = msg->getU8();
    if (g_protocolSettings.has(GameFeature::BasicDataVocationByte))
        msg->getU8();

    const uint16_t count = msg->getU16();
    // Size of one spell id in bytes. With two-byte ids a count of 300 needs 600 unread bytes, and
    // the largest product, 65535 * 2, still fits an int.
    const int idSize = g_protocolSettings.has(GameFeature::SpellIdsU16) ? 2 : 1;
    // The count sizes the list: it must fit what the message still holds.
    if (static_cast<int>(count) * idSize > msg->getUnreadSize())
        throw stdext::exception("invalid spell count {}", count);
    std::vector<uint16_t> spells;
    // Reserved only after the size check above, so a bad count fails before any memory is asked
    // for.
    spells.reserve(count);
    for (uint16_t i = 0; i < count; ++i)
        spells.push_back(getU8OrU16(msg, idSize == 2));

    if (clientVersion() >= 1281)
        msg->getU8();

    if (const LocalPlayerPtr player = localPlayer("player info")) {
        player->setPremium(premium);
        player->setVocation(vocation);
        player->setSpells(spells);
    }
}

// Reads the stats in wire order and applies them at the end. Several fields exist only for some
// versions: the has... flags mark those that must leave the player's value untouched when absent,
// while the others fall back to 0 and are written regardless.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    const uint16_t version = clientVersion();
    // One feature widens health, mana and the mana shield together, so these reads must keep using
    // the same flag.
    const bool wideHealth = g_protocolSettings.has(GameFeature::DoubleHealth);

    const uint32_t health = getU16OrU32(msg, wideHealth);
    const uint32_t maxHealth = getU16OrU32(msg, wideHealth);

    uint32_t freeCapacity = getU16OrU32(msg, g_protocolSettings.has(GameFeature::DoubleFreeCapacity));
    // From version 773 the free capacity arrives in hundredths and the fraction is cut off: 40050
    // becomes 400.
    if (version >= 773)
        freeCapacity /= 100;

    uint32_t totalCapacity = 0;
    if (version < 1281 && g_protocolSettings.has(GameFeature::TotalCapacity))
        totalCapacity = static_cast<uint32_t>(static_cast<float>(msg->getU32()) / 100.f);

    const uint64_t experience = g_protocolSettings.has(GameFeature::DoubleExperience) ? msg->getU64() : msg->getU32();
    const uint16_t level = getU8OrU16(msg, g_protocolSettings.has(GameFeature::PlayerLevelU16));
    const uint16_t levelPercent = checkedLevelPercent(getU8OrU16(msg, g_protocolSettings.has(GameFeature::LevelPercentU16)));

    // Pairs of rate type and percentage. A type that the version does not send gets no pair, so
    // the player's rate of that type stays as it was.
    std::vector<std::pair<uint8_t, uint16_t>> experienceRates;
    if (g_protocolSettings.has(GameFeature::ExperienceBonus)) {
        // Up to version 1096 there is a single rate, sent as a factor: 1.5 is stored as 150 under
        // type 0.
        if (version <= 1096) {
            experienceRates.emplace_back(0, static_cast<uint16_t>(msg->getDouble() * 100));
        } else {
            experienceRates.emplace_back(0, msg->getU16());
            // Type 1 is no longer sent from 1281 on. Version 1100 therefore reads five rates,
            // types 0 to 4, and version 1281 reads four, types 0, 2, 3 and 4.
            if (version < 1281)
                experienceRates.emplace_back(1, msg->getU16());
            for (uint8_t type = 2; type <= 4; ++type)
                experienceRates.emplace_back(type, msg->getU16());
        }
    }

    const uint32_t mana = getU16OrU32(msg, wideHealth);
    const uint32_t maxMana = getU16OrU32(msg, wideHealth);

    // From 1281 on the magic level travels in the skills message instead. The flag keeps this
    // parser from overwriting with zeros what parsePlayerSkills has set.
    bool hasMagicLevel = false;
    uint16_t magicLevel = 0, baseMagicLevel = 0, magicLevelPercent = 0;
    if (version < 1281) {
        hasMagicLevel = true;
        magicLevel = msg->getU8();
        // Servers that send no base value get the level itself as base, so the two never differ
        // there.
        baseMagicLevel = g_protocolSettings.has(GameFeature::SkillsBase) ? msg->getU8() : magicLevel;
        magicLevelPercent = msg->getU8();
    }

    // The next five fields are independent of each other but have a fixed order; a feature that is
    // off costs no bytes and yields 0.
    const uint8_t soul = g_protocolSettings.has(GameFeature::PlayerSoul) ? msg->getU8() : 0;
    const uint16_t stamina = g_protocolSettings.has(GameFeature::PlayerStamina) ? msg->getU16() : 0;
    const uint16_t baseSpeed = g_protocolSettings.has(GameFeature::SkillsBase) ? msg->getU16() : 0;
    const uint16_t regenerationTime = g_protocolSettings.has(GameFeature::PlayerRegenerationTime) ? msg->getU16() : 0;
    const uint16_t offlineTrainingTime = g_protocolSettings.has(GameFeature::OfflineTrainingTime) ? msg->getU16() : 0;

    // Marks whether the boost time was sent, so that servers before 1097 do not reset the player's
    // value to 0.
    bool hasStoreExpBoost = false;
    uint16_t storeExpBoostTime = 0;
    if (version >= 1097) {
        hasStoreExpBoost = true;
        storeExpBoostTime = msg->getU16();
        msg->getU8();
    }

    // The shield is read only from 1281 on; for older versions both values are set to 0 on the
    // player.
    uint32_t manaShield = 0, maxManaShield = 0;
    if (version >= 1281) {
        manaShield = getU16OrU32(msg, wideHealth);
        maxManaShield = getU16OrU32(msg, wideHealth);
    }

    // The message is fully read at this point, so returning early loses only the update.
    const LocalPlayerPtr player = localPlayer("player stats");
    if (!player)
        return;

    for (const auto& [type, rate] : experienceRates)
        player->setExperienceRate(type, rate);
    if (hasMagicLevel) {
        player->setMagicLevel(magicLevel, magicLevelPercent);
        player->setBaseMagicLevel(baseMagicLevel);
    }
    if (hasStoreExpBoost)
        player->setStoreExpBoostTime(storeExpBoostTime);

    player->setHealth(health, maxHealth);
    player->setFreeCapacity(freeCapacity);
    player->setTotalCapacity(totalCapacity);
    player->setExperience(experience);
    player->setLevel(level, levelPercent);
    player->setMana(mana, maxMana);
    player->setManaShield(manaShield, maxManaShield);
    player->setStamina(stamina);
    player->setSoul(soul);
    player->setBaseSpeed(baseSpeed);
    player->setRegenerationTime(regenerationTime);
    player->setOfflineTrainingTime(offlineTrainingTime);
}

// Reads the skills in blocks that features switch on: the basic skills, the additional ones, the
// forge block and the combat block. Their order is fixed, and since later blocks have no marker of
// their own, one wrong feature flag shifts everything behind it.
void ProtocolGame::parsePlayerSkills(const InputMessagePtr& msg)
{
    const uint16_t version = clientVersion();

    // Counterpart of the version test in parsePlayerStats: exactly one of the two messages carries
    // the magic level for a given version.
    bool hasMagicLevel = false;
    uint16_t magicLevel = 0, baseMagicLevel = 0, magicLevelPercent = 0;
    if (version >= 1281) {
        hasMagicLevel = true;
        magicLevel = msg->getU16();
        baseMagicLevel = msg->getU16();
        // A third value stands between the base level and the percent; it is dropped.
        msg->getU16();
        // The percent comes in hundredths here and is cut to whole percent: 4550 becomes 45. The
        // older form in parsePlayerStats is already a single byte of whole percent.
        magicLevelPercent = msg->getU16() / 100;
    }

    std::vector<SkillValues> skills;
    for (uint8_t skill = Lmc::Fist; skill <= Lmc::Fishing; ++skill) {
        const uint16_t level = getU8OrU16(msg, g_protocolSettings.has(GameFeature::DoubleSkills));
        // Stands when the server sends no base levels, making base and current level equal.
        uint16_t baseLevel = level;
        if (g_protocolSettings.has(GameFeature::SkillsBase))
            baseLevel = getU8OrU16(msg, g_protocolSettings.has(GameFeature::BaseSkillU16));
        uint16_t percent;
        // The newer form has an unused value before the percent and sends the percent in
        // hundredths, so 9999 becomes 99. The older form is one byte of whole percent.
        if (version >= 1281) {
            msg->getU16();
            percent = msg->getU16() / 100;
        } else {
            percent = msg->getU8();
        }
        skills.push_back({ Lmc::Skill(skill), level, baseLevel, percent });
    }

    if (g_protocolSettings.has(GameFeature::AdditionalSkills)) {
        for (uint8_t skill = 7; skill <= 12; ++skill) {
            // Skills 10 and 12 are left out of the message without their own feature, so the loop
            // must pass them before reading anything. It then reads four skills: 7, 8, 9 and 11.
            if ((skill == 10 || skill == 12) && !g_protocolSettings.has(GameFeature::ExtraSkillsTenAndTwelve))
                continue;
            const uint16_t level = msg->getU16();
            const uint16_t baseLevel = msg->getU16();
            skills.push_back({ Lmc::Skill(skill), level, baseLevel, 0 });
        }
    }

    if (g_protocolSettings.has(GameFeature::SkillsDroppedByte))
        msg->getU8();

    bool hasForgeCapacity = false;
    uint32_t forgeTotalCapacity = 0;
    if (g_protocolSettings.has(GameFeature::ExtraSkillsThirteenToSixteen)) {
        // Skill 16 joined the block with version 1332: older versions read three skills here,
        // newer ones four. No progress is sent for them, hence the 0 percent.
        const uint8_t last = version >= 1332 ? 16 : 15;
        for (uint8_t skill = 13; skill <= last; ++skill) {
            const uint16_t level = msg->getU16();
            const uint16_t baseLevel = msg->getU16();
            skills.push_back({ Lmc::Skill(skill), level, baseLevel, 0 });
        }
        hasForgeCapacity = true;
        forgeTotalCapacity = msg->getU32();
        // A second 32-bit value follows the total capacity and is dropped; the combat block starts
        // only after it.
        msg->getU32();
    }

    // The combat values of one message, kept together so that they reach the player as a whole or
    // not at all. The members follow the order of the wire, except that the absorb values arrive
    // behind a count.
    struct CombatBlock
    {
        uint32_t totalCapacity, baseCapacity;
        uint16_t flatDamageHealing;
        uint16_t attackValue;
        uint8_t attackElement;
        double convertedDamage;
        uint8_t convertedElement;
        std::array<double, 5> imbuements;
        uint16_t defense1, defense2, defense3;
        double defense4, defense5;
        uint16_t defense6;
        std::map<uint8_t, double> absorbValues;
        std::array<double, 3> forgeBonuses;
    };
    // Stays empty when the feature is off, and then none of the combat setters is called.
    std::optional<CombatBlock> combat;
    if (g_protocolSettings.has(GameFeature::CombatSkillsBlock)) {
        CombatBlock& c = combat.emplace();
        // Both capacities arrive in hundredths and lose their fraction: 123456 becomes 1234.
        c.totalCapacity = msg->getU32() / 100;
        c.baseCapacity = msg->getU32() / 100;
        c.flatDamageHealing = msg->getU16();
        c.attackValue = msg->getU16();
        c.attackElement = msg->getU8();
        c.convertedDamage = msg->getDouble();
        c.convertedElement = msg->getU8();
        for (double& value : c.imbuements)
            value = msg->getDouble();
        c.defense1 = msg->getU16();
        c.defense2 = msg->getU16();
        // This value is sent only with its feature and sits in the middle of the defense fields.
        // Without it the setter gets 0 in its place.
        c.defense3 = g_protocolSettings.has(GameFeature::Harmony) ? msg->getU16() : 0;
        c.defense4 = msg->getDouble();
        c.defense5 = msg->getDouble();
        c.defense6 = msg->getU16();
        const uint8_t count = msg->getU8();
        for (uint8_t i = 0; i < count; ++i) {
            const uint8_t element = msg->getU8();
            const double value = msg->getDouble();
            // emplace keeps the first value of an element that is listed twice; the repeated pair
            // is still read, so the fields behind it stay aligned.
            c.absorbValues.emplace(element, value);
        }
        for (double& value : c.forgeBonuses)
            value = msg->getDouble();
    }

    const LocalPlayerPtr player = localPlayer("player skills");
    if (!player)
        return;

    if (hasMagicLevel) {
        player->setMagicLevel(magicLevel, magicLevelPercent);
        player->setBaseMagicLevel(baseMagicLevel);
    }
    for (const SkillValues& s : skills) {
        player->setSkill(s.skill, s.level, s.percent);
        player->setBaseSkill(s.skill, s.baseLevel);
    }
    // The combat block below also sets the total capacity. When a message has both, the value of
    // the combat block is applied last and wins.
    if (hasForgeCapacity)
        player->setTotalCapacity(forgeTotalCapacity);
    if (combat) {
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

// The state bits have grown with the protocol: 8 or 16 bits before 1281, 32 bits from 1281 and 64
// bits from 1405. They are widened to 64 bits, so setStates takes one type for all versions.
void ProtocolGame::parsePlayerState(const InputMessagePtr& msg)
{
    const uint16_t version = clientVersion();
    uint64_t states;
    if (version >= 1281) {
        states = version >= 1405 ? msg->getU64() : msg->getU32();
        // The extra byte belongs only to the newer form, which is why its feature is not asked for
        // versions before 1281.
        if (g_protocolSettings.has(GameFeature::PlayerStatesTrailingByte))
            msg->getU8();
    } else {
        states = getU8OrU16(msg, g_protocolSettings.has(GameFeature::PlayerStateU16));
    }
    if (const LocalPlayerPtr player = localPlayer("player state"))
        player->setStates(states);
}

// The id has the width that the spell list in parsePlayerInfo uses, chosen by the same feature, so
// scripts can match the two. The cooldown is not stored here; Lua gets it whether or not a local
// player exists.
void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const uint16_t spellId = getU8OrU16(msg, g_protocolSettings.has(GameFeature::SpellIdsU16));
    const uint32_t duration = msg->getU32();
    g_lua.callGlobalField("g_game", "onSpellCooldown", spellId, duration);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    // Unlike a spell id, the group id is one byte in every version.
    const uint8_t groupId = msg->getU8();
    const uint32_t duration = msg->getU32();
    g_lua.callGlobalField("g_game", "onSpellGroupCooldown", groupId, duration);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    const uint32_t duration = msg->getU32();
    g_lua.callGlobalField("g_game", "onMultiUseCooldown", duration);
}

void ProtocolGame::parsePlayerModes(const InputMessagePtr& msg)
{
    // Without a PvP field in the message the mode handed on is 0.
    uint8_t fight, chase, pvp = 0;
    bool safeFight;
    // This form has no fight mode, so the game's current one is passed back to processPlayerModes.
    // Its PvP byte is unconditional, while the older form has it only under the PVPMode feature;
    // sendChangeFightModes writes the same layouts.
    if (g_protocolSettings.has(GameFeature::NoFightModeByte)) {
        fight = g_game.getFightMode();
        chase = msg->getU8();
        safeFight = msg->getU8() != 0;
        pvp = msg->getU8();
    } else {
        fight = msg->getU8();
        chase = msg->getU8();
        safeFight = msg->getU8() != 0;
        if (g_protocolSettings.has(GameFeature::PVPMode))
            pvp = msg->getU8();
    }
    g_game.processPlayerModes(fight, chase, safeFight, pvp);
}

// Both bytes and the text are passed to Lua as received, in wire order.
void ProtocolGame::parseRestingAreaState(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    const uint8_t second = msg->getU8();
    const std::string text = msg->getString();
    g_lua.callGlobalField("g_game", "onRestingAreaState", first, second, text);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const auto type = static_cast<Lmc::ResourceTypes_t>(msg->getU8());
    // Balances of these types are 32 bits wide, those of other types 64. Type 31 is followed by
    // four bytes and type 1 by eight, so a type missing from the list would make the read four
    // bytes too long.
    constexpr std::array<uint8_t, 6> narrowTypes{ 30, 31, 32, 33, 86, 87 };
    const bool narrow = std::find(narrowTypes.begin(), narrowTypes.end(), type) != narrowTypes.end();
    const uint64_t balance = narrow ? msg->getU32() : msg->getU64();
    if (const LocalPlayerPtr player = localPlayer("resource balance"))
        player->setResourceBalance(type, balance);
}
