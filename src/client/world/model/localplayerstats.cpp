/*
 * Stores the character's numbers and tells Lua when one changes. The setters follow one order:
 * compare with the stored value, leave quietly when equal, store, then fire the event, so a
 * handler that reads the getters sees the new state. update does this for plain members; maps,
 * arrays, spells, skills and items spell it out themselves. States and health also reach into
 * walking, where they can advance or end a step. Lookups by skill, slot or type answer 0 or null
 * for an unknown one.
 */
#include <cmath>
#include <string_view>
#include <tuple>
#include <type_traits>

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

// What a setter's event carries: the new values, or the new values followed by the old ones.
enum class Report { New, NewAndOld };

// The setters' common step: when the values differ from the members, keeps them and fires the
// player's event; false when nothing changed.
template<typename... M>
bool update(LocalPlayer& player, std::string_view event, Report report, std::tuple<M&...> members,
    const std::type_identity_t<std::tuple<M...>>& values)
{
    // The tuples are compared member by member. A NaN differs from itself, so a double holding one
    // counts as changed on every call.
    if (members == values)
        return false;
    // Copied by value before the write, because members holds references: the assignment below
    // goes straight into the player's fields.
    const std::tuple<M...> old = members;
    members = values;
    const auto fire = [&](const auto&... args) { player.callLuaField(event, args...); };
    // Going from 80 of 100 health to 50 of 100 with NewAndOld passes 50, 100, 80, 100; with New it
    // would pass 50, 100.
    if (report == Report::NewAndOld)
        std::apply(fire, std::tuple_cat(values, old));
    else
        std::apply(fire, values);
    return true;
}

bool sameValues(const std::map<uint8_t, double>& a, const std::map<uint8_t, double>& b)
{
    // Equal sizes let the loop test only one iterator for the end. Both maps are sorted by key, so
    // equal maps meet the same key at each step.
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

    // The new bits are already stored here, and the step is advanced before Lua hears of the
    // change. It takes both the bit and a walk marked as the server's.
    if ((states & STATE_FINISH_WALK) && m_serverWalking && m_walking)
        advanceWalk();

    callLuaField("onStatesChange", states, oldStates);
}

void LocalPlayer::setSkill(Lmc::Skill skill, uint16_t level, uint16_t levelPercent)
{
    // m_skills has LastSkill entries, so 16 is the last usable index; 17 and above are logged and
    // dropped before they can reach past the array.
    if (skill >= Lmc::LastSkill) {
        g_logger.traceError("invalid skill");
        return;
    }
    auto& record = m_skills[skill];
    if (record.level == level && record.levelPercent == levelPercent)
        return;
    // record is a reference into m_skills, so the old numbers must be copied out before the writes
    // below.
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
    // A change in either number fires the event and goes on to the death check. A repeat of the
    // same pair returns here, so it does not extend the walk lock again.
    if (!update(*this, "onHealthChange", Report::NewAndOld, std::tie(m_health, m_maxHealth), { health, maxHealth }))
        return;

    if (isDead()) {
        // Only a step being walked while predictions are pending is ended; the lock below is set
        // in either case.
        if (isPreWalking() && m_walking)
            terminateWalk();
        extendWalkLock(WALK_LOCK_ON_CANCEL);
    }
}

void LocalPlayer::setFreeCapacity(uint32_t freeCapacity)
{
    update(*this, "onFreeCapacityChange", Report::NewAndOld, std::tie(m_freeCapacity), { freeCapacity });
}

void LocalPlayer::setTotalCapacity(uint32_t totalCapacity)
{
    update(*this, "onTotalCapacityChange", Report::NewAndOld, std::tie(m_totalCapacity), { totalCapacity });
}

void LocalPlayer::setBaseCapacity(uint32_t baseCapacity)
{
    // Unlike the other two capacities, this event carries no old value.
    update(*this, "onBaseCapacityChange", Report::New, std::tie(m_baseCapacity), { baseCapacity });
}

void LocalPlayer::setExperience(uint64_t experience)
{
    update(*this, "onExperienceChange", Report::NewAndOld, std::tie(m_experience), { experience });
}

void LocalPlayer::setLevel(uint16_t level, uint16_t levelPercent)
{
    // The percent is stored and reported as it came; getLevelPercent does the scaling.
    update(*this, "onLevelChange", Report::NewAndOld, std::tie(m_level, m_levelPercent), { level, levelPercent });
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    update(*this, "onManaChange", Report::NewAndOld, std::tie(m_mana, m_maxMana), { mana, maxMana });
}

void LocalPlayer::setManaShield(uint32_t manaShield, uint32_t maxManaShield)
{
    update(*this, "onManaShieldChange", Report::NewAndOld, std::tie(m_manaShield, m_maxManaShield), { manaShield, maxManaShield });
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    update(*this, "onMagicLevelChange", Report::NewAndOld, std::tie(m_magicLevel, m_magicLevelPercent), { magicLevel, magicLevelPercent });
}

void LocalPlayer::setBaseMagicLevel(uint16_t baseMagicLevel)
{
    update(*this, "onBaseMagicLevelChange", Report::NewAndOld, std::tie(m_baseMagicLevel), { baseMagicLevel });
}

void LocalPlayer::setSoul(uint8_t soul)
{
    update(*this, "onSoulChange", Report::NewAndOld, std::tie(m_soul), { soul });
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    update(*this, "onStaminaChange", Report::NewAndOld, std::tie(m_stamina), { stamina });
}

void LocalPlayer::setInventoryItem(Lmc::InventorySlot slot, const ItemPtr& item)
{
    if (slot >= Lmc::LastInventorySlot) {
        g_logger.traceError("invalid slot");
        return;
    }
    // Compares pointers: the same object put back in its slot is no change, while another object
    // with equal contents is.
    if (m_inventory[slot] == item)
        return;

    // The clock is touched only for an item with a duration that sits in the slot it is worn in;
    // in another slot it stays as it is.
    if (item && g_protocolSettings.has(GameFeature::ExpiringItems) && item->getDurationTime() != 0 && item->getClothSlot() == slot) {
        const bool running = item->hasExpire() || item->hasClockExpire();
        // Acts only on a flip between running and stopped, so an item whose clock already agrees
        // keeps its end time and does not start over.
        if (running != item->isDurationClockRunning()) {
            const int64_t now = g_clock.millis();
            if (running) {
                // Widened to 64 bits before the multiplication, so a long duration cannot overflow
                // on the way to milliseconds: 3600 seconds become 3600000.
                item->setDurationEndTime(now + int64_t{ item->getDurationTime() } * 1000);
            } else {
                const int64_t left = item->getDurationEndTime() - now;
                // Rounds the rest up to whole seconds: 1500 ms left give 2 and 1 ms gives 1. A
                // clock already past its end gives 0.
                item->setDurationTime(left > 0 ? static_cast<uint32_t>((left + 999) / 1000) : 0);
            }
        }
    }

    // Keeps the replaced item alive through the event, even when the slot held the last reference
    // to it.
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
    // A type not stored yet reads as 0, so a first value of 0 adds no entry and fires nothing.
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
    // Goes to the global g_game table, not to the player object, and puts the type after both
    // balances.
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", balance, oldBalance, type);
}

void LocalPlayer::setPremium(bool premium)
{
    update(*this, "onPremiumChange", Report::New, std::tie(m_premium), { premium });
}

void LocalPlayer::setVocation(uint8_t vocation)
{
    // m_playerVocation is inherited, not one of this class's own fields.
    update(*this, "onVocationChange", Report::NewAndOld, std::tie(m_playerVocation), { vocation });
}

void LocalPlayer::setSpells(const std::vector<uint16_t>& spells)
{
    if (m_spells == spells)
        return;
    // The old list is moved out, not copied, and m_spells is refilled on the next line. Passing
    // the player's own getSpells() list is harmless, as the test above returns first.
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
    // The order is new, old, status, with no old status. When only the status changed, the first
    // two arguments are equal.
    callLuaField("onBlessingsChange", blessings, oldBlessings, status);
}

void LocalPlayer::setRegenerationTime(uint16_t regenerationTime)
{
    update(*this, "onRegenerationChange", Report::NewAndOld, std::tie(m_regenerationTime), { regenerationTime });
}

void LocalPlayer::setOfflineTrainingTime(uint16_t offlineTrainingTime)
{
    update(*this, "onOfflineTrainingChange", Report::NewAndOld, std::tie(m_offlineTrainingTime), { offlineTrainingTime });
}

void LocalPlayer::setFlatDamageHealing(uint16_t flatDamageHealing)
{
    update(*this, "onFlatDamageHealingChange", Report::New, std::tie(m_flatDamageHealing), { flatDamageHealing });
}

void LocalPlayer::setAttackInfo(uint16_t attackValue, uint8_t attackElement)
{
    update(*this, "onAttackInfoChange", Report::New, std::tie(m_attackValue, m_attackElement), { attackValue, attackElement });
}

void LocalPlayer::setConvertedDamage(double convertedDamage, uint8_t convertedElement)
{
    update(*this, "onConvertedDamageChange", Report::New, std::tie(m_convertedDamage, m_convertedElement), { convertedDamage, convertedElement });
}

void LocalPlayer::setImbuements(const std::array<double, 5>& values)
{
    // Compared as a whole: one changed value out of five sends all five.
    if (m_imbuements == values)
        return;
    m_imbuements = values;
    callLuaField("onImbuementsChange", values[0], values[1], values[2], values[3], values[4]);
}

void LocalPlayer::setDefenseInfo(uint16_t first, uint16_t second, uint16_t third, double fourth, double fifth, uint16_t sixth)
{
    // The tie must list the members in parameter order. The sixth value therefore lands in
    // m_defense[3], after the two factors; another order would store values in the wrong members.
    update(*this, "onDefenseInfoChange", Report::New, std::tie(m_defense[0], m_defense[1], m_defense[2], m_defenseFactors[0], m_defenseFactors[1], m_defense[3]), { first, second, third, fourth, fifth, sixth });
}

void LocalPlayer::setForgeBonuses(const std::array<double, 3>& values)
{
    if (m_forgeBonuses == values)
        return;
    m_forgeBonuses = values;
    callLuaField("onForgeBonusesChange", values[0], values[1], values[2]);
}

// An index past the array gives 0 without a log line, unlike in the setters.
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
    // With LevelPercentU16 a stored 4567 becomes 45, as the integer division drops the rest;
    // without it the stored value is already whole percent.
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
    // An entry wins even when it is 0. The count below runs only when this pair of id and tier is
    // missing from the table.
    if (const auto it = m_inventoryCounts.find({ itemId, tier }); it != m_inventoryCounts.end())
        return it->second;

    uint32_t count = 0;
    const auto add = [&](const ItemPtr& item) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            count += static_cast<uint32_t>(item->getCount());
    };
    // The fallback sees only equipped items and those in open containers, so items in closed ones
    // are not counted. Stacks add their size: stacks of 100 and 20 give 120.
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
    // Looks at the equipped slots alone; open containers and the count table play no part.
    for (const ItemPtr& item : m_inventory) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            return true;
    }
    return false;
}

bool LocalPlayer::hasSight(const Position& pos)
{
    const AwarenessRange& range = g_map.getAwareRange();
    // Measured from m_position, so predicted steps do not shift the view. The outermost ring is
    // left out: with left at 8, squares up to 7 away in x pass, on either side.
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
    // A balance not yet set counts as 0, so the sum may cover just one of the two.
    return getResourceBalance(Lmc::RESOURCE_BANK_BALANCE) + getResourceBalance(Lmc::RESOURCE_GOLD_EQUIPPED);
}
