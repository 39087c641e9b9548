/*
 * Turns seven bestiary and bosstiary messages into records for script events, and reads two more
 * only to drop them. A reader takes its fields strictly in wire order, with the client version in
 * the context deciding which of them are present, so a wrong branch shifts everything behind it.
 * Counts are checked against a minimum entry size before memory is reserved. No state survives a
 * call: the finished record is the only result, and bestiaryMessageRows() ties each reader to its
 * opcode and event name.
 */
#include "client/session/families/bestiary.h"

#include "client/session/families/analyzer.h"
#include "client/session/families/familyrows.h"
#include "framework/core/exception.h"

namespace {

// A class is at least its name's length and two counts.
constexpr int MIN_CLASS_BYTES = 6;
// A loot entry is at least its item id, difficulty and event flag.
constexpr int MIN_LOOT_BYTES = 4;
// A charm is at least its id, tier or name length, and state.
constexpr int MIN_CHARM_BYTES = 3;
// Race id 4, category 1, kills 4 and a skipped byte; readBosstiary adds one more for the tracker
// flag where the version has it.
constexpr int BOSSTIARY_ENTRY_BYTES = 10;
// Boss id 4 and race 1.
constexpr int UNLOCKED_BOSS_BYTES = 5;
// Race id 4 and cooldown time 8.
constexpr int COOLDOWN_BYTES = 12;
// The bosstiary filler: eighteen uint16 values.
constexpr int FILLER_BYTES = 36;

// These three are inclusive lower bounds: client 1340 already has the animus fields, 1339 does
// not.
constexpr uint16_t ANIMUS_MASTERY_VERSION = 1340;
constexpr uint16_t CHARM_TIERS_VERSION = 1410;
constexpr uint16_t BOSS_TRACKER_VERSION = 1320;

// Keeps the bit pattern: 0xFFFFFFFF on the wire becomes -1, and values up to 2147483647 stay as
// they are.
int32_t getI32(InputMessage& msg) { return static_cast<int32_t>(msg.getU32()); }

// The flag and the boss id go out through the references even when no entry is returned, so the
// caller can tell a locked slot from an unlocked one without a boss. A slot takes 5 bytes in those
// two cases and 19 when an entry follows.
std::optional<BosstiarySlotEntry> readSlot(InputMessage& msg, bool& unlocked, int32_t& bossId)
{
    unlocked = msg.getU8() != 0;
    bossId = getI32(msg);
    // No entry bytes follow in either case; reading on would eat the flag of the next slot.
    if (!unlocked || bossId == 0)
        return std::nullopt;
    BosstiarySlotEntry entry;
    entry.bossRace = msg.getU8();
    entry.killCount = getI32(msg);
    entry.lootBonus = msg.getU16();
    entry.killBonus = msg.getU8();
    entry.bossRaceRepeat = msg.getU8();
    entry.removePrice = getI32(msg);
    entry.inactive = msg.getU8();
    return entry;
}

// The bosstiary filler: read and dropped.
std::tuple<> readBosstiaryFiller(InputMessage& msg, const ProtocolContext&)
{
    family::skip(msg, FILLER_BYTES);
    return {};
}

// A counted run of bytes, dropped.
std::tuple<> readIgnoredByteList(InputMessage& msg, const ProtocolContext&)
{
    const uint32_t length = msg.getU32();
    // Compared as unsigned before the cast to int below, where a length of 0xFFFFFFFF would turn
    // into -1.
    if (length > static_cast<uint32_t>(msg.getUnreadSize()))
        throw stdext::exception("InputMessage eof reached");
    family::skip(msg, static_cast<int>(length));
    return {};
}

}

BestiaryClasses readBestiaryRaces(InputMessage& msg, const ProtocolContext&)
{
    BestiaryClasses result;
    auto& classes = std::get<0>(result);
    const uint16_t count = msg.getU16();
    // The minimum must not exceed the smallest real entry, or valid messages would be refused: an
    // empty name still takes 2 bytes for its length, plus 2 and 2 for the counts.
    classes.reserve(family::checkedCount(msg, count, MIN_CLASS_BYTES));
    for (uint16_t i = 0; i < count; ++i) {
        BestiaryClassEntry entry;
        // The message carries no race: the position, wrapping after 255.
        entry.race = static_cast<uint8_t>(i);
        entry.bestClass = msg.getString();
        entry.count = msg.getU16();
        entry.unlockedCount = msg.getU16();
        classes.push_back(std::move(entry));
    }
    return result;
}

// The animus version changes the message in two places, inside each creature and once after the
// list, so both checks have to use the same flag.
BestiaryOverview readBestiaryOverview(InputMessage& msg, const ProtocolContext& context)
{
    BestiaryOverview overview;
    std::get<0>(overview) = msg.getString();
    auto& creatures = std::get<1>(overview);
    const bool animus = context.clientVersion >= ANIMUS_MASTERY_VERSION;
    const uint16_t count = msg.getU16();
    // Id 2, level 1 and, with animus, a bonus of 2; the occurrence byte is left out because a
    // creature at level 0 has none.
    creatures.reserve(family::checkedCount(msg, count, animus ? 5 : 3));
    for (uint16_t i = 0; i < count; ++i) {
        BestiaryOverviewEntry entry;
        entry.id = msg.getU16();
        entry.currentLevel = msg.getU8();
        // At level 0 the byte is not on the wire and occurrence stays 0.
        if (entry.currentLevel != 0)
            entry.occurrence = msg.getU8();
        if (animus)
            entry.creatureAnimusMasteryBonus = msg.getU16();
        creatures.push_back(entry);
    }
    if (animus)
        std::get<2>(overview) = msg.getU16();
    return overview;
}

// The page grows with currentLevel: the head and the loot are read at every level, the further
// groups only above their threshold. A group that was not sent leaves its optionals empty, which
// differs from a group sent with zeros.
BestiaryMonsterData readBestiaryMonsterData(InputMessage& msg, const ProtocolContext& context)
{
    BestiaryMonsterData data;
    data.id = msg.getU16();
    data.className = msg.getString();
    data.currentLevel = msg.getU8();
    if (context.clientVersion >= ANIMUS_MASTERY_VERSION) {
        // The bonus precedes the points on the wire, the reverse of their order in the struct.
        data.animusMasteryBonus = msg.getU16();
        data.animusMasteryPoints = msg.getU16();
    }
    data.killCounter = getI32(msg);
    data.thirdDifficulty = msg.getU16();
    data.secondUnlock = msg.getU16();
    data.lastProgressKillCount = msg.getU16();
    data.difficulty = msg.getU8();
    data.ocorrence = msg.getU8();

    const uint8_t lootCount = msg.getU8();
    data.loot.reserve(family::checkedCount(msg, lootCount, MIN_LOOT_BYTES));
    for (uint8_t i = 0; i < lootCount; ++i) {
        BestiaryLootEntry loot;
        loot.itemId = msg.getU16();
        loot.diffculty = msg.getU8();
        loot.specialEvent = msg.getU8();
        // An entry with item id 0 ends after its 4 fixed bytes but is still kept, so positions in
        // the list match the message.
        if (loot.itemId != 0) {
            loot.name = msg.getString();
            loot.amount = msg.getU8();
        }
        data.loot.push_back(std::move(loot));
    }

    if (data.currentLevel > 1) {
        data.charmValue = msg.getU16();
        data.attackMode = msg.getU8();
        family::skip(msg, 1);
        data.maxHealth = getI32(msg);
        data.experience = getI32(msg);
        data.speed = msg.getU16();
        data.armor = msg.getU16();
        data.mitigation = msg.getDouble();
    }
    if (data.currentLevel > 2) {
        // Emplaced before the count is read, so from level 3 the map exists even with no elements.
        auto& combat = data.combat.emplace();
        const uint8_t elements = msg.getU8();
        for (uint8_t i = 0; i < elements; ++i) {
            const uint8_t element = msg.getU8();
            // Keys start at 1: element 0 is stored under 1, and element 255 under 256, which is
            // why the key is wider than a byte. A repeated element overwrites the earlier value.
            combat[static_cast<uint16_t>(element + 1)] = msg.getU16();
        }
        const uint16_t hasLocation = msg.getU16();
        // Without a location the optional holds an empty string, so the key is still present from
        // level 3.
        data.location = hasLocation != 0 ? msg.getString() : std::string();
    }
    if (context.clientVersion < CHARM_TIERS_VERSION && data.currentLevel > 3) {
        const uint8_t flag = msg.getU8();
        // The tail is dropped: 5 bytes after a set flag, 1 after a clear one.
        family::skip(msg, flag != 0 ? 5 : 1);
    }
    return data;
}

// Two layouts share one record. With charm tiers the reset cost is read and points stays 0;
// without them it is the other way round, and each charm also brings its texts and price.
BestiaryCharmsData readBestiaryCharms(InputMessage& msg, const ProtocolContext& context)
{
    BestiaryCharmsData data;
    const bool tiers = context.clientVersion >= CHARM_TIERS_VERSION;
    if (tiers)
        data.resetAllCharmsCost = msg.getU64();
    else
        data.points = getI32(msg);

    const uint8_t count = msg.getU8();
    data.charms.reserve(family::checkedCount(msg, count, MIN_CHARM_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        BestiaryCharm charm;
        charm.id = msg.getU8();
        // Tells whether a race id and a removal cost follow for this charm; the two layouts find
        // that out differently.
        bool assigned = false;
        if (tiers) {
            charm.tier = msg.getU8();
            charm.unlocked = msg.getU8() == 1;
            // In this layout an unlocked charm is taken as assigned, with no byte of its own for
            // it.
            assigned = charm.unlocked;
        } else {
            charm.name = msg.getString();
            charm.description = msg.getString();
            family::skip(msg, 1);
            charm.unlockPrice = msg.getU16();
            charm.unlocked = msg.getU8() == 1;
            // The older layout has no tier, so it is derived: 1 for an unlocked charm, 0 for a
            // locked one.
            charm.tier = charm.unlocked ? 1 : 0;
            // The assignment byte is on the wire either way; for a locked charm it is consumed and
            // ignored.
            if (charm.unlocked)
                assigned = msg.getU8() != 0;
            else
                family::skip(msg, 1);
        }
        if (assigned) {
            charm.asignedStatus = true;
            charm.raceId = msg.getU16();
            charm.removeRuneCost = getI32(msg);
        }
        data.charms.push_back(std::move(charm));
    }

    // One byte in both layouts, kept only with tiers.
    if (tiers)
        data.availableCharmSlots = msg.getU8();
    else
        family::skip(msg, 1);

    const uint16_t finished = msg.getU16();
    // Finished ids are 4 bytes wide with tiers and 2 without; both end up in 16-bit elements.
    data.finishedMonsters.reserve(family::checkedCount(msg, finished, tiers ? 4 : 2));
    for (uint16_t i = 0; i < finished; ++i)
        data.finishedMonsters.push_back(tiers ? static_cast<uint16_t>(msg.getU32()) : msg.getU16());
    return data;
}

Bosstiary readBosstiary(InputMessage& msg, const ProtocolContext& context)
{
    Bosstiary result;
    auto& bosses = std::get<0>(result);
    const bool tracker = context.clientVersion >= BOSS_TRACKER_VERSION;
    const uint16_t count = msg.getU16();
    bosses.reserve(family::checkedCount(msg, count, BOSSTIARY_ENTRY_BYTES + (tracker ? 1 : 0)));
    for (uint16_t i = 0; i < count; ++i) {
        BosstiaryEntry boss;
        boss.raceId = getI32(msg);
        boss.category = msg.getU8();
        boss.kills = getI32(msg);
        // Part of the 10 fixed bytes, not kept.
        family::skip(msg, 1);
        if (tracker)
            boss.isTrackerActived = msg.getU8();
        bosses.push_back(boss);
    }
    return result;
}

BosstiarySlotsData readBosstiarySlots(InputMessage& msg, const ProtocolContext&)
{
    BosstiarySlotsData data;
    data.playerPoints = getI32(msg);
    data.totalPointsNextBonus = getI32(msg);
    data.currentBonus = msg.getU16();
    data.nextBonus = msg.getU16();
    // The three slots follow each other without a count or tag, so the order of these calls is the
    // wire order.
    data.slotOneData = readSlot(msg, data.isSlotOneUnlocked, data.bossIdSlotOne);
    data.slotTwoData = readSlot(msg, data.isSlotTwoUnlocked, data.bossIdSlotTwo);
    data.todaySlotData = readSlot(msg, data.isTodaySlotUnlocked, data.boostedBossId);
    data.bossesUnlocked = msg.getU8() != 0;
    // The count exists only behind a set flag; otherwise the message ends here and the list stays
    // empty.
    if (data.bossesUnlocked) {
        const uint16_t count = msg.getU16();
        data.bossesUnlockedData.reserve(family::checkedCount(msg, count, UNLOCKED_BOSS_BYTES));
        for (uint16_t i = 0; i < count; ++i) {
            BosstiaryUnlockedBoss boss;
            boss.bossId = getI32(msg);
            boss.bossRace = msg.getU8();
            data.bossesUnlockedData.push_back(boss);
        }
    }
    return data;
}

BossCooldowns readBossCooldowns(InputMessage& msg, const ProtocolContext&)
{
    BossCooldowns result;
    auto& cooldowns = std::get<0>(result);
    const uint16_t count = msg.getU16();
    cooldowns.reserve(family::checkedCount(msg, count, COOLDOWN_BYTES));
    for (uint16_t i = 0; i < count; ++i) {
        BossCooldownEntry entry;
        entry.bossRaceId = getI32(msg);
        entry.cooldownTime = msg.getU64();
        cooldowns.push_back(entry);
    }
    return result;
}

MessageRows bestiaryMessageRows()
{
    // Static, so the rows outlive the call and later calls return the same table.
    static const MessageRow rows[] = {
        rows::event<readBestiaryRaces>(ServerOpcode::BestiaryRaces, "onParseBestiaryRaces"),
        rows::event<readBestiaryOverview>(ServerOpcode::BestiaryOverview, "onParseBestiaryOverview"),
        rows::event<readBestiaryMonsterData>(ServerOpcode::BestiaryMonsterData, "onUpdateBestiaryMonsterData"),
        rows::event<readBestiaryCharms>(ServerOpcode::BestiaryCharms, "onUpdateBestiaryCharmsData"),
        rows::event<readBosstiary>(ServerOpcode::Bosstiary, "onParseSendBosstiary"),
        rows::event<readBosstiarySlots>(ServerOpcode::BosstiarySlots, "onParseBosstiarySlots"),
        rows::event<readBossCooldowns>(ServerOpcode::BossCooldown, "onBossCooldown"),
        rows::discard<readBosstiaryFiller>(ServerOpcode::BosstiaryFiller),
        rows::discard<readIgnoredByteList>(ServerOpcode::IgnoredByteList),
    };
    return rows;
}
