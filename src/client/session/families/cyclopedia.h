/*
 * Declares plain value records for inspection messages and character pages, the functions that
 * fill them from a message, and the tables that give their members Lua keys. A reader takes the
 * message and protocol context and returns its record by value, as a struct, a tuple or a variant
 * that callers branch on. Structs carry names through their RecordFields specialization, while
 * tuples have none, so the order of a tuple's elements is its whole contract. A new struct member
 * therefore needs a matching entry in the key table, and the compiler does not notice when that
 * entry is left out.
 */
#pragma once

// Inspection and the cyclopedia's character pages: each message is read whole into a record and
// handed to the scripts; the client keeps none of it.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "client/declarations.h"
#include "client/lua/recordfields.h"
#include "client/outfit.h"

// Forward declarations are enough because the functions below take both types by reference; a
// source file that reads from the message needs the full definitions.
class InputMessage;
struct ProtocolContext;

// ---- things the readers of several families share ----
// The item and outfit records of the protocol, from a message held by a shared pointer.
ItemPtr readItemRecord(InputMessage& msg);
// withMount has no default, so each caller has to decide whether the mount part is wanted.
Outfit readOutfitRecord(InputMessage& msg, bool withMount);

// ---- inspection ----
struct DescriptionEntry
{
    // Both parts are owned strings, so an entry outlives the message buffer it was read from.
    // Entries are kept in vectors, not maps: their order is preserved and nothing stops two of
    // them from having the same key.
    std::string key;
    std::string value;
};

// The result for a single item. It is flat, with the item's data directly beside the inspection's
// own type and creature id.
struct ItemInspection
{
    uint8_t inspectionType{ 0 };
    // Stays 0 unless the reader sets it, so 0 cannot be told apart from an id that was never
    // filled in.
    int32_t creatureId{ 0 };
    std::string name;
    // Null until a reader assigns it. Copying the record copies the pointer, so both copies refer
    // to the same item object.
    ItemPtr item;
    // The vector's own size is the count; no separate number has to be kept in step with it.
    std::vector<uint16_t> imbuements;
    std::vector<DescriptionEntry> descriptions;
};

// One item among those of an inspected character. It has a slot where ItemInspection has a type
// and creature id, because those two are held once by the enclosing CharacterInspection.
struct InspectionItem
{
    // The slot travels with the item, so code must look at this value and not at the index in
    // inventoryItems: the first element may well belong to slot 4.
    uint8_t slot{ 0 };
    std::string name;
    ItemPtr item;
    std::vector<uint16_t> imbuements;
    std::vector<DescriptionEntry> descriptions;
};

// Used in two places, as an alternative of Inspection and as one of the character pages in
// CyclopediaPageRecord. A change to its members or keys reaches the scripts behind both.
struct CharacterInspection
{
    // Starts at 3, where ItemInspection starts at 0; a reader that does not assign it hands on 3.
    uint8_t inspectionType{ 3 };
    int32_t creatureId{ 0 };
    std::vector<InspectionItem> inventoryItems;
    std::string playerName;
    Outfit outfit;
    // Describes the character itself; the descriptions of each worn item sit inside its
    // InspectionItem.
    std::vector<DescriptionEntry> playerDescriptions;
};

// A player (kind 1) or an item (any other kind).
using Inspection = std::variant<CharacterInspection, ItemInspection>;
// The held alternative is the only mark of which kind was read. CharacterInspection comes first in
// the variant, so a default-constructed Inspection already holds an empty one and cannot serve as
// a "nothing read" value.
Inspection readInspection(InputMessage& msg, const ProtocolContext& context);

// The id, as sent, and the state byte.
using InspectionState = std::tuple<uint32_t, uint8_t>;
// The id is unsigned here, while the creatureId members above are signed 32-bit. Above 2147483647
// the two forms differ in sign, so convert one of them before comparing.
InspectionState readInspectionState(InputMessage& msg, const ProtocolContext& context);

// ---- cyclopedia character pages ----
struct CyclopediaGeneralStats
{
    // The one 64-bit member of this struct, able to hold totals beyond 4294967295, where a 32-bit
    // count would wrap.
    uint64_t experience{ 0 };
    uint16_t level{ 0 };
    uint16_t levelPercent{ 0 };
    uint16_t baseExpGain{ 0 };
    uint16_t lowLevelExpBonus{ 0 };
    uint16_t xpBoostPercent{ 0 };
    uint16_t staminaExpBonus{ 0 };
    uint16_t xpBoostRemainingTime{ 0 };
    // A byte and not a bool. Lua treats the number 0 as true, so a script given a number must
    // compare it with 0 instead of testing it directly. The same holds for the other numeric flags
    // in these records, such as haveBlessings and isCurrent.
    uint8_t canBuyXpBoost{ 0 };
    int32_t health{ 0 };
    int32_t maxHealth{ 0 };
    int32_t mana{ 0 };
    int32_t maxMana{ 0 };
    uint8_t soul{ 0 };
    uint16_t staminaMinutes{ 0 };
    uint16_t regenerationCondition{ 0 };
    uint16_t offlineTrainingTime{ 0 };
    uint16_t speed{ 0 };
    uint16_t baseSpeed{ 0 };
    // Three separate signed values; the record does not derive one from another or check that they
    // agree.
    int32_t capacity{ 0 };
    int32_t baseCapacity{ 0 };
    int32_t freeCapacity{ 0 };
    // Magic level is kept here and not among the page's seven skills. It also has a loyalty value,
    // for which the skill triples have no place.
    uint16_t magicLevel{ 0 };
    uint16_t baseMagicLevel{ 0 };
    uint16_t loyaltyMagicLevel{ 0 };
    uint16_t magicLevelPercent{ 0 };
};
// Stats; seven skills [level, base level, percent]; the elements [kind, value].
using CyclopediaGeneralPage = std::tuple<CyclopediaGeneralStats, std::vector<std::tuple<uint16_t, uint16_t, uint16_t>>,
    std::vector<std::tuple<uint8_t, uint16_t>>>;

// The named part of the combat page. Everything else on that page is positional, so a value moved
// from here into the tuple would lose its key.
struct CyclopediaCombatSummary
{
    uint8_t weaponElement{ 0 };
    uint16_t weaponMaxHitChance{ 0 };
    // A whole number from 0 to 255 here, whereas the member of the same name in
    // CyclopediaOffenceStats is a double; the two should not be assumed to share a scale.
    uint8_t weaponElementDamage{ 0 };
    uint8_t weaponElementType{ 0 };
    uint16_t defense{ 0 };
    uint16_t armor{ 0 };
    uint8_t haveBlessings{ 0 };
};
using SkillValues = std::vector<std::tuple<uint8_t, uint16_t>>;
// Summary, value, skills 7..12, skills 13.., five values, [id, value] pairs, [value, value] pairs.
using CyclopediaCombatPage = std::tuple<CyclopediaCombatSummary, double, SkillValues, SkillValues, std::vector<uint16_t>,
    std::vector<std::tuple<uint8_t, uint16_t>>, std::vector<std::tuple<uint16_t, uint16_t>>>;

// One death. CyclopediaRecentDeaths wraps the list of these in a one-element tuple, so the page
// has the same tuple form as the multi-value pages.
struct RecentDeathEntry
{
    int32_t timestamp{ 0 };
    std::string cause;
};
using CyclopediaRecentDeaths = std::tuple<std::vector<RecentDeathEntry>>;

// Like a death entry, but with a status byte and with its text under description instead of cause,
// so scripts cannot treat the two lists alike.
struct RecentKillEntry
{
    int32_t timestamp{ 0 };
    std::string description;
    // Kept as the raw number; this header gives its values no names.
    uint8_t status{ 0 };
};
using CyclopediaRecentKills = std::tuple<std::vector<RecentKillEntry>>;

// An entry holds one tier and one amount, so the same item id at tiers 0 and 2 takes two entries.
// Code that searches by itemId alone may stop at the wrong one.
struct ItemSummaryEntry
{
    uint16_t itemId{ 0 };
    uint8_t tier{ 0 };
    int32_t amount{ 0 };
};

// The place an item is kept is told only by which list it is in. An item may appear in several
// lists, so a grand total has to be added up: 5 in inventory and 20 in depot make 25.
struct CyclopediaItemSummary
{
    std::vector<ItemSummaryEntry> inventory;
    std::vector<ItemSummaryEntry> store;
    std::vector<ItemSummaryEntry> stash;
    std::vector<ItemSummaryEntry> depot;
    std::vector<ItemSummaryEntry> inbox;
};

// One set of colors for the whole appearances page, four for the outfit and four for the mount.
// The entries of the lists that follow carry none of their own.
struct AppearanceColors
{
    uint8_t lookHead{ 0 }, lookBody{ 0 }, lookLegs{ 0 }, lookFeet{ 0 };
    uint8_t lookMountHead{ 0 }, lookMountBody{ 0 }, lookMountLegs{ 0 }, lookMountFeet{ 0 };
};

// The only one of the three appearance entries that has addons.
struct AppearanceOutfit
{
    uint16_t lookType{ 0 };
    std::string name;
    uint8_t addons{ 0 };
    uint8_t type{ 0 };
    // A 32-bit number and not a bool. Each entry has its own mark, and nothing in the types
    // ensures that exactly one entry in the list is current.
    int32_t isCurrent{ 0 };
};

// Identified by mountId, where outfits and familiars use lookType; script code shared between the
// lists has to choose the right key.
struct AppearanceMount
{
    uint16_t mountId{ 0 };
    std::string name;
    uint8_t type{ 0 };
    int32_t isCurrent{ 0 };
};

// The members match those of an outfit without addons, yet it is a type of its own, which lets its
// Lua keys change without touching outfits.
struct AppearanceFamiliar
{
    uint16_t lookType{ 0 };
    std::string name;
    uint8_t type{ 0 };
    int32_t isCurrent{ 0 };
};

using CyclopediaAppearances = std::tuple<AppearanceColors, std::vector<AppearanceOutfit>, std::vector<AppearanceMount>,
    std::vector<AppearanceFamiliar>>;

// Eleven values in message order; the ids are each byte plus 1000.
using CyclopediaStoreSummary = std::tuple<uint32_t, uint32_t, std::vector<std::tuple<std::string, uint8_t>>, uint8_t, uint8_t, bool, uint8_t,
    bool, uint8_t, std::vector<uint16_t>, std::vector<std::tuple<uint16_t, std::string, uint8_t>>>;

using CyclopediaBadges = std::tuple<uint8_t, uint8_t, uint8_t, std::string, std::vector<std::tuple<uint32_t, std::string>>>;

// Each chance names its range, so the list may skip ranges or come in any order. Contrast
// perfectShotDamage below, a bare list where a value is identified by its position alone.
struct AccuracyEntry
{
    uint8_t range{ 0 };
    double chance{ 0 };
};

// The target is identified by name and has no numeric id, so matching it means comparing strings.
struct TargetDamageEntry
{
    std::string name;
    double value{ 0 };
};

// Shared by the element lists of the offence page and by the resistances of the defence page. A
// new member or key here shows up in all of them.
struct ElementValueEntry
{
    uint8_t element{ 0 };
    double value{ 0 };
};

// One shape for three lists: extra damage of skills, extra damage of spells and extra healing of
// spells. The two values have neutral names because the same members serve every list.
struct SkillBonusEntry
{
    uint8_t skillId{ 0 };
    double valueA{ 0 };
    double valueB{ 0 };
};

// Offensive figures, grouped as a total followed by its parts. The record enforces no sum: a total
// and its parts are independent members, and changing one leaves the others as they are.
struct CyclopediaOffenceStats
{
    // The spelling Equipament is repeated in the Lua keys below, so scripts must use it letter for
    // letter, and member and key should be renamed together with them.
    double critChanceTotal{ 0 }, critChanceEquipament{ 0 }, critChanceFlat{ 0 }, critChanceImbuement{ 0 }, critChanceWheel{ 0 },
        critChanceConcoction{ 0 };
    double critDamageTotal{ 0 }, critDamageEquipament{ 0 }, critDamageFlat{ 0 }, critDamageImbuement{ 0 }, critDamageWheel{ 0 },
        critDamageConcoction{ 0 };
    // The leech groups have an event bonus but no flat or concoction part, so they cannot be
    // handled by a loop written for the critical groups.
    double lifeLeechTotal{ 0 }, lifeLeechEquipament{ 0 }, lifeLeechImbuement{ 0 }, lifeLeechWheel{ 0 }, lifeLeechEventBonus{ 0 };
    double manaLeechTotal{ 0 }, manaLeechEquipament{ 0 }, manaLeechImbuement{ 0 }, manaLeechWheel{ 0 }, manaLeechEventBonus{ 0 };
    double onslaught{ 0 }, onslaughtBase{ 0 }, onslaughtBonus{ 0 }, onslaughtEventBonus{ 0 };
    double cleavePercent{ 0 };
    // No range is stored beside the values. Dropping or sorting elements would lose what each one
    // belongs to.
    std::vector<uint16_t> perfectShotDamage;
    // Unsigned 16-bit values: they end at 65535, and a negative modifier cannot be represented.
    uint16_t flatDamage{ 0 }, flatDamageBase{ 0 }, flatDamageWheel{ 0 }, weaponAttack{ 0 }, weaponFlatModifier{ 0 }, weaponDamage{ 0 };
    uint8_t weaponSkillType{ 0 };
    uint16_t weaponSkillLevel{ 0 };
    uint16_t weaponSkillModifier{ 0 };
    uint8_t weaponElement{ 0 };
    double weaponElementDamage{ 0 };
    uint8_t weaponElementType{ 0 };
    std::vector<AccuracyEntry> weaponAccuracy;
    double damagePowerfulFoes{ 0 };
    std::vector<TargetDamageEntry> damageSpecificTargets;
    std::vector<ElementValueEntry> damageElements;
    double offensiveRuneDamage{ 0 };
    double autoAttackDamage{ 0 };
    std::vector<ElementValueEntry> critDamageElements;
    double critDamageOffensiveRunes{ 0 };
    double critDamageAutoAttack{ 0 };
    uint16_t lifeGainHit{ 0 }, manaGainHit{ 0 }, lifeGainKill{ 0 }, manaGainKill{ 0 };
    // These three lists share an entry type, so the compiler will not catch one being filled in
    // place of another.
    std::vector<SkillBonusEntry> extraDamageSkills;
    std::vector<SkillBonusEntry> extraDamageSpells;
    std::vector<SkillBonusEntry> extraHealingSpells;
    double damageHighHp{ 0 }, damageLowHp{ 0 }, armorPenetration{ 0 };
    std::vector<ElementValueEntry> elementalPierce;
};

// Defensive figures, built on the same pattern of totals and parts as the offence record. The
// element type is shared too, which lets scripts walk resistances as they walk damageElements.
struct CyclopediaDefenceStats
{
    double dodgeTotal{ 0 }, dodgeBase{ 0 }, dodgeBonus{ 0 }, dodgeWheel{ 0 };
    int32_t magicShieldCapacity{ 0 };
    // The flat and percent parts have different types from the capacity itself, 16-bit and double
    // against signed 32-bit, so arithmetic across them involves conversions.
    uint16_t magicShieldCapacityFlat{ 0 };
    double magicShieldCapacityPercent{ 0 };
    uint16_t reflectPhysical{ 0 };
    uint16_t armor{ 0 };
    uint16_t defense{ 0 };
    uint16_t defenseEquipment{ 0 };
    uint8_t defenseSkillType{ 0 };
    uint16_t shieldingSkill{ 0 };
    uint16_t defenseWheel{ 0 };
    double mitigation{ 0 }, mitigationBase{ 0 }, mitigationEquipment{ 0 }, mitigationShield{ 0 }, mitigationWheel{ 0 },
        mitigationCombatTactics{ 0 };
    std::vector<ElementValueEntry> resistances;
};

// Serves both concoctions and active foods. The id alone does not say which, so keep entries with
// the list they came from.
struct TimedEffectEntry
{
    uint16_t id{ 0 };
    int32_t duration{ 0 };
};

// Where an augment comes from is told by its list: proficiency, wheel or equipment. Merging the
// three would lose that, since the entry has no source member.
struct AugmentEntry
{
    uint16_t spellId{ 0 };
    uint8_t type{ 0 };
    double value{ 0 };
};

struct CyclopediaMiscStats
{
    double momentumTotal{ 0 }, momentumBase{ 0 }, momentumBonus{ 0 }, momentumWheel{ 0 };
    // The same four names appear in CyclopediaDefenceStats. Each page has its own copy, and
    // filling one does not update the other.
    double dodgeTotal{ 0 }, dodgeBase{ 0 }, dodgeBonus{ 0 }, dodgeWheel{ 0 };
    // Unlike momentum and dodge above, this group has no wheel part.
    double damageReflectionTotal{ 0 }, damageReflectionBase{ 0 }, damageReflectionBonus{ 0 };
    // The combat summary spells its counterpart haveBlessings, so a script needs a different key
    // on each page.
    uint8_t haveBlesses{ 0 };
    uint8_t totalBlesses{ 0 };
    std::vector<TimedEffectEntry> concoctions;
    std::vector<TimedEffectEntry> activeFoods;
    std::vector<AugmentEntry> weaponProficiencyAugments;
    std::vector<AugmentEntry> wheelAugments;
    std::vector<AugmentEntry> equippedAugments;
};

// One page of the character window; monostate for the pages that fire nothing (an error code,
// pages read and dropped, unknown page types).
using CyclopediaPageRecord = std::variant<std::monostate, CyclopediaGeneralPage, CyclopediaCombatPage, CyclopediaRecentDeaths,
    CyclopediaRecentKills, CyclopediaItemSummary, CyclopediaAppearances, CyclopediaStoreSummary, CharacterInspection, CyclopediaBadges,
    CyclopediaOffenceStats, CyclopediaDefenceStats, CyclopediaMiscStats>;

// The pair a page is delivered as: event names where it goes and record is what is sent. A reader
// has to set both together, because nothing in the type links an event to its alternative.
struct CyclopediaPage
{
    // The g_game field the page goes to; empty when it fires nothing.
    std::string_view event;
    // Starts as monostate, the first alternative, so a default-constructed page has an empty event
    // and nothing to send.
    CyclopediaPageRecord record;
};
// A single reader for every page type; the caller learns which page arrived from the returned
// event and variant, not from a separate function per page.
CyclopediaPage readCyclopediaCharacterInfo(InputMessage& msg, const ProtocolContext& context);

// ---- Lua keys ----
template<>
struct RecordFields<DescriptionEntry>
{
    // Each entry pairs a Lua key with a pointer to member. The compiler checks the member, but the
    // string is free text, so a mistyped key surfaces only in the scripts.
    static constexpr auto fields = std::tuple{ record::field("key", &DescriptionEntry::key), record::field("value", &DescriptionEntry::value) };
};

// R is just a local shorthand that keeps the table readable; it plays no part in the result.
template<>
struct RecordFields<ItemInspection>
{
    using R = ItemInspection;
    static constexpr auto fields = std::tuple{ record::field("inspectionType", &R::inspectionType), record::field("creatureId", &R::creatureId),
        record::field("name", &R::name), record::field("item", &R::item), record::field("imbuements", &R::imbuements),
        record::field("descriptions", &R::descriptions) };
};

// An explicit specialization must be declared before the first use that would instantiate the
// template for that type, which is why the tables sit beside the records in this header.
template<>
struct RecordFields<InspectionItem>
{
    using R = InspectionItem;
    static constexpr auto fields = std::tuple{ record::field("slot", &R::slot), record::field("name", &R::name), record::field("item", &R::item),
        record::field("imbuements", &R::imbuements), record::field("descriptions", &R::descriptions) };
};

// inventoryItems and playerDescriptions hold further records, whose keys come from their own
// specializations above.
template<>
struct RecordFields<CharacterInspection>
{
    using R = CharacterInspection;
    static constexpr auto fields = std::tuple{ record::field("inspectionType", &R::inspectionType), record::field("creatureId", &R::creatureId),
        record::field("inventoryItems", &R::inventoryItems), record::field("playerName", &R::playerName), record::field("outfit", &R::outfit),
        record::field("playerDescriptions", &R::playerDescriptions) };
};

template<>
struct RecordFields<CyclopediaGeneralStats>
{
    using R = CyclopediaGeneralStats;
    // The key need not match the member: xpBoostPercent appears as XpBoostPercent, and
    // xpBoostRemainingTime as XpBoostBonusRemainingTime. Scripts depend on the string, so renaming
    // a member must leave its key alone.
    static constexpr auto fields = std::tuple{ record::field("xperiencee", &R::experience), record::field("level", &R::level),
        record::field("levelPercent", &R::levelPercent), record::field("baseExpGain", &R::baseExpGain),
        record::field("lowLevelExpBonus", &R::lowLevelExpBonus), record::field("XpBoostPercent", &R::xpBoostPercent),
        record::field("staminaExpBonus", &R::staminaExpBonus), record::field("XpBoostBonusRemainingTime", &R::xpBoostRemainingTime),
        record::field("canBuyXpBoost", &R::canBuyXpBoost), record::field("health", &R::health), record::field("maxHealth", &R::maxHealth),
        record::field("mana", &R::mana), record::field("maxMana", &R::maxMana), record::field("soul", &R::soul),
        record::field("staminaMinutes", &R::staminaMinutes), record::field("regenerationCondition", &R::regenerationCondition),
        record::field("offlineTrainingTime", &R::offlineTrainingTime), record::field("speed", &R::speed), record::field("baseSpeed", &R::baseSpeed),
        record::field("capacity", &R::capacity), record::field("baseCapacity", &R::baseCapacity), record::field("freeCapacity", &R::freeCapacity),
        record::field("magicLevel", &R::magicLevel), record::field("baseMagicLevel", &R::baseMagicLevel),
        record::field("loyaltyMagicLevel", &R::loyaltyMagicLevel), record::field("magicLevelPercent", &R::magicLevelPercent) };
};

// Names only the first element of the combat page; the remaining elements are reached by position.
template<>
struct RecordFields<CyclopediaCombatSummary>
{
    using R = CyclopediaCombatSummary;
    static constexpr auto fields = std::tuple{ record::field("weaponElement", &R::weaponElement),
        record::field("weaponMaxHitChance", &R::weaponMaxHitChance), record::field("weaponElementDamage", &R::weaponElementDamage),
        record::field("weaponElementType", &R::weaponElementType), record::field("defense", &R::defense), record::field("armor", &R::armor),
        record::field("haveBlessings", &R::haveBlessings) };
};

template<>
struct RecordFields<RecentDeathEntry>
{
    static constexpr auto fields = std::tuple{ record::field("timestamp", &RecentDeathEntry::timestamp),
        record::field("cause", &RecentDeathEntry::cause) };
};

template<>
struct RecordFields<RecentKillEntry>
{
    static constexpr auto fields = std::tuple{ record::field("timestamp", &RecentKillEntry::timestamp),
        record::field("description", &RecentKillEntry::description), record::field("status", &RecentKillEntry::status) };
};

template<>
struct RecordFields<ItemSummaryEntry>
{
    static constexpr auto fields = std::tuple{ record::field("itemId", &ItemSummaryEntry::itemId), record::field("tier", &ItemSummaryEntry::tier),
        record::field("amount", &ItemSummaryEntry::amount) };
};

template<>
struct RecordFields<CyclopediaItemSummary>
{
    using R = CyclopediaItemSummary;
    // The list names are the only labels for the five places, because the entries inside have
    // identical keys.
    static constexpr auto fields = std::tuple{ record::field("inventory", &R::inventory), record::field("store", &R::store),
        record::field("stash", &R::stash), record::field("depot", &R::depot), record::field("inbox", &R::inbox) };
};

template<>
struct RecordFields<AppearanceColors>
{
    using R = AppearanceColors;
    static constexpr auto fields = std::tuple{ record::field("lookHead", &R::lookHead), record::field("lookBody", &R::lookBody),
        record::field("lookLegs", &R::lookLegs), record::field("lookFeet", &R::lookFeet), record::field("lookMountHead", &R::lookMountHead),
        record::field("lookMountBody", &R::lookMountBody), record::field("lookMountLegs", &R::lookMountLegs),
        record::field("lookMountFeet", &R::lookMountFeet) };
};

// The three appearance tables share the keys name, type and isCurrent, so a script can treat those
// parts alike for outfits, mounts and familiars.
template<>
struct RecordFields<AppearanceOutfit>
{
    using R = AppearanceOutfit;
    static constexpr auto fields = std::tuple{ record::field("lookType", &R::lookType), record::field("name", &R::name),
        record::field("addons", &R::addons), record::field("type", &R::type), record::field("isCurrent", &R::isCurrent) };
};

template<>
struct RecordFields<AppearanceMount>
{
    using R = AppearanceMount;
    static constexpr auto fields = std::tuple{ record::field("mountId", &R::mountId), record::field("name", &R::name), record::field("type", &R::type),
        record::field("isCurrent", &R::isCurrent) };
};

template<>
struct RecordFields<AppearanceFamiliar>
{
    using R = AppearanceFamiliar;
    static constexpr auto fields = std::tuple{ record::field("lookType", &R::lookType), record::field("name", &R::name),
        record::field("type", &R::type), record::field("isCurrent", &R::isCurrent) };
};

template<>
struct RecordFields<AccuracyEntry>
{
    static constexpr auto fields = std::tuple{ record::field("range", &AccuracyEntry::range), record::field("chance", &AccuracyEntry::chance) };
};

template<>
struct RecordFields<TargetDamageEntry>
{
    static constexpr auto fields = std::tuple{ record::field("name", &TargetDamageEntry::name), record::field("value", &TargetDamageEntry::value) };
};

template<>
struct RecordFields<ElementValueEntry>
{
    static constexpr auto fields = std::tuple{ record::field("element", &ElementValueEntry::element),
        record::field("value", &ElementValueEntry::value) };
};

template<>
struct RecordFields<SkillBonusEntry>
{
    static constexpr auto fields = std::tuple{ record::field("skillId", &SkillBonusEntry::skillId), record::field("valueA", &SkillBonusEntry::valueA),
        record::field("valueB", &SkillBonusEntry::valueB) };
};

template<>
struct RecordFields<CyclopediaOffenceStats>
{
    using R = CyclopediaOffenceStats;
    // The largest table here. It follows the declaration order of the struct, which makes it
    // practical to compare the two line by line after adding a member.
    static constexpr auto fields = std::tuple{ record::field("critChanceTotal", &R::critChanceTotal),
        record::field("critChanceEquipament", &R::critChanceEquipament), record::field("critChanceFlat", &R::critChanceFlat),
        record::field("critChanceImbuement", &R::critChanceImbuement), record::field("critChanceWheel", &R::critChanceWheel),
        record::field("critChanceConcoction", &R::critChanceConcoction), record::field("critDamageTotal", &R::critDamageTotal),
        record::field("critDamageEquipament", &R::critDamageEquipament), record::field("critDamageFlat", &R::critDamageFlat),
        record::field("critDamageImbuement", &R::critDamageImbuement), record::field("critDamageWheel", &R::critDamageWheel),
        record::field("critDamageConcoction", &R::critDamageConcoction), record::field("lifeLeechTotal", &R::lifeLeechTotal),
        record::field("lifeLeechEquipament", &R::lifeLeechEquipament), record::field("lifeLeechImbuement", &R::lifeLeechImbuement),
        record::field("lifeLeechWheel", &R::lifeLeechWheel), record::field("lifeLeechEventBonus", &R::lifeLeechEventBonus),
        record::field("manaLeechTotal", &R::manaLeechTotal), record::field("manaLeechEquipament", &R::manaLeechEquipament),
        record::field("manaLeechImbuement", &R::manaLeechImbuement), record::field("manaLeechWheel", &R::manaLeechWheel),
        record::field("manaLeechEventBonus", &R::manaLeechEventBonus), record::field("onslaught", &R::onslaught),
        record::field("onslaughtBase", &R::onslaughtBase), record::field("onslaughtBonus", &R::onslaughtBonus),
        record::field("onslaughtEventBonus", &R::onslaughtEventBonus), record::field("cleavePercent", &R::cleavePercent),
        record::field("perfectShotDamage", &R::perfectShotDamage), record::field("flatDamage", &R::flatDamage),
        record::field("flatDamageBase", &R::flatDamageBase), record::field("flatDamageWheel", &R::flatDamageWheel),
        record::field("weaponAttack", &R::weaponAttack), record::field("weaponFlatModifier", &R::weaponFlatModifier),
        record::field("weaponDamage", &R::weaponDamage), record::field("weaponSkillType", &R::weaponSkillType),
        record::field("weaponSkillLevel", &R::weaponSkillLevel), record::field("weaponSkillModifier", &R::weaponSkillModifier),
        record::field("weaponElement", &R::weaponElement), record::field("weaponElementDamage", &R::weaponElementDamage),
        record::field("weaponElementType", &R::weaponElementType), record::field("weaponAccuracy", &R::weaponAccuracy),
        record::field("damagePowerfulFoes", &R::damagePowerfulFoes), record::field("damageSpecificTargets", &R::damageSpecificTargets),
        record::field("damageElements", &R::damageElements), record::field("offensiveRuneDamage", &R::offensiveRuneDamage),
        record::field("autoAttackDamage", &R::autoAttackDamage), record::field("critDamageElements", &R::critDamageElements),
        record::field("critDamageOffensiveRunes", &R::critDamageOffensiveRunes), record::field("critDamageAutoAttack", &R::critDamageAutoAttack),
        record::field("lifeGainHit", &R::lifeGainHit), record::field("manaGainHit", &R::manaGainHit), record::field("lifeGainKill", &R::lifeGainKill),
        record::field("manaGainKill", &R::manaGainKill), record::field("extraDamageSkills", &R::extraDamageSkills),
        record::field("extraDamageSpells", &R::extraDamageSpells), record::field("extraHealingSpells", &R::extraHealingSpells),
        record::field("damageHighHp", &R::damageHighHp), record::field("damageLowHp", &R::damageLowHp),
        record::field("armorPenetration", &R::armorPenetration), record::field("elementalPierce", &R::elementalPierce) };
};

template<>
struct RecordFields<CyclopediaDefenceStats>
{
    using R = CyclopediaDefenceStats;
    // The dodge keys equal those of the misc page, so a script must know which page it received
    // before it stores them in a common table.
    static constexpr auto fields = std::tuple{ record::field("dodgeTotal", &R::dodgeTotal), record::field("dodgeBase", &R::dodgeBase),
        record::field("dodgeBonus", &R::dodgeBonus), record::field("dodgeWheel", &R::dodgeWheel),
        record::field("magicShieldCapacity", &R::magicShieldCapacity), record::field("magicShieldCapacityFlat", &R::magicShieldCapacityFlat),
        record::field("magicShieldCapacityPercent", &R::magicShieldCapacityPercent), record::field("reflectPhysical", &R::reflectPhysical),
        record::field("armor", &R::armor), record::field("defense", &R::defense), record::field("defenseEquipment", &R::defenseEquipment),
        record::field("defenseSkillType", &R::defenseSkillType), record::field("shieldingSkill", &R::shieldingSkill),
        record::field("defenseWheel", &R::defenseWheel), record::field("mitigation", &R::mitigation),
        record::field("mitigationBase", &R::mitigationBase), record::field("mitigationEquipment", &R::mitigationEquipment),
        record::field("mitigationShield", &R::mitigationShield), record::field("mitigationWheel", &R::mitigationWheel),
        record::field("mitigationCombatTactics", &R::mitigationCombatTactics), record::field("resistances", &R::resistances) };
};

// The keys id and duration serve foods and concoctions alike.
template<>
struct RecordFields<TimedEffectEntry>
{
    static constexpr auto fields = std::tuple{ record::field("id", &TimedEffectEntry::id), record::field("duration", &TimedEffectEntry::duration) };
};

template<>
struct RecordFields<AugmentEntry>
{
    static constexpr auto fields = std::tuple{ record::field("spellId", &AugmentEntry::spellId), record::field("type", &AugmentEntry::type),
        record::field("value", &AugmentEntry::value) };
};

template<>
struct RecordFields<CyclopediaMiscStats>
{
    using R = CyclopediaMiscStats;
    // The three augment lists have separate keys, which preserves the source that an AugmentEntry
    // does not carry.
    static constexpr auto fields = std::tuple{ record::field("momentumTotal", &R::momentumTotal), record::field("momentumBase", &R::momentumBase),
        record::field("momentumBonus", &R::momentumBonus), record::field("momentumWheel", &R::momentumWheel),
        record::field("dodgeTotal", &R::dodgeTotal), record::field("dodgeBase", &R::dodgeBase), record::field("dodgeBonus", &R::dodgeBonus),
        record::field("dodgeWheel", &R::dodgeWheel), record::field("damageReflectionTotal", &R::damageReflectionTotal),
        record::field("damageReflectionBase", &R::damageReflectionBase), record::field("damageReflectionBonus", &R::damageReflectionBonus),
        record::field("haveBlesses", &R::haveBlesses), record::field("totalBlesses", &R::totalBlesses),
        record::field("concoctions", &R::concoctions), record::field("activeFoods", &R::activeFoods),
        record::field("weaponProficiencyAugments", &R::weaponProficiencyAugments), record::field("wheelAugments", &R::wheelAugments),
        record::field("equippedAugments", &R::equippedAugments) };
};
