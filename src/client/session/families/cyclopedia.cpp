/*
 * Decodes inspection messages and the pages of the character window into records, then raises a
 * game event for each record worth reporting. The row table at the end ties each opcode to a
 * reader, which consumes bytes and returns a value, and to the event or apply function that passes
 * that value on. A page record carries its own event name, so one apply function serves every
 * page. Nothing in the messages names a field: the order of the reads is the format, and values
 * that are not kept are still read so that later ones stay aligned. Message length also depends on
 * protocol features, the client version and, for item summaries, the loaded item types.
 */
#include "client/session/families/cyclopedia.h"

#include <memory>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/lua/luagamevalues.h"
#include "client/session/families/familyrows.h"
#include "client/session/protocolgame.h"
#include "client/world/model/item.h"

namespace {

using family::checkedCount;

// A description pair is at least its two texts' lengths.
constexpr int DESCRIPTION_BYTES = 4;
// An inspected item is at least its slot, name length, item id and two counts.
constexpr int INSPECTED_ITEM_BYTES = 7;
// The highest page type of the character window.
constexpr uint8_t LAST_PAGE_TYPE = 15;
// Character inspections always carry this type.
constexpr uint8_t CHARACTER_INSPECTION_TYPE = 3;

// Reads a count of `width` bytes and that many entries with `read`, checking the count first.
template<typename Count, typename Entry, typename Read>
std::vector<Entry> readList(InputMessage& msg, int bytesEach, Read&& read)
{
    // The width of Count picks the read, so the template argument is part of the message format:
    // uint8_t allows up to 255 entries, uint16_t up to 65535.
    Count count{};
    if constexpr (sizeof(Count) == 1)
        count = msg.getU8();
    else
        count = msg.getU16();
    std::vector<Entry> list;
    // The count comes from the server, so it passes the check before it sizes an allocation.
    // bytesEach has to be the smallest size an entry can have: optional bytes and text contents
    // are left out, since too high a figure would count against valid short entries.
    list.reserve(checkedCount(msg, count, bytesEach));
    // The index has the same type as the count and still ends at the maximum: with a one-byte
    // count of 255 the last entry is 254, then i becomes 255 and the loop stops before it could
    // wrap.
    for (Count i = 0; i < count; ++i)
        list.push_back(read());
    return list;
}

std::vector<DescriptionEntry> readDescriptions(InputMessage& msg)
{
    return readList<uint8_t, DescriptionEntry>(msg, DESCRIPTION_BYTES, [&] {
        DescriptionEntry entry;
        entry.key = msg.getString();
        entry.value = msg.getString();
        return entry;
    });
}

std::vector<uint16_t> readImbuements(InputMessage& msg)
{
    return readList<uint8_t, uint16_t>(msg, 2, [&] { return msg.getU16(); });
}

// The character content shared by the inspection message and the cyclopedia's inspection page:
// from the inspected items on.
CharacterInspection readCharacter(InputMessage& msg, const ProtocolContext& context, int32_t creatureId)
{
    // The type is fixed here because neither caller passes one. The inspection message supplies
    // the creature id from its header; the character window's page passes 0.
    CharacterInspection character;
    character.inspectionType = CHARACTER_INSPECTION_TYPE;
    character.creatureId = creatureId;
    // The minimum of 7 is slot 1, name length 2, item id 2 and the two one-byte counts of
    // imbuements and descriptions. Both nested lists belong to the item and must be read before
    // the next slot.
    character.inventoryItems = readList<uint8_t, InspectionItem>(msg, INSPECTED_ITEM_BYTES, [&] {
        InspectionItem item;
        item.slot = msg.getU8();
        item.name = msg.getString();
        item.item = readItemRecord(msg);
        item.imbuements = readImbuements(msg);
        item.descriptions = readDescriptions(msg);
        return item;
    });
    character.playerName = msg.getString();
    character.outfit = readOutfitRecord(msg, false);
    // These four values follow the outfit only with this feature. The shader is a text, unlike the
    // three 16-bit ids before it.
    if (context.has(GameFeature::WingsAurasEffectsShaders)) {
        character.outfit.wings = msg.getU16();
        character.outfit.aura = msg.getU16();
        character.outfit.effect = msg.getU16();
        character.outfit.shader = msg.getString();
    }
    character.playerDescriptions = readDescriptions(msg);
    return character;
}

CyclopediaGeneralPage readGeneralPage(InputMessage& msg, const ProtocolContext& context)
{
    CyclopediaGeneralPage page;
    CyclopediaGeneralStats& stats = std::get<0>(page);
    stats.experience = msg.getU64();
    stats.level = msg.getU16();
    // The wide form is in hundredths of a percent and loses its fraction here: 5025 becomes 50.
    // The one-byte form is already a whole percent. Only the chosen branch reads, so either two
    // bytes or one are consumed.
    stats.levelPercent = context.has(GameFeature::LevelPercentU16) ? msg.getU16() / 100 : msg.getU8();
    stats.baseExpGain = msg.getU16();
    // Four bytes sit between the base gain and the low-level bonus with this feature; they are
    // dropped, but leaving them unread would shift every later field.
    if (context.has(GameFeature::ForgeBalances))
        msg.getU32();
    stats.lowLevelExpBonus = msg.getU16();
    stats.xpBoostPercent = msg.getU16();
    stats.staminaExpBonus = msg.getU16();
    stats.xpBoostRemainingTime = msg.getU16();
    stats.canBuyXpBoost = msg.getU8();
    stats.health = static_cast<int32_t>(msg.getU32());
    stats.maxHealth = static_cast<int32_t>(msg.getU32());
    stats.mana = static_cast<int32_t>(msg.getU32());
    stats.maxMana = static_cast<int32_t>(msg.getU32());
    stats.soul = msg.getU8();
    stats.staminaMinutes = msg.getU16();
    stats.regenerationCondition = msg.getU16();
    stats.offlineTrainingTime = msg.getU16();
    stats.speed = msg.getU16();
    stats.baseSpeed = msg.getU16();
    stats.capacity = static_cast<int32_t>(msg.getU32());
    stats.baseCapacity = static_cast<int32_t>(msg.getU32());
    stats.freeCapacity = static_cast<int32_t>(msg.getU32());
    // Two bytes between the capacities and the magic level are read and not kept.
    msg.getU8();
    msg.getU8();
    stats.magicLevel = msg.getU16();
    stats.baseMagicLevel = msg.getU16();
    stats.loyaltyMagicLevel = msg.getU16();
    stats.magicLevelPercent = msg.getU16();

    auto& skills = std::get<1>(page);
    constexpr int SKILL_COUNT = 7;
    // There is no count in the message: seven records of nine bytes each are expected. The leading
    // byte and the third 16-bit value are dropped, so a skill is known to the receiver only by its
    // position in the list.
    for (int i = 0; i < SKILL_COUNT; ++i) {
        msg.getU8();
        const uint16_t level = msg.getU16();
        const uint16_t base = msg.getU16();
        msg.getU16();
        // Sent in hundredths of a percent; the integer division cuts the rest, so 4275 gives 42.
        const uint16_t percent = msg.getU16() / 100;
        skills.emplace_back(level, base, percent);
    }
    // An entry is one byte and one 16-bit value, hence 3. The first is read in a statement of its
    // own, which fixes its place before the second.
    std::get<2>(page) = readList<uint8_t, std::tuple<uint8_t, uint16_t>>(msg, 3, [&] {
        const uint8_t kind = msg.getU8();
        return std::tuple{ kind, msg.getU16() };
    });
    return page;
}

CyclopediaCombatPage readCombatPage(InputMessage& msg, const ProtocolContext& context)
{
    // The slots of the tuple are filled in message order, not in index order: 2, 3 and 4 come
    // first, then 0 and 1, then 5 and 6. Moving a block to match the indices would misread the
    // page.
    CyclopediaCombatPage page;
    // Each skill takes four bytes, of which the second half is dropped. The id is not in the
    // message; it comes from the loops below, so their order must match the order in which the
    // server writes the skills.
    auto readSkill = [&](SkillValues& into, uint8_t id) {
        const uint16_t value = msg.getU16();
        msg.getU16();
        into.emplace_back(id, value);
    };
    if (context.has(GameFeature::AdditionalSkills)) {
        const bool tenAndTwelve = context.has(GameFeature::ExtraSkillsTenAndTwelve);
        // With both features six skills are read, ids 7 to 12, which is 24 bytes. Without the
        // second one, ids 10 and 12 are absent from the message and only 7, 8, 9 and 11 are read,
        // 16 bytes.
        for (uint8_t id = 7; id <= 12; ++id)
            if (tenAndTwelve || (id != 10 && id != 12))
                readSkill(std::get<2>(page), id);
    }
    if (context.has(GameFeature::ExtraSkillsThirteenToSixteen)) {
        // Clients from 1332 on read four skills here, 13 to 16; earlier ones read three and stop
        // at 15.
        const uint8_t last = context.clientVersion >= 1332 ? 16 : 15;
        for (uint8_t id = 13; id <= last; ++id)
            readSkill(std::get<3>(page), id);
    }
    // Nine 16-bit values stand here without a count: three dropped, five kept, one dropped.
    msg.getU16();
    msg.getU16();
    msg.getU16();
    auto& values = std::get<4>(page);
    for (int i = 0; i < 5; ++i)
        values.push_back(msg.getU16());
    msg.getU16();

    CyclopediaCombatSummary& summary = std::get<0>(page);
    summary.haveBlessings = msg.getU8();
    msg.getU8();
    summary.weaponMaxHitChance = msg.getU16();
    summary.weaponElement = msg.getU8();
    summary.weaponElementDamage = msg.getU8();
    summary.weaponElementType = msg.getU8();
    summary.armor = msg.getU16();
    summary.defense = msg.getU16();
    std::get<1>(page) = msg.getDouble();
    std::get<5>(page) = readList<uint8_t, std::tuple<uint8_t, uint16_t>>(msg, 3, [&] {
        const uint8_t id = msg.getU8();
        return std::tuple{ id, msg.getU16() };
    });
    std::get<6>(page) = readList<uint8_t, std::tuple<uint16_t, uint16_t>>(msg, 4, [&] {
        const uint16_t first = msg.getU16();
        return std::tuple{ first, msg.getU16() };
    });
    return page;
}

CyclopediaRecentDeaths readRecentDeaths(InputMessage& msg)
{
    // Two 16-bit values precede the list and are dropped. The list has its own 16-bit count, and
    // an entry is at least a 4-byte time and a 2-byte text length.
    msg.getU16();
    msg.getU16();
    return { readList<uint16_t, RecentDeathEntry>(msg, 6, [&] {
        RecentDeathEntry entry;
        entry.timestamp = static_cast<int32_t>(msg.getU32());
        entry.cause = msg.getString();
        return entry;
    }) };
}

CyclopediaRecentKills readRecentKills(InputMessage& msg)
{
    msg.getU16();
    msg.getU16();
    // The same layout as the deaths page, with a status byte after the text, which raises the
    // minimum from 6 to 7.
    return { readList<uint16_t, RecentKillEntry>(msg, 7, [&] {
        RecentKillEntry entry;
        entry.timestamp = static_cast<int32_t>(msg.getU32());
        entry.description = msg.getString();
        entry.status = msg.getU8();
        return entry;
    }) };
}

std::vector<ItemSummaryEntry> readItemSummaryList(InputMessage& msg)
{
    // The minimum counts the 2-byte id and the 4-byte amount only; the tier byte is optional and
    // so is left out.
    return readList<uint16_t, ItemSummaryEntry>(msg, 6, [&] {
        ItemSummaryEntry entry;
        entry.itemId = msg.getU16();
        // Ids without a thing type are kept, with tier 0: the scripts decide what to show.
        const ThingType* type = g_things.rawThingType(entry.itemId, ThingCategoryItem);
        // The tier is in the message only for items with a classification, so the loaded item
        // types decide the entry's length: 6 bytes without, 7 with. If client and server disagree
        // on one item, the amount and everything after it are read from the wrong place.
        if (type && !type->isNull() && type->getClassification() != 0)
            entry.tier = msg.getU8();
        entry.amount = static_cast<int32_t>(msg.getU32());
        return entry;
    });
}

CyclopediaItemSummary readItemSummary(InputMessage& msg)
{
    CyclopediaItemSummary summary;
    // The five lists follow each other without any tag, so this order alone decides which list is
    // which.
    for (auto* list : { &summary.inventory, &summary.store, &summary.stash, &summary.depot, &summary.inbox })
        *list = readItemSummaryList(msg);
    return summary;
}

CyclopediaAppearances readAppearances(InputMessage& msg)
{
    CyclopediaAppearances page;
    AppearanceColors& colors = std::get<0>(page);
    // An entry is at least its id, name length, type and flag.
    constexpr int ENTRY_BYTES = 9;
    // An outfit has an addons byte that mounts and familiars lack, hence one more than the shared
    // minimum: 2 + 2 + 1 + 1 + 4 = 10.
    std::get<1>(page) = readList<uint16_t, AppearanceOutfit>(msg, ENTRY_BYTES + 1, [&] {
        AppearanceOutfit outfit;
        outfit.lookType = msg.getU16();
        outfit.name = msg.getString();
        outfit.addons = msg.getU8();
        outfit.type = msg.getU8();
        outfit.isCurrent = static_cast<int32_t>(msg.getU32());
        return outfit;
    });
    // The four colours follow only a list that has entries. Reading them after an empty one would
    // swallow the count of the mount list and the bytes behind it; the colours keep their defaults
    // instead.
    if (!std::get<1>(page).empty()) {
        colors.lookHead = msg.getU8();
        colors.lookBody = msg.getU8();
        colors.lookLegs = msg.getU8();
        colors.lookFeet = msg.getU8();
    }
    std::get<2>(page) = readList<uint16_t, AppearanceMount>(msg, ENTRY_BYTES, [&] {
        AppearanceMount mount;
        mount.mountId = msg.getU16();
        mount.name = msg.getString();
        mount.type = msg.getU8();
        mount.isCurrent = static_cast<int32_t>(msg.getU32());
        return mount;
    });
    // The same rule holds for the mount colours. Familiars have none, so the page ends with their
    // list.
    if (!std::get<2>(page).empty()) {
        colors.lookMountHead = msg.getU8();
        colors.lookMountBody = msg.getU8();
        colors.lookMountLegs = msg.getU8();
        colors.lookMountFeet = msg.getU8();
    }
    std::get<3>(page) = readList<uint16_t, AppearanceFamiliar>(msg, ENTRY_BYTES, [&] {
        AppearanceFamiliar familiar;
        familiar.lookType = msg.getU16();
        familiar.name = msg.getString();
        familiar.type = msg.getU8();
        familiar.isCurrent = static_cast<int32_t>(msg.getU32());
        return familiar;
    });
    return page;
}

CyclopediaStoreSummary readStoreSummary(InputMessage& msg, const ProtocolContext& context)
{
    CyclopediaStoreSummary page;
    std::get<0>(page) = msg.getU32();
    std::get<1>(page) = msg.getU32();
    std::get<2>(page) = readList<uint8_t, std::tuple<std::string, uint8_t>>(msg, 3, [&] {
        std::string text = msg.getString();
        return std::tuple{ std::move(text), msg.getU8() };
    });
    std::get<3>(page) = msg.getU8();
    std::get<4>(page) = msg.getU8();
    // The feature test must stay on the left: without the feature the byte is not in the message,
    // and the short circuit leaves it unread and the slot false.
    std::get<5>(page) = context.has(GameFeature::SoulsealsAndRerollPrices) && msg.getU8() != 0;
    std::get<6>(page) = msg.getU8();
    std::get<7>(page) = msg.getU8() != 0;
    std::get<8>(page) = msg.getU8();
    // Each id is sent as one byte, offset by 1000: a byte of 5 becomes 1005, and the range is 1000
    // to 1255. The sum no longer fits a byte, so the list holds 16-bit values.
    std::get<9>(page) = readList<uint8_t, uint16_t>(msg, 1, [&] { return static_cast<uint16_t>(msg.getU8() + 1000); });
    // A one-byte count of one-byte entries that are not kept. The length is checked against the
    // message before the read position moves over them.
    const uint8_t dropped = msg.getU8();
    msg.checkRead(dropped);
    msg.skipBytes(dropped);
    std::get<10>(page) = readList<uint16_t, std::tuple<uint16_t, std::string, uint8_t>>(msg, 5, [&] {
        const uint16_t id = msg.getU16();
        std::string text = msg.getString();
        return std::tuple{ id, std::move(text), msg.getU8() };
    });
    return page;
}

CyclopediaBadges readBadges(InputMessage& msg)
{
    CyclopediaBadges page;
    std::get<0>(page) = msg.getU8();
    std::get<1>(page) = msg.getU8();
    std::get<2>(page) = msg.getU8();
    std::get<3>(page) = msg.getString();
    // The minimum of 6 is the 4-byte id and the 2-byte length of an empty text.
    std::get<4>(page) = readList<uint8_t, std::tuple<uint32_t, std::string>>(msg, 6, [&] {
        const uint32_t id = msg.getU32();
        return std::tuple{ id, msg.getString() };
    });
    return page;
}

// A decimal is a precision byte and a 32-bit value.
constexpr int DECIMAL_BYTES = 5;

std::vector<ElementValueEntry> readElementValues(InputMessage& msg)
{
    return readList<uint8_t, ElementValueEntry>(msg, 1 + DECIMAL_BYTES, [&] {
        ElementValueEntry entry;
        entry.element = msg.getU8();
        entry.value = msg.getDouble();
        return entry;
    });
}

std::vector<SkillBonusEntry> readSkillBonuses(InputMessage& msg)
{
    // One byte for the skill and two decimals of five bytes each make 11 bytes per entry.
    return readList<uint8_t, SkillBonusEntry>(msg, 1 + 2 * DECIMAL_BYTES, [&] {
        SkillBonusEntry entry;
        entry.skillId = msg.getU8();
        entry.valueA = msg.getDouble();
        entry.valueB = msg.getDouble();
        return entry;
    });
}

CyclopediaOffenceStats readOffenceStats(InputMessage& msg, const ProtocolContext& context)
{
    // The page grew twice, and the later version includes the earlier one: 1521 implies 1510.
    const bool from1510 = context.clientVersion >= 1510;
    const bool from1521 = context.clientVersion >= 1521;
    CyclopediaOffenceStats s;
    s.critChanceTotal = msg.getDouble();
    s.critChanceEquipament = msg.getDouble();
    // This value sits in the middle of the critical chance group, not at the end of the page, so
    // it needs its own test here; the critical damage group below repeats the pattern. Older
    // clients leave the field at its default.
    if (from1510)
        s.critChanceFlat = msg.getDouble();
    s.critChanceImbuement = msg.getDouble();
    s.critChanceWheel = msg.getDouble();
    s.critChanceConcoction = msg.getDouble();
    s.critDamageTotal = msg.getDouble();
    s.critDamageEquipament = msg.getDouble();
    if (from1510)
        s.critDamageFlat = msg.getDouble();
    s.critDamageImbuement = msg.getDouble();
    s.critDamageWheel = msg.getDouble();
    s.critDamageConcoction = msg.getDouble();
    // The order of the pointers is the order in the message. A field inserted or moved here
    // changes the meaning of every value after it, without any error.
    for (double* value : { &s.lifeLeechTotal, &s.lifeLeechEquipament, &s.lifeLeechImbuement, &s.lifeLeechWheel, &s.lifeLeechEventBonus,
             &s.manaLeechTotal, &s.manaLeechEquipament, &s.manaLeechImbuement, &s.manaLeechWheel, &s.manaLeechEventBonus, &s.onslaught,
             &s.onslaughtBase, &s.onslaughtBonus, &s.onslaughtEventBonus, &s.cleavePercent })
        *value = msg.getDouble();
    // The number of values is not sent; it follows from the version, 7 from 1510 on and 5 before.
    const int perfectShots = from1510 ? 7 : 5;
    for (int i = 0; i < perfectShots; ++i)
        s.perfectShotDamage.push_back(msg.getU16());
    for (uint16_t* value : { &s.flatDamage, &s.flatDamageBase, &s.flatDamageWheel, &s.weaponAttack, &s.weaponFlatModifier, &s.weaponDamage })
        *value = msg.getU16();
    s.weaponSkillType = msg.getU8();
    s.weaponSkillLevel = msg.getU16();
    s.weaponSkillModifier = msg.getU16();
    s.weaponElement = msg.getU8();
    s.weaponElementDamage = msg.getDouble();
    s.weaponElementType = msg.getU8();
    s.weaponAccuracy = readList<uint8_t, AccuracyEntry>(msg, 1 + DECIMAL_BYTES, [&] {
        AccuracyEntry entry;
        entry.range = msg.getU8();
        entry.chance = msg.getDouble();
        return entry;
    });
    // For older clients the page ends here. The fields below keep their defaults, and reading on
    // would run into whatever follows the page.
    if (!from1510)
        return s;
    s.damagePowerfulFoes = msg.getDouble();
    // Unlike the other lists of this page, this one has a 16-bit count. An entry is at least a
    // text length and a decimal, 7 bytes.
    s.damageSpecificTargets = readList<uint16_t, TargetDamageEntry>(msg, 2 + DECIMAL_BYTES, [&] {
        TargetDamageEntry entry;
        entry.name = msg.getString();
        entry.value = msg.getDouble();
        return entry;
    });
    s.damageElements = readElementValues(msg);
    s.offensiveRuneDamage = msg.getDouble();
    s.autoAttackDamage = msg.getDouble();
    s.critDamageElements = readElementValues(msg);
    s.critDamageOffensiveRunes = msg.getDouble();
    s.critDamageAutoAttack = msg.getDouble();
    s.lifeGainHit = msg.getU16();
    s.manaGainHit = msg.getU16();
    s.lifeGainKill = msg.getU16();
    s.manaGainKill = msg.getU16();
    s.extraDamageSkills = readSkillBonuses(msg);
    s.extraDamageSpells = readSkillBonuses(msg);
    s.extraHealingSpells = readSkillBonuses(msg);
    // The second cut: clients from 1510 up to 1520 have read their whole page at this point.
    if (!from1521)
        return s;
    s.damageHighHp = msg.getDouble();
    s.damageLowHp = msg.getDouble();
    s.armorPenetration = msg.getDouble();
    s.elementalPierce = readElementValues(msg);
    return s;
}

CyclopediaDefenceStats readDefenceStats(InputMessage& msg, const ProtocolContext& context)
{
    CyclopediaDefenceStats s;
    s.dodgeTotal = msg.getDouble();
    s.dodgeBase = msg.getDouble();
    s.dodgeBonus = msg.getDouble();
    s.dodgeWheel = msg.getDouble();
    s.magicShieldCapacity = static_cast<int32_t>(msg.getU32());
    s.magicShieldCapacityFlat = msg.getU16();
    s.magicShieldCapacityPercent = msg.getDouble();
    s.reflectPhysical = msg.getU16();
    s.armor = msg.getU16();
    // With this feature a 16-bit value stands between armor and defense; it is read and dropped.
    if (context.has(GameFeature::Harmony))
        msg.getU16();
    s.defense = msg.getU16();
    s.defenseEquipment = msg.getU16();
    s.defenseSkillType = msg.getU8();
    s.shieldingSkill = msg.getU16();
    s.defenseWheel = msg.getU16();
    msg.getU16();
    for (double* value :
        { &s.mitigation, &s.mitigationBase, &s.mitigationEquipment, &s.mitigationShield, &s.mitigationWheel, &s.mitigationCombatTactics })
        *value = msg.getDouble();
    // Only entries marked as a resistance carry an element and a value.
    constexpr uint8_t RESISTANCE_MARKER = 4;
    const uint8_t count = msg.getU8();
    // Entries differ in length, so the check can ask for only the one marker byte that each of
    // them has.
    checkedCount(msg, count, 1);
    for (uint8_t i = 0; i < count; ++i) {
        // An unmarked entry is its marker byte alone, so nothing more may be read for it. With
        // markers 4, 2, 4 the entries take 7 + 1 + 7 = 15 bytes and two resistances are stored, so
        // the result can be shorter than the count.
        if (msg.getU8() != RESISTANCE_MARKER)
            continue;
        ElementValueEntry entry;
        entry.element = msg.getU8();
        entry.value = msg.getDouble();
        s.resistances.push_back(entry);
    }
    return s;
}

std::vector<TimedEffectEntry> readTimedEffects(InputMessage& msg)
{
    // An entry is always 8 bytes: the id, two dropped bytes and the 32-bit duration.
    return readList<uint8_t, TimedEffectEntry>(msg, 8, [&] {
        TimedEffectEntry entry;
        entry.id = msg.getU16();
        msg.getU8();
        msg.getU8();
        entry.duration = static_cast<int32_t>(msg.getU32());
        return entry;
    });
}

std::vector<AugmentEntry> readAugments(InputMessage& msg)
{
    return readList<uint8_t, AugmentEntry>(msg, 3 + DECIMAL_BYTES, [&] {
        AugmentEntry entry;
        entry.spellId = msg.getU16();
        entry.type = msg.getU8();
        entry.value = msg.getDouble();
        return entry;
    });
}

CyclopediaMiscStats readMiscStats(InputMessage& msg)
{
    CyclopediaMiscStats s;
    s.momentumTotal = msg.getDouble();
    s.momentumBase = msg.getDouble();
    s.momentumBonus = msg.getDouble();
    s.momentumWheel = msg.getDouble();
    // A fifth decimal follows the four momentum values and is dropped before the dodge values
    // start.
    msg.getDouble();
    for (double* value : { &s.dodgeTotal, &s.dodgeBase, &s.dodgeBonus, &s.dodgeWheel, &s.damageReflectionTotal, &s.damageReflectionBase,
             &s.damageReflectionBonus })
        *value = msg.getDouble();
    s.haveBlesses = msg.getU8();
    s.totalBlesses = msg.getU8();
    // Five lists in a row, each with its own count. Two have the timed-effect layout and three the
    // augment layout, and only their position tells them apart.
    s.concoctions = readTimedEffects(msg);
    s.activeFoods = readTimedEffects(msg);
    s.weaponProficiencyAugments = readAugments(msg);
    s.wheelAugments = readAugments(msg);
    s.equippedAugments = readAugments(msg);
    return s;
}

// The basic-information page: read whole and dropped.
void skipBasicInfo(InputMessage& msg, const ProtocolContext& context)
{
    msg.getString();
    msg.getString();
    msg.getU16();
    // Called only to move past the outfit; the result is discarded.
    readOutfitRecord(msg, false);
    msg.getU8();
    if (context.has(GameFeature::ForgeBalances))
        msg.getU8();
    msg.getString();
}

// The titles page: read whole and dropped.
void skipTitles(InputMessage& msg)
{
    msg.getU8();
    const uint8_t count = msg.getU8();
    // The smallest title is two empty texts, 2 bytes each, and two single bytes.
    checkedCount(msg, count, 6);
    for (uint8_t i = 0; i < count; ++i) {
        msg.getString();
        msg.getString();
        msg.getU8();
        msg.getU8();
    }
}

template<typename R>
void fireRecord(std::string_view event, const R& record)
{
    // A tuple is spread, so its slots reach the event as separate arguments in slot order; any
    // other record arrives as one argument. Adding, removing or reordering slots therefore changes
    // the event's signature for the scripts.
    if constexpr (rows::IsTuple<R>::value)
        std::apply([&](const auto&... values) { gameevents::callGameEvent(event, values...); }, record);
    else
        gameevents::callGameEvent(event, record);
}

void applyInspection(ProtocolGame&, Inspection&& inspection, const MessageRow&)
{
    // The kind byte is not kept: the alternative held by the variant decides which event is
    // raised.
    if (const auto* character = std::get_if<CharacterInspection>(&inspection))
        gameevents::callGameEvent("onParseCharacterInspection", *character);
    else
        gameevents::callGameEvent("onParseItemDetail", std::get<ItemInspection>(inspection));
}

void applyCyclopediaPage(ProtocolGame&, CyclopediaPage&& page, const MessageRow&)
{
    std::visit(
        [&](const auto& record) {
            // An empty page raises no event. The test has to be made at compile time, because the
            // visitor is instantiated for monostate too and fireRecord would otherwise be compiled
            // for it.
            if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(record)>, std::monostate>)
                fireRecord(page.event, record);
        },
        page.record);
}

}

// The item parser takes a shared pointer, so one is obtained from the message's Lua object and
// cast back to its real type. It refers to the same message, so the callers carry on reading right
// behind the item.
ItemPtr readItemRecord(InputMessage& msg) { return ProtocolGame::getItem(std::static_pointer_cast<InputMessage>(msg.asLuaObject())); }

Outfit readOutfitRecord(InputMessage& msg, bool withMount)
{
    return ProtocolGame::getOutfit(msg, withMount);
}

Inspection readInspection(InputMessage& msg, const ProtocolContext& context)
{
    constexpr uint8_t KIND_CHARACTER = 1;
    // Both kinds share this six-byte header, which is why it is read before the branch. The
    // inspection type goes into item records only; character records get the fixed type in
    // readCharacter.
    const uint8_t kind = msg.getU8();
    const uint8_t inspectionType = msg.getU8();
    const auto id = static_cast<int32_t>(msg.getU32());
    if (kind == KIND_CHARACTER)
        return readCharacter(msg, context, id);

    ItemInspection detail;
    detail.inspectionType = inspectionType;
    detail.creatureId = id;
    // Item inspections have one more byte before the name; it is dropped.
    msg.getU8();
    detail.name = msg.getString();
    detail.item = readItemRecord(msg);
    detail.imbuements = readImbuements(msg);
    detail.descriptions = readDescriptions(msg);
    return detail;
}

InspectionState readInspectionState(InputMessage& msg, const ProtocolContext&)
{
    const uint32_t id = msg.getU32();
    return { id, msg.getU8() };
}

CyclopediaPage readCyclopediaCharacterInfo(InputMessage& msg, const ProtocolContext& context)
{
    const uint8_t type = msg.getU8();
    const uint8_t error = msg.getU8();
    // Both bytes are consumed before this test. A page with an error, or with a type above 15,
    // takes just those two bytes and comes back empty, so it raises no event.
    if (error != 0 || type > LAST_PAGE_TYPE)
        return {};
    switch (type) {
    case 0:
        // The page is still read to its end although nothing is reported, so the next message
        // starts at the right byte. The titles page is treated the same way.
        skipBasicInfo(msg, context);
        return {};
    case 1:
        return { "onParseCyclopediaCharacterGeneralStats", readGeneralPage(msg, context) };
    case 2:
        return { "onParseCyclopediaCharacterCombatStats", readCombatPage(msg, context) };
    case 3:
        return { "onCyclopediaCharacterRecentDeaths", readRecentDeaths(msg) };
    case 4:
        return { "onCyclopediaCharacterRecentKills", readRecentKills(msg) };
    case 6:
        return { "onUpdateCyclopediaCharacterItemSummary", readItemSummary(msg) };
    case 7:
        return { "onParseCyclopediaCharacterAppearances", readAppearances(msg) };
    case 8:
        return { "onParseCyclopediaStoreSummary", readStoreSummary(msg, context) };
    case 9:
        // This page shares its layout with the character inspection but has no creature id in
        // front, so 0 is passed.
        return { "onParseCyclopediaCharacterInspection", readCharacter(msg, context, 0) };
    case 10:
        return { "onParseCyclopediaCharacterBadges", readBadges(msg) };
    case 11:
        skipTitles(msg);
        return {};
    case 13:
        return { "onCyclopediaCharacterOffenceStats", readOffenceStats(msg, context) };
    case 14:
        return { "onCyclopediaCharacterDefenceStats", readDefenceStats(msg, context) };
    case 15:
        return { "onCyclopediaCharacterMiscStats", readMiscStats(msg) };
    default:
        // 5 and 12 carry nothing.
        return {};
    }
}

MessageRows cyclopediaMessageRows()
{
    // The table is static so that the rows stay valid after the function returns. Inspection and
    // the character window need an apply function because the event depends on what was read; the
    // inspection state always raises the same event, so its row names it directly.
    static const MessageRow rows[] = {
        rows::apply<readInspection, applyInspection>(ServerOpcode::Inspection),
        rows::event<readInspectionState>(ServerOpcode::InspectionState, "onInspectionState"),
        rows::apply<readCyclopediaCharacterInfo, applyCyclopediaPage>(ServerOpcode::CyclopediaCharacterInfo),
    };
    return rows;
}
