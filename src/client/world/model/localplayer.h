/*
 * Declares the state of the controlled character in two halves. The walking half predicts steps,
 * locks input and follows an auto-walk goal through m_preWalkQueue, m_walkLockTime and
 * m_autoWalkDestination. The statistics half keeps values behind setters and getters: the setters
 * with a body here only store, while the others compare first and tell Lua about a change. Skills
 * and inventory are fixed arrays indexed by the enums, so LastSkill and LastInventorySlot are both
 * their sizes and the bounds their accessors check.
 */
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/world/model/player.h"

// Only shared pointers to these are needed here, so forward declarations do without their headers.
class ScheduledEvent;
struct PathFindResult;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
using PathFindResultPtr = std::shared_ptr<PathFindResult>;

namespace Lmc {
// The values index m_skills directly. The named skills stop at 6, yet indices up to 16 are
// accepted; LastSkill is the first one refused.
enum Skill : uint8_t
{
    Fist = 0,
    Club = 1,
    Sword = 2,
    Axe = 3,
    Distance = 4,
    Shielding = 5,
    Fishing = 6,
    LastSkill = 17,
};

// The slots index m_inventory, which has 16 places, 0 to 15. Places 0 and 11 to 15 have no name
// here but are still valid indices.
enum InventorySlot : uint8_t
{
    InventorySlotHead = 1,
    InventorySlotNecklace = 2,
    InventorySlotBackpack = 3,
    InventorySlotArmor = 4,
    InventorySlotRight = 5,
    InventorySlotLeft = 6,
    InventorySlotLegs = 7,
    InventorySlotFeet = 8,
    InventorySlotRing = 9,
    InventorySlotAmmo = 10,
    LastInventorySlot = 16,
};

// Keys of m_resourceBalances; getTotalMoney adds the two amounts.
enum ResourceTypes_t : uint8_t
{
    RESOURCE_BANK_BALANCE = 0,
    RESOURCE_GOLD_EQUIPPED = 1,
};
}

// The player this client controls: walks ahead of the server (pre-walk), retries and plans
// auto-walks, and keeps the character's numbers with one Lua event per change. Logic thread only;
// its timers and the path-search callback hold a shared pointer to it.
class LocalPlayer : public Player
{
public:
    // level and levelPercent change together through setSkill, baseLevel alone through
    // setBaseSkill, so the two calls can come in either order without disturbing each other's
    // values.
    struct SkillRecord
    {
        uint16_t level{ 0 };
        uint16_t baseLevel{ 0 };
        uint16_t levelPercent{ 0 };
    };

    // An unconfirmed pre-walk is undone after at most this many milliseconds.
    static constexpr int MAX_ADJUST_DELAY = 1000;
    // In milliseconds. Also applied when a new auto-walk starts and when a health change finds the
    // player dead.
    static constexpr int WALK_LOCK_ON_CANCEL = 250;
    // Compared with a count that retryAutoWalk raises each time it schedules an attempt.
    static constexpr uint8_t MAX_AUTOWALK_RETRIES = 3;
    // A longer path is cut to this many directions before it is sent.
    static constexpr size_t MAX_AUTOWALK_STEPS = 127;
    // States bit that lets a server-moved step finish at once.
    static constexpr uint64_t STATE_FINISH_WALK = 32;

    ~LocalPlayer() override;

    // ---- Thing and Creature virtual operations
    // The destination of the last queued pre-walk step while pre-walking, else the stored position.
    Position getPosition() override;
    bool isLocalPlayer() override { return true; }
    // Positions reached while pre-walk steps are pending are not announced.
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // The server moved the player.
    void walk(const Position& oldPos, const Position& newPos) override;
    // Clears the server-walking mark and fires onWalkFinish, both after the base class has ended
    // the walk.
    void terminateWalk() override;
    // After each walk update: a pre-walk that ran into a creature is cancelled.
    void onWalking() override;

    // ---- walking
    void lockWalk(uint16_t millis = WALK_LOCK_ON_CANCEL);
    // Zero is the unlocked state, which isWalkLocked tests before it looks at the clock.
    void unlockWalk() { m_walkLockTime = 0; }
    bool isWalkLocked() const;
    // ignoreLock skips only the walk lock; the other checks still run.
    bool canWalk(bool ignoreLock = false);
    void preWalk(Lmc::Direction direction);
    bool isPreWalking() const { return !m_preWalkQueue.empty(); }
    size_t getPreWalkCount() const { return m_preWalkQueue.size(); }
    // The map description places the player: pending pre-walk steps no longer count.
    void clearPreWalkQueue() { m_preWalkQueue.clear(); }
    // Returns true in each case, since the search answers later and a failure arrives through
    // onAutoWalkFail. With retry true the attempt count is kept and the walk lock is not extended.
    bool autoWalk(const Position& destination, bool retry = false);
    // Clears the goal, so the answer of a search still running no longer matches, and cancels a
    // waiting retry. The attempt count is left alone.
    void stopAutoWalk();
    // The goal doubles as the flag: code that resets it to Position() ends the auto-walk, which
    // relies on a default Position being the invalid marker.
    bool isAutoWalking() const { return !m_autoWalkDestination.isInvalidMarker(); }
    const Position& getAutoWalkDestination() const { return m_autoWalkDestination; }
    uint8_t getAutoWalkRetries() const { return m_autoWalkRetries; }
    // The server refused a step; InvalidDirection keeps the player's facing.
    void cancelWalk(Lmc::Direction direction = Lmc::InvalidDirection);
    // True from a server move that was not predicted until the walk ends or a position change
    // arrives with no pre-walk pending.
    bool isServerWalking() const { return m_serverWalking; }
    // Milliseconds after which an unconfirmed pre-walk is undone.
    int getAdjustInvalidPosDelay();
    void cancelAdjustInvalidPosEvent();
    // The answer of the path search of autoWalk; public so that the search can be replayed in tests.
    void onAutoWalkResult(const PathFindResultPtr& result);

    // ---- statistics
    void setStates(uint64_t states);
    void setSkill(Lmc::Skill skill, uint16_t level, uint16_t levelPercent);
    void setBaseSkill(Lmc::Skill skill, uint16_t baseLevel);
    void setHealth(uint32_t health, uint32_t maxHealth);
    void setFreeCapacity(uint32_t freeCapacity);
    void setTotalCapacity(uint32_t totalCapacity);
    void setBaseCapacity(uint32_t baseCapacity);
    void setExperience(uint64_t experience);
    void setLevel(uint16_t level, uint16_t levelPercent);
    void setMana(uint32_t mana, uint32_t maxMana);
    void setManaShield(uint32_t manaShield, uint32_t maxManaShield);
    void setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent);
    void setBaseMagicLevel(uint16_t baseMagicLevel);
    void setSoul(uint8_t soul);
    void setStamina(uint16_t stamina);
    void setKnown(bool known) { m_known = known; }
    void setInventoryItem(Lmc::InventorySlot slot, const ItemPtr& item);
    void setCombatAbsorbValues(const std::map<uint8_t, double>& values);
    void setExperienceRate(uint8_t type, uint16_t value);
    void setResourceBalance(Lmc::ResourceTypes_t type, uint64_t balance);
    // Replaces the whole table and fires no event. getInventoryCount prefers an entry in it over
    // counting items.
    void setInventoryCounts(const std::map<std::pair<uint16_t, uint8_t>, uint32_t>& counts) { m_inventoryCounts = counts; }
    void setPremium(bool premium);
    void setVocation(uint8_t vocation);
    void setSpells(const std::vector<uint16_t>& spells);
    void setBlessings(uint16_t blessings, uint8_t status);
    void setRegenerationTime(uint16_t regenerationTime);
    void setOfflineTrainingTime(uint16_t offlineTrainingTime);
    void setStoreExpBoostTime(uint16_t storeExpBoostTime) { m_storeExpBoostTime = storeExpBoostTime; }
    void setFlatDamageHealing(uint16_t flatDamageHealing);
    void setAttackInfo(uint16_t attackValue, uint8_t attackElement);
    void setConvertedDamage(double convertedDamage, uint8_t convertedElement);
    void setImbuements(const std::array<double, 5>& values);
    // The fourth and fifth values are stored apart from the four integers, but the event passes
    // all six in this order.
    void setDefenseInfo(uint16_t first, uint16_t second, uint16_t third, double fourth, double fifth, uint16_t sixth);
    void setForgeBonuses(const std::array<double, 3>& values);
    void setHarmony(uint8_t harmony) { m_harmony = harmony; }
    void setSerene(bool serene) { m_serene = serene; }
    void setSupplyStashAvailable(bool available) { m_supplyStashAvailable = available; }

    uint64_t getStates() const { return m_states; }
    uint16_t getSkillLevel(Lmc::Skill skill) const;
    uint16_t getSkillBaseLevel(Lmc::Skill skill) const;
    uint16_t getSkillLevelPercent(Lmc::Skill skill) const;
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    uint32_t getBaseCapacity() const { return m_baseCapacity; }
    uint64_t getExperience() const { return m_experience; }
    uint16_t getLevel() const { return m_level; }
    // Scaled for the protocol in use, unlike the raw member.
    uint16_t getLevelPercent() const;
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    uint8_t getSoul() const { return m_soul; }
    uint16_t getStamina() const { return m_stamina; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    uint16_t getStoreExpBoostTime() const { return m_storeExpBoostTime; }
    uint16_t getBlessings() const { return m_blessings; }
    uint8_t getBlessingsStatus() const { return m_blessingsStatus; }
    uint8_t getHarmony() const { return m_harmony; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    bool isSerene() const { return m_serene; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }
    const std::map<uint8_t, double>& getCombatAbsorbValues() const { return m_combatAbsorbValues; }
    uint16_t getExperienceRate(uint8_t type) const;
    ItemPtr getInventoryItem(Lmc::InventorySlot slot) const;
    uint32_t getInventoryCount(uint16_t itemId, uint8_t tier);
    bool hasEquippedItemId(uint16_t itemId, uint8_t tier);
    bool hasSight(const Position& pos);
    uint64_t getResourceBalance(Lmc::ResourceTypes_t type) const;
    uint64_t getTotalMoney() const;

private:
    // For callbacks: the shared pointer they capture keeps the player alive for as long as they
    // are held.
    LocalPlayerPtr selfPlayer();
    void registerAdjustInvalidPosEvent();
    // True when another attempt was scheduled, in which case cancelWalk neither turns the player
    // nor reports.
    bool retryAutoWalk();
    // Pushes the walk lock to at least now + millis.
    void extendWalkLock(int millis);

    // Where the current leg ends when that is short of the goal; a default Position otherwise.
    Position m_lastAutoWalkPosition;
    Position m_autoWalkDestination;
    // Predicted squares not yet confirmed, oldest first: preWalk adds at the back, walk removes
    // from the front.
    std::deque<Position> m_preWalkQueue;
    // Its callback holds the player in turn, so the callback resets this member when it runs and
    // breaks that cycle.
    ScheduledEventPtr m_adjustInvalidPosEvent;
    ScheduledEventPtr m_autoWalkEvent;
    // Clock value in milliseconds up to which walking is locked; 0 means no lock.
    int64_t m_walkLockTime{ 0 };
    bool m_premium{ false };
    bool m_known{ false };
    bool m_serverWalking{ false };
    bool m_serene{ false };
    bool m_supplyStashAvailable{ false };
    // A null entry is an empty slot.
    std::array<ItemPtr, Lmc::LastInventorySlot> m_inventory;
    std::array<SkillRecord, Lmc::LastSkill> m_skills;
    std::vector<uint16_t> m_spells;
    // A type without an entry counts as a balance of 0.
    std::unordered_map<uint8_t, uint64_t> m_resourceBalances;
    std::map<uint8_t, double> m_combatAbsorbValues;
    std::map<uint8_t, uint16_t> m_experienceRates;
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> m_inventoryCounts;
    uint8_t m_autoWalkRetries{ 0 };
    uint64_t m_states{ 0 };
    uint16_t m_blessings{ 0 };
    uint8_t m_blessingsStatus{ 0 };
    uint32_t m_freeCapacity{ 0 };
    uint32_t m_totalCapacity{ 0 };
    uint32_t m_baseCapacity{ 0 };
    uint32_t m_health{ 0 };
    uint32_t m_maxHealth{ 0 };
    uint64_t m_experience{ 0 };
    uint16_t m_level{ 0 };
    // Kept as received; with LevelPercentU16 on, it is in hundredths of a percent.
    uint16_t m_levelPercent{ 0 };
    uint32_t m_mana{ 0 };
    uint32_t m_maxMana{ 0 };
    uint32_t m_manaShield{ 0 };
    uint32_t m_maxManaShield{ 0 };
    uint16_t m_magicLevel{ 0 };
    uint16_t m_magicLevelPercent{ 0 };
    uint16_t m_baseMagicLevel{ 0 };
    uint8_t m_soul{ 0 };
    uint16_t m_stamina{ 0 };
    uint16_t m_regenerationTime{ 0 };
    uint16_t m_offlineTrainingTime{ 0 };
    uint16_t m_storeExpBoostTime{ 0 };
    uint8_t m_harmony{ 0 };

    // Combat figures of the skills message.
    uint16_t m_flatDamageHealing{ 0 };
    uint16_t m_attackValue{ 0 };
    uint8_t m_attackElement{ 0 };
    double m_convertedDamage{ 0 };
    uint8_t m_convertedElement{ 0 };
    std::array<double, 5> m_imbuements{};
    // The first, second, third and sixth values of setDefenseInfo, in that order.
    uint16_t m_defense[4]{};
    double m_defenseFactors[2]{};
    std::array<double, 3> m_forgeBonuses{};
};
