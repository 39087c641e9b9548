/*
 * Decodes the tracker messages and, for three of them, acts on the result. A reader takes the
 * fields off the message in wire order and returns them as one value; where the layout varies, the
 * client version in the context decides which fields are present. Unjustified points and open PvP
 * situations then go through an apply function that compares them with the copy in g_game, stores
 * a change and fires the event. The quest tracker's apply function stores nothing and picks its
 * event by the kind that was read.
 */
#include "client/session/families/trackers.h"

#include "client/lua/luagamevalues.h"
#include "client/session/families/cyclopedia.h"
#include "client/session/families/familyrows.h"
#include "client/world/model/item.h"

namespace {

// An entry of the cyclopedia tracker: three 16-bit values, a 32-bit one, two more 16-bit values
// and a byte.
constexpr int CYCLOPEDIA_TRACKER_ENTRY_BYTES = 13;
// A quest tracker mission is at least its id and three texts' lengths.
constexpr int QUEST_TRACKER_MISSION_BYTES = 8;

}

UnjustifiedPoints readUnjustifiedPoints(InputMessage& msg, const ProtocolContext&)
{
    UnjustifiedPoints points;
    points.killsDay = msg.getU8();
    points.killsDayRemaining = msg.getU8();
    points.killsWeek = msg.getU8();
    points.killsWeekRemaining = msg.getU8();
    points.killsMonth = msg.getU8();
    points.killsMonthRemaining = msg.getU8();
    points.skullTime = msg.getU8();
    return points;
}

void applyUnjustifiedPoints(ProtocolGame&, UnjustifiedPoints&& points, const MessageRow& row)
{
    if (!g_game.isReadyForAction() || !g_protocolSettings.has(GameFeature::UnjustifiedPoints) || points == g_game.getUnjustifiedPoints())
        return;
    // Stored before the event fires, so a script handler that asks the session already gets the
    // new values.
    g_game.setUnjustifiedPoints(points);
    gameevents::callGameEvent(row.event, points);
}

OpenPvpSituations readOpenPvpSituations(InputMessage& msg, const ProtocolContext&) { return { msg.getU8() }; }

// Unlike the unjustified points, this needs no game feature. With 2 stored, another 2 is dropped
// silently, while a 3 is stored and then fired.
void applyOpenPvpSituations(ProtocolGame&, OpenPvpSituations&& situations, const MessageRow& row)
{
    const uint8_t count = std::get<0>(situations);
    if (!g_game.isReadyForAction() || count == g_game.getOpenPvpSituations())
        return;
    g_game.setOpenPvpSituations(count);
    gameevents::callGameEvent(row.event, count);
}

CyclopediaTracker readCyclopediaTracker(InputMessage& msg, const ProtocolContext& context)
{
    CyclopediaTracker tracker;
    if (context.clientVersion >= 1320)
        std::get<0>(tracker) = msg.getU8();
    const uint8_t count = msg.getU8();
    auto& entries = std::get<1>(tracker);
    // The count is checked against the bytes it needs before memory is reserved: 3 entries need
    // 39.
    entries.reserve(family::checkedCount(msg, count, CYCLOPEDIA_TRACKER_ENTRY_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t a = msg.getU16();
        const uint32_t b = msg.getU32();
        const uint16_t c = msg.getU16();
        const uint16_t d = msg.getU16();
        const uint16_t e = msg.getU16();
        // Only one read may stand among the arguments, because C++ does not fix the order in which
        // they are evaluated; the other five go through locals.
        entries.emplace_back(a, b, c, d, e, msg.getU8());
    }
    return tracker;
}

SupplyTracker readSupplyTracker(InputMessage& msg, const ProtocolContext&) { return { msg.getU16() }; }

LootStats readLootStats(InputMessage& msg, const ProtocolContext&)
{
    ItemPtr item = readItemRecord(msg);
    return { std::move(item), msg.getString() };
}

KillTracker readKillTracker(InputMessage& msg, const ProtocolContext&)
{
    KillTracker tracker;
    std::get<0>(tracker) = msg.getString();
    std::get<1>(tracker) = readOutfitRecord(msg, false);
    const uint8_t count = msg.getU8();
    auto& items = std::get<2>(tracker);
    // An item is at least its id.
    items.reserve(family::checkedCount(msg, count, 2));
    // An item record can be longer than the two bytes checked above, so that check is only a lower
    // bound.
    for (uint8_t i = 0; i < count; ++i)
        items.push_back(readItemRecord(msg));
    return tracker;
}

QuestTracker readQuestTracker(InputMessage& msg, const ProtocolContext& context)
{
    constexpr uint8_t KIND_UPDATE = 0;
    constexpr uint8_t KIND_LIST = 1;
    const bool from1410 = context.clientVersion >= 1410;
    const uint8_t kind = msg.getU8();
    if (kind == KIND_LIST) {
        QuestTrackerList list;
        std::get<0>(list) = msg.getU8();
        const uint8_t count = msg.getU8();
        auto& missions = std::get<1>(list);
        // A mission takes at least 8 bytes, or 10 from version 1410 on, where the value is added:
        // 3 missions then need 30.
        missions.reserve(family::checkedCount(msg, count, QUEST_TRACKER_MISSION_BYTES + (from1410 ? 2 : 0)));
        for (uint8_t i = 0; i < count; ++i) {
            const uint16_t missionId = msg.getU16();
            // In a list the value follows the mission id on the wire, but the tuple puts it first.
            const uint16_t value = from1410 ? msg.getU16() : 0;
            std::string first = msg.getString();
            std::string second = msg.getString();
            missions.emplace_back(value, missionId, std::move(first), std::move(second), msg.getString());
        }
        return list;
    }
    if (kind == KIND_UPDATE) {
        QuestTrackerUpdate update;
        // Here the value comes before the mission id, the reverse of the list's wire order.
        if (from1410)
            std::get<0>(update) = msg.getU16();
        std::get<1>(update) = msg.getU16();
        if (from1410)
            std::get<2>(update) = msg.getString();
        std::get<3>(update) = msg.getString();
        std::get<4>(update) = msg.getString();
        return update;
    }
    // Any other kind yields the monostate, for which applyQuestTracker fires nothing.
    return {};
}

void applyQuestTracker(ProtocolGame&, QuestTracker&& tracker, const MessageRow&)
{
    // std::apply spreads the tuple into separate event arguments: two for a list, five for an
    // update. The event names are fixed here, so the row's own is not used.
    if (const auto* list = std::get_if<QuestTrackerList>(&tracker))
        std::apply([](const auto&... values) { gameevents::callGameEvent("onQuestTracker", values...); }, *list);
    else if (const auto* update = std::get_if<QuestTrackerUpdate>(&tracker))
        std::apply([](const auto&... values) { gameevents::callGameEvent("onUpdateQuestTracker", values...); }, *update);
}
