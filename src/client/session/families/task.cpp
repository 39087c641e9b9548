/*
 * Decodes the task board and soulseal messages and turns them into keyed records for the scripts.
 * The first byte of a task board message selects bounty tasks, weekly tasks or the shop, and each
 * has its own reader. A reader consumes its whole part before an event fires, so a message that
 * fails halfway fires nothing. Values the message lacks, such as the time, the player's level and
 * the race list, are passed in by the run functions, which keeps the readers and list builders
 * free of global state.
 */
#include "client/session/families/task.h"

#include <algorithm>
#include <ctime>

#include "client/data/thingtypemanager.h"
#include "client/lua/luagamevalues.h"
#include "client/session/families/analyzer.h"
#include "client/session/families/familyrows.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "framework/core/exception.h"

#include <fmt/format.h>

namespace {

// The sizes here are bytes per entry, used to check a count before memory is reserved. They must
// match what the loops read: a bounty task is 1+2+2+4+1+2+1+1 = 14.
constexpr int BOUNTY_TASK_BYTES = 14;
constexpr int TALISMAN_PATHS = 4;
constexpr int PREFERRED_SLOT_BYTES = 5;
constexpr int WEEKLY_KILL_BYTES = 6;
// The sum is 1+2+2+4+4+1, including the two bytes that the loop skips.
constexpr int WEEKLY_DELIVERY_BYTES = 14;
// A shop offer is at least its type, a uint16, its price and its status.
constexpr int MIN_SHOP_OFFER_BYTES = 8;
constexpr int SECONDS_PER_DAY = 86400;
constexpr uint16_t BOUNTY_EXTRA_VERSION = 1285;

enum TaskBoardSubtype : uint8_t { BountyTasks = 0, WeeklyTasks = 1, HuntingShop = 2 };
// The type decides the layout of an offer as well as its meaning: PurchaseCountOffer has no texts,
// AddonOffer has one more byte and ExtraValueOffer four more.
enum ShopOfferType : uint8_t { OutfitOffer = 1, AddonOffer = 2, ExtraValueOffer = 3, PurchaseCountOffer = 4 };
constexpr uint8_t STATUS_BOUGHT = 4;

// The byte plus one in 8 bits, clamped to 1..4.
uint32_t difficultyOf(uint8_t byte) { return std::clamp<uint32_t>(static_cast<uint8_t>(byte + 1), 1, 4); }

uint32_t flag(bool value) { return value ? 1 : 0; }

// The parameters follow the order of the message, total before current. A total of 0 is never
// complete; without that test 0 of 0 would count as done.
TaskRecord weeklyKill(uint16_t raceId, uint16_t total, uint16_t current)
{
    return { { "raceId", raceId }, { "current", current }, { "total", total }, { "state", flag(total != 0 && current >= total) } };
}

SoulsealEntry soulsealOf(const RaceType& race, uint16_t id, bool done)
{
    SoulsealEntry entry;
    entry.raceId = id;
    // A race without a name is shown by its id.
    entry.name = race.name.empty() ? std::to_string(id) : race.name;
    if (race.hasCategory) {
        entry.category = static_cast<uint8_t>(std::min<uint32_t>(race.category, 255));
        // Points grow by 10 with each category, starting at 10 for category 0, so category 2 gives
        // 30. Both values are capped to fit their fields; a race without a category keeps the
        // defaults.
        entry.soulsealPoints = static_cast<uint16_t>(std::min<uint32_t>(10 * (race.category + 1), 65535));
    }
    entry.done = done;
    entry.outfit = race.outfit;
    return entry;
}

// The subtype byte is consumed here, so the readers start right after it. The row's event name is
// not used, because each subtype fires its own events and bounty tasks fire two.
void runTaskBoard(ProtocolGame& protocol, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow&)
{
    const uint8_t subtype = msg->getU8();
    switch (subtype) {
    case BountyTasks: {
        const BountyTaskData data = readBountyTasks(*msg, context);
        gameevents::callGameEvent("onBountyTaskData", data.general, data.tasks, data.talismans);
        gameevents::callGameEvent("onBountyPreferredData", data.preferredSlots, 0, preferredRaces(g_things.getRaces()));
        break;
    }
    case WeeklyTasks: {
        // There may be no local player yet; the level is then given as 0.
        const auto& player = protocol.getLocalPlayer();
        const WeeklyTaskData data = readWeeklyTasks(*msg, static_cast<int64_t>(std::time(nullptr)), player ? player->getLevel() : 0);
        gameevents::callGameEvent("onWeeklyTaskData", data.general, data.kills, data.deliveries);
        break;
    }
    case HuntingShop:
        gameevents::callGameEvent("onTaskHuntingShopData", readTaskHuntingShop(*msg, context));
        break;
    default:
        throw stdext::exception(fmt::format("[ProtocolGame::parseTaskBoardData] Unknown subtype {}", subtype));
    }
}

// The message is read in either form, but the event fires only with the feature. The older form
// yields an empty list, which soulsealList would turn into a list of races that are all not done.
void runSoulseals(ProtocolGame&, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow& row)
{
    const std::vector<uint16_t> sealed = readSoulseals(*msg, context);
    if (context.has(GameFeature::SoulsealsAndRerollPrices))
        gameevents::callGameEvent(row.event, soulsealList(sealed, g_things.getRaces()));
}

// The task board's extra message: read and dropped.
std::tuple<> readTaskBoardExtra(InputMessage& msg, const ProtocolContext& context)
{
    // After one dropped byte comes the kind, which sets how much follows. Kinds not listed have
    // nothing of their own, and the last 4 bytes are skipped for every kind.
    family::skip(msg, 1);
    switch (msg.getU8()) {
    case 0:
        family::skip(msg, 1);
        break;
    case 2:
    case 3: {
        const uint16_t count = msg.getU16();
        family::skip(msg, count * 3);
        break;
    }
    case 4:
        family::skip(msg, 2 + 1 + 2 + 2 + 1);
        break;
    case 5:
        // Kind 5 is 7 bytes long, or 8 from version 1285.
        family::skip(msg, 2 + 1 + 2 + 2 + (context.clientVersion >= BOUNTY_EXTRA_VERSION ? 1 : 0));
        break;
    default:
        break;
    }
    family::skip(msg, 4);
    return {};
}

}

// Value of a talisman path at a level. It rises in large steps, then in half as large ones up to a
// cap, and the two formulas meet at the change. Paths 0 to 2 give 250 at level 1, 1500 at 26, 1525
// at 27 and 5000 from 166; path 3 gives 2000 at level 20, 2050 at 21 and 10000 from 180.
uint16_t talismanValue(uint16_t level, uint8_t path)
{
    // Level 0 needs its own case, since the formula for paths 0 to 2 would give 200.
    if (level == 0)
        return 0;
    if (path <= 2)
        return static_cast<uint16_t>(level <= 26 ? level * 50 + 200 : std::min(level * 25 + 850, 5000));
    if (path == 3)
        return static_cast<uint16_t>(level <= 20 ? level * 100 : std::min(level * 50 + 1000, 10000));
    return 0;
}

BountyTaskData readBountyTasks(InputMessage& msg, const ProtocolContext&)
{
    BountyTaskData data;
    const uint8_t taskCount = msg.getU8();
    data.tasks.reserve(family::checkedCount(msg, taskCount, BOUNTY_TASK_BYTES));
    for (uint8_t i = 0; i < taskCount; ++i) {
        const uint8_t index = msg.getU8();
        const uint16_t raceId = msg.getU16();
        const uint16_t totalKills = msg.getU16();
        const uint32_t rewardXp = msg.getU32();
        const uint8_t rewardPoints = msg.getU8();
        const uint16_t currentKills = msg.getU16();
        const uint8_t state = msg.getU8();
        const uint8_t rarity = msg.getU8();
        // The reroll reward is a fixed 1 and does not come from the message. States 1 and 2 count
        // as active, 3 as completed and others as neither; a rarity above 2 is lowered to 2.
        data.tasks.push_back({ { "taskIndex", index }, { "raceId", raceId }, { "currentKills", currentKills }, { "totalKills", totalKills },
            { "rewardXp", rewardXp }, { "rewardPoints", rewardPoints }, { "rewardReroll", 1 },
            { "rarity", std::min<uint32_t>(rarity, 2) }, { "isActive", flag(state == 1 || state == 2) }, { "isCompleted", flag(state == 3) } });
    }

    const uint8_t rerollPoints = msg.getU8();
    const uint8_t dailyClaim = msg.getU8();
    const uint8_t difficulty = msg.getU8();
    // The claim byte is inverted: 0 sets claimDaily to 1. The difficulty is sent one lower than
    // shown, so 0 becomes 1 and 3 becomes 4, while 255 wraps to 0 and is raised to 1.
    data.general = { { "rerollPoints", rerollPoints }, { "claimDaily", flag(dailyClaim == 0) }, { "difficulty", difficultyOf(difficulty) } };

    // No count is sent for the paths; the message has exactly four.
    for (uint8_t path = 0; path < TALISMAN_PATHS; ++path) {
        const uint8_t level = msg.getU8();
        family::skip(msg, 1);
        const uint8_t active = msg.getU8();
        const uint16_t cost = msg.getU16();
        // The levels at which talismanValue reaches its cap. They must change together with its
        // formulas.
        const uint16_t lastLevel = path == 3 ? 180 : 166;
        // A next value of 0 means there is no upgrade, either because the cap is reached or
        // because the cost is 0. Otherwise path 0 at level 10 has 700 now and 750 next.
        const uint32_t next = level >= lastLevel || cost == 0 ? 0 : talismanValue(level + 1, path);
        data.talismans.push_back(
            { { "currentValue", talismanValue(level, path) }, { "nextValue", next }, { "upgradeCost", cost }, { "isActiveUpgrade", active } });
    }

    const uint8_t slotCount = msg.getU8();
    data.preferredSlots.reserve(family::checkedCount(msg, slotCount, PREFERRED_SLOT_BYTES));
    for (uint8_t i = 0; i < slotCount; ++i) {
        const uint8_t lock = msg.getU8();
        const uint16_t preferred = msg.getU16();
        const uint16_t unwanted = msg.getU16();
        // Slots are numbered from 1. A lock byte of 0 means locked, and the price is a fixed 0.
        data.preferredSlots.push_back({ { "slot", i + 1u }, { "locked", flag(lock == 0) }, { "preferred", preferred }, { "unwanted", unwanted },
            { "price", 0 } });
    }
    return data;
}

// The time and the level are parameters, so the same message and arguments give the same result.
WeeklyTaskData readWeeklyTasks(InputMessage& msg, int64_t nowSeconds, uint16_t playerLevel)
{
    WeeklyTaskData data;
    const uint16_t anyTotal = msg.getU16();
    const uint16_t anyCurrent = msg.getU16();
    const uint8_t killCount = msg.getU8();
    // The task for any creature is sent ahead of the list and not included in its count. It exists
    // when either number is not 0, and becomes the first kill entry, with race id 0 and one more
    // place reserved.
    const bool anyCreature = anyTotal != 0 || anyCurrent != 0;
    data.kills.reserve(family::checkedCount(msg, killCount, WEEKLY_KILL_BYTES) + (anyCreature ? 1 : 0));
    if (anyCreature)
        data.kills.push_back(weeklyKill(0, anyTotal, anyCurrent));
    for (uint8_t i = 0; i < killCount; ++i) {
        const uint16_t raceId = msg.getU16();
        const uint16_t total = msg.getU16();
        // Race and total are already in locals, so this last read can stand in the call without
        // upsetting the order.
        data.kills.push_back(weeklyKill(raceId, total, msg.getU16()));
    }

    const uint8_t deliveryCount = msg.getU8();
    data.deliveries.reserve(family::checkedCount(msg, deliveryCount, WEEKLY_DELIVERY_BYTES));
    for (uint8_t i = 0; i < deliveryCount; ++i) {
        const uint8_t slotIndex = msg.getU8();
        const uint16_t itemId = msg.getU16();
        family::skip(msg, 2);
        const uint32_t total = msg.getU32();
        const uint32_t current = msg.getU32();
        const uint8_t claimed = msg.getU8();
        // A claimed delivery is complete whatever its amounts say. An unclaimed one needs a total
        // other than 0 that has been reached.
        data.deliveries.push_back({ { "slotIndex", slotIndex }, { "itemId", itemId }, { "current", current }, { "total", total },
            { "claimed", claimed }, { "state", flag(claimed != 0 || (total != 0 && current >= total)) } });
    }

    const uint8_t difficulty = msg.getU8();
    const uint32_t maxExperience = msg.getU32();
    const uint32_t maxDeliveryExperience = msg.getU32();
    const uint8_t completedKills = msg.getU8();
    const uint8_t completedDeliveries = msg.getU8();
    const uint8_t progressFinished = msg.getU8();
    const uint8_t unlockedDifficulty = msg.getU8();
    // Widened to signed 64 bits so that it can be compared with the current time and subtracted
    // from it without wrapping.
    const int64_t endTime = msg.getU32();
    const bool extraSlot = msg.getU8() != 0;
    const uint32_t pointsEarned = msg.getU32();
    const uint32_t soulsealsEarned = msg.getU32();

    // Tells a running week from an empty message. Without any task or finished progress the
    // difficulty is given as 0, a value difficultyOf cannot return.
    const bool anything = anyCreature || killCount != 0 || deliveryCount != 0 || progressFinished != 0;
    uint32_t remainingDays = 0;
    // Days are rounded up, so one second left counts as 1 day and 90000 seconds as 2. An end time
    // of 0 or in the past gives 0, and the result is capped at 255.
    if (endTime != 0 && endTime > nowSeconds)
        remainingDays = static_cast<uint32_t>(std::min<int64_t>((endTime - nowSeconds + SECONDS_PER_DAY - 1) / SECONDS_PER_DAY, 255));
    // The extra slot raises the total from 6 to 9. Unlike the current difficulty, the unlocked one
    // is at least 1 even for an empty message.
    data.general = { { "difficulty", anything ? difficultyOf(difficulty) : 0 }, { "currentPlayerLevel", playerLevel },
        { "remainingDays", remainingDays }, { "totalTaskSlots", extraSlot ? 9u : 6u }, { "maxExperience", maxExperience },
        { "maxDeliveryExperience", maxDeliveryExperience }, { "completedKillTasks", completedKills },
        { "completedDeliveryTasks", completedDeliveries }, { "pointsEarned", pointsEarned }, { "soulsealsEarned", soulsealsEarned },
        { "extraSlot", flag(extraSlot) }, { "unlockedDifficulty", difficultyOf(unlockedDifficulty) },
        { "weeklyProgressFinished", progressFinished } };
    return data;
}

// All values are handed over as text, numbers and flags included. The id is the offer's place in
// the message, counted from 0.
std::vector<TaskTextRecord> readTaskHuntingShop(InputMessage& msg, const ProtocolContext&)
{
    std::vector<TaskTextRecord> offers;
    const uint8_t count = msg.getU8();
    offers.reserve(family::checkedCount(msg, count, MIN_SHOP_OFFER_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t type = msg.getU8();
        std::string title, description;
        // Defaults for what a type does not send; they reach the scripts as "0".
        uint32_t lookType = 0, itemId = 0, price = 0, currentPurchases = 0, nextCost = 0;
        uint8_t addons = 0;
        bool bought = false;
        if (type == PurchaseCountOffer) {
            const uint16_t purchases = msg.getU16();
            price = msg.getU32();
            const uint8_t status = msg.getU8();
            // The count sent is one higher than the purchases made: 3 means 2. The test for 0
            // keeps the unsigned subtraction from wrapping. For this type a price of 0 also counts
            // as bought.
            currentPurchases = purchases == 0 ? 0 : purchases - 1u;
            nextCost = price;
            bought = status == STATUS_BOUGHT || price == 0;
        } else {
            title = msg.getString();
            description = msg.getString();
            // One field with two meanings: a look type for outfit and addon offers, an item id for
            // the others. It is stored at the end of the branch, after the bytes that only some
            // types have.
            const uint32_t look = msg.getU32();
            if (type == AddonOffer)
                addons = msg.getU8();
            else if (type == ExtraValueOffer)
                family::skip(msg, 4);
            price = msg.getU32();
            bought = msg.getU8() == STATUS_BOUGHT;
            (type == OutfitOffer || type == AddonOffer ? lookType : itemId) = look;
        }
        offers.push_back({ { "id", std::to_string(i) }, { "offerType", std::to_string(type) }, { "title", std::move(title) },
            { "description", std::move(description) }, { "price", std::to_string(price) }, { "bought", bought ? "1" : "0" },
            { "lookType", std::to_string(lookType) }, { "lookAddons", std::to_string(addons) }, { "itemId", std::to_string(itemId) },
            { "maxPurchases", "0" }, { "currentPurchases", std::to_string(currentPurchases) }, { "nextCost", std::to_string(nextCost) } });
    }
    return offers;
}

std::vector<uint16_t> readSoulseals(InputMessage& msg, const ProtocolContext& context)
{
    std::vector<uint16_t> sealed;
    // Both lists of the older form are skipped, so the caller gets an empty result.
    if (!context.has(GameFeature::SoulsealsAndRerollPrices)) {
        // The older form: 3-byte and 10-byte entries, dropped.
        const uint16_t entries = msg.getU16();
        family::skip(msg, entries * 3);
        family::skip(msg, msg.getU8() * 10);
        return sealed;
    }
    const uint16_t count = msg.getU16();
    sealed.reserve(family::checkedCount(msg, count, 2));
    // An id of 0 is read but not kept, so the result may be shorter than the count.
    for (uint16_t i = 0; i < count; ++i)
        if (const uint16_t id = msg.getU16(); id != 0)
            sealed.push_back(id);
    return sealed;
}

// Joins the sealed ids with the known races: first each sealable race in the order of the race
// list, marked done if its id was sealed, then the sealed ids that were not matched.
std::vector<SoulsealEntry> soulsealList(const std::vector<uint16_t>& sealed, const std::vector<RaceType>& races)
{
    // Ordered, so that the ids no sealable race took follow in a fixed order.
    std::vector<uint16_t> left(sealed);
    // The binary search below needs sorted ids, and unique removes only neighbouring duplicates.
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());

    std::vector<SoulsealEntry> list;
    for (const RaceType& race : races) {
        // Bosses and races without a category are left out, as are ids that are 0 or do not fit 16
        // bits, which the cast below would cut off.
        if (!race.hasCategory || race.boss || race.raceId == 0 || race.raceId > 0xFFFF)
            continue;
        const uint16_t id = static_cast<uint16_t>(race.raceId);
        const auto found = std::lower_bound(left.begin(), left.end(), id);
        const bool done = found != left.end() && *found == id;
        // A matched id is removed so that the second loop does not list it again.
        if (done)
            left.erase(found);
        list.push_back(soulsealOf(race, id, done));
    }
    // These ids belong to races left out above or to none at all. They are still listed as done,
    // with the race's data if it is known and a default RaceType otherwise.
    for (const uint16_t id : left) {
        const auto race = std::find_if(races.begin(), races.end(), [id](const RaceType& r) { return r.raceId == id; });
        list.push_back(soulsealOf(race != races.end() ? *race : RaceType{}, id, true));
    }
    return list;
}

// Ids of the races other than bosses, in rising order and each once. The range test comes before
// the cast to 16 bits, so no id is cut off.
std::vector<uint16_t> preferredRaces(const std::vector<RaceType>& races)
{
    std::vector<uint16_t> ids;
    for (const RaceType& race : races)
        if (!race.boss && race.raceId >= 1 && race.raceId <= 0xFFFF)
            ids.push_back(static_cast<uint16_t>(race.raceId));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

MessageRows taskMessageRows()
{
    // The first two rows name their run functions directly, because these need the raw message.
    // The TaskBoard row has no event name, since runTaskBoard picks the event by subtype.
    static const MessageRow rows[] = {
        { ServerOpcode::TaskBoard, &runTaskBoard, nullptr, nullptr },
        { ServerOpcode::Soulseals, &runSoulseals, "onSoulsealsData", nullptr },
        rows::discard<readTaskBoardExtra>(ServerOpcode::TaskBoardTasks),
    };
    return rows;
}
