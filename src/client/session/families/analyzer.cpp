/*
 * Decodes the analyzer, tracker, highscore, virtue and client event messages and hands the results
 * to scripts or to the local player. The table at the end ties each opcode either to a reader that
 * only decodes, with a row helper for the rest, or to a run function that decodes and delivers by
 * itself. Some messages have no use here and are read only to get past them. Every branch has to
 * consume its exact bytes, since reading goes on from wherever it stops. The analyzer clock is the
 * one piece of changing state kept between messages.
 */
#include "client/session/families/analyzer.h"

#include "client/session/families/familyrows.h"
#include "client/session/protocolgame.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"

namespace {

// One member as readPartyAnalyzer reads it: 4 (id) + 1 (highlight) + 4 * 8 (loot, supply, damage,
// healing) = 37. Change it together with that loop.
constexpr int PARTY_MEMBER_BYTES = 37;
// A 4-byte id and an empty string, which counts as its 2-byte length.
constexpr int PARTY_NAME_MIN_BYTES = 6;
// An item is at least its id; then its total slots.
constexpr int MIN_TRACKED_ITEM_BYTES = 4;
// A 4-byte id and an empty string; a category has a 1-byte id instead, hence 3.
constexpr int MIN_PAIR_BYTES = 6;
constexpr int MIN_CATEGORY_BYTES = 3;
// 4 (rank) + 2 + 2 (name, title) + 1 (vocation) + 2 (world) + 2 (level) + 1 (highlight) + 8
// (points) = 22, with the strings empty.
constexpr int MIN_HIGHSCORE_BYTES = 22;
// In milliseconds, as g_clock.millis() counts.
constexpr int64_t PARTY_ANALYZER_INTERVAL = 1000;

constexpr uint16_t SUPPLY_STASH_PADDING_VERSION = 1220;
constexpr uint16_t CLIENT_EVENT_TYPES_VERSION = 1521;
// Values of the screenshot type from this one on go to the scripts as a client event.
constexpr uint8_t FIRST_SCRIPT_SCREENSHOT = 9;

// Any other kind carries nothing after its value.
enum ImpactKind : uint8_t { ImpactElement = 1, ImpactNamed = 2 };
enum VirtueKind : uint8_t { Harmony = 0, Serene = 1, UnusedVirtues = 2 };

// The time of the last delivered analyzer event, kept for the protocol it was delivered on.
struct AnalyzerClock
{
    // Weak, so that the clock does not keep a finished session's protocol alive.
    std::weak_ptr<LuaObject> protocol;
    int64_t lastDelivery{ 0 };
};
AnalyzerClock& analyzerClock()
{
    static AnalyzerClock clock;
    return clock;
}

// Limits the event to one per interval. A message that comes too early is dropped, not postponed:
// after a delivery at 5000, one at 5999 is lost and one at 6000 goes through. It has already been
// decoded by then, so dropping it leaves the reader in place.
void applyPartyAnalyzer(ProtocolGame& protocol, PartyAnalyzer&& analyzer, const MessageRow& row)
{
    AnalyzerClock& clock = analyzerClock();
    const auto self = protocol.shared_from_this();
    // An expired pointer locks to null and so never matches. Either way a new protocol starts from
    // 0 and does not inherit the wait of the one before it.
    if (clock.protocol.lock() != self)
        clock = { self, 0 };
    const int64_t now = g_clock.millis();
    if (now - clock.lastDelivery < PARTY_ANALYZER_INTERVAL)
        return;
    // This is the time taken before the event fires, so time spent in the handlers counts towards
    // the interval.
    clock.lastDelivery = now;
    rows::fire(row, analyzer);
}

// Collects the tracked items with their occupied slots and fires a single event for the whole
// list, which may be empty.
void runImbuementTracker(ProtocolGame& protocol, const InputMessagePtr& msg, const ProtocolContext&, const MessageRow& row)
{
    std::vector<ImbuementTrackerItem> items;
    const uint8_t count = msg->getU8();
    items.reserve(family::checkedCount(*msg, count, MIN_TRACKED_ITEM_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        ImbuementTrackerItem tracked;
        tracked.slot = msg->getU8();
        tracked.item = protocol.getItem(msg);
        tracked.totalSlots = msg->getU8();
        for (uint8_t index = 0; index < tracked.totalSlots; ++index) {
            // An empty slot is this one byte and gets no entry, so the map can hold fewer entries
            // than totalSlots.
            if (msg->getU8() == 0)
                continue;
            ImbuementTrackerSlot slot;
            slot.id = index;
            slot.name = msg->getString();
            slot.iconId = msg->getU16();
            slot.duration = static_cast<int32_t>(msg->getU32());
            slot.state = msg->getU8() != 0;
            // The key counts from 1 while slot.id counts from 0: the first slot has id 0 under key
            // 1.
            tracked.slots.emplace(static_cast<uint16_t>(index + 1), std::move(slot));
        }
        items.push_back(std::move(tracked));
    }
    gameevents::callGameEvent(row.event, items);
}

// Only type 0 fires the event. Type 1 has two bytes to pass over, and other types are taken to end
// after the type byte.
void runPassiveData(ProtocolGame&, const InputMessagePtr& msg, const ProtocolContext&, const MessageRow& row)
{
    family::skip(*msg, 1);
    const uint8_t type = msg->getU8();
    if (type == 0) {
        // Read into locals because C++ does not fix the order in which call arguments are
        // evaluated. At most one read may stay inside an argument list; the same holds for the
        // other handlers here.
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        gameevents::callGameEvent(row.event, first, second, msg->getU8() != 0);
    } else if (type == 1) {
        family::skip(*msg, 2);
    }
}

void runVirtues(ProtocolGame& protocol, const InputMessagePtr& msg, const ProtocolContext&, const MessageRow&)
{
    const auto& player = protocol.getLocalPlayer();
    switch (msg->getU8()) {
    case Harmony: {
        // Read before the player check, so the byte is consumed even when there is no local
        // player.
        const uint8_t harmony = msg->getU8();
        if (!player)
            break;
        // Taken before the setter overwrites it: the event passes the new value first, then the
        // old one.
        const uint8_t old = player->getHarmony();
        player->setHarmony(harmony);
        player->callLuaField("onHarmonyChange", harmony, old);
        break;
    }
    case Serene: {
        const bool serene = msg->getU8() != 0;
        if (!player)
            break;
        const bool old = player->isSerene();
        player->setSerene(serene);
        player->callLuaField("onSereneChange", serene, old);
        break;
    }
    case UnusedVirtues: {
        const uint8_t count = msg->getU8();
        // Each value of the list is a 2-byte number.
        family::checkedCount(*msg, count, 2);
        for (uint8_t i = 0; i < count; ++i)
            g_logger.debug("Unused virtue {} TO-DO L4381", msg->getU16());
        break;
    }
    default:
        break;
    }
}

void takeScreenshot(ProtocolGame& protocol, uint8_t value)
{
    if (const auto& player = protocol.getLocalPlayer())
        player->callLuaField("onTakeScreenshot", value);
}

// Before version 1521 the message is a lone screenshot byte. From then on a type byte comes first
// and decides the fields; the event receives the type and then those fields in the order they were
// read, so its argument count varies. Type 6, for example, fires with 6, a 16-bit and an 8-bit
// number.
void runClientEvent(ProtocolGame& protocol, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow& row)
{
    if (context.clientVersion < CLIENT_EVENT_TYPES_VERSION) {
        takeScreenshot(protocol, msg->getU8());
        return;
    }
    const uint8_t type = msg->getU8();
    switch (type) {
    case 1: {
        const uint8_t value = msg->getU8();
        // Type 1 splits on its value: 8 still goes to the player's "onTakeScreenshot", while 9
        // goes to the row's event as (1, 9).
        if (value < FIRST_SCRIPT_SCREENSHOT)
            takeScreenshot(protocol, value);
        else
            gameevents::callGameEvent(row.event, type, value);
        break;
    }
    case 2:
    case 3:
        gameevents::callGameEvent(row.event, type, msg->getString());
        break;
    case 4:
    case 11:
    case 12:
        gameevents::callGameEvent(row.event, type, msg->getU16());
        break;
    // The reverse of types 6 and 7: here the single byte comes before the 16-bit number.
    case 5: {
        const uint8_t first = msg->getU8();
        gameevents::callGameEvent(row.event, type, first, msg->getU16());
        break;
    }
    case 6:
    case 7: {
        const uint16_t first = msg->getU16();
        gameevents::callGameEvent(row.event, type, first, msg->getU8());
        break;
    }
    case 8: {
        std::string text = msg->getString();
        gameevents::callGameEvent(row.event, type, text, msg->getU8());
        break;
    }
    case 9: {
        const uint16_t first = msg->getU16();
        std::string text = msg->getString();
        gameevents::callGameEvent(row.event, type, first, text, msg->getU8());
        break;
    }
    case 10: {
        const uint16_t first = msg->getU16();
        gameevents::callGameEvent(row.event, type, first, msg->getString());
        break;
    }
    case 13:
        gameevents::callGameEvent(row.event, type, msg->getU32());
        break;
    default:
        // Not an error: the rest of the message is read as the next message.
        g_logger.warning("[ProtocolGame::parseClientEvent] Unknown event type {}", type);
        break;
    }
}

void runSupplyStashAvailability(ProtocolGame& protocol, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow&)
{
    const bool available = msg->getU8() != 0;
    // The extra byte is skipped before the player is looked up, so the message is used up with or
    // without one.
    if (context.protocolVersion >= SUPPLY_STASH_PADDING_VERSION)
        family::skip(*msg, 1);
    if (const auto& player = protocol.getLocalPlayer())
        player->setSupplyStashAvailable(available);
}

void runHighscores(ProtocolGame&, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow& row)
{
    const Highscores scores = readHighscores(*msg, context);
    // An empty reply fires no event, so scripts hear nothing of it.
    if (!scores.empty)
        gameevents::callGameEvent(row.event, scores.textA, scores.textB, scores.byteC, scores.byteD, scores.worlds, scores.categories,
            scores.wordE, scores.wordF, scores.entries, scores.last);
}

std::tuple<> readIgnoredShortMessage(InputMessage& msg, const ProtocolContext&)
{
    family::skip(msg, 4);
    // The flag byte is read before the skip runs, as it decides the length: 7 bytes in all when it
    // is 1, otherwise 6.
    family::skip(msg, msg.getU8() == 1 ? 2 : 1);
    return {};
}

std::tuple<> readIgnoredRecordWithList(InputMessage& msg, const ProtocolContext&)
{
    family::skip(msg, 4 + 7 + 4);
    const uint16_t count = msg.getU16();
    family::skip(msg, count * 4);
    return {};
}

std::tuple<> readIgnoredRecordList(InputMessage& msg, const ProtocolContext&)
{
    const uint16_t count = msg.getU16();
    // The smallest record is 4 + 1 bytes and the kind byte, which is the whole of a record whose
    // kind has no case below.
    family::checkedCount(msg, count, 6);
    for (uint16_t i = 0; i < count; ++i) {
        family::skip(msg, 4 + 1);
        switch (msg.getU8()) {
        case 0: {
            const std::string text = msg.getString();
            const bool flag = msg.getU8() != 0;
            family::skip(msg, 1);
            // An empty text ends the record here. Otherwise 12 more bytes follow, or 20 when the
            // flag is set.
            if (!text.empty())
                family::skip(msg, 4 + 8 + (flag ? 8 : 0));
            break;
        }
        case 2:
            msg.getString();
            family::skip(msg, 4);
            if (msg.getU8() != 0)
                family::skip(msg, 2);
            break;
        case 3: {
            msg.getString();
            family::skip(msg, 4);
            // Kept in a variable because it governs two places: the 2 bytes right after it and the
            // last byte of the record.
            const bool flagA = msg.getU8() != 0;
            if (flagA)
                family::skip(msg, 2);
            family::skip(msg, 4);
            msg.getString();
            family::skip(msg, 1 + 8);
            if (msg.getU8() != 0)
                family::skip(msg, 2);
            if (flagA)
                family::skip(msg, 1);
            break;
        }
        case 4:
            msg.getString();
            family::skip(msg, 4);
            // A zero byte is followed by 4 bytes, any other value by 7.
            family::skip(msg, msg.getU8() == 0 ? 4 : 2 + 4 + 1);
            break;
        default:
            break;
        }
    }
    return {};
}

}

void family::skip(InputMessage& msg, int bytes)
{
    // The check gets the full int before the cast narrows it: a list of 65535 * 4 = 262140 bytes
    // would become 65532 in 16 bits.
    msg.checkRead(bytes);
    msg.skipBytes(static_cast<uint16_t>(bytes));
}

PartyAnalyzer readPartyAnalyzer(InputMessage& msg, const ProtocolContext&)
{
    PartyAnalyzer analyzer;
    std::get<0>(analyzer) = msg.getU32();
    std::get<1>(analyzer) = msg.getU32();
    std::get<2>(analyzer) = msg.getU8();
    auto& members = std::get<3>(analyzer);
    const uint8_t memberCount = msg.getU8();
    members.reserve(family::checkedCount(msg, memberCount, PARTY_MEMBER_BYTES));
    for (uint8_t i = 0; i < memberCount; ++i) {
        PartyAnalyzerMember member;
        member.memberID = static_cast<int32_t>(msg.getU32());
        member.highlight = msg.getU8();
        member.loot = msg.getU64();
        member.supply = msg.getU64();
        member.damage = msg.getU64();
        member.healing = msg.getU64();
        members.push_back(member);
    }
    // The names are an optional second list. Each carries its own member id, so names are matched
    // to members by id and not by position.
    if (msg.getU8() != 0) {
        auto& names = std::get<4>(analyzer);
        const uint8_t nameCount = msg.getU8();
        names.reserve(family::checkedCount(msg, nameCount, PARTY_NAME_MIN_BYTES));
        for (uint8_t i = 0; i < nameCount; ++i) {
            PartyAnalyzerName name;
            name.memberID = static_cast<int32_t>(msg.getU32());
            name.memberName = msg.getString();
            names.push_back(std::move(name));
        }
    }
    return analyzer;
}

ImpactTracker readImpactTracker(InputMessage& msg, const ProtocolContext&)
{
    ImpactTracker impact;
    // The names are references into impact, so assigning to them fills the record that is
    // returned.
    auto& [kind, value, element, name] = impact;
    kind = msg.getU8();
    value = msg.getU32();
    // The named kind has both fields, the element byte first and then the string.
    if (kind == ImpactElement || kind == ImpactNamed)
        element = msg.getU8();
    if (kind == ImpactNamed)
        name = msg.getString();
    return impact;
}

Highscores readHighscores(InputMessage& msg, const ProtocolContext&)
{
    Highscores scores;
    // Here a nonzero byte means there is no result; the other fields stay as constructed and
    // nothing more is read.
    if (msg.getU8() != 0) {
        scores.empty = true;
        return scores;
    }
    family::skip(msg, 1);
    scores.textA = msg.getString();
    scores.textB = msg.getString();
    scores.byteC = msg.getU8();
    scores.byteD = msg.getU8();
    const uint8_t worldCount = msg.getU8();
    // The first world is read and dropped, even with a count of 0.
    msg.getU32();
    msg.getString();
    if (worldCount > 1) {
        // The count includes the world already dropped: a count of 3 leaves 2 pairs to read.
        scores.worlds.reserve(family::checkedCount(msg, worldCount - 1u, MIN_PAIR_BYTES));
        for (int i = 1; i < worldCount; ++i) {
            const uint32_t id = msg.getU32();
            scores.worlds.emplace_back(id, msg.getString());
        }
    }
    // Dropped, but it has to be read: the category count comes right after it.
    msg.getU32();
    const uint8_t categoryCount = msg.getU8();
    scores.categories.reserve(family::checkedCount(msg, categoryCount, MIN_CATEGORY_BYTES));
    for (uint8_t i = 0; i < categoryCount; ++i) {
        const uint8_t id = msg.getU8();
        scores.categories.emplace_back(id, msg.getString());
    }
    family::skip(msg, 1);
    scores.wordE = msg.getU16();
    scores.wordF = msg.getU16();
    const uint8_t entryCount = msg.getU8();
    scores.entries.reserve(family::checkedCount(msg, entryCount, MIN_HIGHSCORE_BYTES));
    for (uint8_t i = 0; i < entryCount; ++i) {
        HighscoreEntry entry;
        // References into entry, filled in the order the fields arrive; moving entry into the list
        // afterwards takes their values along.
        auto& [rank, name, title, vocation, world, level, highlight, points] = entry;
        rank = msg.getU32();
        name = msg.getString();
        title = msg.getString();
        vocation = msg.getU8();
        world = msg.getString();
        level = msg.getU16();
        highlight = msg.getU8();
        points = msg.getU64();
        scores.entries.push_back(std::move(entry));
    }
    scores.last = msg.getU32();
    return scores;
}

// The rows are built on the first call and kept for the life of the program. A row without an
// event name suits only a handler that ignores its row, such as runVirtues, which calls the
// player's own Lua fields; a handler that uses row.event needs the name set here.
MessageRows analyzerMessageRows()
{
    static const MessageRow rows[] = {
        rows::apply<readPartyAnalyzer, applyPartyAnalyzer>(ServerOpcode::PartyAnalyzer, "onPartyAnalyzer"),
        { ServerOpcode::ImbuementTracker, &runImbuementTracker, "onUpdateImbuementTracker", nullptr },
        rows::event<readImpactTracker>(ServerOpcode::ImpactTracker, "onImpactTracker"),
        { ServerOpcode::Highscores, &runHighscores, "onProcessHighscores", rows::fromClientVersion<1310> },
        { ServerOpcode::PassiveData, &runPassiveData, "onPassiveData", nullptr },
        { ServerOpcode::Virtue, &runVirtues, nullptr, nullptr },
        { ServerOpcode::ClientEvent, &runClientEvent, "onClientEvent", nullptr },
        { ServerOpcode::SupplyStashAvailability, &runSupplyStashAvailability, nullptr, nullptr },
        rows::discard<readIgnoredShortMessage>(ServerOpcode::IgnoredShortMessage),
        rows::discard<readIgnoredRecordWithList>(ServerOpcode::IgnoredRecordWithList),
        rows::discard<readIgnoredRecordList>(ServerOpcode::IgnoredRecordList),
    };
    return rows;
}
