/*
 * Reads the destiny wheel, weapon proficiency and blessing dialog messages and passes them to the
 * scripts as events. wheelMessageRows() ties each opcode to its reader and event; the wheel and
 * the weapon proficiency also have a fire function that lays out the event's arguments. Counts
 * from the message are checked against the remaining bytes before lists are sized by them. The
 * wheel's layout depends on protocol version and features, so its reader must consume even the
 * fields it does not keep, or every later field would shift.
 */
#include "client/session/families/wheel.h"

#include <string>

#include <fmt/format.h>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/families/families.h"
#include "client/session/families/familyrows.h"
#include "framework/core/logger.h"

namespace {

using family::checkedCount;

// The slots come without a count in the message: always 36 words, so 72 bytes.
constexpr int WHEEL_SLOTS = 36;
// A revealed gem is at least its id and four bytes.
constexpr int MIN_GEM_BYTES = 6;
// Gem types from which the regular and the supreme bonus are sent.
constexpr uint8_t REGULAR_BONUS_TYPE = 1;
constexpr uint8_t SUPREME_BONUS_TYPE = 2;
// Protocol versions that add a scroll's extra points and the achievements byte.
constexpr uint16_t SCROLL_POINTS_VERSION = 1500;
constexpr uint16_t ACHIEVEMENTS_VERSION = 1510;
// The category the scripts get for an item without market data.
constexpr int NO_MARKET_CATEGORY = 32;

// Guards single-byte fields that may be absent even when the version or feature allows them.
bool bytesLeft(const InputMessage& msg) { return msg.getUnreadSize() > 0; }

std::vector<uint16_t> readWords(InputMessage& msg, size_t count)
{
    std::vector<uint16_t> words(checkedCount(msg, count, 2));
    for (uint16_t& word : words)
        word = msg.getU16();
    return words;
}

WheelUpgrades readUpgrades(InputMessage& msg)
{
    WheelUpgrades upgrades;
    const uint8_t count = msg.getU8();
    // Called for the check alone, since a map has nothing to reserve.
    checkedCount(msg, count, 2);
    for (uint8_t i = 0; i < count; ++i) {
        // The position needs its own statement: in an assignment C++ evaluates the right side
        // first, so reading it inside the subscript would swap position and value.
        const uint8_t position = msg.getU8();
        upgrades[position] = msg.getU8();
    }
    return upgrades;
}

// Newer servers append fields the client does not know yet; they are dropped with a warning so
// that the wheel still opens.
void dropTrailingBytes(InputMessage& msg)
{
    const int unread = msg.getUnreadSize();
    if (unread <= 0)
        return;
    std::string hex;
    // The bytes are peeked for the log before the skip moves past them.
    for (const uint8_t byte : msg.peekBytes(unread))
        hex += fmt::format("{:02x} ", byte);
    msg.skipBytes(static_cast<uint16_t>(unread));
    g_logger.warning("[ProtocolGame::parseOpenWheelWindow] {} bytes restantes descartados após a janela da roda", unread);
    g_logger.warning("[ProtocolGame::parseOpenWheelWindow] Bytes extras (hex): {}", hex);
}

void fireDestinyWheel(ProtocolGame&, DestinyWheel&& wheel, const MessageRow& row)
{
    // The last value is reserved and always 0.
    gameevents::callGameEvent(row.event, wheel.playerId, wheel.canView, wheel.changeState, wheel.vocationId, wheel.points,
        wheel.extraPoints, wheel.pointInvested, wheel.scrolls, wheel.activeGems, wheel.revealedGems, wheel.basicUpgrades,
        wheel.supremeUpgrades, 0);
}

// The category is looked up in the static data here, not in the reader. Item id 0, an unknown item
// and one whose market name is empty all keep the default category.
void fireWeaponProficiency(ProtocolGame&, WeaponProficiency&& proficiency, const MessageRow& row)
{
    int category = NO_MARKET_CATEGORY;
    if (proficiency.itemId >= 1) {
        const ThingType* type = g_things.rawThingType(proficiency.itemId, ThingCategoryItem);
        if (type && !type->getMarketData().name.empty())
            category = type->getMarketData().category;
    }
    gameevents::callGameEvent(row.event, proficiency.itemId, proficiency.experience, proficiency.entries, category);
}

}

DestinyWheel readDestinyWheel(InputMessage& msg, const ProtocolContext& context)
{
    DestinyWheel wheel;
    wheel.playerId = msg.getU32();
    wheel.canView = msg.getU8();
    // The event still fires after this return, with the player id, a canView of 0 and the
    // remaining fields at their defaults.
    if (wheel.canView == 0) {
        g_logger.debug("[ProtocolGame::parseOpenWheelWindow] player {} may not open the wheel", wheel.playerId);
        return wheel;
    }
    wheel.changeState = msg.getU8();
    wheel.vocationId = msg.getU8();
    wheel.points = msg.getU16();
    wheel.extraPoints = msg.getU16();
    wheel.pointInvested = readWords(msg, WHEEL_SLOTS);

    const uint16_t scrollCount = msg.getU16();
    const bool scrollPoints = context.protocolVersion >= SCROLL_POINTS_VERSION;
    // Only the two id bytes are counted per scroll, because the extra points byte is optional.
    wheel.scrolls.reserve(checkedCount(msg, scrollCount, 2));
    for (uint16_t i = 0; i < scrollCount; ++i) {
        wheel.scrolls.push_back(msg.getU16());
        // The read inside the log call is what moves the message past this byte. It is logged but
        // not stored, so dropping the log line would misalign the next scroll. The monk quest and
        // achievements bytes below work the same way.
        if (scrollPoints && bytesLeft(msg))
            g_logger.debug("[ProtocolGame::parseOpenWheelWindow] scroll {} extra points {}", wheel.scrolls.back(), msg.getU8());
    }
    if (context.has(GameFeature::Harmony) && bytesLeft(msg))
        g_logger.debug("[ProtocolGame::parseOpenWheelWindow] monk quest {}", msg.getU8());
    if (context.has(GameFeature::SoulsealsAndRerollPrices)) {
        // The two bytes are not kept, but must be passed to reach the gem count.
        msg.checkRead(2);
        msg.skipBytes(2);
    }

    // The active gems have a one-byte count, the revealed gems a two-byte one. Each is read before
    // the check looks at what remains.
    wheel.activeGems = readWords(msg, msg.getU8());
    wheel.revealedGems.resize(checkedCount(msg, msg.getU16(), MIN_GEM_BYTES));
    for (WheelGem& gem : wheel.revealedGems) {
        gem.gemID = msg.getU16();
        gem.locked = msg.getU8();
        gem.gemDomain = msg.getU8();
        gem.gemType = msg.getU8();
        gem.lesserBonus = msg.getU8();
        // The type decides the gem's length: type 0 takes 6 bytes, type 1 takes 7, and type 2 or
        // above takes 8. A bonus that is not sent stays 0.
        if (gem.gemType >= REGULAR_BONUS_TYPE)
            gem.regularBonus = msg.getU8();
        if (gem.gemType >= SUPREME_BONUS_TYPE)
            gem.supremeBonus = msg.getU8();
    }
    wheel.basicUpgrades = readUpgrades(msg);
    wheel.supremeUpgrades = readUpgrades(msg);
    if (context.protocolVersion >= ACHIEVEMENTS_VERSION && bytesLeft(msg))
        g_logger.debug("[ProtocolGame::parseOpenWheelWindow] earned from achievements {}", msg.getU8());
    // Must stay last, as it discards everything still unread.
    dropTrailingBytes(msg);
    return wheel;
}

WeaponProficiency readWeaponProficiency(InputMessage& msg, const ProtocolContext&)
{
    WeaponProficiency proficiency;
    proficiency.itemId = msg.getU16();
    proficiency.experience = msg.getU32();
    // Each entry is two bytes, so a count of 4 needs 8.
    proficiency.entries.resize(checkedCount(msg, msg.getU8(), 2));
    for (auto& [first, second] : proficiency.entries) {
        first = msg.getU8();
        second = msg.getU8();
    }
    return proficiency;
}

ProficiencyExperience readProficiencyExperience(InputMessage& msg, const ProtocolContext&)
{
    const uint16_t itemId = msg.getU16();
    const uint32_t experience = msg.getU32();
    // Braces evaluate left to right, and any non-zero byte makes the flag true.
    return { itemId, experience, msg.getU8() != 0 };
}

BlessDialogData readBlessDialog(InputMessage& msg, const ProtocolContext&)
{
    BlessDialogData data;
    data.totalBless = msg.getU8();
    // totalBless is both handed to the scripts and used as the list's count, at 4 bytes per
    // blessing.
    data.blesses.resize(checkedCount(msg, data.totalBless, 4));
    for (BlessDialogEntry& bless : data.blesses) {
        bless.blessBitwise = msg.getU16();
        bless.playerBlessCount = msg.getU8();
        bless.store = msg.getU8();
    }
    // The order of these pointers is the wire order of the nine bytes; moving one would put values
    // in the wrong fields.
    for (uint8_t* value : { &data.premium, &data.promotion, &data.pvpMinXpLoss, &data.pvpMaxXpLoss, &data.pveExpLoss, &data.equipPvpLoss,
             &data.equipPveLoss, &data.skull, &data.aol })
        *value = msg.getU8();
    // A log entry is at least its time, colour and text length.
    data.logs.resize(checkedCount(msg, msg.getU8(), 7));
    // Seven bytes, 4 + 1 + 2, is the size of an entry with an empty text; longer texts are read
    // beyond that minimum.
    for (BlessDialogLogEntry& log : data.logs) {
        log.timestamp = static_cast<int32_t>(msg.getU32());
        log.colorMessage = msg.getU8();
        log.historyMessage = msg.getString();
    }
    return data;
}

MessageRows wheelMessageRows()
{
    // Static, so the rows outlive the call. An apply row names its own firing function, an event
    // row only a reader and the event name.
    static const MessageRow rows[] = {
        rows::apply<readDestinyWheel, fireDestinyWheel>(ServerOpcode::WheelWindow, "onDestinyWheel"),
        rows::apply<readWeaponProficiency, fireWeaponProficiency>(ServerOpcode::WeaponProficiency, "onWeaponProficiency"),
        rows::event<readProficiencyExperience>(ServerOpcode::ProficiencyExperience, "onWeaponProficiencyExperience"),
        rows::event<readBlessDialog>(ServerOpcode::BlessDialog, "onUpdateBlessDialog"),
    };
    return rows;
}
