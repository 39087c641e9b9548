/*
 * Defines the records that the readers in bestiary.cpp fill and, through the RecordFields
 * specialisations below, the key under which each member appears in a script table. A reader
 * returns either one record or a tuple of values; a tuple holding a single vector is used where
 * the message is just a list. Plain members keep their zero default when the client version does
 * not send them, while std::optional marks values whose absence has a meaning. A new member needs
 * a reader line in wire order and an entry in its field list.
 */
#pragma once

// The bestiary and bosstiary: race classes, the creatures of a class, a creature's page, the
// charms, the boss list, the boss slots and the boss cooldowns, each read whole into a record
// and handed to the scripts as a global event of g_game. The scripts keep nothing from them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/lua/recordfields.h"

// Declared only: the readers take both by reference, so this header needs neither definition.
class InputMessage;
struct ProtocolContext;

// 32-bit fields of these records reach the scripts as signed 32-bit numbers, 64-bit fields whole.

struct BestiaryClassEntry
{
    // Position of the class in the message, cast to a byte: the 257th class gets 0 again.
    uint8_t race{ 0 };
    std::string bestClass;
    uint16_t count{ 0 };
    uint16_t unlockedCount{ 0 };
};

// A creature in the list of its class. The level decides how much of the entry was sent:
// occurrence is read only for a level other than 0.
struct BestiaryOverviewEntry
{
    uint16_t id{ 0 };
    uint8_t currentLevel{ 0 };
    uint8_t occurrence{ 0 };
    // Stays 0 below client 1340, which does not send it.
    uint16_t creatureAnimusMasteryBonus{ 0 };
};

// One possible drop. For item id 0 the message carries neither name nor amount, and both keep
// their defaults.
struct BestiaryLootEntry
{
    uint16_t itemId{ 0 };
    uint8_t diffculty{ 0 };
    uint8_t specialEvent{ 0 };
    std::string name;
    uint8_t amount{ 0 };
};

// The keys of the later groups are left out of the table below the level that unlocks them.
struct BestiaryMonsterData
{
    uint16_t id{ 0 };
    std::string className;
    uint8_t currentLevel{ 0 };
    // This and the next member are sent from client 1340 on and are 0 before.
    uint16_t animusMasteryPoints{ 0 };
    uint16_t animusMasteryBonus{ 0 };
    int32_t killCounter{ 0 };
    uint16_t thirdDifficulty{ 0 };
    uint16_t secondUnlock{ 0 };
    uint16_t lastProgressKillCount{ 0 };
    uint8_t difficulty{ 0 };
    uint8_t ocorrence{ 0 };
    // Read at every level, including the entries with item id 0.
    std::vector<BestiaryLootEntry> loot;
    // From level 2.
    std::optional<uint16_t> charmValue;
    // Set together with the other optionals up to mitigation: either the whole group is there or
    // none of it.
    std::optional<uint8_t> attackMode;
    std::optional<int32_t> maxHealth;
    std::optional<int32_t> experience;
    std::optional<uint16_t> speed;
    std::optional<uint16_t> armor;
    // The one floating point value in the record; it closes the level 2 group.
    std::optional<double> mitigation;
    // From level 3; combat is keyed by element + 1.
    std::optional<std::map<uint16_t, uint16_t>> combat;
    // Holds an empty string when the level is reached but the message names no location.
    std::optional<std::string> location;
};

// One charm in either of two message layouts. From client 1410 name, description and unlockPrice
// keep their defaults; before that they are filled and tier is derived from unlocked.
struct BestiaryCharm
{
    uint8_t id{ 0 };
    std::string name;
    std::string description;
    uint16_t unlockPrice{ 0 };
    bool unlocked{ false };
    // Set only when a race is assigned; raceId and removeRuneCost are 0 otherwise.
    bool asignedStatus{ false };
    uint16_t raceId{ 0 };
    int32_t removeRuneCost{ 0 };
    // No message carries it per charm.
    uint8_t availableCharmSlots{ 0 };
    // Below client 1410 this is 1 for an unlocked charm and 0 for a locked one.
    uint8_t tier{ 0 };
};

struct BestiaryCharmsData
{
    // Filled below client 1410, where resetAllCharmsCost stays 0; from 1410 on the roles are
    // swapped.
    int32_t points{ 0 };
    uint64_t resetAllCharmsCost{ 0 };
    // Stays 0 below client 1410, where the byte in its place is dropped.
    uint8_t availableCharmSlots{ 0 };
    std::vector<BestiaryCharm> charms;
    std::vector<uint16_t> finishedMonsters;
};

struct BosstiaryEntry
{
    int32_t raceId{ 0 };
    uint8_t category{ 0 };
    int32_t kills{ 0 };
    // Kept as the raw byte rather than a bool; 0 below client 1320, which does not send it.
    uint8_t isTrackerActived{ 0 };
};

// What follows a slot's flag and boss id when the slot is unlocked and has a boss: 14 bytes, in
// the order declared here.
struct BosstiarySlotEntry
{
    uint8_t bossRace{ 0 };
    int32_t killCount{ 0 };
    uint16_t lootBonus{ 0 };
    uint8_t killBonus{ 0 };
    uint8_t bossRaceRepeat{ 0 };
    int32_t removePrice{ 0 };
    uint8_t inactive{ 0 };
};

struct BosstiaryUnlockedBoss
{
    int32_t bossId{ 0 };
    uint8_t bossRace{ 0 };
};

// A slot's data is absent when the slot is locked or holds no boss.
struct BosstiarySlotsData
{
    int32_t playerPoints{ 0 };
    int32_t totalPointsNextBonus{ 0 };
    uint16_t currentBonus{ 0 };
    uint16_t nextBonus{ 0 };
    bool isSlotOneUnlocked{ false };
    // Filled even for a locked slot, since the id is read before the lock is looked at; 0 means no
    // boss.
    int32_t bossIdSlotOne{ 0 };
    std::optional<BosstiarySlotEntry> slotOneData;
    bool isSlotTwoUnlocked{ false };
    int32_t bossIdSlotTwo{ 0 };
    std::optional<BosstiarySlotEntry> slotTwoData;
    // The third slot works like the other two, but its id goes into boostedBossId.
    bool isTodaySlotUnlocked{ false };
    int32_t boostedBossId{ 0 };
    std::optional<BosstiarySlotEntry> todaySlotData;
    // When false, the list below was not sent and is empty.
    bool bossesUnlocked{ false };
    std::vector<BosstiaryUnlockedBoss> bossesUnlockedData;
};

struct BossCooldownEntry
{
    int32_t bossRaceId{ 0 };
    // 64 bits wide and unsigned, passed on as received.
    uint64_t cooldownTime{ 0 };
};

using BestiaryClasses = std::tuple<std::vector<BestiaryClassEntry>>;
// The class, its creatures, and the value that closes the message (0 below 1340).
using BestiaryOverview = std::tuple<std::string, std::vector<BestiaryOverviewEntry>, uint16_t>;
using Bosstiary = std::tuple<std::vector<BosstiaryEntry>>;
using BossCooldowns = std::tuple<std::vector<BossCooldownEntry>>;

// Throw stdext::exception on a short message, before anything is handed on.
BestiaryClasses readBestiaryRaces(InputMessage& msg, const ProtocolContext& context);
// Reads the context for the version check on the animus fields, as readBestiaryMonsterData does.
BestiaryOverview readBestiaryOverview(InputMessage& msg, const ProtocolContext& context);
BestiaryMonsterData readBestiaryMonsterData(InputMessage& msg, const ProtocolContext& context);
BestiaryCharmsData readBestiaryCharms(InputMessage& msg, const ProtocolContext& context);
Bosstiary readBosstiary(InputMessage& msg, const ProtocolContext& context);
BosstiarySlotsData readBosstiarySlots(InputMessage& msg, const ProtocolContext& context);
BossCooldowns readBossCooldowns(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<BestiaryClassEntry>
{
    using F = BestiaryClassEntry;
    // The strings are the script side's names. Renaming a member leaves scripts alone, changing a
    // string breaks those that look it up.
    static constexpr auto fields = std::tuple{ record::field("race", &F::race), record::field("bestClass", &F::bestClass),
        record::field("count", &F::count), record::field("unlockedCount", &F::unlockedCount) };
};

template<>
struct RecordFields<BestiaryOverviewEntry>
{
    using F = BestiaryOverviewEntry;
    static constexpr auto fields = std::tuple{ record::field("id", &F::id), record::field("currentLevel", &F::currentLevel),
        record::field("occurrence", &F::occurrence), record::field("creatureAnimusMasteryBonus", &F::creatureAnimusMasteryBonus) };
};

template<>
struct RecordFields<BestiaryLootEntry>
{
    using F = BestiaryLootEntry;
    // The key "diffculty" is spelled like the member; correcting it changes the table scripts
    // receive.
    static constexpr auto fields = std::tuple{ record::field("itemId", &F::itemId), record::field("diffculty", &F::diffculty),
        record::field("specialEvent", &F::specialEvent), record::field("name", &F::name), record::field("amount", &F::amount) };
};

template<>
struct RecordFields<BestiaryMonsterData>
{
    using F = BestiaryMonsterData;
    // Some keys differ from their members: "class" stands for className, since class is a C++
    // keyword, and the two animus keys begin with a capital.
    static constexpr auto fields = std::tuple{ record::field("id", &F::id), record::field("class", &F::className),
        record::field("currentLevel", &F::currentLevel), record::field("AnimusMasteryPoints", &F::animusMasteryPoints),
        record::field("AnimusMasteryBonus", &F::animusMasteryBonus), record::field("killCounter", &F::killCounter),
        record::field("thirdDifficulty", &F::thirdDifficulty), record::field("secondUnlock", &F::secondUnlock),
        record::field("lastProgressKillCount", &F::lastProgressKillCount), record::field("difficulty", &F::difficulty),
        record::field("ocorrence", &F::ocorrence), record::field("loot", &F::loot), record::field("charmValue", &F::charmValue),
        record::field("attackMode", &F::attackMode), record::field("maxHealth", &F::maxHealth), record::field("experience", &F::experience),
        record::field("speed", &F::speed), record::field("armor", &F::armor), record::field("mitigation", &F::mitigation),
        record::field("combat", &F::combat), record::field("location", &F::location) };
};

template<>
struct RecordFields<BestiaryCharm>
{
    using F = BestiaryCharm;
    // Includes availableCharmSlots although no reader sets it on a charm, so here it reads 0; the
    // value that is read belongs to the enclosing record.
    static constexpr auto fields = std::tuple{ record::field("id", &F::id), record::field("name", &F::name),
        record::field("description", &F::description), record::field("unlockPrice", &F::unlockPrice), record::field("unlocked", &F::unlocked),
        record::field("asignedStatus", &F::asignedStatus), record::field("raceId", &F::raceId),
        record::field("removeRuneCost", &F::removeRuneCost), record::field("availableCharmSlots", &F::availableCharmSlots),
        record::field("tier", &F::tier) };
};

template<>
struct RecordFields<BestiaryCharmsData>
{
    using F = BestiaryCharmsData;
    // Both points and resetAllCharmsCost are listed for every version; the one not sent reads 0.
    static constexpr auto fields = std::tuple{ record::field("points", &F::points), record::field("resetAllCharmsCost", &F::resetAllCharmsCost),
        record::field("availableCharmSlots", &F::availableCharmSlots), record::field("charms", &F::charms),
        record::field("finishedMonsters", &F::finishedMonsters) };
};

template<>
struct RecordFields<BosstiaryEntry>
{
    using F = BosstiaryEntry;
    static constexpr auto fields = std::tuple{ record::field("raceId", &F::raceId), record::field("category", &F::category),
        record::field("kills", &F::kills), record::field("isTrackerActived", &F::isTrackerActived) };
};

template<>
struct RecordFields<BosstiarySlotEntry>
{
    using F = BosstiarySlotEntry;
    static constexpr auto fields = std::tuple{ record::field("bossRace", &F::bossRace), record::field("killCount", &F::killCount),
        record::field("lootBonus", &F::lootBonus), record::field("killBonus", &F::killBonus), record::field("bossRaceRepeat", &F::bossRaceRepeat),
        record::field("removePrice", &F::removePrice), record::field("inactive", &F::inactive) };
};

template<>
struct RecordFields<BosstiaryUnlockedBoss>
{
    using F = BosstiaryUnlockedBoss;
    static constexpr auto fields = std::tuple{ record::field("bossId", &F::bossId), record::field("bossRace", &F::bossRace) };
};

template<>
struct RecordFields<BosstiarySlotsData>
{
    using F = BosstiarySlotsData;
    // The three slot data members are optionals, so a locked or empty slot gives no entry, while
    // its flag and id are still listed.
    static constexpr auto fields = std::tuple{ record::field("playerPoints", &F::playerPoints),
        record::field("totalPointsNextBonus", &F::totalPointsNextBonus), record::field("currentBonus", &F::currentBonus),
        record::field("nextBonus", &F::nextBonus), record::field("isSlotOneUnlocked", &F::isSlotOneUnlocked),
        record::field("bossIdSlotOne", &F::bossIdSlotOne), record::field("slotOneData", &F::slotOneData),
        record::field("isSlotTwoUnlocked", &F::isSlotTwoUnlocked), record::field("bossIdSlotTwo", &F::bossIdSlotTwo),
        record::field("slotTwoData", &F::slotTwoData), record::field("isTodaySlotUnlocked", &F::isTodaySlotUnlocked),
        record::field("boostedBossId", &F::boostedBossId), record::field("todaySlotData", &F::todaySlotData),
        record::field("bossesUnlocked", &F::bossesUnlocked), record::field("bossesUnlockedData", &F::bossesUnlockedData) };
};

template<>
struct RecordFields<BossCooldownEntry>
{
    using F = BossCooldownEntry;
    static constexpr auto fields = std::tuple{ record::field("bossRaceId", &F::bossRaceId), record::field("cooldownTime", &F::cooldownTime) };
};
