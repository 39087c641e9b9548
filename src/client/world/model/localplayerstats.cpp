#include <cmath>

#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/world/model/worldsession.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"

namespace {

bool sameValues(const std::map<uint8_t, double>& a, const std::map<uint8_t, double>& b)
{
    if (a.size() != b.size())
        return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        // A NaN never equals itself, so a map holding one always counts as changed.
        if (ia->first != ib->first || !(ia->second == ib->second))
            return false;
    }
    return true;
}
}

void LocalPlayer::setStates(uint64_t states)
{
    if (m_states == states)
        return;
    const uint64_t oldStates = m_states;
    m_states = states;

    if ((states & STATE_FINISH_WALK) && m_serverWalking && m_walking)
        advanceWalk();

    callLuaField("onStatesChange", states, oldStates);
}

void LocalPlayer::setSkill(Lmc::Skill skill, uint16_t level, uint16_t levelPercent)
{
    if (skill >= Lmc::LastSkill) {
        g_logger.traceError("invalid skill");
        return;
    }
    auto& record = m_skills[skill];
    if (record.level == level && record.levelPercent == levelPercent)
        return;
    const uint16_t oldLevel = record.level;
    const uint16_t oldLevelPercent = record.levelPercent;
    record.level = level;
    record.levelPercent = levelPercent;
    callLuaField("onSkillChange", skill, level, levelPercent, oldLevel, oldLevelPercent);
}

void LocalPlayer::setBaseSkill(Lmc::Skill skill, uint16_t baseLevel)
{
    if (skill >= Lmc::LastSkill) {
        g_logger.traceError("invalid skill");
        return;
    }
    auto& record = m_skills[skill];
    if (record.baseLevel == baseLevel)
        return;
    const uint16_t oldBaseLevel = record.baseLevel;
    record.baseLevel = baseLevel;
    callLuaField("onBaseSkillChange", skill, baseLevel, oldBaseLevel);
}

void LocalPlayer::setHealth(uint32_t health, uint32_t maxHealth)
{
    if (m_health == health && m_maxHealth == maxHealth)
        return;
    const uint32_t oldHealth = m_health;
    const uint32_t oldMaxHealth = m_maxHealth;
    m_health = health;
    m_maxHealth = maxHealth;
    callLuaField("onHealthChange", health, maxHealth, oldHealth, oldMaxHealth);

    if (isDead()) {
        if (isPreWalking() && m_walking)
            terminateWalk();
        extendWalkLock(WALK_LOCK_ON_CANCEL);
    }
}

void LocalPlayer::setFreeCapacity(uint32_t freeCapacity)
{
    if (m_freeCapacity == freeCapacity)
        return;
    const uint32_t old = m_freeCapacity;
    m_freeCapacity = freeCapacity;
    callLuaField("onFreeCapacityChange", freeCapacity, old);
}

void LocalPlayer::setTotalCapacity(uint32_t totalCapacity)
{
    if (m_totalCapacity == totalCapacity)
        return;
    const uint32_t old = m_totalCapacity;
    m_totalCapacity = totalCapacity;
    callLuaField("onTotalCapacityChange", totalCapacity, old);
}

void LocalPlayer::setBaseCapacity(uint32_t baseCapacity)
{
    if (m_baseCapacity == baseCapacity)
        return;
    m_baseCapacity = baseCapacity;
    callLuaField("onBaseCapacityChange", baseCapacity);
}

void LocalPlayer::setExperience(uint64_t experience)
{
    if (m_experience == experience)
        return;
    const uint64_t old = m_experience;
    m_experience = experience;
    callLuaField("onExperienceChange", experience, old);
}

void LocalPlayer::setLevel(uint16_t level, uint16_t levelPercent)
{
    if (m_level == level && m_levelPercent == levelPercent)
        return;
    const uint16_t oldLevel = m_level;
    const uint16_t oldLevelPercent = m_levelPercent;
    m_level = level;
    m_levelPercent = levelPercent;
    callLuaField("onLevelChange", level, levelPercent, oldLevel, oldLevelPercent);
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    if (m_mana == mana && m_maxMana == maxMana)
        return;
    const uint32_t oldMana = m_mana;
    const uint32_t oldMaxMana = m_maxMana;
    m_mana = mana;
    m_maxMana = maxMana;
    callLuaField("onManaChange", mana, maxMana, oldMana, oldMaxMana);
}

void LocalPlayer::setManaShield(uint32_t manaShield, uint32_t maxManaShield)
{
    if (m_manaShield == manaShield && m_maxManaShield == maxManaShield)
        return;
    const uint32_t oldManaShield = m_manaShield;
    const uint32_t oldMaxManaShield = m_maxManaShield;
    m_manaShield = manaShield;
    m_maxManaShield = maxManaShield;
    callLuaField("onManaShieldChange", manaShield, maxManaShield, oldManaShield, oldMaxManaShield);
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    if (m_magicLevel == magicLevel && m_magicLevelPercent == magicLevelPercent)
        return;
    const uint16_t oldMagicLevel = m_magicLevel;
    const uint16_t oldMagicLevelPercent = m_magicLevelPercent;
    m_magicLevel = magicLevel;
    m_magicLevelPercent = magicLevelPercent;
    callLuaField("onMagicLevelChange", magicLevel, magicLevelPercent, oldMagicLevel, oldMagicLevelPercent);
}

void LocalPlayer::setBaseMagicLevel(uint16_t baseMagicLevel)
{
    if (m_baseMagicLevel == baseMagicLevel)
        return;
    const uint16_t old = m_baseMagicLevel;
    m_baseMagicLevel = baseMagicLevel;
    callLuaField("onBaseMagicLevelChange", baseMagicLevel, old);
}

void LocalPlayer::setSoul(uint8_t soul)
{
    if (m_soul == soul)
        return;
    const uint8_t old = m_soul;
    m_soul = soul;
    callLuaField("onSoulChange", soul, old);
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    if (m_stamina == stamina)
        return;
    const uint16_t old = m_stamina;
    m_stamina = stamina;
    callLuaField("onStaminaChange", stamina, old);
}

void LocalPlayer::setInventoryItem(Lmc::InventorySlot slot, const ItemPtr& item)
{
    if (slot >= Lmc::LastInventorySlot) {
        g_logger.traceError("invalid slot");
        return;
    }
    if (m_inventory[slot] == item)
        return;

    if (item && g_protocolSettings.has(GameFeature::ExpiringItems) && item->getDurationTime() != 0 && item->getClothSlot() == slot) {
        const bool running = item->hasExpire() || item->hasClockExpire();
        if (running != item->isDurationClockRunning()) {
            const int64_t now = g_clock.millis();
            if (running) {
                item->setDurationEndTime(now + int64_t{ item->getDurationTime() } * 1000);
            } else {
                const int64_t left = item->getDurationEndTime() - now;
                item->setDurationTime(left > 0 ? static_cast<uint32_t>((left + 999) / 1000) : 0);
            }
        }
    }

    const ItemPtr oldItem = m_inventory[slot];
    m_inventory[slot] = item;
    callLuaField("onInventoryChange", slot, item, oldItem);
}

void LocalPlayer::setCombatAbsorbValues(const std::map<uint8_t, double>& values)
{
    if (sameValues(m_combatAbsorbValues, values))
        return;
    m_combatAbsorbValues = values;
    callLuaField("onCombatAbsorbValuesChange", m_combatAbsorbValues);
}

void LocalPlayer::setExperienceRate(uint8_t type, uint16_t value)
{
    if (getExperienceRate(type) == value)
        return;
    m_experienceRates[type] = value;
    callLuaField("onExperienceRateChange", type, value);
}

void LocalPlayer::setResourceBalance(Lmc::ResourceTypes_t type, uint64_t balance)
{
    const uint64_t oldBalance = getResourceBalance(type);
    if (oldBalance == balance)
        return;
    m_resourceBalances[type] = balance;
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", balance, oldBalance, type);
}

void LocalPlayer::setPremium(bool premium)
{
    if (m_premium == premium)
        return;
    m_premium = premium;
    callLuaField("onPremiumChange", premium);
}

void LocalPlayer::setVocation(uint8_t vocation)
{
    if (m_playerVocation == vocation)
        return;
    const uint8_t old = m_playerVocation;
    m_playerVocation = vocation;
    callLuaField("onVocationChange", vocation, old);
}

void LocalPlayer::setSpells(const std::vector<uint16_t>& spells)
{
    if (m_spells == spells)
        return;
    const std::vector<uint16_t> oldSpells = std::move(m_spells);
    m_spells = spells;
    callLuaField("onSpellsChange", m_spells, oldSpells);
}

void LocalPlayer::setBlessings(uint16_t blessings, uint8_t status)
{
    if (m_blessings == blessings && m_blessingsStatus == status)
        return;
    const uint16_t oldBlessings = m_blessings;
    m_blessings = blessings;
    m_blessingsStatus = status;
    callLuaField("onBlessingsChange", blessings, oldBlessings, status);
}

void LocalPlayer::setRegenerationTime(uint16_t regenerationTime)
{
    if (m_regenerationTime == regenerationTime)
        return;
    const uint16_t old = m_regenerationTime;
    m_regenerationTime = regenerationTime;
    callLuaField("onRegenerationChange", regenerationTime, old);
}

void LocalPlayer::setOfflineTrainingTime(uint16_t offlineTrainingTime)
{
    if (m_offlineTrainingTime == offlineTrainingTime)
        return;
    const uint16_t old = m_offlineTrainingTime;
    m_offlineTrainingTime = offlineTrainingTime;
    callLuaField("onOfflineTrainingChange", offlineTrainingTime, old);
}

void LocalPlayer::setFlatDamageHealing(uint16_t flatDamageHealing)
{
    if (m_flatDamageHealing == flatDamageHealing)
        return;
    m_flatDamageHealing = flatDamageHealing;
    callLuaField("onFlatDamageHealingChange", flatDamageHealing);
}

void LocalPlayer::setAttackInfo(uint16_t attackValue, uint8_t attackElement)
{
    if (m_attackValue == attackValue && m_attackElement == attackElement)
        return;
    m_attackValue = attackValue;
    m_attackElement = attackElement;
    callLuaField("onAttackInfoChange", attackValue, attackElement);
}

void LocalPlayer::setConvertedDamage(double convertedDamage, uint8_t convertedElement)
{
    if (m_convertedDamage == convertedDamage && m_convertedElement == convertedElement)
        return;
    m_convertedDamage = convertedDamage;
    m_convertedElement = convertedElement;
    callLuaField("onConvertedDamageChange", convertedDamage, convertedElement);
}

void LocalPlayer::setImbuements(const std::array<double, 5>& values)
{
    if (m_imbuements == values)
        return;
    m_imbuements = values;
    callLuaField("onImbuementsChange", values[0], values[1], values[2], values[3], values[4]);
}

void LocalPlayer::setDefenseInfo(uint16_t first, uint16_t second, uint16_t third, double fourth, double fifth, uint16_t sixth)
{
    if (m_defense[0] == first && m_defense[1] == second && m_defense[2] == third && m_defenseFactors[0] == fourth
        && m_defenseFactors[1] == fifth && m_defense[3] == sixth)
        return;
    m_defense[0] = first;
    m_defense[1] = second;
    m_defense[2] = third;
    m_defenseFactors[0] = fourth;
    m_defenseFactors[1] = fifth;
    m_defense[3] = sixth;
    callLuaField("onDefenseInfoChange", first, second, third, fourth, fifth, sixth);
}

void LocalPlayer::setForgeBonuses(const std::array<double, 3>& values)
{
    if (m_forgeBonuses == values)
        return;
    m_forgeBonuses = values;
    callLuaField("onForgeBonusesChange", values[0], values[1], values[2]);
}

uint16_t LocalPlayer::getSkillLevel(Lmc::Skill skill) const { return skill < Lmc::LastSkill ? m_skills[skill].level : 0; }

uint16_t LocalPlayer::getSkillBaseLevel(Lmc::Skill skill) const
{
    return skill < Lmc::LastSkill ? m_skills[skill].baseLevel : 0;
}

uint16_t LocalPlayer::getSkillLevelPercent(Lmc::Skill skill) const
{
    return skill < Lmc::LastSkill ? m_skills[skill].levelPercent : 0;
}

uint16_t LocalPlayer::getLevelPercent() const
{
    return g_protocolSettings.has(GameFeature::LevelPercentU16) ? m_levelPercent / 100 : m_levelPercent;
}

uint16_t LocalPlayer::getExperienceRate(uint8_t type) const
{
    const auto it = m_experienceRates.find(type);
    return it != m_experienceRates.end() ? it->second : 0;
}

ItemPtr LocalPlayer::getInventoryItem(Lmc::InventorySlot slot) const
{
    return slot < Lmc::LastInventorySlot ? m_inventory[slot] : nullptr;
}

uint32_t LocalPlayer::getInventoryCount(uint16_t itemId, uint8_t tier)
{
    if (itemId == 0)
        return 0;
    if (const auto it = m_inventoryCounts.find({ itemId, tier }); it != m_inventoryCounts.end())
        return it->second;

    uint32_t count = 0;
    const auto add = [&](const ItemPtr& item) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            count += static_cast<uint32_t>(item->getCount());
    };
    for (const ItemPtr& item : m_inventory)
        add(item);
    for (const ItemPtr& item : worldSession().getOpenContainerItems())
        add(item);
    return count;
}

bool LocalPlayer::hasEquippedItemId(uint16_t itemId, uint8_t tier)
{
    if (itemId == 0)
        return false;
    for (const ItemPtr& item : m_inventory) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            return true;
    }
    return false;
}

bool LocalPlayer::hasSight(const Position& pos)
{
    const AwarenessRange& range = g_map.getAwareRange();
    return pos.z == m_position.z && std::abs(pos.x - m_position.x) <= range.left - 1
        && std::abs(pos.y - m_position.y) <= range.top - 1;
}

uint64_t LocalPlayer::getResourceBalance(Lmc::ResourceTypes_t type) const
{
    const auto it = m_resourceBalances.find(type);
    return it != m_resourceBalances.end() ? it->second : 0;
}

uint64_t LocalPlayer::getTotalMoney() const
{
    return getResourceBalance(Lmc::RESOURCE_BANK_BALANCE) + getResourceBalance(Lmc::RESOURCE_GOLD_EQUIPPED);
}
